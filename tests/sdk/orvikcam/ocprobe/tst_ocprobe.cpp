#include "testkit.h"

#include <QProcess>
#include <QTest>

class TestOcprobe : public QObject
{
    Q_OBJECT

private slots:
    void commands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("models")
            << QStringList({"models", "--lookup", "0x0547:0x4723", "--lookup", "0x0547:0x1088", "--lookup",
                            "0x0548:0x3723", "--slot", "14", "--slot", "46", "--count"})
            << QStringList({"lookup 0x0547:0x4723: slot 1 flags 0x81002101 depth 12 curve 1",
                            "lookup 0x0547:0x1088: slot 27 flags 0x1081084042 depth 14 curve 1",
                            "lookup 0x0548:0x3723: none", "slot 14 flags 0x1080000012 depth 8 curve 0",
                            "slot 46 flags 0x83041049 depth 10 curve 1", "count 60"});
        QTest::newRow("st4 camera route, no adapter listing")
            << QStringList({"st4", "c1", "c1", "g:2:1000", "s", "g:5:1000"})
            << QStringList({"1 1 0 1 -2147024809", "listings 0", "req 84 33 10", "req 81 0 0"});
        QTest::newRow("st4 camera that does not open, adapter connects")
            << QStringList({"st4", "--absent", "c1", "g:0:10"}) << QStringList({"1 1", "listings 1"});
        QTest::newRow("enum on both drivers")
            << QStringList({"enum", "--kernel", "0x3723", "--kernel", "0x3723", "--winusb", "0x3723"})
            << QStringList({"count 3", "OC Islay 2.3MP #1|0-3723", "OC Islay 2.3MP #2|1-3723",
                            "OC Islay 2.3MP #3|\\\\?\\usb#vid_0547&pid_3723#OC0003"});
        QTest::newRow("enum first generation") << QStringList({"enum", "--kernel", "0x3723", "--v1"})
                                               << QStringList({"count 1", "OC Islay 2.3MP|0-3723|v1"});
        QTest::newRow("enum on Windows 6.0") << QStringList({"enum", "--winusb", "0x3723", "--os", "6.0"})
                                             << QStringList({"count 0"});
        QTest::newRow("replug of an index id")
            << QStringList({"replug", "0-3723", "--pid", "0x3723", "--opens"})
            << QStringList({"sleep 200", "sleep 1200", "sleep 2000", "open 0-3723;updatefw", "option 34 = 1", "close",
                            "result 0x00000000"});
        QTest::newRow("replug refused") << QStringList({"replug", "0-3723", "--pid", "0x3723", "--refuse", "51"})
                                        << QStringList({"sleep 200", "result 0x80070005"});
        QTest::newRow("replug of two cameras") << QStringList({"replug", "0-3723", "--pid", "0x3723", "--pid", "0x3723"})
                                               << QStringList({"result 0x80070057"});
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
        QTest::newRow("stack of no camera") << QStringList({"stack", "0-3723"}) << QStringList({"none"});
        QTest::newRow("tables") << QStringList({"tables"})
                                << QStringList({"luma 0 16 255: -18 0 278", "chroma 2.018 0 128 255: -258 0 256",
                                                "chroma 0.391 0 255: -50 49", "chroma 0.813 0 255: -104 103",
                                                "chroma 1.596 0 255: -204 202", "luma tables 255: 76 149 29",
                                                "YuvToBgr24 255 128 128 128: 255 27 130 255 27 130",
                                                "YuvToBgr24Alt 128 128 16 235: 254 254 254 0 0 0"});
        QTest::newRow("computed tone curve")
            << QStringList({"tonecurve", "computed", "8", "0", "1", "2", "4", "8", "16", "32", "64", "96", "128", "160",
                            "192", "224", "255"})
            << QStringList({"1 2 4 9 21 43 79 134 172 199 219 234 245 255"});
        QTest::newRow("fixed tone curve 8")
            << QStringList({"tonecurve", "fixed", "8", "0", "1", "2", "4", "8", "16", "32", "64", "96", "128", "160",
                            "192", "224", "249", "255"})
            << QStringList({"0 0 1 3 10 27 60 115 159 194 220 239 250 255 255"});
        QTest::newRow("fixed tone curve 12") << QStringList({"tonecurve", "fixed", "12", "512", "1024", "2048", "3072", "4095"})
                                             << QStringList({"960 1842 3108 3825 4095"});
        QTest::newRow("temptint 3000 1000") << QStringList({"temptint", "3000", "1000"}) << QStringList({"256 532 1737"});
        QTest::newRow("temptint 6503 1200") << QStringList({"temptint", "6503", "1200"}) << QStringList({"256 307 256"});
        QTest::newRow("temptint 1000 100") << QStringList({"temptint", "1000", "100"}) << QStringList({"256 202 11267"});
        QTest::newRow("gain2tt") << QStringList({"gain2tt", "256", "532", "1737"}) << QStringList({"2999 996 ok evals=11"});
        QTest::newRow("levels 12-bit") << QStringList({"levels", "12", "16", "235", "256", "4000"}) << QStringList({"0 4095"});
        QTest::newRow("hist 12-bit") << QStringList({"hist", "12", "1600", "1600", "4095"})
                                     << QStringList({"100:0.666667", "255:0.333333"});
        QTest::newRow("antiflicker 100 Hz") << QStringList({"antiflicker", "1", "14999", "15000", "0"})
                                            << QStringList({"10000 20000 10000"});
        QTest::newRow("antiflicker 100 Hz, maximum") << QStringList({"antiflicker", "1", "26000", "--max", "25000"})
                                                     << QStringList({"20000"});
        QTest::newRow("antiflicker 120 Hz") << QStringList({"antiflicker", "0", "1", "12499", "12500"})
                                            << QStringList({"8333 8333 16666"});
        QTest::newRow("antiflicker 120 Hz, maximum") << QStringList({"antiflicker", "0", "12500", "--max", "16000"})
                                                     << QStringList({"8333"});
    }

    void commands()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        QProcess p;
        p.start(OCPROBE, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList();
        QTest::newRow("unknown command") << QStringList({"nothing"});
        QTest::newRow("enum option") << QStringList({"enum", "--usb", "1"});
        QTest::newRow("enum product id") << QStringList({"enum", "--kernel", "0x10000"});
        QTest::newRow("replug without id") << QStringList({"replug"});
        QTest::newRow("stack date") << QStringList({"stack", "0-3723", "--driver", "a", "b", "c", "july"});
        QTest::newRow("slot out of range") << QStringList({"models", "--slot", "60"});
        QTest::newRow("slot not a number") << QStringList({"models", "--slot", "1x"});
        QTest::newRow("id without colon") << QStringList({"models", "--lookup", "0x0547"});
        QTest::newRow("id too large") << QStringList({"models", "--lookup", "0x10547:1"});
        QTest::newRow("missing value") << QStringList({"models", "--lookup"});
        QTest::newRow("unknown option") << QStringList({"models", "--all", "1"});
        QTest::newRow("tone curve kind") << QStringList({"tonecurve", "smooth", "8"});
        QTest::newRow("tone curve depth") << QStringList({"tonecurve", "fixed", "7"});
        QTest::newRow("tone curve index") << QStringList({"tonecurve", "fixed", "8", "256"});
        QTest::newRow("temptint one value") << QStringList({"temptint", "3000"});
        QTest::newRow("gain2tt junk") << QStringList({"gain2tt", "1", "2", "x"});
        QTest::newRow("levels without values") << QStringList({"levels", "8", "0", "255"});
        QTest::newRow("antiflicker without times") << QStringList({"antiflicker", "1"});
        QTest::newRow("antiflicker junk time") << QStringList({"antiflicker", "1", "12x"});
        QTest::newRow("antiflicker maximum missing") << QStringList({"antiflicker", "1", "100", "--max"});
    }

    void badArguments()
    {
        QFETCH(QStringList, args);
        QProcess p;
        p.start(OCPROBE, args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
    }
};

TV_TEST_MAIN(TestOcprobe)
#include "tst_ocprobe.moc"
