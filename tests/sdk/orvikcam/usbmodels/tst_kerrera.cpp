// The 5440 x 3648 model against the simulated camera: exposure by
// resolution, the 11-bit gain, speed tables, readout modes by grabber
// version, start order by FPGA version, stop, switch and sharpening.

#include "kerrera.h"
#include "kerreratables.h"
#include "sonyfixture.h"
#include "sonytestutil.h"

#include <QtTest>

using namespace orvikcam;

namespace {
// Runs the 5440 x 3648 model through the shared Sony test helpers: this class supplies tables of
// inputs and expected writes, and m_sim from the base class opens the model by this identifier and
// records what it sends. Writes are compared as text, an s entry with a two-digit value and a d
// entry with a four-digit one, both in hexadecimal. Exposure, gain, speed and readout mode are
// checked alone first; the start, stop and still switch tests then expect the same writes in
// sequence.
constexpr std::uint16_t kKerrera = 0x1122;
}

class TestKerrera : public SonySimTest
{
    Q_OBJECT

private slots:
    void exposureLines_data()
    {
        SonySim::exposureLinesColumns();
        // The columns are time, line length, resolution, frame length and shutter, and the
        // exposure is the gap between the last two. The rows fit 48 clocks per microsecond: 264 *
        // 48 / 1480 = 8.6, so 8 lines and a shutter of 3728 - 8 = 3720.
        QTest::newRow("264 us at 1480: 8 lines") << 264u << 1480u << 0 << 3728u << 3720u;
        // Each resolution has its own base frame length, 3728, 3713 or 3744. At 3 x 3 the gap may
        // not fall below 8 lines, while the rows at resolution 0 go down to 4.
        QTest::newRow("3 x 3, below 8 lines") << 264u << 1480u << 2 << 3744u << 3736u;
        QTest::newRow("2 x 2 base 3713") << 264u << 1480u << 1 << 3713u << 3705u;
        // 15000000 * 48 / 740 gives 972972 whole lines. The shutter stays at 15 and the frame
        // grows to 972972 + 15 = 972987.
        QTest::newRow("15 s at 740") << 15000000u << 740u << 0 << 972987u << 15u;
        // Mended: a time below the offset gives the minimum, not a wrapped count.
        QTest::newRow("0 us: 4 lines") << 0u << 1480u << 0 << 3728u << 3724u;
        // A line length of 0 must not lead to a division by zero; it gives the minimum of 4 lines.
        QTest::newRow("line length 0: 4 lines") << 10000u << 0u << 0 << 3728u << 3724u;
        // 77358 us gives 3712 lines, and 3728 - 3712 leaves a shutter of 16. One microsecond more
        // gives 3713 lines and the smallest shutter, 15; a longer exposure has to lengthen the
        // frame instead.
        QTest::newRow("one line under the margin") << 77358u << 1000u << 0 << 3728u << 16u;
        QTest::newRow("at the margin") << 77359u << 1000u << 0 << 3728u << 15u;
    }
    void exposureLines() { SonySim::checkExposureLines(KerreraExposure); }

    void exposureWrites()
    {
        QVERIFY(m_sim.open(kKerrera));
        // SetExpoTime depends on the resolution and line length, so both are set by hand to match
        // the first exposure row.
        m_sim.m.pipeline->resolution = 0;
        m_sim.m.device->m_lineLength = 1480;
        QCOMPARE(m_sim.m.device->SetExpoTime(264, 0), S_OK);
        // The shutter 3720 = 0x0E88 goes out low byte first, and the frame length 3728 = 0x0E90 is
        // the value in d5000.
        QCOMPARE(m_sim.writes(), (QStringList {"s000B=88", "s000C=0E", "d4000=0000", "d5000=0E90"}));
    }

    void gain_data()
    {
        SonySim::gainColumns();
        QTest::newRow("x1: 0") << 100 << QStringList {"s0009=00", "s000A=00"};
        QTest::newRow("x2: 1024") << 200 << QStringList {"s0009=00", "s000A=04"};
        // The codes fit 2048 - 204800 / percent in whole numbers: 204800 / 5000 = 40, and 2048 -
        // 40 = 2008 = 0x07D8, sent as D8 and then 07. The result stays below 2048, within 11 bits.
        QTest::newRow("x50: 2008") << 5000 << QStringList {"s0009=D8", "s000A=07"};
    }
    void gain() { m_sim.checkGain(kKerrera); }

    void speed_data()
    {
        SonySim::speedColumns();
        // The columns are level, USB 3 or not, resolution, full bit depth and line length. Full
        // depth takes twice the 8-bit line here, 2960 against 1480.
        QTest::newRow("usb3 full") << 0u << true << 0 << true << 2960u;
        QTest::newRow("usb3 8-bit") << 0u << true << 0 << false << 1480u;
        QTest::newRow("usb3 2 x 2 8-bit") << 2u << true << 1 << false << 254u;
        QTest::newRow("usb3 3 x 3 8-bit") << 2u << true << 2 << false << 210u;
        QTest::newRow("usb2 3 x 3 full: doubled") << 1u << false << 2 << true << 2200u;
        QTest::newRow("usb2 8-bit") << 0u << false << 0 << false << 14716u;
        QTest::newRow("higher") << 3u << true << 1 << false << 740u;
        // An unknown resolution falls back to the entry of resolution 0 rather than reading past
        // the table.
        QTest::newRow("resolution it lacks: index 0") << 1u << true << 7 << false << 1000u;
    }
    void speed() { SonySim::checkSpeed(kerrera::kSpeed); }

    void readoutMode_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QStringList>("writes");
        // The grabber changes its values at version 0x204: dA200 and dA600 differ from those at
        // 0x203, while the sensor writes stay the same. dA400 is the picture height, 0x0E40 = 3648
        // here, 0x0720 = 1824 at 2 x 2 and 0x04C0 = 1216 at 3 x 3. d2000 carries the resolution
        // index.
        QTest::newRow("full, old grabber") << 0x203 << 0
                                           << QStringList {"s0003=00", "s0004=00", "s0005=03", "s0006=10",
                                                           "s0007=00", "dA200=0220", "dA600=000F", "dA400=0E40",
                                                           "dA800=0029", "d2000=0000"};
        QTest::newRow("full, new grabber") << 0x204 << 0
                                           << QStringList {"s0003=00", "s0004=00", "s0005=03", "s0006=10",
                                                           "s0007=00", "dA200=0550", "dA600=0025", "dA400=0E40",
                                                           "dA800=0029", "d2000=0000"};
        QTest::newRow("2 x 2 at 0x203") << 0x203 << 1
                                        << QStringList {"s0003=22", "s0004=19", "s0005=11", "s0006=50", "s0007=00",
                                                        "dA200=01C8", "dA600=000B", "dA800=0010", "dA400=0720",
                                                        "d2000=0001"};
        QTest::newRow("2 x 2 at 0x204") << 0x204 << 1
                                        << QStringList {"s0003=22", "s0004=19", "s0005=11", "s0006=50", "s0007=00",
                                                        "dA200=02AC", "dA600=0010", "dA800=000F", "dA400=0720",
                                                        "d2000=0001"};
        QTest::newRow("3 x 3") << 0x600 << 2
                               << QStringList {"s0003=33", "s0004=2E", "s0005=18", "s0006=10", "s0007=00",
                                               "dA200=01C8", "dA400=04C0", "dA600=000B", "dA800=000F", "d2000=0002"};
        // No mode writes are expected for index 3, but the check at the end still requires the
        // speed write, as the very first entry.
        QTest::newRow("an index it lacks: nothing") << 0x600 << 3 << QStringList {};
    }
    void readoutMode()
    {
        QFETCH(int, fpga);
        QFETCH(int, resolution);
        QFETCH(QStringList, writes);
        QVERIFY(m_sim.open(kKerrera, fpga));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        // The cast is valid only because the model was opened as kKerrera.
        static_cast<CKerrera *>(m_sim.m.device)->SetReadoutMode();
        const QStringList w = m_sim.writes();
        QCOMPARE(w.mid(0, writes.size()), writes);
        // value returns an empty string when the index is past the end, so a missing speed write
        // fails the test instead of stopping the program.
        QVERIFY(w.value(writes.size()).startsWith("d8000=")); // then the speed again
    }

    void start_data()
    {
        SonySim::startColumns();
        // The tail of the list wakes the sensor through s0000 and s0001, then writes d0A00 as 0000
        // and FFFF; the still switch ends in the same way.
        const QStringList body {"s0058=37", "s065E=01", "d0200=0000", "s0002=00", "s0003=00", "d2000=0000",
                                "s0008=00", "s0072=00", "s0000=02", "s0000=00", "s0001=11", "d0A00=0000",
                                "d0A00=FFFF", "dF200=0001", "dFA00=0001", "dF400=0008", "dF600=0002"};
        QTest::newRow("0x200") << 0x200 << body << QStringList {"dEE00=0001", "dBE00=000E"};
        QTest::newRow("0x201") << 0x201 << body + QStringList {"dEE00=0001"} << QStringList {"dBE00=000E"};
        QTest::newRow("0x600") << 0x600 << body + QStringList {"dEE00=0001", "dBE00=000E"} << QStringList {};
        // dEE00 joins the first list at 0x201 and dBE00 by 0x600, yet at 0x1000 both are back in
        // the second. A plain "this version or later" test would not satisfy this row.
        QTest::newRow("0x1000") << 0x1000 << body << QStringList {"dEE00=0001", "dBE00=000E"};
    }
    void start() { m_sim.checkStart(kKerrera); }

    void startFailures_data()
    {
        SonySim::startFailureColumns();
        QTest::newRow("init and post tables") << 0x1005 << true;
        QTest::newRow("gate") << 0x0A00 << true;
        QTest::newRow("ISP") << 0xF400 << true;
        // A failing readout mode write does not make the start fail, unlike the three registers
        // above.
        QTest::newRow("readout mode: not reported") << 0xA200 << false;
    }
    void startFailures() { m_sim.checkStartFailure(kKerrera); }

    void stopAndSwitch()
    {
        QVERIFY(m_sim.open(kKerrera, 0x204));
        QCOMPARE(m_sim.m.start(0), S_OK);
        // Clears the writes of the start, so the exact comparison after the stop sees nothing
        // else.
        m_sim.cam->clearRequests();
        m_sim.m.stop();
        QCOMPARE(m_sim.writes(), (QStringList {"d0A00=0000", "d0A00=0000"})); // no standby
        m_sim.cam->clearRequests();
        m_sim.m.switchStill(2, true);
        const QStringList w = m_sim.writes();
        // The sequence must close d0A00 and write s0000=03 before the mode changes, and open d0A00
        // again at the very end. The speed 0x00D2 is 210, the "usb3 3 x 3 8-bit" row. The list
        // skips writes such as s0004 that the mode also sends, so it checks order, not equality.
        QVERIFY2(inOrder(w, {"d0A00=0000", "d0A00=0000", "s0000=03", "s0003=33", "dA200=01C8", "d2000=0002",
                             "d8000=00D2", "s0009=00", "s000A=00", "s0000=02", "s0000=00", "s0001=11",
                             "d0A00=0000", "d0A00=FFFF"}),
                 qPrintable(w.join(' ')));
    }

    void sharpening_data() { SonySim::sharpeningRows(); }
    void sharpening()
    {
        QFETCH(int, fpga);
        QFETCH(bool, has);
        QVERIFY(m_sim.open(kKerrera, fpga));
        QCOMPARE(m_sim.m.device->HasSharpening(), has);
        QCOMPARE(m_sim.m.device->SetSharpening(300, 0, 0), S_OK);
        // Both registers get 0x64 = 100 for an input of 300. The writes are expected whatever the
        // has column says, so HasSharpening does not gate SetSharpening.
        QCOMPARE(m_sim.writes(), (QStringList {"dBC00=0064", "dBD00=0064"}));
    }
};

QTEST_GUILESS_MAIN(TestKerrera)
#include "tst_kerrera.moc"
