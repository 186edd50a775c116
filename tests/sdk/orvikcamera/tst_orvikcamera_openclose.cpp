/*
 * Drives open, close and enumeration in a child process and checks the printed results together
 * with the USB traffic it recorded. In a run, hex holds the payloads sent to the camera and
 * decoded the same traffic as readable records, both in sending order, so many checks depend on
 * fixed positions. Most tests write Setting.ini first, since open gives null without it;
 * enumeration needs none.
 */
#include "simrunfixture.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>

// Open, close and enumeration through liborvikcamera.so's exports against
// simulated cameras, each run a process of its own (the SDK instance reads
// Setting.ini at load).
using namespace SimRun;

class TestOrvikcameraOpenClose : public QObject
{
    Q_OBJECT

private slots:
    void openCloseUsb2()
    {
        TvTest::TempAppFolder folder;
        // stopStreamTime=500 is what the reset-after-close check below relies on, and the log has
        // to be open for the check of the close steps.
        writeSettings(folder, "[setting]\nsdklog_open=1\nsdklog_file_size=5\nstopStreamTime=500\n");
        const Run run = simrun(folder, {"--script", "open-close", "--usb", "2"});
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.values.value("close"), QString("0"));
        QCOMPARE(run.values.value("exceptions"), QString("0 code=0"));
        QVERIFY(run.hex.size() > 4);
        // These four transfers take one decoded entry each, so the records that follow start at
        // index 4 of decoded.
        QCOMPARE(run.hex.mid(0, 4), QStringList({"B9B9A6A60000000001000000", "87654321",
                                                 "B9B9A6A61800000000000000", "55443322"}));
        const QStringList head{"F 0x0=0x0", "F 0x10=0xF00", "F 0x14=0x870", "S 0x3035=0x0B",
                               "S 0x3034=0x0A", "S 0x3031=0x1C", "S 0x3030=0xF7"};
        QCOMPARE(run.decoded.mid(4, head.size()), head);
        // The core's 1024 weights in 32 batches of 32 records.
        const QStringList weights = run.decoded.mid(4 + head.size(), 1024);
        // The weights take consecutive 32-bit registers from 0x8004 to 0x9000: (0x9000 - 0x8004) /
        // 4 + 1 = 1024. That fixes both ends of the slice.
        QCOMPARE(weights.first(), QString("F 0x8004=0x10"));
        QVERIFY(weights.contains("F 0x8844=0xF3"));
        QCOMPARE(weights.last().section('=', 0, 0), QString("F 0x9000"));
        // A batch is 32 records of 12 bytes, 384 bytes or 768 hex digits. Digits 8 to 11 are the
        // low two address bytes of the first record, low byte first, so "0090" means 0x9000; a
        // transfer of the same size that starts there is not a weight batch and is left out.
        int batches = 0;
        for (const QString &h : run.hex)
            batches += h.size() == 384 * 2 && h.mid(8, 4) != "0090" ? 1 : 0;
        QCOMPARE(batches, 32);
        // Taken to the end of the list, so these three records must be the last ones sent. With 4
        // + 7 + 1024 entries before it, the tail starts at index 1035.
        QCOMPARE(run.decoded.mid(4 + head.size() + 1024),
                 QStringList({"S 0x304E=0x0", "F 0x18=0x1", "F 0x18=0x0"}));
        // A lower bound alone, as a loaded machine may take longer. A missing value reads as 0 and
        // fails.
        QVERIFY(run.values.value("reset-after-close-ms").toInt() >= 500);
        const QString log = logText(folder);
        // Each search starts where the previous step was found, so the steps must appear in this
        // order and not merely somewhere in the log.
        int at = 0;
        for (const char *step : {"start close", "stop stream", "wait stop stream", "stop read fx3", "stop read fpga",
                                 "stop package data", "stop frame to rgb", "stop send isp to fpga",
                                 "close time consume:"}) {
            const int next = log.indexOf(step, at);
            QVERIFY2(next >= 0, step);
            at = next;
        }

        // Placed after the other checks, so those have run even where tshark is missing.
        if (QStandardPaths::findExecutable("tshark").isEmpty())
            QSKIP("tshark is not installed");
        QProcess tshark;
        // An independent reading of the capture: submitted transfers to endpoint 0x02 must carry
        // the same payloads in the same order as the run's own list.
        tshark.start("tshark", {"-r", folder.filePath("c.pcap"), "-Y", "usb.urb_type == 'S' && usb.endpoint_address == 0x02",
                                "-T", "fields", "-e", "usb.capdata"});
        QVERIFY(tshark.waitForFinished(60000));
        // Brought to the form of run.hex: no colons, upper case, one payload per entry.
        const QStringList fields = QString::fromUtf8(tshark.readAllStandardOutput()).remove(':').toUpper().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(fields, run.hex);
    }

    // SuperSpeed sends no size mode 1 at open and no sensor size records.
    void openCloseUsb3()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "open-close", "--usb", "3"});
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.hex.value(0), QString("87654321"));
        QVERIFY(!run.decoded.contains("F 0x0=0x1"));
        for (const QString &line : run.decoded)
            QVERIFY2(!line.startsWith("S 0x303"), qPrintable(line));
        // The same three records start at index 4 in the USB 2 run. Here they come one earlier
        // because the first transfer of that run is not sent.
        QCOMPARE(run.decoded.mid(3, 3), QStringList({"F 0x0=0x0", "F 0x10=0xF00", "F 0x14=0x870"}));
    }

    void openFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("exceptions");
        // The number of version queries sent shows how far open got before it gave up: none when
        // the open command fails or the product is another one, one without the image endpoint,
        // five without the statistics endpoint or when no query is answered.
        QTest::addColumn<int>("versionRequests");
        QTest::newRow("open-command-fails") << QStringList({"--fail-cmd", "1"}) << "1 code=16" << 0;
        QTest::newRow("five-silent-versions") << QStringList({"--silent-versions", "5"}) << "0 code=0" << 5;
        QTest::newRow("no-stats-endpoint") << QStringList({"--no-ep", "0x88"}) << "0 code=0" << 5;
        QTest::newRow("no-image-endpoint") << QStringList({"--no-ep", "0x86"}) << "0 code=0" << 1;
        QTest::newRow("other-product") << QStringList({"--devices", "04B4:00F0"}) << "0 code=0" << 0;
    }
    void openFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, exceptions);
        QFETCH(int, versionRequests);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, QStringList({"--script", "open-close"}) + args);
        QCOMPARE(run.values.value("open"), QString("null"));
        QCOMPARE(run.values.value("exceptions"), exceptions);
        QCOMPARE(run.hex.count("55443322"), versionRequests);
        // In a successful open this record follows the weights, so a failed open must stop before
        // it.
        QVERIFY(!run.decoded.contains("F 0x18=0x1"));
    }

    // Four silent version queries: the fifth answers and open goes on.
    void fifthVersionAnswers()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        // One silent answer fewer than the five-silent-versions row of openFailures, which gives
        // null: the two tests hold the retry limit from both sides.
        const Run run = simrun(folder, {"--script", "open-close", "--silent-versions", "4"});
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.hex.count("55443322"), 5);
    }

    // Without Setting.ini open gives null before a single transfer goes out, and no log folder is
    // made.
    void noSettingsNoOpen()
    {
        TvTest::TempAppFolder folder;
        const Run run = simrun(folder, {"--script", "open-close"});
        QCOMPARE(run.values.value("open"), QString("null"));
        QVERIFY(run.hex.isEmpty());
        QVERIFY(!QDir(folder.filePath("sdklog")).exists());
    }

    void enumerate_data()
    {
        QTest::addColumn<QString>("devices");
        QTest::addColumn<int>("failOpen");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("none") << "" << 0 << QStringList({"enum=0", "enum-null=0"});
        QTest::newRow("one") << "04B4:00F1" << 0
                             << QStringList({"enum=1", "entry0=04B4:00F1 kind 3 name Avocet USB3 Camera", "enum-null=0"});
        QTest::newRow("first-other-product") << "04B4:00F0,04B4:00F1" << 0
                                             << QStringList({"enum=2", "entry0=04B4:00F0 kind 3 name Avocet USB3 Camera",
                                                             "entry1=04B4:00F1 kind 3 name Avocet USB3 Camera", "enum-null=0"});
        // The first device decides: with another vendor in front the count is 0, although a
        // 04B4:00F1 follows. With 04B4:00F0 in front, the row above, both are listed.
        QTest::newRow("first-foreign") << "1234:5678,04B4:00F1" << 0 << QStringList({"enum=0", "enum-null=0"});
        // A device that fails to open twice is counted, its entry untouched.
        QTest::newRow("twice-failing") << "04B4:00F1,04B4:00F1" << 2
                                       << QStringList({"enum=2", "entry0=04B4:00F1 kind 3 name Avocet USB3 Camera",
                                                       "entry1=0000:0000 kind -7 name ", "enum-null=0"});
    }
    void enumerate()
    {
        QFETCH(QString, devices);
        QFETCH(int, failOpen);
        QFETCH(QStringList, lines);
        TvTest::TempAppFolder folder;
        // The process is started by hand because the whole output is compared, line by line and in
        // order. No Setting.ini is written, so enumeration is also shown to work without it.
        QProcess p;
        p.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GLOG_log_dir", folder.path());
        p.setProcessEnvironment(env);
        QStringList args{"--script", "enum"};
        if (!devices.isEmpty())
            args << "--devices" << devices;
        else
            args << "--devices" << "";
        args << "--fail-open" << QString::number(failOpen);
        p.start(ORVIKCAMERA_SIMRUN, args);
        QVERIFY(p.waitForFinished(60000));
        QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        out.removeLast(); // exceptions
        QCOMPARE(out, lines);
    }

    // The table holds 128 cameras; the 129th open gives null and leaves nothing.
    void fullTable()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        QStringList devices;
        // Gives 129 distinct products, 04B4:0100 to 04B4:0180, one more than the table holds.
        for (int i = 0; i < 129; ++i)
            devices << QString("04B4:%1").arg(0x100 + i, 4, 16, QChar('0'));
        // 128 cameras' full buffers would be about 17 GB: they get 4 KiB each here.
        // A slower clock keeps the workers' start bound clear of a loaded machine:
        // each camera's readers poll their silent endpoints every 200 ms meanwhile.
        const Run run = simrun(folder, {"--script", "many", "--devices", devices.join(','),
                                        "--buffer-cap", "4096", "--clock-scale", "0.25"},
                               false);
        QCOMPARE(run.values.value("opened"), QString("128"));
        QCOMPARE(run.values.value("open-129"), QString("null"));
        QCOMPARE(run.values.value("closed"), QString("128"));
        // Closing must free the places in the table, or this open would give null as the 129th
        // did.
        QCOMPARE(run.values.value("reopen"), QString("ok"));
    }

    // A refused buffer gives null and keeps nothing: the next open gets the camera.
    void refusedBuffer_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("assembly") << "1";
        QTest::newRow("rgb ring") << "2";
        QTest::newRow("capture copy") << "4";
        QTest::newRow("statistics block") << "5";
    }
    void refusedBuffer()
    {
        QFETCH(QString, request);
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "alloc", "--refuse-alloc", request});
        QCOMPARE(run.values.value("first"), QString("null"));
        QCOMPARE(run.values.value("second"), QString("ok"));
        QCOMPARE(run.values.value("close"), QString("0"));
        // The first open gave null, and closing that answers 1, as close-null does in handles().
        QCOMPARE(run.values.value("close-first"), QString("1"));
    }

    // Close tells its refusals apart: 1 for a null handle, 2 for one it does not know or has
    // already closed, 7 for a camera opened without data. The last shows that such an open
    // succeeds and close is where the difference appears.
    void handles()
    {
        TvTest::TempAppFolder folder;
        writeSettings(folder, "");
        const Run run = simrun(folder, {"--script", "handles"});
        QCOMPARE(run.values.value("close-null"), QString("1"));
        QCOMPARE(run.values.value("close-foreign"), QString("2"));
        QCOMPARE(run.values.value("without-data"), QString("ok"));
        QCOMPARE(run.values.value("close-without-data"), QString("7"));
        QCOMPARE(run.values.value("open"), QString("ok"));
        QCOMPARE(run.values.value("close"), QString("0"));
        // A handle is spent after its close: a second close and a size query both answer 2.
        QCOMPARE(run.values.value("close-again"), QString("2"));
        QCOMPARE(run.values.value("size-closed"), QString("2"));
    }
};

TV_TEST_MAIN(TestOrvikcameraOpenClose)
#include "tst_orvikcamera_openclose.moc"
