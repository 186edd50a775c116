// The 3072 x 2048 model against the simulated camera: exposure, gain, bit
// depth, windows and their vertical start by ISP level, region alignment,
// start order by FPGA version (its failures reported), stop, resolution
// switch and sharpening.

#include "colonsay.h"
#include "sonyfixture.h"
#include "sonytestutil.h"

#include <QtTest>

using namespace orvikcam;

namespace {

// Every case opens the simulated camera with this id. The unchecked cast in model() relies on it,
// so a case opened with another id must not call model().
constexpr std::uint16_t kColonsay = 0x111A;

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// slot of the same name. Expected writes are strings: an "s" entry carries a two-digit value, a
// "d" entry a four-digit one. Exact comparisons right after open() depend on the log holding
// nothing from the opening itself.
class TestColonsay : public SonySimTest
{
    Q_OBJECT

    CColonsay *model() const { return static_cast<CColonsay *>(m_sim.m.device); }

private slots:
    // The three shutter bytes, low byte first, hold the frame length minus the exposure lines. For
    // the full window 2128 - 321 = 1807 = 0x070F, giving 0F, 07, 00, and d5000 holds 2128 =
    // 0x0850. The s3007 pair must enclose the shutter bytes. In the long row the exposure no
    // longer fits the base frame, so the frame grows instead: 482141 + 8 = 482149 = 0x75B65, split
    // over d4000 and d5000.
    void exposure_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("us");
        QTest::addColumn<QStringList>("writes");
        // 321 lines under the base 2048 + 80.
        QTest::newRow("full window") << 0 << 10000u
                                     << QStringList {"s3007=01", "s3034=0F", "s3035=07", "s3036=00", "s3007=00",
                                                     "d4000=0000", "d5000=0850"};
        QTest::newRow("binned base 2200") << 1 << 10000u
                                          << QStringList {"s3007=01", "s3034=57", "s3035=07", "s3036=00",
                                                          "s3007=00", "d4000=0000", "d5000=0898"};
        QTest::newRow("an index it lacks: base 2145") << 2 << 10000u
                                                      << QStringList {"s3007=01", "s3034=20", "s3035=07",
                                                                      "s3036=00", "s3007=00", "d4000=0000",
                                                                      "d5000=0861"};
        // 482141 lines: shutter line 8, frame length lines + 8.
        QTest::newRow("long") << 0 << 15000000u
                              << QStringList {"s3007=01", "s3034=08", "s3035=00", "s3036=00", "s3007=00",
                                              "d4000=0007", "d5000=5B65"};
    }
    void exposure()
    {
        QFETCH(int, resolution);
        QFETCH(uint, us);
        QFETCH(QStringList, writes);
        QVERIFY(m_sim.open(kColonsay));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        // The line counts in the rows hold only for this line length, so it is pinned before the
        // exposure is set. At 960 a line lasts about 31.1 us, which turns 10000 us into 321 lines.
        m_sim.m.device->m_lineLength = 960;
        QCOMPARE(m_sim.m.device->SetExpoTime(us, 0), S_OK);
        QCOMPARE(m_sim.writes(), writes);
    }

    void gain()
    {
        // The expected codes fit 200 * log10(gain / 100): 5000 gives 339.8, rounded to 340. Zero
        // has no logarithm and must yield code 0, as 100 does.
        QCOMPARE(ColonsayGainCode(100), std::uint16_t(0));
        QCOMPARE(ColonsayGainCode(5000), std::uint16_t(340));
        QCOMPARE(ColonsayGainCode(0), std::uint16_t(0));
        QVERIFY(m_sim.open(kColonsay));
        QCOMPARE(m_sim.m.device->SetExpoGain(5000), S_OK);
        // 340 is 0x154, sent low byte first as 54 and then 01, between the s3007 writes.
        QCOMPARE(m_sim.writes(), (QStringList {"s3007=01", "s301F=54", "s3020=01", "s3007=00"}));
    }

    void bitDepthFollowsTheFormat()
    {
        QVERIFY(m_sim.open(kColonsay));
        m_sim.m.pipeline->pixelFormat = 2; // 12-bit samples
        // The flag is deliberately at odds with the format in both halves: false with a 12-bit
        // format must give 1, and true with format 0 must give 0. This shows that the pipeline's
        // pixel format decides the register value.
        m_sim.m.device->SetBitDepth(false);
        const QStringList w = m_sim.writes();
        QCOMPARE(w.value(0), QString("d0200=0001"));
        QVERIFY(w.value(1).startsWith("d8000=")); // line length and exposure again
        m_sim.cam->clearRequests();
        m_sim.m.pipeline->pixelFormat = 0;
        m_sim.m.device->SetBitDepth(true);
        QCOMPARE(m_sim.writes().value(0), QString("d0200=0000"));
    }

    // Two formulas are covered. Full height at level 49 counts upward, 8 + y, so y = 100 gives
    // 108. Level 50, or any row with a reduced height, counts down from 4088, so y = 100 gives
    // 3988.
    void verticalStart_data()
    {
        QTest::addColumn<int>("ispLevel");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("start");
        QTest::newRow("full height, level 49") << 49 << 2048 << 0 << 8;
        QTest::newRow("full height, level 49, lower") << 49 << 2048 << 100 << 108;
        QTest::newRow("full height, level 50") << 50 << 2048 << 0 << 4088;
        QTest::newRow("full height, level 50, lower") << 50 << 2048 << 100 << 3988;
        QTest::newRow("another height, level 49") << 49 << 1000 << 100 << 3988;
    }
    void verticalStart()
    {
        QFETCH(int, ispLevel);
        QFETCH(int, height);
        QFETCH(int, y);
        QFETCH(int, start);
        // The -1 fills the position where start() passes an FPGA version, so that the ISP level
        // can follow it.
        QVERIFY(m_sim.open(kColonsay, -1, ispLevel));
        model()->SetWindow(3072, std::uint32_t(height), 0, std::uint32_t(y));
        // The start is split into a low byte in s31A0 and the rest in s31A1: 3988 = 0xF94 gives 94
        // and 0F. Comparing against a one-entry list also fails if either register is written
        // twice.
        QCOMPARE(m_sim.writesOf("s31A0"), QStringList {QString::asprintf("s31A0=%02X", start & 0xFF)});
        QCOMPARE(m_sim.writesOf("s31A1"), QStringList {QString::asprintf("s31A1=%02X", start >> 8)});
        QCOMPARE(model()->m_full.height, std::uint32_t(height));
    }

    // Width is sent in units of 8 pixels and height in rows. The binned region is 360 x 320, so 45
    // = 0x2D and 320 = 0x140. Its start adds the binned offsets 1 and 20: 64 / 8 + 1 = 9 and 40 +
    // 20 = 60 = 0x3C. In the clamped row the right edge becomes 1536, leaving 336 / 8 = 42 = 0x2A,
    // and the bottom becomes 1024, leaving 124 = 0x7C. An all-zero region selects the whole frame.
    void windows_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QList<int>>("region");
        QTest::addColumn<QStringList>("grabber");
        QTest::newRow("full frame") << 0 << QList<int> {0, 0, 0, 0}
                                    << QStringList {"dA200=0180", "dA400=0800", "dA600=0002", "dA800=0018"};
        QTest::newRow("binned frame") << 1 << QList<int> {0, 0, 0, 0}
                                      << QStringList {"dA200=00C0", "dA400=0400", "dA600=0001", "dA800=0014"};
        QTest::newRow("binned region") << 1 << QList<int> {64, 40, 424, 360}
                                       << QStringList {"dA200=002D", "dA400=0140", "dA600=0009", "dA800=003C"};
        QTest::newRow("binned, past the edges: clamped") << 1 << QList<int> {1200, 900, 5000, 5000}
                                                         << QStringList {"dA200=002A", "dA400=007C", "dA600=0097",
                                                                         "dA800=0398"};
    }
    void windows()
    {
        QFETCH(int, resolution);
        QFETCH(QList<int>, region);
        QFETCH(QStringList, grabber);
        QVERIFY(m_sim.open(kColonsay));
        m_sim.m.pipeline->resolution = std::uint8_t(resolution);
        m_sim.m.device->WriteRoi({region[0], region[1], region[2], region[3]});
        QStringList w;
        for (const QString &s : m_sim.writes())
            if (s.startsWith("dA"))
                w << s;
        QCOMPARE(w, grabber);
    }

    // Left and right snap outward to multiples of 8, top and bottom to even rows. At resolution 0
    // the result is at least 360 x 320, and near the far corner it grows back towards the origin:
    // 3072 - 360 = 2712 and 2048 - 320 = 1728. The binned row stays at 96 x 98, which shows that
    // this minimum does not apply there.
    void alignRoi_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QList<int>>("in");
        QTest::addColumn<QList<int>>("out");
        QTest::newRow("100 x 100 at the corner") << 0 << QList<int> {0, 0, 100, 100} << QList<int> {0, 0, 360, 320};
        QTest::newRow("at the far corner") << 0 << QList<int> {3000, 2000, 3072, 2048}
                                           << QList<int> {2712, 1728, 3072, 2048};
        QTest::newRow("odd rows outward") << 0 << QList<int> {9, 3, 1000, 999} << QList<int> {8, 2, 1000, 1000};
        QTest::newRow("all zero") << 0 << QList<int> {0, 0, 0, 0} << QList<int> {0, 0, 3072, 2048};
        QTest::newRow("binned: rounding only") << 1 << QList<int> {9, 3, 100, 99} << QList<int> {8, 2, 104, 100};
    }
    void alignRoi()
    {
        QFETCH(int, resolution);
        QFETCH(QList<int>, in);
        QFETCH(QList<int>, out);
        const RoiRect r = AlignColonsayRoi({in[0], in[1], in[2], in[3]}, std::uint8_t(resolution));
        QCOMPARE((QList<int> {r.left, r.top, r.right, r.bottom}), out);
    }

    // The order column lists landmarks rather than the full log, while the absent column must not
    // occur anywhere in it. Of these versions, 0x200, 0x501 and 0x600 write dEE00=0001 after the
    // gate opens with d0A00=FFFF, and only 0x600 adds dBE00=000E. At 0x501 d2000 is 2 before the
    // readout start and returns to 0 before the gate opens; 0x1000 writes neither value.
    void start_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("0x1FF") << 0x1FF << 0
                               << QStringList {"s3009=01", "s3011=00", "s33B9=00", "s33DA=06", "d0200=0000",
                                               "s3007=01", "s3016=00", "s3000=06", "s3000=00", "d2000=0000",
                                               "s300D=02", "s31A5=01", "dA200=0180", "d0A00=0000", "d0A00=FFFF",
                                               "dF200=0001", "dFA00=0001", "dF400=0004", "dF600=0002"}
                               << QStringList {"dEE00=0001", "dBE00=000E", "d2000=0002"};
        QTest::newRow("0x200, binned") << 0x200 << 1
                                       << QStringList {"d2000=0001", "s300D=05", "dA200=00C0", "d0A00=FFFF",
                                                       "dF400=0002", "dF600=0004", "dF400=0004", "dF600=0002",
                                                       "dEE00=0001"}
                                       << QStringList {"dBE00=000E"};
        QTest::newRow("0x501") << 0x501 << 0
                               << QStringList {"s3016=00", "d2000=0002", "s3000=06", "s300D=02", "dA200=0180",
                                               "d2000=0000", "d0A00=FFFF", "dEE00=0001"}
                               << QStringList {"dBE00=000E"};
        QTest::newRow("0x600") << 0x600 << 0 << QStringList {"d2000=0002", "d0A00=FFFF", "dEE00=0001", "dBE00=000E"}
                               << QStringList {};
        QTest::newRow("0x1000") << 0x1000 << 0 << QStringList {"d0A00=FFFF", "dF400=0004"}
                                << QStringList {"dEE00=0001", "dBE00=000E", "d2000=0002", "d2000=0000"};
    }
    void start()
    {
        QFETCH(int, fpga);
        QFETCH(int, resolution);
        QFETCH(QStringList, order);
        QFETCH(QStringList, absent);
        QVERIFY(m_sim.open(kColonsay, fpga));
        QCOMPARE(m_sim.m.start(std::uint8_t(resolution)), S_OK);
        const QStringList w = m_sim.writes();
        QVERIFY2(inOrder(w, order), qPrintable(w.join(' ')));
        for (const QString &a : absent)
            QVERIFY2(!w.contains(a), qPrintable(a));
        // Three matches for three registers means one pass of the table; a second upload would
        // double the count.
        QCOMPARE(w.filter(QRegularExpression("^s(3011|33B9|33DA)=")).size(), 3); // the sensor table once
    }

    // Mended: the start reports its first failing table or gate write.
    void startFailures_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("a sensor-table row") << 0x3037;
        QTest::newRow("the post table") << 0x3059;
        QTest::newRow("the readout start") << 0x3000;
        QTest::newRow("the gate") << 0x0A00;
    }
    void startFailures()
    {
        QFETCH(int, address);
        QVERIFY(m_sim.open(kColonsay));
        // The failure is armed after open(), so it is start() that meets it and not the opening
        // sequence. A negative result is the failing half of the S_OK style of status.
        m_sim.cam->failWritesTo(std::uint16_t(address), 1);
        QVERIFY(m_sim.m.start(0) < 0);
    }

    void stop()
    {
        QVERIFY(m_sim.open(kColonsay));
        m_sim.m.stop();
        // The exact comparison fixes both gate closings ahead of s3009=01, so removing either one
        // or moving the sensor write forward fails here.
        QCOMPARE(m_sim.writes(), (QStringList {"d0A00=0000", "d0A00=0000", "s3009=01"}));
    }

    void switchReinitialises()
    {
        QVERIFY(m_sim.open(kColonsay, 0x200));
        QCOMPARE(m_sim.m.start(0), S_OK);
        // Clearing the log drops the writes of the first start, so the repeated table rows below
        // can only come from the switch.
        m_sim.cam->clearRequests();
        m_sim.m.switchStill(1, false);
        const QStringList w = m_sim.writes();
        QVERIFY2(inOrder(w, {"dF400=0002", "dF600=0004", "dF400=0004", "dF600=0002", "s3009=01", "s3011=00",
                             "s33DA=06", "d0200=0000", "s3059=12", "d2000=0001", "s300D=05", "dA200=00C0",
                             "s3000=06", "s3000=00", "d0A00=0000", "d0A00=FFFF"}),
                 qPrintable(w.join(' ')));
        // The binned size is kept apart from the full one: switching sets 1536 in m_binned and
        // must leave 3072 in m_full.
        QCOMPARE(model()->m_binned.width, 1536u);
        QCOMPARE(model()->m_full.width, 3072u);
    }

    void sharpening_data() { SonySim::sharpeningRows(); }
    void sharpening()
    {
        QFETCH(int, fpga);
        QFETCH(bool, has);
        QVERIFY(m_sim.open(kColonsay, fpga));
        QCOMPARE(m_sim.m.device->HasSharpening(), has);
        // Both calls must return S_OK and write in every row, whatever HasSharpening() reports. A
        // level of 2 ends as 0, and 300 is limited to 100 = 0x64, with the same value going to
        // both registers.
        QCOMPARE(m_sim.m.device->SetSharpening(2, 0, 0), S_OK);
        QCOMPARE(m_sim.m.device->SetSharpening(300, 0, 0), S_OK);
        QCOMPARE(m_sim.writes(), (QStringList {"dBC00=0000", "dBD00=0000", "dBC00=0064", "dBD00=0064"}));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include has
// to follow the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestColonsay)
#include "tst_colonsay.moc"
