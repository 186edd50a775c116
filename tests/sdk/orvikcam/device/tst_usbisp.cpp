/*
 * Drives CUsbBare against a simulated USB camera and checks which register writes reach it.
 * opened() fills in a ModelRecord, builds a device from it on the current simulated camera, and
 * the test then calls a setter and compares the camera's request log, and in places its registers,
 * with expected values. In that log 0x0B is a single register write, 0xDA a packed list of
 * register and value pairs, and 0xD9 a block of gamma entries. RoiCamera replaces the region
 * writes with a step log so their order against events is visible. CheckRoiList and
 * BuildDenoiseTables are called directly, without a device.
 */
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "orvikcammodel.h"
#include "simrequests.h"
#include "simusb.h"
#include "usb_device.h"
#include "winclock.h"

#include <QtTest>

#include <cstring>

using namespace orvikcam;
using Usb::OrvikcamSimCamera;
using Req = OrvikcamSimCamera::Request;

// QFETCH and addColumn carry values through QVariant, which needs these types registered. The
// macro specialises a Qt template, so it has to stay at global scope, outside any namespace.
Q_DECLARE_METATYPE(orvikcam::RoiRect)
Q_DECLARE_METATYPE(std::vector<orvikcam::RoiRect>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {



// opened() hands both entries to the record. The first one also supplies the 1920 x 1080 that
// levelRange expects when no rectangle is given.
const OrvikcamResolution kRes[] = {{1920, 1080, 30, 1, 1}, {960, 540, 60, 1, 2}};

// Records the region writes and the events around them.
struct RoiCamera : CUsbBare {
    using CUsbBare::CUsbBare;
    // Not owned. Both overrides dereference it unchecked, so a test must point it at a live vector
    // before the first region write.
    std::vector<std::string> *steps = nullptr;
    // Overriding the hook keeps the region itself off the wire, so the 0xDA requests left in the
    // camera's log in roiWrite come from the level range alone.
    void WriteRoi(const RoiRect &r) override
    {
        steps->push_back("roi " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                         std::to_string(r.right) + "," + std::to_string(r.bottom));
    }
    void WriteRoiList(const RoiRect *, int count, const RoiRect &) override
    {
        steps->push_back("list " + std::to_string(count));
    }
};

} // namespace

// Qt Test calls init() before and cleanup() after each test row, so every row starts from a
// freshly prepared fixture and register checks do not depend on earlier rows.
class TestUsbIsp : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // A reference to the fixture's own pointer rather than a copy, so it follows whatever camera
    // init() puts there. It must be declared after m_fixture, which it is bound to.
    std::shared_ptr<OrvikcamSimCamera> &m_cam = m_fixture.cam;
    ModelRecord m_record {};

    // T lets a test open a subclass such as RoiCamera through the same path. Callers check the
    // result with QVERIFY before using it, because opening can fail.
    template <typename T = CUsbBare>
    std::unique_ptr<T> opened(uint64_t flags = 0)
    {
        // The device is given the address of m_record, which is why the record is a member and not
        // a local: it has to outlive the returned object. Resetting it first drops flags left by
        // the previous test, and a second call rewrites the record under any device still open.
        m_record = ModelRecord {};
        m_record.flags = flags;
        m_record.resTable = kRes;
        m_record.videoResCount = 2;
        return openedOn(*m_cam, std::make_unique<T>(u"0-3723", &m_record, 0x80000, 1, 4, 0));
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // Expected words are the coefficient times 1023, truncated toward zero and clamped to a signed
    // 16-bit range. For -0.5 that is -511.5, cut to -511, which is 0xFE01 in two's complement;
    // 40.0 would be 40920, above 32767, so it becomes 0x7FFF instead of wrapping to a negative
    // number. NaN must give 0.
    void matrix_data()
    {
        QTest::addColumn<double>("m");
        QTest::addColumn<int>("wire");
        QTest::newRow("one") << 1.0 << 0x03FF;
        QTest::newRow("minus half truncates toward zero") << -0.5 << 0xFE01;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("large clamps, no sign flip") << 40.0 << 0x7FFF;
        QTest::newRow("large negative clamps") << -40.0 << 0x8000;
        QTest::newRow("beyond 64 bits clamps") << 1e300 << 0x7FFF;
        QTest::newRow("nan") << std::nan("") << 0;
    }
    void matrix()
    {
        QFETCH(double, m);
        QFETCH(int, wire);
        auto d = opened(MF_ISP);
        QVERIFY(d);
        // The tested value sits at both ends of the diagonal, entries 0 and 8, and a fixed 1.0 in
        // the middle, entry 4. With a step of 0x200 from 0x6000 these land at 0x6000, 0x7000 and
        // 0x6800, so a value leaking into a neighbour would show.
        double mat[9] = {m, 0, 0, 0, 1, 0, 0, 0, m};
        QCOMPARE(d->IspSetMatrix(mat), S_OK);
        QCOMPARE(int(m_cam->reg(0x6000)), wire);
        QCOMPARE(int(m_cam->reg(0x6800)), 0x03FF);
        QCOMPARE(int(m_cam->reg(0x7000)), wire);
        const auto w = matching(m_cam->requests(), 0x0B);
        QCOMPARE(w.size(), size_t(9));
        for (size_t i = 0; i < 9; ++i)
            QCOMPARE(w[i].index, uint16_t(0x6000 + 0x200 * i));
    }

    // A block holds 1024 entries, so 12 bits (4096 entries) takes four blocks, while 10 bits and
    // anything shorter takes one. Widths outside 1 to 16 are refused.
    void gamma_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<std::vector<int>>("indices");
        QTest::newRow("12 bits") << 12 << std::vector<int> {0x2200, 0x2400, 0x2600, 0x2800};
        QTest::newRow("10 bits") << 10 << std::vector<int> {0x2200};
        QTest::newRow("8 bits") << 8 << std::vector<int> {0x2200};
        QTest::newRow("1 bit") << 1 << std::vector<int> {0x2200};
        QTest::newRow("0 bits") << 0 << std::vector<int> {};
        QTest::newRow("17 bits") << 17 << std::vector<int> {};
    }
    void gamma()
    {
        QFETCH(int, bits);
        QFETCH(std::vector<int>, indices);
        auto d = opened(MF_ISP);
        QVERIFY(d);
        // Invalid widths get an empty table, so the call must reject them from the bit count
        // alone, before reading an entry.
        const size_t n = bits >= 1 && bits <= 16 ? size_t(1) << bits : 0;
        std::vector<uint16_t> table(n);
        for (size_t i = 0; i < n; ++i)
            table[i] = uint16_t(i * 7 + 1);
        QCOMPARE(d->IspSetGamma(table.data(), bits), indices.empty() ? E_INVALIDARG : S_OK);
        const auto blocks = matching(m_cam->requests(), 0xD9);
        QCOMPARE(blocks.size(), indices.size());
        for (size_t b = 0; b < blocks.size(); ++b) {
            QCOMPARE(int(blocks[b].index), indices[b]);
            // The size stays 2048 bytes, 1024 entries of two bytes, even when the table is
            // shorter: with 8 bits, entries 256 to 1023 must arrive as zeros.
            QCOMPARE(blocks[b].data.size(), size_t(2048));
            for (size_t e = 0; e < 1024; ++e) {
                const size_t k = b * 1024 + e;
                const uint16_t want = k < n ? table[k] : 0; // short tables are zero-padded
                // Entries travel low byte first, so the word is rebuilt from byte 2e and byte 2e +
                // 1.
                QCOMPARE(uint16_t(blocks[b].data[2 * e] | blocks[b].data[2 * e + 1] << 8), want);
            }
        }
        if (indices.empty())
            QVERIFY(m_cam->requests().empty());
    }

    void gammaStopsAtTheFirstFailingBlock()
    {
        auto d = opened(MF_ISP);
        QVERIFY(d);
        std::vector<uint16_t> table(4096, 1);
        // The failed request still appears in the log, so one 0xD9 entry out of the four a 12-bit
        // table needs means that nothing was sent after the failure.
        m_cam->failRequests(1, 121);
        QVERIFY(d->IspSetGamma(table.data(), 12) < 0);
        QCOMPARE(matching(m_cam->requests(), 0xD9).size(), size_t(1));
    }

    // Level 50 is the last one that uses single register writes and 51 the first that uses one
    // bulk request. The rows sit on both sides of that border for AE and further away for AWB.
    void statisticsWindows_data()
    {
        QTest::addColumn<bool>("ae");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("bulk");
        QTest::newRow("AE level 50: table") << true << 50 << false;
        QTest::newRow("AE level 51: bulk") << true << 51 << true;
        QTest::newRow("AWB level 0: table") << false << 0 << false;
        QTest::newRow("AWB level 60: bulk") << false << 60 << true;
    }
    void statisticsWindows()
    {
        QFETCH(bool, ae);
        QFETCH(int, level);
        QFETCH(bool, bulk);
        auto d = opened(MF_ISP);
        QVERIFY(d);
        d->m_ispLevel = uint8_t(level);
        const HRESULT hr = ae ? d->IspSetAERect(400, 803, 300, 200) : d->IspSetAWBRect(400, 803, 300, 200);
        QCOMPARE(hr, S_OK);
        const uint16_t base = ae ? 0x7200 : 0x3200;
        // The expected numbers fit the first two arguments divided by four with the remainder
        // dropped, 400 to 100 and 803 to 200, with 300 and 200 passed on unscaled. Note that 300
        // goes to the second register, ahead of the value from 803.
        const std::vector<std::pair<uint16_t, uint16_t>> want {
            {base, 100}, {uint16_t(base + 0x200), 300}, {uint16_t(base + 0x400), 200}, {uint16_t(base + 0x600), 200}};
        const auto reqs = m_cam->requests();
        if (bulk) {
            QCOMPARE(reqs.size(), size_t(1));
            QCOMPARE(reqs[0].code, uint8_t(0xDA));
            QCOMPARE(bulkPairs(reqs[0]), want);
        } else {
            const auto w = matching(reqs, 0x0B);
            QCOMPARE(w.size(), size_t(4));
            for (size_t i = 0; i < 4; ++i)
                QCOMPARE(std::make_pair(w[i].index, w[i].value), want[i]);
        }
        // Whichever transport was used, the value has to end up in the same register.
        QCOMPARE(m_cam->reg(base), uint16_t(100));
    }

    void switchesAndGains()
    {
        auto d = opened(MF_ISP);
        QVERIFY(d);
        // Only the low 16 bits of each gain reach the register: -1 becomes 0xFFFF and 0x10456
        // loses its top bit to become 0x0456.
        const int32_t gains[3] = {0x123, -1, 0x10456};
        QCOMPARE(d->IspSetWB(gains), S_OK);
        QCOMPARE(m_cam->reg(0xD400), uint16_t(0x123));
        QCOMPARE(m_cam->reg(0xD600), uint16_t(0xFFFF));
        QCOMPARE(m_cam->reg(0xD800), uint16_t(0x0456));
        // Clearing here makes the emptiness check below cover only IspSetBB and IspSetABBRect,
        // which report success without sending anything.
        m_cam->clearRequests();
        const uint16_t offs[3] = {1, 2, 3};
        QCOMPARE(d->IspSetBB(offs), S_OK);
        QCOMPARE(d->IspSetABBRect(1, 2, 3, 4), S_OK);
        QVERIFY(m_cam->requests().empty());
        // The first argument is not passed through as given: 100 is expected to arrive as 128,
        // while 7 and the threshold 900 arrive unchanged.
        QCOMPARE(d->SetHdrKb(100, 7), S_OK);
        QCOMPARE(d->SetHdrThreshold(900), S_OK);
        QCOMPARE(m_cam->reg(0x1F0C), uint16_t(128));
        QCOMPARE(m_cam->reg(0x1F0D), uint16_t(7));
        QCOMPARE(m_cam->reg(0x1F0E), uint16_t(900));
        d->m_ispLevel = 55;
        QVERIFY(!d->IspAdvanced());
        d->m_ispLevel = 56;
        QVERIFY(d->IspAdvanced());
    }

    // A switch of 1 or -1 decides by itself, whatever the output format. With 0 the format
    // decides: processed output turns the ISP on, raw output leaves it off.
    void ispInit_data()
    {
        QTest::addColumn<int>("isp");
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("on");
        QTest::newRow("switch on, raw") << 1 << 1 << 1;
        QTest::newRow("switch off") << -1 << 0 << 0;
        QTest::newRow("default, processed") << 0 << 0 << 1;
        QTest::newRow("default, raw") << 0 << 1 << 0;
    }
    void ispInit()
    {
        QFETCH(int, isp);
        QFETCH(int, raw);
        QFETCH(int, on);
        auto d = opened(MF_ISP);
        QVERIFY(d);
        Implcfg cfg;
        cfg.setIspSwitch(isp);
        cfg.setRawOutput(uint8_t(raw));
        // The device only borrows the settings. cfg is declared after d and so is destroyed before
        // it, which is why the pointer is cleared again below rather than left to dangle.
        d->m_settings = &cfg;
        QCOMPARE(d->IspInit(2, 3), S_OK);
        const auto w = matching(m_cam->requests(), 0x0B);
        // The order matters as well as the values: the on/off word goes first, then a constant 1,
        // then the two arguments of IspInit.
        const std::vector<std::pair<uint16_t, uint16_t>> want {
            {0xF200, uint16_t(on)}, {0xFA00, 1}, {0xF400, 2}, {0xF600, 3}};
        QCOMPARE(w.size(), want.size());
        for (size_t i = 0; i < w.size(); ++i)
            QCOMPARE(std::make_pair(w[i].index, w[i].value), want[i]);
        d->m_settings = nullptr;
        // The first failure ends the sequence.
        m_cam->clearRequests();
        m_cam->failRequests(1, 121);
        QVERIFY(d->IspInit(2, 3) < 0);
        QCOMPARE(m_cam->requests().size(), size_t(1));
    }

    // Left and top go down to an even number and right and bottom go up, so the result covers the
    // request: 3,5,101,99 becomes 2,4,102,100. Without MF_SENSOR_CROP the answer is an all-zero
    // rectangle, not the input.
    void alignRoi_data()
    {
        QTest::addColumn<bool>("flag");
        QTest::addColumn<RoiRect>("in");
        QTest::addColumn<RoiRect>("out");
        QTest::newRow("odd edges outward") << true << RoiRect {3, 5, 101, 99} << RoiRect {2, 4, 102, 100};
        QTest::newRow("even kept") << true << RoiRect {0, 2, 64, 32} << RoiRect {0, 2, 64, 32};
        QTest::newRow("no flag: empty") << false << RoiRect {3, 5, 101, 99} << RoiRect {0, 0, 0, 0};
    }
    void alignRoi()
    {
        QFETCH(bool, flag);
        QFETCH(RoiRect, in);
        QFETCH(RoiRect, out);
        m_record.flags = flag ? MF_SENSOR_CROP : 0;
        // AlignRoi needs only the record's flags here, so the device is built but not opened.
        CUsbBare d(u"0-3723", &m_record);
        const RoiRect r = d.AlignRoi(in);
        QCOMPARE(std::memcmp(&r, &out, sizeof r), 0);
    }

    // The 17 values are the mode, eight level words, then left, top, width and height, then four
    // zeros. Mono repeats the last level of each array, 4 and 40, four times; colour alternates
    // low and high. The colour rectangle 5,8,103,60 shrinks inward to multiples of 4: left 8,
    // right 100, hence width 92, with height 60 - 8 = 52.
    void levelRange_data()
    {
        QTest::addColumn<bool>("mono");
        QTest::addColumn<bool>("levels");
        QTest::addColumn<RoiRect>("roi");
        QTest::addColumn<std::vector<int>>("values"); // the 17 values
        QTest::newRow("mono, no rectangle: whole resolution")
            << true << true << RoiRect {0, 0, 0, 0}
            << std::vector<int> {5, 4, 4, 4, 4, 40, 40, 40, 40, 0, 0, 1920, 1080, 0, 0, 0, 0};
        QTest::newRow("colour, interleaved levels, aligned to 4")
            << false << true << RoiRect {5, 8, 103, 60}
            << std::vector<int> {5, 1, 10, 2, 20, 3, 30, 4, 40, 8, 8, 92, 52, 0, 0, 0, 0};
        QTest::newRow("mono without levels")
            << true << false << RoiRect {16, 16, 80, 48}
            << std::vector<int> {5, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 64, 32, 0, 0, 0, 0};
    }
    void levelRange()
    {
        QFETCH(bool, mono);
        QFETCH(bool, levels);
        QFETCH(RoiRect, roi);
        QFETCH(std::vector<int>, values);
        auto d = opened(mono ? MF_MONO : 0);
        QVERIFY(d);
        const uint16_t low[4] = {1, 2, 3, 4}, high[4] = {10, 20, 30, 40};
        // Null level arrays are allowed and must yield zeros in all eight level words.
        QCOMPARE(d->bWriteLevelRange(5, roi, levels ? low : nullptr, levels ? high : nullptr), S_OK);
        const auto reqs = m_cam->requests();
        QCOMPARE(reqs.size(), size_t(1));
        QCOMPARE(reqs[0].code, uint8_t(0xDA));
        // 17 pairs of a 16-bit register and a 16-bit value make 68 bytes.
        QCOMPARE(reqs[0].data.size(), size_t(68));
        const auto pairs = bulkPairs(reqs[0]);
        uint16_t regs[17];
        // Only the register addresses are taken from the device's own table; the values are
        // checked against the row. The first and last address below then show that the mono flag
        // picks a different table.
        d->GetLevelRangeDefaults(regs);
        for (size_t i = 0; i < 17; ++i) {
            QCOMPARE(pairs[i].first, regs[i]);
            QCOMPARE(int(pairs[i].second), values[i]);
        }
        QCOMPARE(regs[0], uint16_t(mono ? 0x4E00 : 0));
        QCOMPARE(regs[16], uint16_t(mono ? 0x4600 : 0));
    }

    void roiWrite_data()
    {
        QTest::addColumn<bool>("levelRange");
        QTest::addColumn<bool>("list");
        QTest::newRow("single") << false << false;
        QTest::newRow("single, camera level range") << true << false;
        QTest::newRow("list, camera level range") << true << true;
    }
    void roiWrite()
    {
        QFETCH(bool, levelRange);
        QFETCH(bool, list);
        auto d = opened<RoiCamera>(MF_MONO | (levelRange ? MF_LEVELRANGE_HW : 0));
        QVERIFY(d);
        std::vector<std::string> steps;
        d->steps = &steps;
        // Region writes and events go into the same vector, which is what makes their relative
        // order testable: the event must follow the write.
        d->m_eventCallback = [&](int32_t code) { steps.push_back("event " + std::to_string(code)); };
        const RoiRect r {8, 8, 72, 40};
        if (list)
            d->bWriteRoi(&r, 1, r);
        else
            d->bWriteRoi(r);
        const auto bulk = matching(m_cam->requests(), 0xDA);
        std::vector<std::string> want;
        want.push_back(list ? "list 1" : "roi 8,8,72,40");
        want.push_back("event 11");
        QCOMPARE(steps, want);
        if (!levelRange) {
            QVERIFY(bulk.empty());
            return;
        }
        // With MF_LEVELRANGE_HW the level range update is bracketed: register 0x4000 is set to 0,
        // the 17 pairs go out with 0xFFFF as their first value, then 0x4000 is set back to 1.
        QCOMPARE(bulk.size(), size_t(3));
        QCOMPARE(bulkPairs(bulk[0]), (std::vector<std::pair<uint16_t, uint16_t>> {{0x4000, 0}}));
        QCOMPARE(bulk[1].data.size(), size_t(68));
        QCOMPARE(bulkPairs(bulk[1])[0].second, uint16_t(0xFFFF));
        QCOMPARE(bulkPairs(bulk[2]), (std::vector<std::pair<uint16_t, uint16_t>> {{0x4000, 1}}));
    }

    void reapplyRoiRaisesTheEvent()
    {
        auto d = opened<RoiCamera>(0);
        QVERIFY(d);
        std::vector<std::string> steps;
        d->steps = &steps;
        d->m_eventCallback = [&](int32_t code) { steps.push_back("event " + std::to_string(code)); };
        // The stored region is exactly as large as the size passed to ReapplyRoi. The pending flag
        // must be consumed, so that the same region is not written again later.
        d->m_storedRoi = {0, 0, 64, 32};
        d->m_roiPending = 1;
        d->ReapplyRoi(64, 32);
        QCOMPARE(steps, (std::vector<std::string> {"roi 0,0,64,32", "event 11"}));
        QCOMPARE(d->m_roiPending, uint8_t(0));
    }

    // The resulting size adds up the distinct column and row spans and leaves out gaps: two
    // 16-line rows at 0 and 32 give height 32, and columns of 64 and 32 give width 96. Edges may
    // touch but not overlap. A single column may start at 3, whereas with two columns the edge at
    // 60 is refused for not being a multiple of 8.
    void checkRoiList_data()
    {
        QTest::addColumn<std::vector<RoiRect>>("list");
        QTest::addColumn<HRESULT>("hr");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << std::vector<RoiRect> {} << S_OK << -1 << -1;
        QTest::newRow("one column of rows")
            << std::vector<RoiRect> {{3, 0, 101, 16}, {3, 32, 101, 48}} << S_OK << 98 << 32;
        QTest::newRow("side by side")
            << std::vector<RoiRect> {{0, 0, 64, 32}, {128, 0, 160, 32}} << S_OK << 96 << 32;
        QTest::newRow("touching edges") << std::vector<RoiRect> {{0, 0, 64, 32}, {64, 32, 128, 64}} << S_OK << 128
                                        << 64;
        QTest::newRow("overlap") << std::vector<RoiRect> {{0, 0, 64, 32}, {32, 16, 96, 48}} << E_INVALIDARG << -1
                                 << -1;
        QTest::newRow("same rectangle twice")
            << std::vector<RoiRect> {{0, 0, 64, 32}, {0, 0, 64, 32}} << E_INVALIDARG << -1 << -1;
        QTest::newRow("edge off 8") << std::vector<RoiRect> {{0, 0, 60, 32}, {128, 0, 160, 32}} << E_INVALIDARG << -1
                                    << -1;
        QTest::newRow("nine") << std::vector<RoiRect>(9, RoiRect {0, 0, 8, 8}) << E_INVALIDARG << -1 << -1;
    }
    void checkRoiList()
    {
        QFETCH(std::vector<RoiRect>, list);
        QFETCH(HRESULT, hr);
        QFETCH(int, width);
        QFETCH(int, height);
        // The -1 values show whether the outputs were touched: they must survive both a rejected
        // list and an empty one, which still returns S_OK.
        int32_t w = -1, h = -1;
        QCOMPARE(CheckRoiList(list.data(), int(list.size()), &w, &h), hr);
        QCOMPARE(w, width);
        QCOMPARE(h, height);
    }

    // Entry 1 of each table fits 15 * exp(-1 / (2 * c * c)), cut to an integer, with d in place of
    // c for the spatial table. For c 1 that is 9.09, stored as 9; for d 2 it is 13.24, stored as
    // 13.
    void denoise_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("range1");   // R[1]
        QTest::addColumn<int>("spatial1"); // S[1]
        QTest::newRow("0") << 0 << 8 << 0xAAAA << 0xAAAA;
        QTest::newRow("1: c 1, d 1") << 1 << 0 << 9 << 9;
        QTest::newRow("50: c 6, d 2") << 50 << 0 << 14 << 13;
        QTest::newRow("255: c 40, d 14") << 255 << 0 << 14 << 14;
    }
    void denoise()
    {
        QFETCH(int, level);
        QFETCH(int, result);
        QFETCH(int, range1);
        QFETCH(int, spatial1);
        uint16_t r[64], s[25];
        // The fill pattern exposes entries that were never written. At level 0 the function
        // returns 8 and entry 1 keeps the pattern, although entry 0 is still set to 15.
        std::fill(std::begin(r), std::end(r), 0xAAAA);
        std::fill(std::begin(s), std::end(s), 0xAAAA);
        QCOMPARE(int(BuildDenoiseTables(uint8_t(level), r, s)), result);
        QCOMPARE(int(r[0]), 15);
        QCOMPARE(int(s[0]), 15);
        QCOMPARE(int(r[1]), range1);
        QCOMPARE(int(s[1]), spatial1);
        if (level == 1)
            QCOMPARE(int(r[63]), 0);
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the generated moc code has to be included after
// it for the test to link.
QTEST_GUILESS_MAIN(TestUsbIsp)
#include "tst_usbisp.moc"
