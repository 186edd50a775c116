/*
 * Runs the ocprobe program as a child process and judges it by its exit code and standard output.
 * Qt Test calls a function ending in _data first and then the slot of the same name once per row:
 * commands wants exit code 0 and an exact list of lines, badArguments wants a normal exit with
 * code 2. runFrameRate stands apart, as it measures a real run of three seconds and so checks a
 * range. Each row starts a new process, so simulated devices held in memory do not carry over to
 * the next.
 */
#include "testkit.h"

#include <QProcess>
#include <QTest>

class TestOcprobe : public QObject
{
    Q_OBJECT

private slots:
    // The column names must match the QFETCH names in commands. An expected list holds the output
    // lines without the empty ones, in order.
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        // Covers two hits, a miss where only the vendor id differs from 0x0547, and direct slot
        // access. The count of 60 makes 59 the last slot; badArguments tries 60.
        QTest::newRow("models")
            << QStringList({"models", "--lookup", "0x0547:0x4723", "--lookup", "0x0547:0x1088", "--lookup",
                            "0x0548:0x3723", "--slot", "14", "--slot", "46", "--count"})
            << QStringList({"lookup 0x0547:0x4723: slot 1 flags 0x81002101 depth 12 curve 1",
                            "lookup 0x0547:0x1088: slot 27 flags 0x1081084042 depth 14 curve 1",
                            "lookup 0x0548:0x3723: none", "slot 14 flags 0x1080000012 depth 8 curve 0",
                            "slot 46 flags 0x83041049 depth 10 curve 1", "count 60"});
        // The command exits with 2 unless TV_SIMULATED_DEVICES is 1, and the child inherits that
        // from the test's environment. The first line has one result per operation; direction 5 is
        // refused with -2147024809, which is 0x80070057 (E_INVALIDARG). "listings 0" proves that
        // the adapter was not looked for while the camera answered.
        QTest::newRow("st4 camera route, no adapter listing")
            << QStringList({"st4", "c1", "c1", "g:2:1000", "s", "g:5:1000"})
            << QStringList({"1 1 0 1 -2147024809", "listings 0", "req 84 33 10", "req 81 0 0"});
        // --absent lists the camera as 9-3723 while it is not plugged under that id, so the open
        // fails and the adapter is listed once. No req line follows, so the camera saw no guide
        // request.
        QTest::newRow("st4 camera that does not open, adapter connects")
            << QStringList({"st4", "--absent", "c1", "g:0:10"}) << QStringList({"1 1", "listings 1"});
        // The numbering #1 to #3 runs across both drivers. Kernel driver cameras have an index and
        // product id, the WinUSB one a device path.
        QTest::newRow("enum on both drivers")
            << QStringList({"enum", "--kernel", "0x3723", "--kernel", "0x3723", "--winusb", "0x3723"})
            << QStringList({"count 3", "OC Islay 2.3MP #1|0-3723", "OC Islay 2.3MP #2|1-3723",
                            "OC Islay 2.3MP #3|\\\\?\\usb#vid_0547&pid_3723#OC0003"});
        // A single camera carries no "#1" in its name; the number appears only among several of
        // the same model.
        QTest::newRow("enum first generation") << QStringList({"enum", "--kernel", "0x3723", "--v1"})
                                               << QStringList({"count 1", "OC Islay 2.3MP|0-3723|v1"});
        // The same WinUSB camera that is listed above is not reported for system version 6.0.
        QTest::newRow("enum on Windows 6.0") << QStringList({"enum", "--winusb", "0x3723", "--os", "6.0"})
                                             << QStringList({"count 0"});
        // Pins the order of the whole sequence: three sleeps, 3400 ms in total, come before the
        // reopen with ";updatefw", and the option is set before the close.
        QTest::newRow("replug of an index id")
            << QStringList({"replug", "0-3723", "--pid", "0x3723", "--opens"})
            << QStringList({"sleep 200", "sleep 1200", "sleep 2000", "open 0-3723;updatefw", "option 34 = 1", "close",
                            "result 0x00000000"});
        // The refusal ends the sequence after the first sleep, with 0x80070005 (E_ACCESSDENIED)
        // and no reopen.
        QTest::newRow("replug refused") << QStringList({"replug", "0-3723", "--pid", "0x3723", "--refuse", "51"})
                                        << QStringList({"sleep 200", "result 0x80070005"});
        // With two cameras the call fails with 0x80070057 (E_INVALIDARG) before any sleep.
        QTest::newRow("replug of two cameras") << QStringList({"replug", "0-3723", "--pid", "0x3723", "--pid", "0x3723"})
                                               << QStringList({"result 0x80070057"});
        // Lists the chain from the camera up to the root complex. The empty --driver values leave
        // only the hardware id in the camera's brackets, while the parents still show theirs.
        QTest::newRow("stack") << QStringList({"stack", "0-3723", "--pid", "0x3723", "--no-friendly", "--driver", "",
                                               "", "", "0"})
                               << QStringList({"USB Camera[;USB\\VID_0547&PID_3723]",
                                               "USB Root Hub (USB 3.0)[Microsoft;10.0.19041.1;20060621;"
                                               "Standard USB HUBs;USB\\ROOT_HUB30]",
                                               "USB xHCI Compliant Host Controller[Microsoft;10.0.19041.1;20060621;"
                                               "Generic USB xHCI Host Controller;"
                                               "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10]",
                                               "PCI Express Root Complex[Microsoft;10.0.19041.1;20060621;"
                                               "Standard system devices;ACPI\\PNP0A08]"});
        // Nothing is plugged in, and this counts as a result with exit code 0, not as an error.
        QTest::newRow("stack of no camera") << QStringList({"stack", "0-3723"}) << QStringList({"none"});
        // The chroma entries are the factor times (index - 128), cut towards zero: 2.018 x 127 =
        // 256.3 gives 256 and 2.018 x -128 = -258.3 gives -258. The luma weights are cut as well,
        // so 76 + 149 + 29 is 254, not 255. In the last line the bright pixel comes first although
        // 235 is the last byte of the group.
        QTest::newRow("tables") << QStringList({"tables"})
                                << QStringList({"luma 0 16 255: -18 0 278", "chroma 2.018 0 128 255: -258 0 256",
                                                "chroma 0.391 0 255: -50 49", "chroma 0.813 0 255: -104 103",
                                                "chroma 1.596 0 255: -204 202", "luma tables 255: 76 149 29",
                                                "YuvToBgr24 255 128 128 128: 255 27 130 255 27 130",
                                                "YuvToBgr24Alt 128 128 16 235: 254 254 254 0 0 0"});
        // The computed curve starts at 1 for index 0, whereas the fixed one below starts at 0, so
        // the two cannot be swapped unnoticed.
        QTest::newRow("computed tone curve")
            << QStringList({"tonecurve", "computed", "8", "0", "1", "2", "4", "8", "16", "32", "64", "96", "128", "160",
                            "192", "224", "255"})
            << QStringList({"1 2 4 9 21 43 79 134 172 199 219 234 245 255"});
        // Index 249 is there because the curve has already reached 255 at that point.
        QTest::newRow("fixed tone curve 8")
            << QStringList({"tonecurve", "fixed", "8", "0", "1", "2", "4", "8", "16", "32", "64", "96", "128", "160",
                            "192", "224", "249", "255"})
            << QStringList({"0 0 1 3 10 27 60 115 159 194 220 239 250 255 255"});
        QTest::newRow("fixed tone curve 12") << QStringList({"tonecurve", "fixed", "12", "512", "1024", "2048", "3072", "4095"})
                                             << QStringList({"960 1842 3108 3825 4095"});
        QTest::newRow("temptint 3000 1000") << QStringList({"temptint", "3000", "1000"}) << QStringList({"256 532 1737"});
        // Red and blue are equal at this temperature, which isolates the tint: 256 x 1.2 = 307.2
        // gives a green gain of 307.
        QTest::newRow("temptint 6503 1200") << QStringList({"temptint", "6503", "1200"}) << QStringList({"256 307 256"});
        QTest::newRow("temptint 1000 100") << QStringList({"temptint", "1000", "100"}) << QStringList({"256 202 11267"});
        // Feeds the gains of the 3000/1000 row back in. The gains are whole numbers, so the way
        // back gives 2999 and 996; evals=11 also fixes how long the search takes.
        QTest::newRow("gain2tt") << QStringList({"gain2tt", "256", "532", "1737"}) << QStringList({"2999 996 ok evals=11"});
        // The 8-bit limits scale by 16 at 12 bits: 16 becomes 256, which maps to 0, and 235
        // becomes 3760, so 4000 lies above it and maps to 4095.
        QTest::newRow("levels 12-bit") << QStringList({"levels", "12", "16", "235", "256", "4000"}) << QStringList({"0 4095"});
        // 12-bit values fall into 256 bins by dividing by 16: 1600 lands in bin 100 and 4095 in
        // bin 255. Two of three pixels give 0.666667.
        QTest::newRow("hist 12-bit") << QStringList({"hist", "12", "1600", "1600", "4095"})
                                     << QStringList({"100:0.666667", "255:0.333333"});
        // Times snap to the nearest multiple of 10000, with the midpoint 15000 going up; 0 still
        // gets one whole period.
        QTest::newRow("antiflicker 100 Hz") << QStringList({"antiflicker", "1", "14999", "15000", "0"})
                                            << QStringList({"10000 20000 10000"});
        // 26000 would round to 30000, which is over the maximum, so the largest multiple below it,
        // 20000, is taken.
        QTest::newRow("antiflicker 100 Hz, maximum") << QStringList({"antiflicker", "1", "26000", "--max", "25000"})
                                                     << QStringList({"20000"});
        // The period is cut to 8333, so two of them are 16666 and the change falls between 12499
        // and 12500.
        QTest::newRow("antiflicker 120 Hz") << QStringList({"antiflicker", "0", "1", "12499", "12500"})
                                            << QStringList({"8333 8333 16666"});
        // 12500 rounds to 16666 in the row above; the maximum of 16000 pushes it back to one
        // period.
        QTest::newRow("antiflicker 120 Hz, maximum") << QStringList({"antiflicker", "0", "12500", "--max", "16000"})
                                                     << QStringList({"8333"});
        // The transcript is compared in order, so it also checks that the exposure writes stay
        // between 0x3001=0x01 and 0x3001=0x00.
        QTest::newRow("model galena transcript")
            << QStringList({"model", "galena", "--res", "0", "--set", "expo=10000", "--transcript"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "set expo: 0x00000000", "S 0x3001=0x01",
                            "T 0x4000=0x0000", "T 0x5000=0x0691", "S 0x301E=0xD9", "S 0x301F=0x05", "S 0x3020=0x00",
                            "S 0x3001=0x00"});
        QTest::newRow("model epidotev2 bandwidth")
            << QStringList({"model", "epidotev2", "--usb3", "--set", "bandwidth=50", "--transcript"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "set bandwidth: 0x00000000", "H 0x5C00=0x0006",
                            "H 0x5E00=0x3000", "H 0x8000=0x02A8"});
        QTest::newRow("model beryl gain")
            << QStringList({"model", "beryl", "--protocol", "1", "--set", "gain=100", "--transcript"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "set gain: 0x00000000", "C 5=0x0000E0"});
        // Field streams of 8 blocks of 0x80000, field ends of 83968 and 83969 bytes.
        QTest::newRow("model beryl fields")
            << QStringList({"model", "beryl", "--res", "0", "--grab", "1", "--sim-pattern", "ramp"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000",
                            "frame 0: status 1, 3145728 bytes, 0xd42c9dc5, camera 0xd42c9dc5"});
        // Without its extra byte the frame is dropped; the next (frame 2) is whole.
        QTest::newRow("model beryl drop extra byte")
            << QStringList({"model", "beryl", "--inject", "drop-extra-byte", "--grab", "1"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000",
                            "frame 0: status 1, 3145728 bytes, 0x35c9bcf5, camera 0x35c9bcf5"});
        // The block past frame 2 is refused: frame 3 is dropped, nothing written past the buffer.
        QTest::newRow("model beryl extra block")
            << QStringList({"model", "beryl", "--grab", "1", "--inject", "extra-block", "--grab", "2"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000",
                            "frame 0: status 1, 3145728 bytes, 0x1e834715, camera 0x1e834715",
                            "frame 0: status 1, 3145728 bytes, 0x35c9bcf5, camera 0x35c9bcf5",
                            "frame 1: status 0, 0 bytes, 0x00000000, camera 0xfc78a815"});
        // The two sums of a frame line, the received frame's and the camera's, must agree for a
        // frame of status 1.
        QTest::newRow("model cinnabarv2 odd field first")
            << QStringList({"model", "cinnabarv2", "--grab", "1", "--sim-pattern", "ramp"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "frame 0: status 1, 4915200 bytes, 0x62e59dc5, camera 0x62e59dc5"});
        // Two grabs are needed to show that the sequence number and the time stamp both advance,
        // by 1 and by 1000.
        QTest::newRow("model epidote stamps")
            << QStringList({"model", "epidote", "--grab", "2"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000",
                            "frame 0: status 1, 6291524 bytes, 0x58fede55, camera 0x58fede55, seq 1, ts 1000",
                            "frame 1: status 1, 6291524 bytes, 0xd8384ed5, camera 0xd8384ed5, seq 2, ts 2000"});
        // No status word within 2 s (virtual clock): the open's result, returned by the first start.
        QTest::newRow("model epidote without status")
            << QStringList({"model", "epidote", "--no-status"})
            << QStringList({"open: 0x8007001f", "start 0: 0x8007001f"});
        // A region of 10 x 10 is raised to 368 x 304, and the frame has the matching size: 368 x
        // 304 = 111872 bytes.
        QTest::newRow("model galena region")
            << QStringList({"model", "galena", "--set", "roi=0,0,10,10", "--grab", "1"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "roi 0,0,368,304",
                            "frame 0: status 1, 111872 bytes, 0xcaeb7f25, camera 0xcaeb7f25"});
        // Arguments act in order, so the frame comes out before the region is set. The all-zero
        // region reads back as the full 1024 x 768, whose product is the frame's 786432 bytes.
        QTest::newRow("model galenav2 grab")
            << QStringList({"model", "galenav2", "--res", "3", "--fpga", "0x103", "--grab", "1", "--set", "roi=0,0,0,0"})
            << QStringList({"open: 0x00000000", "start 3: 0x00000000",
                            "frame 0: status 1, 786432 bytes, 0x74589675, camera 0x74589675", "roi 0,0,1024,768"});
        // Exposure at the opened camera's line length (656); a start's speed level sets its own.
        QTest::newRow("model feldspar exposure bulk")
            << QStringList({"model", "feldspar", "--no-start", "--fpga", "0x300", "--set", "expo=10000", "--last-bulk"})
            << QStringList({"open: 0x00000000", "set expo: 0x00000000", "0x1002=0x3401", "0x1004=0x400F",
                            "0x1004=0x4100", "0x1004=0x4200", "0x1002=0xD47A", "0x1002=0xD504", "0x1002=0xD600",
                            "0x1002=0x3400", "0x7E00=0x0000", "0xEC05=0x0007", "0xEC06=0x9F90", "0xEC26=0x0190",
                            "0xEC24=0x0007", "0xEC25=0x3661"});
        // 21 triples: V 4642, S 4480 at precise 175.
        QTest::newRow("model hematitev4 exposure triples")
            << QStringList({"model", "hematitev4", "--precise", "175", "--set", "expo=2000", "--last-bulk"})
            << QStringList({"open: 0x00000000", "start 0: 0x00000000", "set expo: 0x00000000", "0x1002=0x3401",
                            "0x1004=0x4080", "0x1004=0x4111", "0x1004=0x4200", "0x1002=0xD422", "0x1002=0xD512",
                            "0x1002=0xD600", "0x1002=0x3400", "0xEC05=0x0001", "0xEC06=0x860A", "0xEC26=0x0096",
                            "0xEC24=0x002B", "0xEC25=0x5A05", "0xEC35=0x002B", "0xEC36=0x988C", "0xEC30=0x0000",
                            "0xEC31=0x1180", "0xEC1C=0x002A", "0xEC1D=0x1C78", "0xEC20=0x0000", "0xEC21=0x0000"});
        // A camera object in the process: real-time -1 keeps only the newest frame.
        QTest::newRow("run, pull, real-time -1")
            << QStringList({"run", "--mode", "pull", "--realtime", "-1", "--produce", "3", "--pull", "2"})
            << QStringList({"S_OK seq=3", "0x8000000A"});
        // Here the three frames are kept and come out oldest first; the fourth pull finds none and
        // returns 0x8000000A (E_PENDING). run waits for the frames to settle before it pulls,
        // which keeps the result independent of timing.
        QTest::newRow("run, pull, real-time 0")
            << QStringList({"run", "--mode", "pull", "--realtime", "0", "--produce", "3", "--pull", "4"})
            << QStringList({"S_OK seq=1", "S_OK seq=2", "S_OK seq=3", "0x8000000A"});
    }

    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QProcess p;
        p.start(OCPROBE, args);
        // Also false when the program could not be started, so a wrong OCPROBE path fails here.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        // Only standard output is compared; messages on standard error do not affect a row.
        // SkipEmptyParts removes the empty piece after the final newline.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
    }

    // Has no expected column, because badArguments looks only at how the program ends.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList({"nothing"});
        QTest::newRow("enum option") << QStringList({"enum", "--usb", "1"});
        // 0x10000 is the first value that does not fit a 16-bit product id.
        QTest::newRow("enum product id") << QStringList({"enum", "--kernel", "0x10000"});
        QTest::newRow("replug without id") << QStringList({"replug"});
        QTest::newRow("stack date") << QStringList({"stack", "0-3723", "--driver", "a", "b", "c", "july"});
        // The first slot past the end, as the table has 60.
        QTest::newRow("slot out of range") << QStringList({"models", "--slot", "60"});
        QTest::newRow("slot not a number") << QStringList({"models", "--slot", "1x"});
        QTest::newRow("id without colon") << QStringList({"models", "--lookup", "0x0547"});
        QTest::newRow("id too large") << QStringList({"models", "--lookup", "0x10547:1"});
        QTest::newRow("missing value") << QStringList({"models", "--lookup"});
        QTest::newRow("unknown option") << QStringList({"models", "--all", "1"});
        QTest::newRow("tone curve kind") << QStringList({"tonecurve", "smooth", "8"});
        QTest::newRow("tone curve depth") << QStringList({"tonecurve", "fixed", "7"});
        // An 8-bit curve ends at index 255. The depth of 7 in the row above is likewise one step
        // below the accepted 8 to 16.
        QTest::newRow("tone curve index") << QStringList({"tonecurve", "fixed", "8", "256"});
        QTest::newRow("temptint one value") << QStringList({"temptint", "3000"});
        QTest::newRow("run, bad mode") << QStringList({"run", "--mode", "sideways"});
        QTest::newRow("run, value missing") << QStringList({"run", "--pull"});
        QTest::newRow("gain2tt junk") << QStringList({"gain2tt", "1", "2", "x"});
        // Depth and both limits are given but no value to look up, one argument fewer than levels
        // requires.
        QTest::newRow("levels without values") << QStringList({"levels", "8", "0", "255"});
        QTest::newRow("antiflicker without times") << QStringList({"antiflicker", "1"});
        QTest::newRow("antiflicker junk time") << QStringList({"antiflicker", "1", "12x"});
        QTest::newRow("antiflicker maximum missing") << QStringList({"antiflicker", "1", "100", "--max"});
        QTest::newRow("model unknown") << QStringList({"model", "quartz"});
        // Resolution 3 does not exist for galena, though the galenav2 row in commands_data uses
        // it.
        QTest::newRow("model resolution") << QStringList({"model", "galena", "--res", "3"});
        QTest::newRow("model set junk") << QStringList({"model", "galena", "--set", "expo=1x"});
        QTest::newRow("model set key") << QStringList({"model", "galena", "--set", "colour=1"});
        QTest::newRow("model injection") << QStringList({"model", "galena", "--inject", "fire"});
    }

    void badArguments()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(OCPROBE, args);
        QVERIFY(p.waitForFinished(30000));
        // Comes before the exit code because QProcess gives no meaningful code for a process that
        // crashed.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // 2 is the code for bad arguments; the commands use 1 for failures while running, which
        // must not pass here.
        QCOMPARE(p.exitCode(), 2);
    }

    // The limiter at 10 frames a second over a 60 fps camera for 3 s: about
    // 30 frames. Late frames under load let a pass come one slot early, so
    // the bounds leave room on both sides.
    void runFrameRate()
    {
        QProcess p;
        p.start(OCPROBE, {"run", "--mode", "push", "--framerate", "10", "--fps", "60", "--seconds", "3"});
        // Waits longer than the other tests do, as the run itself already lasts three seconds.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith("delivered "), qPrintable(out));
        // The line reads like "delivered 30 grabbed 180", so fields 1 and 3 hold the numbers.
        // toInt gives 0 for anything else, which the n >= 1 check catches.
        const int n = out.section(' ', 1, 1).toInt();
        const int grabbed = out.section(' ', 3, 3).toInt();
        // 10 of the camera's 60 frames a second pass: never more than 3 s of
        // them, and (when the machine kept the camera's pace) about 30.
        QVERIFY2(n >= 1 && n <= 34 && n <= grabbed, qPrintable(out));
        // 3 s at 60 fps make 180 frames. The lower bound of 24 applies only if at least 150 were
        // grabbed, so a slow machine does not fail the test.
        if (grabbed >= 150)
            QVERIFY2(n >= 24, qPrintable(out));
    }
};

// The .moc include has to follow the class, because the Q_OBJECT class is defined in a source file
// and not in a header.
TV_TEST_MAIN(TestOcprobe)
#include "tst_ocprobe.moc"
