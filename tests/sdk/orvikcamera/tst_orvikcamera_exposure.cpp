/*
 * Calls the exposure, window, region, scene, colour and gamma exports through named scripts and
 * checks the register writes the simulated camera captured. The local script helper writes
 * Setting.ini, starts the run and returns its values and decoded records. Tests that care about
 * exact order cut the capture with afterOpen, so only what follows the opening of the stream is
 * compared, while others search the whole capture for a group of records. Sensor writes appear as
 * S records with literal text, and the F records are mostly built by fpga. Return codes and values
 * read back are checked beside the writes, because a refused or limited value can be stored
 * differently from what is sent.
 */
#include "simrunfixture.h"
#include "testkit.h"

#include <cmath>

// Exposure, AE window, region, scene, colour and gamma controls through the
// exports against the simulated camera, checked in the decoded capture.
using namespace SimRun;

namespace {

// Only the digits are upper-cased, so the prefix stays 0x, and nothing is padded: 5 gives 0x5. The
// sensor records write 0x05 instead, which is why they are spelled out in the tests and not built
// here.
QString hex(uint32_t v)
{
    return "0x" + QString::number(v, 16).toUpper();
}

// Signed values have to be passed as their 32-bit pattern: -236 becomes 0xFFFFFF14 in the record.
QString fpga(uint32_t address, uint32_t value)
{
    return "F " + hex(address) + "=" + hex(value);
}

// The records after the open (its last one is the stream switch F 0x18=0x1).
QStringList afterOpen(const Run &run)
{
    // The last match is taken, so earlier switches to 1 during the open do not matter. The switch
    // sent by the close stays in the result, and tests that count records must allow one for it.
    // Without an open the list is empty.
    const int open = run.decoded.lastIndexOf("F 0x18=0x1");
    return open < 0 ? QStringList() : run.decoded.mid(open + 1);
}

// Setting.ini is written even when the settings are empty. A test that needs the file to be absent
// has to call simrun itself.
Run script(TvTest::TempAppFolder &folder, const QStringList &args, const QByteArray &settings = "")
{
    writeSettings(folder, settings);
    return simrun(folder, args);
}

} // namespace

class TestOrvikcameraExposure : public QObject
{
    Q_OBJECT

private slots:
    // Set_Exptime: shutter then frame length, as the link and width give them.
    void exptime_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("stored");
        // The shutter is 0x3059 and 0x3058 as high and low byte, 0x05B7 = 1463, and the frame
        // length is 0x3032, 0x3031 and 0x3030, 0x08CA = 2250. A time that fits the shortest frame
        // moves the shutter and leaves the length alone.
        QTest::newRow("10ms") << QStringList{"--ms", "10"}
                              << QStringList{"S 0x3058=0xB7", "S 0x3059=0x05", "S 0x3030=0xCA", "S 0x3031=0x08",
                                             "S 0x3032=0x0"}
                              << "10";
        // Too long for 2250 lines, so the frame grows to 0x0C53 = 3155 and the shutter stays at
        // its lowest value in these rows, 5. The middle byte of the length now goes out before the
        // low one; the vmax rows below show where that order changes.
        QTest::newRow("40ms") << QStringList{"--ms", "40"}
                              << QStringList{"S 0x3058=0x05", "S 0x3059=0x0", "S 0x3031=0x0C", "S 0x3030=0x53",
                                             "S 0x3032=0x0"}
                              << "40";
        // 2699 lines, shutter 5.
        QTest::newRow("1920-20ms") << QStringList{"--size", "1920", "--ms", "20"}
                                   << QStringList{"S 0x3058=0x05", "S 0x3059=0x0", "S 0x3031=0x0A", "S 0x3030=0x8B",
                                                  "S 0x3032=0x0"}
                                   << "20";
        // 2250 lines, shutter 2114.
        QTest::newRow("1920-1ms") << QStringList{"--size", "1920", "--ms", "1"}
                                  << QStringList{"S 0x3058=0x42", "S 0x3059=0x08", "S 0x3030=0xCA", "S 0x3031=0x08",
                                                 "S 0x3032=0x0"}
                                  << "1";
        // Held to 5000 ms: 394076 lines.
        QTest::newRow("10000ms") << QStringList{"--ms", "10000"}
                                 << QStringList{"S 0x3058=0x05", "S 0x3059=0x0", "S 0x3031=0x03", "S 0x3030=0x5C",
                                                "S 0x3032=0x06"}
                                 << "5000";
        // Raised to 0.012 ms: the shutter stops at VMAX - 1.
        QTest::newRow("0.001ms") << QStringList{"--ms", "0.001"}
                                 << QStringList{"S 0x3058=0xC9", "S 0x3059=0x08", "S 0x3030=0xCA", "S 0x3031=0x08",
                                                "S 0x3032=0x0"}
                                 << "0.012";
        // USB 2 at 3840: shutter 7143, frame length at least 7415.
        QTest::newRow("usb2-10ms") << QStringList{"--usb", "2", "--ms", "10"}
                                   << QStringList{"S 0x3058=0xE7", "S 0x3059=0x1B", "S 0x3031=0x1C", "S 0x3030=0xF7",
                                                  "S 0x3032=0x0"}
                                   << "10";
        // The same rule on the slower link: shutter 5 and a frame of 0x669F = 26271 lines, far
        // above the 7415 of the short exposure.
        QTest::newRow("usb2-1000ms") << QStringList{"--usb", "2", "--ms", "1000"}
                                     << QStringList{"S 0x3058=0x05", "S 0x3059=0x0", "S 0x3031=0x66", "S 0x3030=0x9F",
                                                    "S 0x3032=0x0"}
                                     << "1000";
    }
    void exptime()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, records);
        QFETCH(QString, stored);
        TvTest::TempAppFolder folder;
        const Run run = script(folder, QStringList{"--script", "exptime"} + args);
        QCOMPARE(run.values.value("exptime"), QString("0"));
        // The getter returns the limited time, 5000 for 10000 and 0.012 for 0.001, whereas the
        // gain getter returns the number it was given.
        QCOMPARE(run.values.value("time"), stored);
        const QStringList after = afterOpen(run);
        // Five records are compared, but six are printed on failure, so an extra write right
        // behind them can be seen.
        QVERIFY2(after.mid(0, 5) == records, qPrintable(after.mid(0, 6).join('\n')));
        // Refusals send nothing more.
        QCOMPARE(run.values.value("exptime-nan"), QString("-1"));
        QCOMPARE(run.values.value("exptime-null"), QString("1"));
        QCOMPARE(after.size(), 6); // and close's stream switch
    }

    // Gain stored as given, sent as 1..240; frame length order at 2304/2305.
    void gainAndFrameLength_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("gain");
        QTest::newRow("gain-0") << QStringList{"--gain", "0"} << QStringList{"S 0x30E8=0x01"} << "0";
        // 300 is limited to 240, which is 0xF0, on its way to the sensor only; the getter still
        // has to answer 300.
        QTest::newRow("gain-300") << QStringList{"--gain", "300"} << QStringList{"S 0x30E8=0xF0"} << "300";
        QTest::newRow("gain-65535") << QStringList{"--gain", "65535"} << QStringList{"S 0x30E8=0xF0"} << "65535";
        // 2304 is 0x000900 and the last length sent low byte first. 2305, 0x000901, already starts
        // with the middle byte, so the two rows pin the border from both sides.
        QTest::newRow("vmax-2304") << QStringList{"--vmax", "2304"}
                                   << QStringList{"S 0x3030=0x0", "S 0x3031=0x09", "S 0x3032=0x0"} << "";
        QTest::newRow("vmax-2305") << QStringList{"--vmax", "2305"}
                                   << QStringList{"S 0x3031=0x09", "S 0x3030=0x01", "S 0x3032=0x0"} << "";
        // Three registers of eight bits carry the length, so the largest argument arrives as
        // 0xFFFFFF.
        QTest::newRow("vmax-max") << QStringList{"--vmax", "0xFFFFFFFF"}
                                  << QStringList{"S 0x3031=0xFF", "S 0x3030=0xFF", "S 0x3032=0xFF"} << "";
    }
    void gainAndFrameLength()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, records);
        QFETCH(QString, gain);
        TvTest::TempAppFolder folder;
        const Run run = script(folder, QStringList{"--script", "exptime"} + args);
        QCOMPARE(afterOpen(run).mid(0, records.size()), records);
        // The frame-length rows leave the gain column empty because they do not set one.
        if (!gain.isEmpty())
            QCOMPARE(run.values.value("gain"), gain);
        QCOMPARE(run.values.value("gain-closed"), QString("2"));
        // The first two numbers of each range are the limits that the setters apply: 0.012 and
        // 5000 for the time, 1 and 240 for the gain.
        QCOMPARE(run.values.value("time-range-values"), QString("0.012,5000,-7"));
        QCOMPARE(run.values.value("gain-range-values"), QString("1,240,7"));
    }

    // The auto-exposure limits read Setting.ini; USB 2 caps the time at 300.
    void autoExposureLimits_data()
    {
        QTest::addColumn<QString>("usb");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("min");
        QTest::newRow("usb3") << "3" << QByteArray("[setting]\nmaxTime=1000\nmaxGain=16\nminTime=2\nminGain=1\n")
                              << "1000,16" << "2,1";
        QTest::newRow("usb2") << "2" << QByteArray("[setting]\nmaxTime=1000\nmaxGain=16\nminTime=2\nminGain=1\n")
                              << "300,16" << "2,1";
        // Out-of-range numbers stop at the ends of 16 bits and do not wrap: 70000 reads 65535, not
        // 4464, and negative ones read 0. Each limit is held on its own, so a smallest gain of
        // 65535 beside a largest of 0 is accepted.
        QTest::newRow("huge") << "3"
                              << QByteArray("[setting]\nmaxTime=99999999\nmaxGain=-5\nminTime=-3\nminGain=70000\n")
                              << "65535,0" << "0,65535";
    }
    void autoExposureLimits()
    {
        QFETCH(QString, usb);
        QFETCH(QByteArray, settings);
        QFETCH(QString, max);
        QFETCH(QString, min);
        TvTest::TempAppFolder folder;
        const Run run = script(folder, {"--script", "exptime", "--usb", usb}, settings);
        QCOMPARE(run.values.value("max-auto"), QString("0"));
        QCOMPARE(run.values.value("max-auto-values"), max);
        QCOMPARE(run.values.value("min-auto-values"), min);
        QCOMPARE(run.values.value("max-auto-null"), QString("-1"));
        QCOMPARE(run.values.value("put-max-auto"), QString("0"));
    }

    // The stored window comes back mirrored after the flip; the stored one stays.
    void flipMirrorsTheWindow()
    {
        TvTest::TempAppFolder folder;
        // The window is x, y, width and height, while the registers take corners: 100 + 300 = 400
        // and 200 + 400 = 600.
        const Run run = script(folder, {"--script", "aewindow", "--window", "100,200,300,400", "--flip", "1"});
        QCOMPARE(run.values.value("window"), QString("0"));
        QCOMPARE(run.values.value("flip"), QString("0"));
        const QStringList given{fpga(0x9004, 100), fpga(0x9008, 200), fpga(0x900C, 400), fpga(0x9010, 600)};
        // The flip changes y only. In a frame of 2160 lines the new top is 2160 - 600 = 1560 and
        // the new bottom 2160 - 200 = 1960, so the corners swap roles and top stays below bottom
        // in value.
        const QStringList mirrored{fpga(0x9004, 100), fpga(0x9008, 1560), fpga(0x900C, 400), fpga(0x9010, 1960)};
        const int first = indexOfRun(run.decoded, given);
        QVERIFY(first >= 0);
        // Searching from the first match proves the order: the window goes out as given and is
        // sent again, mirrored, after it.
        QVERIFY(indexOfRun(run.decoded, mirrored, first) > first);
    }

    // Balance regions: clamped, mirrored under the flip, armed with 44 33 22 11.
    void balanceRegions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("armed");
        // A white region is given as width, height, x, y, a black one further down as two corners.
        // Mirroring here gives 2160 - 20 - 50 = 2090.
        QTest::newRow("wb-flipped") << QStringList{"--flip", "1", "--wb", "100,50,10,20"} << "wb"
                                    << "WhiteBalancePart: xoffset:10 yoffset:2090 width:100 height:50" << true;
        // The offset 5000 is held to the last line, 2159, which leaves a height of 1; mirrored,
        // that line is 2160 - 2159 - 1 = 0.
        QTest::newRow("wb-beyond") << QStringList{"--flip", "1", "--wb", "100,50,10,5000"} << "wb"
                                   << "WhiteBalancePart: xoffset:10 yoffset:0 width:100 height:1" << true;
        // Equal corners are widened to one pixel and accepted, unlike the inverted corners of the
        // last row, which are refused and must not arm the camera.
        QTest::newRow("bbl-zero") << QStringList{"--bbl-region", "0,0,0,0"} << "bbl-region"
                                  << "BlackBalancePart: xoffset:0 yoffset:0 width:1 height:1" << true;
        QTest::newRow("bbl-flipped") << QStringList{"--flip", "1", "--bbl-region", "10,20,110,70"} << "bbl-region"
                                     << "BlackBalancePart: xoffset:10 yoffset:2090 width:100 height:50" << true;
        QTest::newRow("bbl-inverted") << QStringList{"--bbl-region", "10,10,5,5"} << "bbl-region" << "" << false;
    }
    void balanceRegions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        QFETCH(QString, logged);
        QFETCH(bool, armed);
        TvTest::TempAppFolder folder;
        // The log is switched on because the regions are compared through the text written there.
        const Run run = script(folder, QStringList{"--script", "aewindow"} + args, "[setting]\nsdklog_open=1\n");
        QCOMPARE(run.values.value(result), QString(armed ? "0" : "-1"));
        QCOMPARE(run.decoded.contains("44332211"), armed);
        if (!logged.isEmpty())
            QVERIFY2(logText(folder).contains(logged), qPrintable(logged));
        QCOMPARE(run.values.value("bbl-null"), QString("1"));
        QCOMPARE(run.values.value("wb-closed"), QString("2"));
    }

    // Set_BBL prints its corners after mirroring.
    void bblPrintsItsCorners()
    {
        TvTest::TempAppFolder folder;
        const Run run = script(folder, {"--script", "aewindow", "--flip", "1", "--bbl-region", "10,20,110,70"});
        // Mirroring turns 70 into 2090 and 20 into 2140. The two are exchanged as well, so the
        // start still comes before the stop.
        QVERIFY(run.lines.contains("BlackBalancePart:startX=10,startY=2090,stopX=110,stopY=2140"));
    }

    // The scene getter reads the file; the core gets the target, and for a
    // mode other than 0 or 1 the last accepted one. Target point and log.
    void sceneTargetAndLog()
    {
        TvTest::TempAppFolder folder;
        // Two scene calls in one run: mode 1 with target 100, then mode 5 with 7. The second has
        // to reach the core as 100 again, and the getter answers 0,120 from the file, not the
        // values just set.
        const Run run = script(folder, {"--script", "aewindow", "--scene", "1,100,5,7", "--target", "100", "--log",
                                        "1"});
        QCOMPARE(run.values.value("scene"), QString("0"));
        QCOMPARE(run.values.value("scene2"), QString("0"));
        QCOMPARE(run.values.value("scene-values"), QString("0,120"));
        QCOMPARE(run.values.value("scene-get-null"), QString("-1"));
        QStringList scenes;
        // The configuration calls are numbered without gaps, so the loop ends at the first absent
        // key. Only those starting with "1," carry the scene target, in their second field.
        for (int i = 0; run.values.contains(QString("config%1").arg(i)); ++i) {
            const QString c = run.values.value(QString("config%1").arg(i));
            if (c.startsWith("1,"))
                scenes << c.section(',', 1, 1);
        }
        QCOMPARE(scenes, QStringList({"100", "100"}));
        QVERIFY(run.values.values().contains("6,0,0,0,0,0,1"));
        QCOMPARE(run.values.value("target-point"), QString("0"));
        QCOMPARE(run.values.value("target-point-null"), QString("1"));
        QVERIFY(run.decoded.contains("F 0x38=0x64"));
        QCOMPARE(run.values.value("log"), QString("0"));
    }

    // Without Setting.ini the scene and log calls refuse.
    void noSettingsRefuses()
    {
        TvTest::TempAppFolder folder;
        // Goes past the script helper, which would create the file. The open gives null here, yet
        // the calls after it must still return -1.
        const Run run = simrun(folder, {"--script", "aewindow", "--scene", "0,100,0,100", "--log", "1"}, false);
        QCOMPARE(run.values.value("open"), QString("null"));
        QCOMPARE(run.values.value("scene"), QString("-1"));
        QCOMPARE(run.values.value("scene-get"), QString("-1"));
        QCOMPARE(run.values.value("log"), QString("-1"));
    }

    // The colour block and its neighbours, one record each as decoded.
    void colourControls()
    {
        TvTest::TempAppFolder folder;
        const Run run = script(folder, {"--script", "colour"});
        const QStringList &d = run.decoded;
        // Each group is a selector at 0x800 followed by three values, and negative values show as
        // two's complement: 0xFFFFFF00 is -256 and, in the group for selector 2, 0xFFFFFE00 is
        // -512.
        QVERIFY(indexOfRun(d, {fpga(0x800, 0), fpga(0x804, 0x1FF), fpga(0x808, 0xFFFFFF00), fpga(0x80C, 0x1FF)}) >= 0);
        QVERIFY(indexOfRun(d, {fpga(0x800, 1), fpga(0x804, 0), fpga(0x808, 256), fpga(0x80C, 0)}) >= 0);
        QVERIFY(indexOfRun(d, {fpga(0x800, 2), fpga(0x804, 1023), fpga(0x808, 0xFFFFFE00), fpga(0x80C, 1023)}) >= 0);
        // Huge values saturate.
        QVERIFY(indexOfRun(d, {fpga(0x800, 0), fpga(0x804, 0x7FFFFFFF), fpga(0x808, 0x80000000),
                               fpga(0x80C, 0x80000000)}) >= 0);
        QVERIFY(indexOfRun(d, {fpga(0xA0, 1), fpga(0xA4, 3), fpga(0xA8, 372)}) >= 0);
        // The same registers as the line before, with a negative last value, which must arrive
        // sign-extended to 32 bits.
        QVERIFY(indexOfRun(d, {fpga(0xA0, 1), fpga(0xA4, 3), fpga(0xA8, uint32_t(-236))}) >= 0);
        QVERIFY(indexOfRun(d, {fpga(0x1C0, 1), fpga(0x1EC, 511)}) >= 0);
        QVERIFY(run.hex.contains("B9B9A6A60000400000000001"));
        for (const char *k : {"hue", "saturation", "brightness", "contrast", "sharpen", "lsc", "flash-ten", "serial"})
            QCOMPARE(run.values.value(k), QString("0"));
        QCOMPARE(run.values.value("hue-null"), QString("1"));
        QCOMPARE(run.values.value("hue-value"), QString("180"));
        QCOMPARE(run.values.value("brightness-value"), QString("64"));
        QCOMPARE(run.values.value("saturation-value"), QString("0"));
        // The answer for null differs by call: 1 for hue-null above and -1 here, so the two codes
        // cannot be swapped.
        QCOMPARE(run.values.value("get-hue-null"), QString("-1"));
        QCOMPARE(run.values.value("flash-long"), QString("-1"));
        QCOMPARE(run.values.value("flash-page"), QString("260,B9B9A7A7,61,FF"));
        QCOMPARE(run.values.value("serial-value"), QString("AV0001"));
        QVERIFY(!run.values.value("name-value").isEmpty());
    }

    // A camera with depurple answers 15 to the colour block, null handle or not.
    void depurpleRefusesTheColourBlock()
    {
        TvTest::TempAppFolder folder;
        const Run run = script(folder, {"--script", "colour", "--depurple", "1"});
        // hue-null answers 1 on a camera without depurple, so 15 here shows that the depurple
        // check comes before the handle check.
        for (const char *k : {"hue", "saturation", "brightness", "hue-null"})
            QCOMPARE(run.values.value(k), QString("15"));
        // The ordinary run does send this record, which makes its absence a sign that the refusal
        // came before the write.
        QVERIFY(!run.decoded.contains(fpga(0x804, 0x1FF)));
    }

    // The exponent column also steers the test: 0 selects the neutral table and a negative number
    // marks a refusal. Refused values, nan and -0.6, are still what the getter returns afterwards.
    void gamma_data()
    {
        QTest::addColumn<QString>("gamma");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<float>("exponent"); // 0: the stored neutral table
        // 1.64557 x (2.0 - 1.8) + 1.8 = 2.129114.
        QTest::newRow("2.0") << "2.0" << "0" << "2" << 2.129114f;
        // This exponent does not follow the line used for 2.0 and 1.0004, which would give about
        // -0.339 here.
        QTest::newRow("0.5") << "0.5" << "0" << "0.5" << 0.287342f;
        QTest::newRow("1.0") << "1.0" << "0" << "1" << 0.0f;
        // Only 0.0004 away from 1.0 and already computed instead of taken from the neutral table.
        // The float is widened to double before the subtraction, so its rounding is part of the
        // expected exponent.
        QTest::newRow("1.0004") << "1.0004" << "0" << "1.0004" << float(1.64557 * (double(1.0004f) - 1.8) + 1.8);
        QTest::newRow("nan") << "nan" << "-1" << "nan" << -1.0f;
        QTest::newRow("-0.6") << "-0.6" << "-1" << "-0.6" << -1.0f;
    }
    void gamma()
    {
        QFETCH(QString, gamma);
        QFETCH(QString, result);
        QFETCH(QString, stored);
        QFETCH(float, exponent);
        TvTest::TempAppFolder folder;
        const Run run = script(folder, {"--script", "gamma", "--gamma", gamma});
        QCOMPARE(run.values.value("gamma"), result);
        QCOMPARE(run.values.value("gamma-value"), stored);
        const QStringList after = afterOpen(run);
        // A refused gamma must leave the table alone, so the checks on its contents are skipped.
        if (exponent < 0) {
            QCOMPARE(after.size(), 1); // close's stream switch only
            return;
        }
        const uint32_t control = 0x11201;
        // The table load is framed by three control writes: 1 and 3 before it and 5 after the 1024
        // entries, which puts entry i at index 2 + i and the closing write at index 1026.
        QCOMPARE(after.mid(0, 2), QStringList({fpga(control, 1), fpga(control, 3)}));
        QCOMPARE(after.value(2 + 1024), fpga(control, 5));
        // Neutral table rows, or trunc(1023 (i / 1023)^e) in single precision.
        const QMap<int, uint32_t> neutral{{0, 0}, {1, 2}, {2, 5}, {4, 11}, {16, 45}, {64, 159}, {128, 290},
                                          {256, 511}, {512, 747}, {768, 891}, {1000, 1008}, {1023, 1023}};
        // Both kinds of table are sampled at these twelve places. The two ends are the same in
        // each: entry 0 is 0 and entry 1023 is 1023.
        for (int i : neutral.keys()) {
            const uint32_t v = exponent == 0 ? neutral.value(i)
                                             : uint32_t(std::trunc(1023.0f * std::pow(float(i) / 1023.0f, exponent)));
            QCOMPARE(after.value(2 + i), fpga(0x10000 + 4 * uint32_t(i), v));
        }
        // A fixed number beside the computed ones, so a mistake shared by the formula here and the
        // library would still show: entry 512 lies at 0x10000 + 2048 = 0x10800 and holds 234, or
        // 0xEA.
        if (gamma == "2.0")
            QCOMPARE(after.value(2 + 512), QString("F 0x10800=0xEA"));
    }
};

TV_TEST_MAIN(TestOrvikcameraExposure)
#include "tst_orvikcamera_exposure.moc"
