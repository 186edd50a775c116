/*
 * Starts the simulator's info script once per table row and compares one printed value with the
 * expected text. A row holds extra arguments, the key to look up and the answer; answers() opens a
 * camera with those arguments in a fresh folder and checks the open before it looks at the key. A
 * new case therefore needs just a row, provided the script prints its key.
 */
#include "simrunfixture.h"
#include "testkit.h"

// Device information and the small controls through the exports, against the
// simulated camera's version bytes, product text and temperature bytes.
using namespace SimRun;

class TestOrvikcameraInfo : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QStringList plain;
        QTest::newRow("resolution 0") << plain << "resolution0" << "0 3840x2160";
        QTest::newRow("resolution 1") << plain << "resolution1" << "0 1920x1080";
        QTest::newRow("resolution 7") << plain << "resolution7" << "0 1920x1080";
        QTest::newRow("resolution null output") << plain << "resolution-null" << "-1";
        QTest::newRow("resolution count") << plain << "resolutions" << "0 2";
        QTest::newRow("bit depth") << plain << "bit-depth" << "8";
        QTest::newRow("pixel size") << plain << "pixel-size" << "0 2.0x2.0";
        QTest::newRow("usb version") << plain << "usb" << "0 3";
        QTest::newRow("format") << plain << "format" << "0";
        QTest::newRow("field mode") << plain << "field-mode" << "0";
        QTest::newRow("fpga version") << plain << "fpga-version" << "0 80 01";
        QTest::newRow("fpga version null output") << plain << "fpga-version-null" << "-1";
        QTest::newRow("temperature before a frame") << plain << "temperature-before" << "0 0.000";
        // The temperature rows fit an 11-bit signed number, low byte first, in steps of 1/8:
        // 0xA0,0x01 is 0x1A0 = 416 and 416 / 8 = 52; 0xFF,0x07 is 0x7FF = -1, so -0.125; 0x00,0x04
        // is 0x400 = -1024, so -128. The upper five bits of the second byte do not count:
        // 0x08,0xF8 keeps 8, so 1.000.
        QTest::newRow("temperature 52") << QStringList{"--temp-bytes", "0xA0,0x01"} << "temperature" << "0 52.000";
        QTest::newRow("temperature -0.125") << QStringList{"--temp-bytes", "0xFF,0x07"} << "temperature" << "0 -0.125";
        QTest::newRow("temperature -128") << QStringList{"--temp-bytes", "0x00,0x04"} << "temperature" << "0 -128.000";
        QTest::newRow("temperature high bits ignored") << QStringList{"--temp-bytes", "0x08,0xF8"} << "temperature"
                                                       << "0 1.000";
        QTest::newRow("temperature null handle") << plain << "temperature-null" << "1";
        QTest::newRow("temperature closed") << plain << "temperature-closed" << "2";
        QTest::newRow("depurple supported") << plain << "depurple" << "0";
        QTest::newRow("depurple records") << plain << "depurple-records" << "7,9";
        QTest::newRow("depurple null handle") << plain << "depurple-null" << "1";
        QTest::newRow("depurple closed") << plain << "depurple-closed" << "2";
        const QStringList noDepurple{"--fpga-version", "0x7F,0x02"};
        QTest::newRow("no depurple: support") << noDepurple << "support-depurple" << "0";
        // A null handle gives 15 here but 1 on the plain camera, so missing support is answered
        // ahead of the handle check.
        QTest::newRow("no depurple: null handle") << noDepurple << "depurple-null" << "15";
        QTest::newRow("no depurple: nothing sent") << noDepurple << "depurple-records" << "0,0";
        QTest::newRow("fx3 version") << plain << "fx3" << QString::fromUtf8("0 [Avocet \u00B5Cam]");
        // 31 characters is the longest product text that comes back. With 32 the call still
        // answers 0, but the text is empty rather than cut short.
        QTest::newRow("fx3 version 31 characters")
            << QStringList{"--product", QString(31, 'a')} << "fx3" << "0 [" + QString(31, 'a') + "]";
        QTest::newRow("fx3 version 32 characters") << QStringList{"--product", QString(32, 'a')} << "fx3" << "0 []";
        QTest::newRow("fx3 version null handle") << plain << "fx3-null" << "1";
    }
    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, QStringList{"--script", "info", "--clock-scale", "0.25"} + args, false);
        // Checked first so that a camera that did not open is reported as such and not as a wrong
        // answer for the key.
        QCOMPARE(run.values.value("open"), QString("ok"));
        // QTEST compares with the row's "value" column. A key the script did not print reads as an
        // empty string, which no row expects, so it fails.
        QTEST(run.values.value(key), "value");
    }
};

QTEST_GUILESS_MAIN(TestOrvikcameraInfo)
#include "tst_orvikcamera_info.moc"
