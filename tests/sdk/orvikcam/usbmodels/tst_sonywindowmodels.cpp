// The three bridge-window models (2048 x 1536, 2448 x 2048 and its second
// version) against the simulated camera: exposure, gain and speed writes,
// region alignment and programming, start order by FPGA version, stop,
// resolution switch and temperature.

#include "juratables.h"
#include "sonyfixture.h"
#include "sonytestutil.h"
#include "tireetables.h"
#include "tireev2tables.h"

#include <QtTest>

using namespace orvikcam;

namespace {

constexpr std::uint16_t kJura = 0x1138, kTiree = 0x111C, kTireeV2 = 0x114C;

} // namespace

// Apart from frameTiming() and speed(), which call plain functions, the tests run a model on the
// simulated camera and look at what reaches it, mostly as a list of writes. In these lists an s
// entry is a sensor register with a two-digit value, a d entry a device register with four digits.
// A sensor value wider than one register is split, low byte first.
class TestSonyWindowModels : public SonySimTest
{
    Q_OBJECT

private slots:
    void exposure_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("lineLength");
        QTest::addColumn<uint>("us");
        QTest::addColumn<QStringList>("writes");
        // 423 lines under the base 1536 + 46: shutter line 1159, frame length 1582.
        QTest::newRow("jura, full window") << int(kJura) << 0 << 1160u << 10000u
                                           << QStringList {"s0208=01", "s028D=87", "s028E=04", "s028F=00",
                                                           "d4000=0000", "d5000=062E", "s0208=00"};
        // 634629 lines: shutter line 10, frame length lines + 10.
        QTest::newRow("jura, long") << int(kJura) << 0 << 1160u << 15000000u
                                    << QStringList {"s0208=01", "s028D=0A", "s028E=00", "s028F=00", "d4000=0009",
                                                    "d5000=AF0F", "s0208=00"};
        // 10000 x 49.078 / 1400 is 350.56, rounded up to 351: the shutter line is 814 - 351 = 463
        // = 0x01CF under the base 768 + 46 = 814 = 0x032E.
        QTest::newRow("jura, binned base 814") << int(kJura) << 1 << 1400u << 10000u
                                               << QStringList {"s0208=01", "s028D=CF", "s028E=01", "s028F=00",
                                                               "d4000=0000", "d5000=032E", "s0208=00"};
        // 269 lines at clock 24.539 under 2048 + 46.
        QTest::newRow("tiree, full window") << int(kTiree) << 0 << 912u << 10000u
                                            << QStringList {"s0208=01", "s028D=21", "s028E=07", "s028F=00",
                                                            "d4000=0000", "d5000=082E", "s0208=00"};
        QTest::newRow("tireev2, binned base 1070") << int(kTireeV2) << 1 << 1800u << 10000u
                                                   << QStringList {"s0208=01", "s028D=1D", "s028E=03", "s028F=00",
                                                                   "d4000=0000", "d5000=042E", "s0208=00"};
    }
    void exposure()
    {
        QFETCH(int, pid);
        QFETCH(int, resolution);
        QFETCH(uint, lineLength);
        QFETCH(uint, us);
        QFETCH(QStringList, writes);
        QVERIFY(m_sim.open(std::uint16_t(pid)));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        m_sim.m.device->m_lineLength = lineLength;
        QCOMPARE(m_sim.m.device->SetExpoTime(us, 0), S_OK);
        QCOMPARE(m_sim.writes(), writes);
    }

    void frameTiming()
    {
        // Up to base - 10 lines the frame keeps its base length and the shutter line is base -
        // lines: 1582 - 1571 = 11, 1582 - 1572 = 10. From 1573 lines on, the shutter line stays at
        // 10 and the frame grows to lines + 10 = 1583.
        QCOMPARE(SonyFrameTiming(423, 1582, 10, 10).shutter, 1159u);
        QCOMPARE(SonyFrameTiming(1571, 1582, 10, 10).shutter, 11u);
        QCOMPARE(SonyFrameTiming(1572, 1582, 10, 10).shutter, 10u);
        QCOMPARE(SonyFrameTiming(1573, 1582, 10, 10).frameLength, 1583u);
        QCOMPARE(SonyFrameTiming(0xFFFFFFF4u, 1582, 10, 10).frameLength, 0xFFFFFFFEu);
        QCOMPARE(SonyFrameTiming(0xFFFFFFF5u, 1582, 10, 10).frameLength, 0xFFFFFFFFu);
        // 3 - 10 would wrap to a huge number in unsigned arithmetic, so the limit can't be found
        // by a plain subtraction; the shutter line must still be 10.
        QCOMPARE(SonyFrameTiming(5, 3, 10, 10).shutter, 10u); // a base below the threshold
        QCOMPARE(RoundedExposureLines(10000, 49.078, 1160), 423u);
        // The result is at least 1, for an exposure of 0 as well as for a line length of 0, which
        // cannot be divided by.
        QCOMPARE(RoundedExposureLines(0, 49.078, 1160), 1u);
        QCOMPARE(RoundedExposureLines(0xFFFFFFFFu, 49.078, 1), 1u); // past 32 bits: 0, then 1
        QCOMPARE(RoundedExposureLines(10000, 49.078, 0), 1u);
    }

    void gain_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<QStringList>("writes");
        // The percentage becomes tenths of a decibel, low byte in 0x0404 and high byte in 0x0405.
        // At 5000 that is 20 x log10(50) = 33.979 dB, cut to 339 = 0x0153, so 53 and 01. Below 100
        // the logarithm would be negative, and 0 is written instead.
        QTest::newRow("x1") << 100 << QStringList {"s0208=01", "s0404=00", "s0405=00", "s0208=00"};
        QTest::newRow("x50: 339 tenths of a dB")
            << 5000 << QStringList {"s0208=01", "s0404=53", "s0405=01", "s0208=00"};
        QTest::newRow("below x1") << 50 << QStringList {"s0208=01", "s0404=00", "s0405=00", "s0208=00"};
    }
    void gain()
    {
        QFETCH(int, percent);
        QFETCH(QStringList, writes);
        QVERIFY(m_sim.open(kJura));
        QCOMPARE(m_sim.m.device->SetExpoGain(std::uint16_t(percent)), S_OK);
        QCOMPARE(m_sim.writes(), writes);
    }

    void speed_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<uint>("level");
        QTest::addColumn<bool>("usb3");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("full");
        QTest::addColumn<uint>("lineLength");
        QTest::newRow("jura usb3") << 0 << 0u << true << 0 << false << 1160u;
        QTest::newRow("jura usb3 binned") << 0 << 2u << true << 1 << true << 700u;
        QTest::newRow("jura usb2 8-bit") << 0 << 1u << false << 0 << false << 4000u;
        // Over USB2 jura and tireev2 double the line length for full frames, here 4000 to 8000,
        // while tiree's 7700 is used as it stands.
        QTest::newRow("jura usb2 full: doubled") << 0 << 1u << false << 0 << true << 8000u;
        // Levels 3 and 9 both start from 660 for jura, at resolution 0 as at 1, and USB2 with full
        // still doubles it to 1320.
        QTest::newRow("jura higher") << 0 << 3u << true << 0 << true << 660u;
        QTest::newRow("jura higher, usb2 full") << 0 << 9u << false << 1 << true << 1320u;
        QTest::newRow("jura resolution it lacks") << 0 << 0u << true << 5 << false << 1160u;
        QTest::newRow("tiree usb3 full") << 1 << 0u << true << 0 << true << 912u;
        QTest::newRow("tiree usb3 8-bit") << 1 << 0u << true << 0 << false << 656u;
        QTest::newRow("tiree usb2 full: not doubled") << 1 << 0u << false << 0 << true << 7700u;
        QTest::newRow("tiree usb2 binned 8-bit") << 1 << 2u << false << 1 << false << 945u;
        QTest::newRow("tiree higher") << 1 << 3u << false << 0 << true << 736u;
        QTest::newRow("tireev2 usb3 full") << 2 << 1u << true << 0 << true << 1200u;
        QTest::newRow("tireev2 usb3 binned") << 2 << 1u << true << 1 << false << 1220u;
        QTest::newRow("tireev2 usb2 full: doubled") << 2 << 2u << false << 0 << true << 7680u;
    }
    void speed()
    {
        QFETCH(int, model);
        QFETCH(uint, level);
        QFETCH(bool, usb3);
        QFETCH(int, resolution);
        QFETCH(bool, full);
        QFETCH(uint, lineLength);
        const SpeedTable *tables[] = {&jura::kSpeed, &tiree::kSpeed, &tireev2::kSpeed};
        QCOMPARE(SpeedLineLength(*tables[model], level, usb3, std::uint8_t(resolution), full), lineLength);
    }

    void speedWritesTheGrabber()
    {
        QVERIFY(m_sim.open(0x1139)); // the USB2 row
        m_sim.m.pipeline->resolution = 1;
        QCOMPARE(m_sim.m.device->SetFrameRate(0, 0), S_OK);
        QCOMPARE(m_sim.m.device->m_lineLength, 3000u);
        QCOMPARE(m_sim.writes(), QStringList {"d8000=0BB8"});
    }

    // The pipeline's speed step: line length, then the exposure at it.
    void pipelineSpeedStep()
    {
        QVERIFY(m_sim.open(kJura));
        PlBase &pl = *m_sim.m.pipeline;
        pl.PlbNew(nullptr);
        QVERIFY(pl.proc8);
        pl.proc8->settings.exposureTime = 10000;
        pl.proc8->settings.lightFrequency = 2;
        // Sets a running state by hand, with no real start. The level held is 1 and the call asks
        // for 0, so the step has a change to carry out.
        pl.started = true;
        pl.frameRateLevel = 1;
        pl.appliedExposure = 10000;
        m_sim.cam->clearRequests();
        QCOMPARE(pl.SetFrameRate(0, false, 0), S_OK);
        const QStringList w = m_sim.writes();
        QCOMPARE(w.value(0), QString("d8000=0488"));
        // The shutter line is the one that 10000 us at 1160 gives in exposure_data(), so the
        // exposure must have been computed with the line length written just before it.
        QVERIFY2(inOrder(w, {"s0208=01", "s028D=87", "s028E=04", "d5000=062E", "s0208=00"}), qPrintable(w.join(' ')));
    }

    void alignRoi_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QList<int>>("in");
        QTest::addColumn<QList<int>>("out");
        // Left and top round down, right and bottom up, to steps of 8 across and 4 down;
        // resolution 0 also asks for at least 272 x 64. A small region grows right and down, or
        // back from the far edge when there is no room: 1940 + 272 passes 2048, so right stays
        // 2040 and left becomes 2040 - 272 = 1768, while bottom 1530 rounds to 1532 and top
        // becomes 1532 - 64 = 1468.
        QTest::newRow("small, top left") << int(kJura) << 0 << QList<int> {0, 0, 100, 10} << QList<int> {0, 0, 272, 64};
        QTest::newRow("small, bottom right") << int(kJura) << 0 << QList<int> {1940, 1520, 2040, 1530}
                                             << QList<int> {1768, 1468, 2040, 1532};
        QTest::newRow("all zero") << int(kJura) << 0 << QList<int> {0, 0, 0, 0} << QList<int> {0, 0, 2048, 1536};
        QTest::newRow("binned: rounding only") << int(kJura) << 1 << QList<int> {3, 5, 100, 10}
                                               << QList<int> {0, 4, 104, 12};
        QTest::newRow("outside the frame: clamped") << int(kJura) << 0 << QList<int> {-50, -7, 9000, 9000}
                                                    << QList<int> {0, 0, 2048, 1536};
        QTest::newRow("tiree frame") << int(kTiree) << 0 << QList<int> {2440, 2040, 2448, 2048}
                                     << QList<int> {2176, 1984, 2448, 2048};
    }
    void alignRoi()
    {
        QFETCH(int, pid);
        QFETCH(int, resolution);
        QFETCH(QList<int>, in);
        QFETCH(QList<int>, out);
        QVERIFY(m_sim.open(std::uint16_t(pid)));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        const RoiRect r = m_sim.m.device->AlignRoi({in[0], in[1], in[2], in[3]});
        QCOMPARE((QList<int> {r.left, r.top, r.right, r.bottom}), out);
    }

    void writeRoi_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QList<int>>("region");
        QTest::addColumn<QStringList>("window");
        // Resolution 0 counts rows from the bottom: bottom 1536 starts at 0.
        QTest::newRow("jura, bottom edge") << int(kJura) << 0 << QList<int> {8, 1472, 280, 1536}
                                           << QStringList {"s0510=08", "s0511=00", "s0512=00", "s0513=00", "s0514=20",
                                                           "s0515=01", "s0516=48", "s0517=00", "dA200=0044",
                                                           "dA400=0040", "dA600=0002", "dA800=000C"};
        // Counted from the bottom, the first row is 1536 - 64 = 1472 = 0x05C0. The sensor window
        // is larger than the region: 272 + 16 = 288 = 0x0120 wide and 64 + 8 = 72 = 0x48 high. The
        // bridge gets 272 / 4 = 0x44 and the plain height 64 = 0x40.
        QTest::newRow("jura, top edge") << int(kJura) << 0 << QList<int> {0, 0, 272, 64}
                                        << QStringList {"s0510=00", "s0511=00", "s0512=C0", "s0513=05", "s0514=20",
                                                        "s0515=01", "s0516=48", "s0517=00", "dA200=0044",
                                                        "dA400=0040", "dA600=0002", "dA800=000C"};
        // Binned modes write no sensor window, so the bridge's offsets carry the position: 256 / 4
        // = 0x40 wide, 16 / 4 + 1 = 5 across, 8 + 12 = 0x14 down.
        QTest::newRow("jura binned") << int(kJura) << 1 << QList<int> {16, 8, 272, 72}
                                     << QStringList {"dA200=0040", "dA400=0040", "dA600=0005", "dA800=0014"};
        // Tiree's bridge counts across in units of 8: 256 / 8 = 0x20 and 16 / 8 + 2 = 4, with 8 +
        // 14 = 0x16 down.
        QTest::newRow("tiree binned") << int(kTiree) << 1 << QList<int> {16, 8, 272, 72}
                                      << QStringList {"dA200=0020", "dA400=0040", "dA600=0004", "dA800=0016"};
        // An all-zero region means the whole frame: 2448 + 16 = 0x09A0 and 2048 + 8 = 0x0808 at
        // the sensor, 2448 / 8 = 0x0132 and 2048 = 0x0800 at the bridge.
        QTest::newRow("tiree full frame") << int(kTiree) << 0 << QList<int> {0, 0, 0, 0}
                                          << QStringList {"s0510=00", "s0511=00", "s0512=00", "s0513=00",
                                                          "s0514=A0", "s0515=09", "s0516=08", "s0517=08",
                                                          "dA200=0132", "dA400=0800", "dA600=0002", "dA800=0010"};
        // Clamped to the resolution before the arithmetic: no wrapped fields.
        QTest::newRow("past the right edge") << int(kJura) << 1 << QList<int> {960, 700, 4000, 900}
                                             << QStringList {"dA200=0010", "dA400=0044", "dA600=00F1", "dA800=02C8"};
    }
    void writeRoi()
    {
        QFETCH(int, pid);
        QFETCH(int, resolution);
        QFETCH(QList<int>, region);
        QFETCH(QStringList, window);
        QVERIFY(m_sim.open(std::uint16_t(pid)));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        m_sim.m.device->WriteRoi({region[0], region[1], region[2], region[3]});
        const QStringList w = m_sim.writes();
        QVERIFY(w.size() > window.size());
        QCOMPARE(w.mid(0, window.size()), window);
        // Then the line length and the exposure at the new window.
        QVERIFY(w[window.size()].startsWith("d8000="));
        QVERIFY(w.contains("s028D=" + w.filter("s028D=").value(0).mid(6)));
    }

    void windowHeightIsTheExposureBase()
    {
        QVERIFY(m_sim.open(kJura));
        // WriteRoi ends with the line length of this level and this exposure, so both are set
        // first. 423 lines don't fit in 110 - 10, so the frame length becomes 423 + 10 = 433 =
        // 0x01B1.
        m_sim.m.pipeline->appliedExposure = 10000;
        m_sim.m.pipeline->frameRateLevel = 0;
        m_sim.m.device->WriteRoi({0, 0, 272, 64});
        // 64 + 46 lines of base: 10000 us (423 lines at 1160) stretch the frame.
        QCOMPARE(m_sim.writesOf("d5000"), QStringList {"d5000=01B1"});
    }

    void emptyRegionKeepsTheWindow()
    {
        QVERIFY(m_sim.open(kJura));
        m_sim.m.device->WriteRoi({3000, 2000, 4000, 3000});
        QVERIFY(m_sim.writes().isEmpty());
    }

    void start_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("fpga");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("absent");
        // Shared by each row: the sensor leaves standby, the gate closes and opens, and only then
        // do 0xF200 and 0xFA00 follow.
        const QStringList gate {"s0200=00", "d0A00=0000", "d0A00=FFFF", "dF200=0001", "dFA00=0001"};
        // Between 0x1FF and 0x200 the values of 0xF400 and 0xF600 change places and 0xEE00 joins
        // in; at 0x500 0x2000 is written too. At 0x1000 these are back as at 0x1FF, so a higher
        // version does not simply add to a lower one, and jura's choice has an upper end.
        QTest::newRow("jura 0x1FF") << int(kJura) << 0x1FF
                                    << QStringList {"s0289=16", "s0201=D0", "s129E=64", "d0200=0000", "s020E=01",
                                                    "s02AF=0E", "s020D=00", "s0500=03", "dA200=0200", "dA400=0600"}
                                           + gate + QStringList {"dF400=0004", "dF600=0002"}
                                    << QStringList {"dEE00=0001", "d2000=0000"};
        QTest::newRow("jura 0x200") << int(kJura) << 0x200
                                    << QStringList {"s0201=D0", "s020D=00"} + gate
                                           + QStringList {"dF400=0002", "dF600=0004", "dEE00=0001"}
                                    << QStringList {"d2000=0000"};
        QTest::newRow("jura 0x500") << int(kJura) << 0x500
                                    << QStringList {"s02AF=0E", "d2000=0000", "s020D=00"} + gate
                                           + QStringList {"dF400=0002", "dEE00=0001"}
                                    << QStringList {};
        QTest::newRow("jura 0x1000") << int(kJura) << 0x1000 << gate + QStringList {"dF400=0004", "dF600=0002"}
                                     << QStringList {"dEE00=0001", "d2000=0000"};
        QTest::newRow("tiree") << int(kTiree) << 0x500
                               << QStringList {"s0289=16", "s0201=C0", "s03EA=00", "s0205=10", "s020D=00",
                                               "dA200=0132"}
                                      + gate + QStringList {"dF400=0004", "dF600=0002"}
                               << QStringList {"dEE00=0001", "d2000=0000"};
        QTest::newRow("tireev2") << int(kTireeV2) << 0x600
                                 << QStringList {"s0201=D0", "s0214=E4", "s129E=64", "s020E=01", "d2000=0000",
                                                 "dA200=0264"}
                                        + gate + QStringList {"dF400=0002", "dF600=0004", "dEE00=0001"}
                                 << QStringList {};
    }
    void start()
    {
        QFETCH(int, pid);
        QFETCH(int, fpga);
        QFETCH(QStringList, order);
        QFETCH(QStringList, absent);
        QVERIFY(m_sim.open(std::uint16_t(pid), fpga));
        QCOMPARE(m_sim.m.start(0), S_OK);
        const QStringList w = m_sim.writes();
        // Only the relative order counts: the lists name a few telling writes, and the many table
        // rows between them are let through.
        QVERIFY2(inOrder(w, order), qPrintable(w.join(' ')));
        for (const QString &a : absent)
            QVERIFY2(!w.contains(a), qPrintable(a));
        QCOMPARE(m_sim.cam->reg(0x0A00), std::uint16_t(0xFFFF));
        // The gate opens 10 ms after it closed, 25 ms after the sensor left standby.
        const auto reqs = m_sim.cam->requests();
        // -1 means not seen. Later writes overwrite earlier times, so the last close is compared
        // with the last opening; a missing opening makes the difference negative and fails.
        std::int64_t closed = -1, opened = -1;
        for (const auto &r : reqs)
            if (r.code == 0x0B && r.index == 0x0A00)
                (r.value ? opened : closed) = r.atMs;
        QVERIFY(closed >= 0 && opened - closed >= 10);
    }

    void pauseBeforeTheTables_data()
    {
        QTest::addColumn<int>("pid");
        // Jura's 30 ms are row 0 of its pre table; tiree's pre table holds no pause, so
        // StartSensor has to wait by itself.
        QTest::newRow("jura: in its pre table") << int(kJura);
        QTest::newRow("tiree: before the pre table") << int(kTiree);
    }
    void pauseBeforeTheTables()
    {
        QFETCH(int, pid);
        QVERIFY(m_sim.open(std::uint16_t(pid)));
        const std::int64_t t0 = Win::Clock::nowMs();
        m_sim.m.device->m_hrOpen = S_OK;
        QCOMPARE(static_cast<CSonyWindowModel *>(m_sim.m.device)->StartSensor(), S_OK);
        const auto reqs = m_sim.cam->requests();
        QVERIFY(!reqs.empty());
        // The first request must be StartSensor's own; one left over from the open would lie
        // before t0 and fail this.
        QVERIFY(reqs.front().atMs - t0 >= 30);
    }

    void startFailures_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("fails");
        // 0x1002 is the bridge address for the sensor registers 0x02xx, so this hits rows of the
        // tables and not a single setting of the device.
        QTest::newRow("jura init table") << int(kJura) << 0x1002 << true;
        QTest::newRow("jura gate") << int(kJura) << 0x0A00 << true;
        QTest::newRow("jura ISP: ignored") << int(kJura) << 0xF400 << false;
        QTest::newRow("tiree ISP: its result") << int(kTiree) << 0xF400 << true;
        QTest::newRow("tiree window: not reported") << int(kTiree) << 0xA200 << false;
    }
    void startFailures()
    {
        QFETCH(int, pid);
        QFETCH(int, address);
        QFETCH(bool, fails);
        QVERIFY(m_sim.open(std::uint16_t(pid)));
        m_sim.cam->failWritesTo(std::uint16_t(address), -1);
        const HRESULT hr = m_sim.m.start(0);
        QCOMPARE(hr < 0, fails);
    }

    void failedOpenStartsNothing()
    {
        m_sim.plug(kJura, -1, -1, 0);
        QVERIFY(m_sim.make());
        QCOMPARE(m_sim.m.open(), E_GEN_FAILURE);
        m_sim.cam->clearRequests();
        QCOMPARE(m_sim.m.start(0), E_GEN_FAILURE);
        QVERIFY(m_sim.cam->requests().empty());
    }

    void stopAndSwitch()
    {
        QVERIFY(m_sim.open(kJura, 0x500));
        QCOMPARE(m_sim.m.start(0), S_OK);
        m_sim.cam->clearRequests();
        m_sim.m.stop();
        // The gate closes before the sensor goes into standby, and no other write may come along,
        // as the comparison is exact.
        QCOMPARE(m_sim.writes(), (QStringList {"d0A00=0000", "s0200=01"}));
        m_sim.cam->clearRequests();
        m_sim.m.switchStill(1, true);
        QCOMPARE(int(m_sim.m.pipeline->resolution), 1);
        const QStringList w = m_sim.writes();
        // Window and line length are those of 1024 x 768: 1024 / 4 = 0x0100, 768 = 0x0300 and line
        // length 700 = 0x02BC. They go out while the gate is shut and the sensor in standby; only
        // then do 0x0200 = 00 and the opening follow.
        QVERIFY2(inOrder(w, {"d0A00=0000", "d0A00=0000", "s0200=01", "d2000=0001", "s020D=11", "s0500=00",
                             "dA200=0100", "dA400=0300", "dA600=0001", "dA800=000C", "d8000=02BC", "s0200=00",
                             "d0A00=0000", "d0A00=FFFF"}),
                 qPrintable(w.join(' ')));
        QVERIFY(m_sim.writesOf("s0510").isEmpty()); // the binned mode leaves the sensor window
    }

    void temperature()
    {
        QVERIFY(m_sim.open(kTireeV2));
        m_sim.cam->setReg(0x121E, 700 & 0xFF);
        m_sim.cam->setReg(0x121F, 700 >> 8);
        std::int16_t t = 0;
        QCOMPARE(m_sim.m.device->GetTemperature(&t), S_OK);
        // 246.312 - 212.8 = 33.512, given in tenths of a degree and cut to 335.
        QCOMPARE(int(t), 335); // 246.312 - 700 x 0.304 degrees
        QCOMPARE(m_sim.writes(), (QStringList {"s021D=01", "s021D=00"}));
    }

    void fpgaVersionForms()
    {
        QVERIFY(m_sim.open(kTiree, 0x345));
        std::uint16_t v = 0;
        QCOMPARE(m_sim.m.device->m_fpgaVersion, std::uint16_t(0)); // not read at open
        QCOMPARE(m_sim.m.device->GetFpgaVersion(&v), S_OK);
        QCOMPARE(v, std::uint16_t(0x345));
        m_sim.cleanup();
        QVERIFY(m_sim.open(kJura, 0x345));
        // Changes the register after the open: a fresh read would return 0x111, so 0x345 shows
        // that jura answers from the version stored at open. Tiree above reads the camera at the
        // call.
        m_sim.cam->setReg(0xFEFF, 0x111);
        QCOMPARE(m_sim.m.device->GetFpgaVersion(&v), S_OK);
        QCOMPARE(v, std::uint16_t(0x345)); // kept from the open
    }
};

QTEST_GUILESS_MAIN(TestSonyWindowModels)
#include "tst_sonywindowmodels.moc"
