// The Galena models on the simulated camera: exposure and gain codes, the
// window and region rules, the set-up tables and the start's sensor poll.

#include "galena.h"
#include "implcfg.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "simrequests.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace orvikcam;
using Writes = std::vector<std::pair<int, int>>;

// Compares the exposure, gain and line-length functions and the set-up tables with fixed values,
// then runs three model classes on a simulated camera. make() plugs in a fresh camera with a
// chosen FPGA version, opens the model and clears the request log, so register values and log
// entries can be traced to the call under test. The FPGA version matters because the start writes
// different values for 0x0102 and 0x0103. Several tests set model fields directly to reach a state
// without a full start.
class TestGalena : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Shared by all tests of the class and not reset in cleanup(), so a setting changed here would
    // stay for the tests that follow.
    Implcfg m_store;

    // The FPGA version and geometry are set before the camera is plugged in, so the open already
    // sees them. A failed open gives null, which callers catch with QVERIFY. Requests made by the
    // open are cleared and do not count in the tests.
    template <typename M>
    std::unique_ptr<M> make(std::uint16_t pid, std::uint16_t fpga)
    {
        Usb::Sim::unplugAll();
        m_fixture.cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 7);
        m_fixture.cam->setFpgaVersion(fpga);
        m_fixture.cam->setTrailer(0, 0);
        m_fixture.cam->setGeometryRule(Usb::galenaGeometry);
        Usb::Sim::plug(m_fixture.cam);
        char t[16];
        std::snprintf(t, sizeof t, "0-%04x", pid);
        const std::u16string path(t, t + std::strlen(t));
        auto m = std::make_unique<M>(FindModelByProductId(pid), &m_store, path.c_str());
        if (m->EnsureOpen(nullptr, nullptr) != S_OK)
            return nullptr;
        m_fixture.cam->clearRequests();
        return m;
    }

    // (code, index, value) of every OUT request.
    std::vector<std::tuple<int, int, int>> log() const
    {
        std::vector<std::tuple<int, int, int>> out;
        for (const auto &r : m_fixture.cam->requests())
            if (!r.in)
                out.emplace_back(r.code, r.index, r.value);
        return out;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void cleanup() { m_fixture.cleanup(); }

    void exposureTable_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<uint>("t");
        QTest::addColumn<uint>("hmax");
        QTest::addColumn<int>("r");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("v");
        QTest::addColumn<uint>("s");
        // 64 x 10000 / 3480 + 0.5 gives 184 lines. The frame is the height plus 145, so 1681, and
        // the shutter is what remains: 1681 - 184 = 1497.
        QTest::newRow("r0 10 ms") << false << 10000u << 3480u << 0 << 1536u << 1681u << 1497u;
        // 3678 lines no longer fit into 1681, so the frame becomes 3678 + 10 and the shutter stays
        // at its minimum of 10.
        QTest::newRow("r0 200 ms") << false << 200000u << 3480u << 0 << 1536u << 3688u << 10u;
        // 0.75 x 64 x 10000 / 2760 + 0.5 = 174; fixed frame length 1125.
        QTest::newRow("r1 fixed frame") << false << 10000u << 2760u << 1 << 1080u << 1125u << 951u;
        QTest::newRow("0 us one line") << false << 0u << 3480u << 0 << 1536u << 1681u << 1680u;
        // The v2 rows fit a factor of 27: 27 x 10000 / 544 + 0.5 gives 496 lines. At r = 3 the
        // height counts twice, so the frame is 2 x 768 + 145 = 1681 and the shutter 1185.
        QTest::newRow("v2 r3") << true << 10000u << 544u << 3 << 768u << 1681u << 1185u;
        QTest::newRow("v2 r1") << true << 1000u << 1200u << 1 << 1080u << 1225u << 1202u;
        // Dolomite: GalenaV2's arithmetic, its resolution 1 being mode 3.
        QTest::newRow("dolomite 1536") << true << 10000u << 1336u << 0 << 1536u << 1681u << 1479u;
        QTest::newRow("dolomite 2000 lines") << true << 98963u << 1336u << 0 << 1536u << 2010u << 10u;
        // 15 s make 363636 lines. The frame length goes well beyond 16 bits, so it must not be cut
        // to a 16-bit value.
        QTest::newRow("longest") << false << 15000000u << 2640u << 2 << 1200u << 363646u << 10u;
    }
    void exposureTable()
    {
        QFETCH(bool, v2);
        QFETCH(uint, t);
        QFETCH(uint, hmax);
        QFETCH(int, r);
        QFETCH(uint, height);
        const GalenaTiming g = GalenaExposure(v2, t, hmax, std::uint8_t(r), height);
        QTEST(uint(g.frameLength), "v");
        QTEST(uint(g.shutter), "s");
    }

    void gainAndLineLengths()
    {
        QCOMPARE(GalenaGainCode(100), std::uint16_t(0));
        // The code is rounded down, not to the nearest: 339.79 gives 339.
        QCOMPARE(GalenaGainCode(5000), std::uint16_t(339)); // 200 log10(50) = 339.79
        QCOMPARE(GalenaLineLength(false, false, 0, 1), 8280u);
        QCOMPARE(GalenaLineLength(false, false, 7, 2), 2640u);
        QCOMPARE(GalenaLineLength(true, false, 1, 3), 1100u);
        // The same 544 is expected in register 0x8000 after the start in v2NewerFpgaQuarterMode.
        QCOMPARE(GalenaLineLength(true, true, 2, 3), 544u);
        QCOMPARE(GalenaLineLength(true, true, 0, 9), 3480u);
    }

    void setupTables()
    {
        const RegPairs &a = GalenaSetupTable(false), &b = GalenaSetupTable(true);
        // The tables are flat lists of register, value, register, value, so 140 entries are 70
        // writes and 164 are 82.
        QCOMPARE(a.size(), std::size_t(140));
        QCOMPARE(b.size(), std::size_t(164));
        QCOMPARE(GalenaV2ModePairs().size(), std::size_t(52));
        // V2: its additions before 0x309D, then the 70 in order, and two at the end.
        const RegPairs head {0x3012, 0x0E, 0x3013, 0x01, 0x3016, 0x09, 0x3017, 0x00, 0x301D, 0x00, 0x3048, 0x2D, 0x309D, 0x82,
                             0x309E, 0x71, 0x309F, 0x01};
        QCOMPARE(RegPairs(b.begin(), b.begin() + head.size()), head);
        QCOMPARE(RegPairs(b.end() - 4, b.end()), (RegPairs {0x3427, 0x10, 0x3004, 0x10}));
        RegPairs common;
        // Collects each pair of b whose register also occurs in a, keeping b's order and b's
        // value. The steps of 2 visit registers only, so a value that happens to equal a register
        // number is not matched.
        for (std::size_t i = 0; i < b.size(); i += 2)
            for (std::size_t j = 0; j < a.size(); j += 2)
                if (a[j] == b[i])
                    common.insert(common.end(), {b[i], b[i + 1]});
        // Equality shows that b contains all 70 writes of a with the same values and in the same
        // order. A register repeated in either table would add extra pairs and fail here, so b's
        // other 12 writes go to registers a does not have.
        QCOMPARE(common, a);
    }

    void exposureWrites()
    {
        auto m = make<CGalena>(0x1107, 0x0123);
        QVERIFY(m);
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        // These are the numbers of the r0 10 ms row: 0x691 is the frame length 1681, and the
        // shutter 1497 = 0x05D9 goes out low byte first over three registers. The writes of 1 and
        // 0 to 0x3001 must enclose them. No start has run, so the opened model already holds line
        // length 3480 and height 1536.
        const std::vector<std::tuple<int, int, int>> want {{0x0B, 0x3001, 1},    {0x0D, 0x4000, 0},    {0x0D, 0x5000, 0x691},
                                                           {0x0B, 0x301E, 0xD9}, {0x0B, 0x301F, 0x05}, {0x0B, 0x3020, 0},
                                                           {0x0B, 0x3001, 0}};
        QCOMPARE(log(), want);
    }

    void regionRules_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<int>("r");
        QTest::addColumn<QRect>("in");  // left, top, right, bottom as x, y, width, height
        QTest::addColumn<QRect>("out");
        QTest::newRow("zero at r1 stays") << false << 1 << QRect(0, 0, 0, 0) << QRect(0, 0, 0, 0);
        QTest::newRow("zero at r0 full") << false << 0 << QRect(0, 0, 0, 0) << QRect(0, 0, 2048, 1536);
        // Left and top round down, right and bottom round up, so the result covers the request.
        // Here x goes to multiples of 8 and y to even rows.
        QTest::newRow("r0 aligned") << false << 0 << QRect(13, 5, 1001, 901) << QRect(8, 4, 1008, 902);
        // 100 x 100 is below the minimum of 368 x 304. The right and bottom edges stay, and the
        // others move to 2048 - 368 = 1680 and 1536 - 304 = 1232.
        QTest::newRow("r0 right edge grows left") << false << 0 << QRect(1948, 1436, 2048, 1536)
                                                  << QRect(1680, 1232, 2048, 1536);
        QTest::newRow("r0 left edge grows right") << false << 0 << QRect(0, 0, 100, 100) << QRect(0, 0, 368, 304);
        QTest::newRow("v2 sixteen") << true << 1 << QRect(20, 20, 1000, 900) << QRect(16, 16, 1008, 912);
    }
    void regionRules()
    {
        QFETCH(bool, v2);
        QFETCH(int, r);
        QFETCH(QRect, in);
        QFETCH(QRect, out);
        std::unique_ptr<CGalenaModel> m;
        if (v2)
            m = make<CGalenaV2>(0x1381, 0x0123);
        else
            m = make<CGalena>(0x1107, 0x0123);
        QVERIFY(m);
        // Set directly, as the rules depend on the resolution index and no start runs here.
        m->m_r = std::uint8_t(r);
        const RoiRect a = m->AlignRoi({in.x(), in.y(), in.width(), in.height()});
        QCOMPARE(QRect(a.left, a.top, a.right, a.bottom), out);
    }

    void zeroRegionIsFullWindow()
    {
        auto m = make<CGalena>(0x1107, 0x0123);
        QVERIFY(m);
        m->m_r = 1;
        // AlignRoi leaves an all-zero region alone at r = 1, so WriteRoi has to turn it into the
        // full 1920 x 1080 window itself.
        m->WriteRoi({0, 0, 0, 0});
        const auto w = log();
        QCOMPARE(std::get<1>(w[0]), 0x8200);
        QCOMPARE(std::get<2>(w[0]), 1920 / 4);
        QCOMPARE(std::get<2>(w[1]), 1080);
    }

    void v2NewerFpgaQuarterMode()
    {
        auto m = make<CGalenaV2>(0x1381, 0x0103);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(3), S_OK);
        const auto &cam = *m_fixture.cam;
        QCOMPARE(int(cam.reg(0x3036)), 26);
        // The low byte is in 0x303A and the high byte in 0x303B. With this FPGA the count is 10
        // more than twice the 768 rows; v2OlderFpgaWindow expects the bare 1536.
        QCOMPARE(int(cam.reg(0x303A) | cam.reg(0x303B) << 8), 2 * 768 + 10);
        QCOMPARE(int(cam.reg(0xA800)), 15);
        QCOMPARE(int(cam.reg(0x2000)), 2);
        QCOMPARE(int(cam.reg(0x8000)), 544); // level 2 at r = 3
        // Transfer words of 768 x (1024 / 8).
        QCOMPARE(int(cam.reg(0x5C00)), 768 * 128 >> 5);
        // The frames follow the window.
        FrameRecord record;
        std::vector<std::uint8_t> buffer(m->frameBytes);
        record.buffer = buffer.data();
        QCOMPARE(m->ReadFrame(&record, 1024, 768, nullptr, nullptr), 1);
        QCOMPARE(record.received, 1024u * 768u);
        // Compares the contents as well as the size. The simulated trailer is set to nothing in
        // make(), so the frame is exactly 1024 x 768 bytes.
        QVERIFY(std::memcmp(buffer.data(), cam.expectedFrame(cam.frameNumber()).data(), 1024 * 768) == 0);
    }

    void v2OlderFpgaWindow()
    {
        auto m = make<CGalenaV2>(0x1381, 0x0102);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(0), S_OK);
        const auto &cam = *m_fixture.cam;
        QCOMPARE(int(cam.reg(0x3036)), 24);
        QCOMPARE(int(cam.reg(0x303A) | cam.reg(0x303B) << 8), 1536);
        QCOMPARE(int(cam.reg(0xA800)), 12);
        QCOMPARE(int(cam.reg(0x3171)), 0x1A);
        QCOMPARE(int(cam.reg(0x8000)), 1380);
    }

    // Start step 1: polls of 0x3016 until (9, 0), at most 30, never failing the start.
    void startPoll()
    {
        // Each pass gets its own camera and an empty log, so the polls of one pass do not count in
        // the other.
        for (const bool ready : {true, false}) {
            auto m = make<CGalena>(0x1107, 0x0123);
            QVERIFY(m);
            // Must follow make() and come before the start: the high byte 9 and low byte 0 are the
            // ready answer, found on the first poll.
            if (ready)
                m_fixture.cam->setReg(0x3016, 0x0900);
            QCOMPARE(m->StartCamera(0), S_OK);
            int polls = 0;
            for (const auto &r : m_fixture.cam->requests())
                polls += r.in && r.code == 0x0A && r.index == 0x3016;
            QCOMPARE(polls, ready ? 1 : 30);
        }
    }

    void dolomiteStart()
    {
        auto m = make<CDolomite>(0x1345, 0x0102);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(1), S_OK);
        const auto &cam = *m_fixture.cam;
        QCOMPARE(int(cam.reg(0x3061)), 0x31); // older FPGA clock
        QCOMPARE(int(cam.reg(0x2000)), 2);
        QCOMPARE(int(cam.reg(0xA800)), 6);
        QCOMPARE(int(cam.reg(0x8000)), 550);
        QCOMPARE(int(cam.reg(0x0A00)), 0xFFFF);
        // The mode list leads with 0x3007 and writes it once.
        int selects = 0;
        // Counts writes only, since the register's final value alone would not show a second write
        // from the mode list.
        for (const auto &r : cam.requests())
            selects += !r.in && r.code == 0x0B && r.index == 0x3007;
        QCOMPARE(selects, 2); // the standby list and the mode list
        QCOMPARE(int(cam.reg(0x3007)), 64);
    }

    void failedOpenWritesNothing()
    {
        auto m = make<CGalena>(0x1107, 0x0123);
        QVERIFY(m);
        // The open itself succeeded; overwriting its stored result shows that StartCamera checks
        // m_hrOpen before any request, reads included.
        m->m_hrOpen = E_GEN_FAILURE;
        QCOMPARE(m->StartCamera(0), E_GEN_FAILURE);
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void stillSwitchGalena()
    {
        auto m = make<CGalena>(0x1107, 0x0123);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(0), S_OK);
        m->SwitchStill(2, true);
        QCOMPARE(int(m_fixture.cam->reg(0x8000)), 7920); // level 0 of r = 2
        QCOMPARE(int(m_fixture.cam->reg(0x3038)), 176);  // Y offset of the 1600 x 1200 window
        // The model's own copy has to follow the register, because GalenaExposure works from the
        // line length: 10 ms are 81 lines at 7920 but 184 at 3480.
        QCOMPARE(m->m_hmax, 7920u);
        m->SwitchStill(0, false);
        // Switching back must restore the value of r = 0, or later exposures would be computed
        // with the still's line length.
        QCOMPARE(m->m_hmax, 3480u);
    }
};

QTEST_GUILESS_MAIN(TestGalena)
#include "tst_galena.moc"
