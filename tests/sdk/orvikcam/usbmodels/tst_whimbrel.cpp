// The 4000 x 3000 model against the simulated camera: exposure, gain and
// speed tables, start order by FPGA version, stop and resolution switch.

#include "sonyfixture.h"
#include "sonytestutil.h"
#include "whimbrel.h"
#include "whimbreltables.h"

#include <QtTest>

using namespace orvikcam;

namespace {
// Qt Test cases that run device code against a simulated camera and compare the register writes it
// records with expected lists. A _data slot fills rows, and the slot of the same name without the
// suffix runs once per row. In the expected strings s entries carry a two-digit hex value and d
// entries a four-digit one, each after its address.
constexpr std::uint16_t kWhimbrel = 0x1134, kWhimbrelUsb2 = 0x1135;
}

class TestWhimbrel : public SonySimTest
{
    Q_OBJECT

private slots:
    void exposure_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<uint>("us");
        // Wide values are split over two writes: the shutter line goes low byte first to 000B and
        // 000C, the frame length high word first, so 1188689 = 0x122351 becomes 0012 and 2351.
        QTest::addColumn<QStringList>("writes");
        // (420000 + 950) / 1900 = 221 lines: shutter line 2899 under the base 3120.
        QTest::newRow("10 ms at 1900") << 0 << 1900u << 10000u
                                       << QStringList {"s000B=53", "s000C=0B", "d4000=0000", "d5000=0C30"};
        // 1188679 lines: frame length 1188689, shutter line 10.
        QTest::newRow("15 s at 530") << 0 << 530u << 15000000u
                                     << QStringList {"s000B=0A", "s000C=00", "d4000=0012", "d5000=2351"};
        // (420000 + 360) / 720 = 583 lines, so the shutter line is 2275 - 583 = 1692 = 0x069C.
        QTest::newRow("binned base 2275") << 1 << 720u << 10000u
                                          << QStringList {"s000B=9C", "s000C=06", "d4000=0000", "d5000=08E3"};
    }
    void exposure()
    {
        QFETCH(int, resolution);
        QFETCH(uint, lineLength);
        QFETCH(uint, us);
        QFETCH(QStringList, writes);
        QVERIFY(m_sim.open(kWhimbrel));
        // Set after the open and before SetExpoTime, so that the row's resolution and line length
        // decide the result.
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        m_sim.m.device->m_lineLength = lineLength;
        QCOMPARE(m_sim.m.device->SetExpoTime(us, 0), S_OK);
        QCOMPARE(m_sim.writes(), writes);
        // One line is the minimum: a zero line length must not be divided by, and 0 us, where (0 +
        // 950) / 1900 is 0, still gives 1.
        QCOMPARE(WhimbrelExposureLines(10000, 0), 1u);
        QCOMPARE(WhimbrelExposureLines(0, 1900), 1u);
    }

    void gain_data()
    {
        SonySim::gainColumns();
        QTest::newRow("x1") << 100 << QStringList {"s0009=00", "s000A=00"};
        QTest::newRow("x50: 0x07D8") << 5000 << QStringList {"s0009=D8", "s000A=07"};
        QTest::newRow("0: as x1") << 0 << QStringList {"s0009=00", "s000A=00"};
    }
    void gain() { m_sim.checkGain(kWhimbrel); }

    void speed_data()
    {
        SonySim::speedColumns();
        QTest::newRow("usb3 8-bit") << 0u << true << 0 << false << 1900u;
        QTest::newRow("usb3 full level 3") << 3u << true << 0 << true << 1060u;
        QTest::newRow("usb3 binned") << 1u << true << 1 << true << 560u;
        // Twice the 5400 of the 8-bit row below.
        QTest::newRow("usb2 level 3 full: doubled") << 3u << false << 0 << true << 10800u;
        QTest::newRow("usb2 level 3 8-bit") << 3u << false << 0 << false << 5400u;
        QTest::newRow("higher") << 4u << true << 0 << true << 880u;
    }
    void speed() { SonySim::checkSpeed(whimbrel::kSpeed); }

    void speedOnTheUsb2Row()
    {
        QVERIFY(m_sim.open(kWhimbrelUsb2));
        m_sim.m.pipeline->pixelFormat = 2; // 12-bit output
        QCOMPARE(m_sim.m.device->SetFrameRate(3, 0), S_OK);
        // 0x2A30 is 10800, the doubled full-depth USB 2 value from speed_data().
        QCOMPARE(m_sim.writes(), QStringList {"d8000=2A30"});
    }

    void start_data()
    {
        SonySim::startColumns();
        // Shared by the three rows, which differ in what surrounds this sequence. Its order
        // counts: 0A00 is cleared before it is set to FFFF.
        const QStringList tables {"d0200=0000", "s0012=00", "s0003=00", "s0005=07", "s0357=00", "s004D=10",
                                  "s0701=19", "s0006=00", "s00CC=00", "s00CE=0E", "s001A=01", "s0000=06",
                                  "s0000=04", "s0001=11", "d0A00=0000", "d0A00=FFFF", "dF200=0001", "dFA00=0001",
                                  "dF400=0004", "dF600=0004"};
        QTest::newRow("0x1FF") << 0x1FF << QStringList {"dA200=0190", "dA400=0BB8", "d2000=0000"} + tables
                               << QStringList {"dEE00=0001", "d2000=0002"};
        // One version above the previous row: the first list no longer opens with the A200 and
        // A400 values and ends with EE00=0001 instead.
        QTest::newRow("0x200") << 0x200 << tables + QStringList {"dEE00=0001"} << QStringList {"d2000=0002"};
        QTest::newRow("0x500") << 0x500 << QStringList {"d2000=0002", "dA200=0190", "d2000=0000"} + tables
                               << QStringList {};
    }
    void start() { m_sim.checkStart(kWhimbrel); }

    void startFailures_data()
    {
        SonySim::startFailureColumns();
        QTest::newRow("full-depth flag") << 0x0200 << true;
        QTest::newRow("sensor tables") << 0x1000 << true;
        QTest::newRow("ISP") << 0xF600 << true;
        QTest::newRow("window: not reported") << 0xA200 << false;
    }
    void startFailures() { m_sim.checkStartFailure(kWhimbrel); }

    void stopAndSwitch()
    {
        QVERIFY(m_sim.open(kWhimbrel));
        QCOMPARE(m_sim.m.start(0), S_OK);
        // Drops the requests of the open and the start, so the exact comparison below sees those
        // of stop() alone.
        m_sim.cam->clearRequests();
        m_sim.m.stop();
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(m_sim.writes(), (QStringList {"d0A00=0000", "d0A00=0000", "s0000=03"}));
        m_sim.cam->clearRequests();
        m_sim.m.switchStill(1, true);
        const QStringList w = m_sim.writes();
        // 08E3 is the binned base 2275 also expected in exposure_data(). On failure the whole
        // write list is printed.
        QVERIFY2(inOrder(w, {"d0A00=0000", "d0A00=0000", "dA200=0200", "dA400=0438", "dA600=000F", "dA800=000A",
                             "d2000=0001", "d8000=01CC", "d5000=08E3", "d0200=0000", "s0003=33", "s0004=89",
                             "s0005=4D", "s00B6=67", "d0A00=0000", "d0A00=FFFF"}),
                 qPrintable(w.join(' ')));
    }
};

// Runs the slots without a GUI application. The class is declared in this source file, so its moc
// output has to be included here too.
QTEST_GUILESS_MAIN(TestWhimbrel)
#include "tst_whimbrel.moc"
