// The CCD pairs (Agate, Beryl, Cinnabar, first and second revision): the
// exposure, gain and still arithmetic, the tables, the field reassembly and
// the register traffic on the simulated camera.

#include "ccdpair.h"
#include "ccdtrace.h"
#include "implcfg.h"
#include "modelregistry.h"

#include <QtTest>

#include <cstring>
#include <memory>

using namespace orvikcam;

// Checks a set of CCD camera models on two levels. The pure functions, for exposure, stills,
// register tables, tone curves and block layouts, are compared with numbers worked out by hand.
// The model classes are then driven against a simulated camera plugged in by make(), and the
// requests it recorded are compared with those same functions and tables. Field reassembly needs
// no camera: helpers cut a known image into the blocks a camera would send, feed() passes them to
// CcdTakeBlock in order, and the rebuilt frame must equal the image.
Q_DECLARE_METATYPE(CcdPair)

namespace {

std::u16string pathOf(std::uint16_t pid)
{
    // The simulated device's path is "0-" and four lower-case hex digits, so 0x8146 gives
    // "0-8146". The text is plain ASCII, which is why widening it char by char to UTF-16 is
    // enough.
    char t[16];
    std::snprintf(t, sizeof t, "0-%04x", pid);
    return std::u16string(t, t + std::strlen(t));
}

// The camera's stream of a first-revision interlaced frame: per field the
// skip, then the field's rows, the second field one byte longer; cut into
// the layout's blocks field by field.
std::vector<std::vector<std::uint8_t>> fieldStream(const CcdReadout &l, const std::vector<std::uint8_t> &image)
{
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::uint32_t field = 0; field < 2; ++field) {
        // The skipped bytes are 0xEE and the surplus at the end is 0xDD, so a reassembly that
        // copies either into the picture no longer matches the source image.
        std::vector<std::uint8_t> bytes(l.fieldSkip, 0xEE);
        for (std::uint32_t r = field; r < l.imageRows; r += 2)
            bytes.insert(bytes.end(), image.begin() + std::ptrdiff_t(r) * l.rowBytes,
                         image.begin() + std::ptrdiff_t(r + 1) * l.rowBytes);
        // Rows the camera sends past the image's and the frame's extra byte.
        bytes.resize(l.rowsSent * l.rowBytes / 2 + field, 0xDD);
        // The cut restarts at each field, so a field's last block may be short and no block holds
        // bytes of both fields. The length set above includes the skip, and its "+ field" gives
        // the second field its one extra byte.
        for (std::size_t at = 0; at < bytes.size(); at += l.block)
            blocks.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(at + l.block, bytes.size())));
    }
    return blocks;
}

// A second revision: odd rows, then even rows, then a zero-length block.
std::vector<std::vector<std::uint8_t>> oddFirstStream(const CcdReadout &l, const std::vector<std::uint8_t> &image)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t field : {1u, 0u})
        for (std::uint32_t r = field; r < l.imageRows; r += 2)
            bytes.insert(bytes.end(), image.begin() + std::ptrdiff_t(r) * l.rowBytes,
                         image.begin() + std::ptrdiff_t(r + 1) * l.rowBytes);
    std::vector<std::vector<std::uint8_t>> blocks;
    // The "<=" matters: when the bytes fill whole blocks exactly, one more round runs with at
    // equal to the size and adds the empty closing block. With "<" that block would be lost and
    // the count would fall short of the layout's.
    for (std::size_t at = 0; at <= bytes.size(); at += l.block)
        blocks.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                            bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(at + l.block, bytes.size())));
    return blocks;
}

// Makes a test image whose rows can be told apart. i * 7 alone repeats every 256 bytes, so swapped
// rows could look the same; i / 2048 shifts the pattern. Byte 0 is 0, while byte 2048 is 14336 +
// 1, which is 1 in eight bits.
std::vector<std::uint8_t> ramp(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 7 + i / 2048);
    return v;
}

// Feeds blocks; answers how many were taken before the first refusal.
std::size_t feed(CcdReadout &l, const std::vector<std::vector<std::uint8_t>> &blocks, std::vector<std::uint8_t> &frame)
{
    // Numbering restarts at 0 on each call, but the layout is passed by reference and keeps its
    // field state between calls. A caller that starts a new frame after a complete one calls
    // reset() first. A result equal to blocks.size() means that no block was refused.
    std::size_t k = 0;
    for (; k < blocks.size(); ++k)
        if (!CcdTakeBlock(l, std::uint32_t(k), blocks[k].data(), std::uint32_t(blocks[k].size()), frame.data(),
                          frame.size()))
            break;
    return k;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with a "_data" twin runs once per row of it.
// Models are local to each test, while the plugged camera and the store are members they share.
class TestCcdPair : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Each model is given this store's address, so the store has to outlive them. It does, because
    // the models are locals of the test functions.
    Implcfg m_store;

    // Plugs in a fresh simulated camera for pid and returns an opened model of type M, or nullptr
    // if the open fails, so callers check the result first. protocolAnswer decides the register
    // protocol of a first-revision model: 1 gives the long five-byte form, another value the short
    // form. M has to fit pid, since nothing here checks it.
    template <typename M>
    std::unique_ptr<M> make(std::uint16_t pid, int protocolAnswer = 1)
    {
        // Any earlier camera goes first, so the path can only lead to the new one. The level and
        // trailer are set before plugging, because the model reads the camera while it opens.
        Usb::Sim::unplugAll();
        m_fixture.cam = std::make_shared<Usb::OrvikcamSimCamera>(pid, 7);
        m_fixture.cam->setIspLevel(std::uint8_t(protocolAnswer));
        m_fixture.cam->setTrailer(0, 0);
        Usb::Sim::plug(m_fixture.cam);
        const std::u16string path = pathOf(pid);
        auto m = std::make_unique<M>(FindModelByProductId(pid), &m_store, path.c_str());
        if (m->EnsureOpen(nullptr, nullptr) != S_OK)
            return nullptr;
        // Opening causes traffic of its own. Dropping it here lets tests compare complete request
        // lists and counts with what their own calls caused.
        m_fixture.cam->clearRequests();
        return m;
    }

    // Timing writes (0x0D, descrambled) as {register, value}.
    RegWrites timingWrites() const
    {
        // The request's index is the timing register and its value the 16-bit content. The order
        // is kept, so a test can also check the sequence of writes.
        RegWrites out;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x0D))
            out.emplace_back(r.index, r.value);
        return out;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    // Qt Test calls this after each test function and each data row, also when one fails, so a
    // camera left plugged in does not reach the next test.
    void cleanup() { m_fixture.cleanup(); }

    void exposure_data()
    {
        // Level 0 rows count with a 14.3182 MHz clock and level 1 rows with 28.6364 MHz. The long
        // form writes line register 100, the short form 99. The line value is the total minus the
        // exposed lines, shifted left by 12, so a longer exposure gives a smaller value: (1053 -
        // 7) << 12 is 4284416. The frame value is 4096 plus the whole frames. The metatype
        // declaration above is what lets CcdPair be a column.
        QTest::addColumn<CcdPair>("model");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<uint>("t");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("r");
        QTest::addColumn<bool>("longForm");
        QTest::addColumn<uint>("frameValue");
        QTest::addColumn<uint>("lineReg");
        QTest::addColumn<uint>("lineValue");
        // Shorter than a period: no whole frame; (1000 x 14.3182 - 800) / 1796 = 7 lines.
        QTest::newRow("agate long short t") << CcdPair::Agate << false << 1000u << 0 << 0 << true << 4096u << 100u
                                            << ((1053u - 7) << 12);
        // Exactly one period (rounded up to a whole us): one frame, line count 0.
        QTest::newRow("agate long one period") << CcdPair::Agate << false << 132209u << 0 << 0 << true << 4097u << 100u
                                               << (1053u << 12);
        QTest::newRow("agate short") << CcdPair::Agate << false << 1000u << 0 << 0 << false << 0u << 99u
                                     << ((1051u - 7) << 12);
        // Beryl short: 1000 x 28.6364 / 2544 = 11 lines.
        QTest::newRow("beryl short") << CcdPair::Beryl << false << 1000u << 1 << 0 << false << 0u << 99u
                                     << ((871u - 11) << 12);
        // Ten seconds is far more lines than the short form has. The difference stops at 0 instead
        // of wrapping round as an unsigned number.
        QTest::newRow("beryl short clamped") << CcdPair::Beryl << false << 10000000u << 1 << 1 << false << 0u << 99u << 0u;
        // (10000 x 28.6364 - 1251) / 2288 = 124.
        QTest::newRow("beryl long") << CcdPair::Beryl << false << 10000u << 1 << 0 << true << 4096u << 100u
                                    << ((817u - 124) << 12);
        // (10000 x 14.3182 - 1530) / 2894 = 48.
        QTest::newRow("cinnabar long") << CcdPair::Cinnabar << false << 10000u << 0 << 0 << true << 4096u << 100u
                                       << ((1048u - 48) << 12);
        // The short form subtracts no offset: 10000 x 14.3182 / 2894 = 49 lines, one more than the
        // long form gets from the same time.
        QTest::newRow("cinnabar short") << CcdPair::Cinnabar << false << 10000u << 0 << 0 << false << 0u << 99u
                                        << ((1048u - 49) << 12);
        // Below Vmin: VMAX stays Vmin. L = 10000 x 14.3182 / 1834 = 78.
        QTest::newRow("agate v2 below vmin") << CcdPair::Agate << true << 10000u << 0 << 0 << true << 0u << 100u
                                             << ((1054u - 78) << 12);
        // 1 s at 28.6364 MHz over 2288: 12515 lines, VMAX 12516.
        QTest::newRow("beryl v2 long t") << CcdPair::Beryl << true << 1000000u << 1 << 0 << true << 0u << 100u << (1u << 12);
    }
    void exposure()
    {
        QFETCH(CcdPair, model);
        QFETCH(bool, v2);
        QFETCH(uint, t);
        QFETCH(int, level);
        QFETCH(int, r);
        QFETCH(bool, longForm);
        const CcdExposureWrite e = CcdPairExposure(model, v2, t, std::uint16_t(level), std::uint8_t(r), longForm);
        // Only the first revision counts whole frames in a register of its own. The second
        // stretches the frame through VMAX instead, so its rows carry 0 as a filler that is not
        // compared.
        if (!v2)
            QTEST(uint(e.frameValue), "frameValue");
        QTEST(uint(e.lineReg), "lineReg");
        QTEST(uint(e.lineValue), "lineValue");
    }

    void stills()
    {
        // Both functions keep the product of exposure and gain and share it out anew. 40000000 x
        // 300 is 12000000000, too large for 32 bits; the exposure stops at 60000000 and the gain
        // takes the rest, 200. 1000 x 250 stays below that limit, so the gain drops to 100 and the
        // time becomes 2500. Beryl's short form holds the time at 77376, and doubling the gain
        // there leaves the time unchanged.
        std::uint32_t e = 0, g = 0;
        CcdV2Still(2ull * 20000000, 300, &e, &g); // BerylV2, resolution 0, 20 s at 300 %
        QCOMPARE(e, 60000000u);
        QCOMPARE(g, 200u);
        CcdV2Still(1000, 250, &e, &g);
        QCOMPARE(e, 2500u);
        QCOMPARE(g, 100u);
        BerylShortStill(77376, 100, &e, &g); // E x G0 = 7737600 exactly
        QCOMPARE(e, 77376u);
        QCOMPARE(g, 100u);
        BerylShortStill(77376, 200, &e, &g);
        QCOMPARE(e, 77376u);
        QCOMPARE(g, 200u);
    }

    void tables()
    {
        // The last three numbers describe the head of a long table, so they are 0 and unused in
        // the short rows. Agate has a single readout, hence no rows with r = 1, and
        // second-revision rows exist in the long form only.
        const struct {
            CcdPair m;
            bool v2;
            int r;
            bool longForm;
            std::size_t count;
            std::uint32_t r144, r145, headWait;
        } rows[] = {
            {CcdPair::Agate, false, 0, true, 189, 2, 2, 16}, {CcdPair::Agate, false, 0, false, 108, 0, 0, 0},
            {CcdPair::Agate, true, 0, true, 184, 2, 2, 16},   {CcdPair::Beryl, false, 0, true, 440, 6, 6, 16},
            {CcdPair::Beryl, false, 0, false, 196, 0, 0, 0},  {CcdPair::Beryl, false, 1, true, 169, 2, 1, 16},
            {CcdPair::Beryl, false, 1, false, 134, 0, 0, 0},  {CcdPair::Beryl, true, 0, true, 435, 6, 6, 16},
            {CcdPair::Beryl, true, 1, true, 164, 2, 1, 16},   {CcdPair::Cinnabar, false, 0, true, 441, 6, 6, 48},
            {CcdPair::Cinnabar, false, 0, false, 223, 0, 0, 0}, {CcdPair::Cinnabar, false, 1, true, 309, 4, 4, 16},
            {CcdPair::Cinnabar, false, 1, false, 148, 0, 0, 0}, {CcdPair::Cinnabar, true, 0, true, 436, 6, 6, 48},
            {CcdPair::Cinnabar, true, 1, true, 304, 4, 4, 16},
        };
        for (const auto &row : rows) {
            const CcdTable &t = CcdPairTable(row.m, row.v2, std::uint8_t(row.r), row.longForm);
            QCOMPARE(t.size(), row.count);
            if (row.longForm) {
                // A pause is stored as an ordinary entry under the marker kCcdPause, with the wait
                // as its value. It counts in size() but is never sent as a register write.
                QCOMPARE(t[0].reg, 16u);
                QCOMPARE(t[1].reg, kCcdPause);
                QCOMPARE(t[1].value, row.headWait);
                QCOMPARE(t[2].reg, 144u);
                QCOMPARE(t[2].value, row.r144);
                QCOMPARE(t[3].value, row.r145);
                QCOMPARE(t[4].reg, 1024u);
            } else {
                // writtenRows drops the entries that are not register writes, so the first six
                // entries leave these four.
                const RegWrites head = writtenRows(CcdTable(t.begin(), t.begin() + 6));
                QCOMPARE(head, (RegWrites {{127, 0}, {16, 1}, {0, 4}, {127, 1}}));
            }
        }
        // The list is flat: register, value, register, value. A pair with 0xFFFF in the register
        // place is not written to the camera; v2StartWritesTiming leaves it out of the expected
        // writes.
        const std::vector<std::uint16_t> beryl0 {0, 818, 1, 0, 2, 260, 3, 2308, 4, 50, 5, 818, 6, 260, 7, 2308,
                                                 9, 1, 0xFFFF, 10, 9, 0, 8, 2};
        QCOMPARE(CcdPairTimingList(CcdPair::Beryl, 0), beryl0);
        const std::vector<std::uint16_t> cinnabar1 {0, 1023, 1, 0, 2, 366, 3, 2926, 4, 63, 5, 1023, 6, 366, 7, 2926,
                                                    9, 1, 0xFFFF, 10, 9, 0, 8, 1};
        QCOMPARE(CcdPairTimingList(CcdPair::Cinnabar, 1), cinnabar1);
        QCOMPARE(CcdPairTimingList(CcdPair::Agate, 0), StromaV2FpgaList(CcdTiming {}, -1));
    }

    void toneTables()
    {
        const struct {
            CcdPair m;
            int lastZero;
            int rows[5];
        } cases[] = {{CcdPair::Agate, 11, {2, 55, 117, 181, 223}},
                     {CcdPair::Beryl, 12, {1, 52, 119, 185, 223}},
                     {CcdPair::Cinnabar, 12, {1, 53, 121, 188, 224}}};
        for (const auto &c : cases) {
            const std::uint8_t *t = CcdPairToneTable(c.m);
            // lastZero is the last input that still maps to black, so the next entry has to be
            // above 0. With the end fixed at 255 and no entry below the one before it, the five
            // samples pin the curve between.
            QCOMPARE(int(t[c.lastZero]), 0);
            QVERIFY(t[c.lastZero + 1] > 0);
            QCOMPARE(int(t[255]), 255);
            const int at[5] = {16, 64, 128, 192, 224};
            for (int i = 0; i < 5; ++i)
                QCOMPARE(int(t[at[i]]), c.rows[i]);
            for (int i = 1; i < 256; ++i)
                QVERIFY(t[i] >= t[i - 1]);
        }
    }

    void gainOnTheWire()
    {
        {
            // The same gain of 100 goes to register 5 in the five-byte form and to register 1 in
            // the short form. Each block makes its own camera, so lastWrite cannot pick up a value
            // from the model before.
            auto m = make<CAgate>(0x8146, 1);
            QVERIFY(m);
            QVERIFY(m->m_fiveByteForm);
            QCOMPARE(m->SetExpoGain(100), S_OK);
            QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 5), 335u);
        }
        {
            auto m = make<CBeryl>(0x8311, 40); // any answer but 1: the short form
            QVERIFY(m);
            QCOMPARE(m->SetExpoGain(100), S_OK);
            QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 1), 224u);
            QVERIFY(!m_fixture.cam->ccdWrites().back().fiveByte);
        }
        {
            // The second revision writes register 5 even though the camera answers 0, so the
            // answer does not move its gain register. An out-of-range gain still returns S_OK and
            // writes the fallback code.
            auto m = make<CCinnabarV2>(0x8506, 0);
            QVERIFY(m);
            QCOMPARE(m->SetExpoGain(100), S_OK);
            QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 5), 224u);
            QCOMPARE(m->SetExpoGain(5000), S_OK); // outside [k, 5k]: the fallback
            QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 5), 273u);
        }
    }

    void v2ExposureOnTheWire()
    {
        auto m = make<CAgateV2>(0x8148, 0);
        QVERIFY(m);
        m->frameRateLevel = 0;
        QCOMPARE(m->SetExpoTime(10000, 0), S_OK);
        // 10000 x 14.3182 / 1834 gives 78 lines, and the frame stays at its minimum of 1054.
        // Timing registers 0 and 1 take the low and high 16 bits of VMAX, so 1054 leaves the high
        // word 0. Register 9 goes to 1 and back to 0 after both halves are written.
        QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 100), (1054u - 78) << 12);
        QCOMPARE(timingWrites(), (RegWrites {{0, 1054}, {1, 0}, {9, 1}, {9, 0}}));
    }

    void startAndFields()
    {
        auto m = make<CBeryl>(0x8311, 1);
        QVERIFY(m);
        // The answer 1 passed to make() shows up here as variant 1, and the start below is
        // therefore compared with the long table.
        QCOMPARE(m->m_variant, std::uint8_t(1));
        m->frameRateLevel = 1;
        QCOMPARE(m->StartCamera(0), S_OK);
        const RegWrites w = ccdWrites(*m_fixture.cam);
        // The count equals the table's own written rows, so the start sends no CCD writes on top
        // of the table. A setting appended as an extra write would fail here.
        QCOMPARE(w.size(), writtenRows(CcdPairTable(CcdPair::Beryl, false, 0, true)).size());
        QCOMPARE(w[0], std::make_pair(16u, 1u));
        QCOMPARE(lastWrite(w, 48), 0u); // speed 1
        QCOMPARE(m->GetField(), 2);
        // The stream is (re)started after 50 ms.
        const auto starts = matching(m_fixture.cam->requests(), 0x01);
        QCOMPARE(starts.back().value, 3);
        m->StopCamera();
        QCOMPARE(ccdWrites(*m_fixture.cam).back(), std::make_pair(0u, 3u));

        // make() unplugs the Beryl camera and puts the Agate one in m_fixture.cam, so requests are
        // read from the new camera from here on. Answer 0 selects the short table.
        auto a = make<CAgate>(0x8146, 0);
        QVERIFY(a);
        QCOMPARE(a->GetField(), 1);
        a->frameRateLevel = 1;
        QCOMPARE(a->StartCamera(0), S_OK);
        const RegWrites s = ccdWrites(*m_fixture.cam);
        QCOMPARE(s.size(), writtenRows(CcdPairTable(CcdPair::Agate, false, 0, false)).size());
        QCOMPARE(lastWrite(s, 54), 40u);
        QCOMPARE(lastWrite(s, 48), 0u);
    }

    void v2StartWritesTiming()
    {
        auto m = make<CCinnabarV2>(0x8506, 0);
        QVERIFY(m);
        QCOMPARE(m->StartCamera(1), S_OK);
        // Register 8 is written as 0 before the list, whose last pair sets it to its final value,
        // 1 for this readout. Comparing the whole list also fixes the order.
        RegWrites want {{8, 0}};
        const std::vector<std::uint16_t> list = CcdPairTimingList(CcdPair::Cinnabar, 1);
        for (std::size_t i = 0; i < list.size(); i += 2)
            if (list[i] != 0xFFFF)
                want.emplace_back(list[i], list[i + 1]);
        QCOMPARE(timingWrites(), want);
        QCOMPARE(m->currentBayerCode(), std::uint8_t(3));
        QCOMPARE(m->GrabBayerOverride(), std::uint8_t(3));
    }

    // Stills with the processor's exposure and gain: the second revision's
    // 64-bit product, Beryl's short form with the gain carried into the time.
    void stillsOnTheWire()
    {
        {
            auto m = make<CBerylV2>(0x8316, 0);
            QVERIFY(m);
            m->PlbNew(nullptr);
            QVERIFY(m->proc8);
            m->proc8->settings.lightFrequency = 2; // DC: no rounding
            m->proc8->settings.exposureTime = 20000000;
            m->proc8->settings.gain = 300;
            m_fixture.cam->clearRequests();
            // The still doubles the 20 s preview time for this readout and ends at 60 s and gain
            // 200, as in stills(). At level 1 that is 60000000 x 28.6364 / 2288 = 750954 lines and
            // VMAX 750955, which needs both words: 30059 low and 11 high. The frame rate level is
            // read after the switch, so the expected value uses the level the still ran with.
            m->SwitchStill(0, true);
            const CcdExposureWrite e = CcdPairExposure(CcdPair::Beryl, true, 60000000, m->frameRateLevel, 0, true);
            const RegWrites t = timingWrites();
            QCOMPARE(lastWrite(t, 0), e.vmax & 0xFFFF);
            QCOMPARE(lastWrite(t, 1), e.vmax >> 16);
            QCOMPARE(lastWrite(ccdWrites(*m_fixture.cam), 5), std::uint32_t(CcdGainCode(200, 495, 225)));
        }
        {
            auto m = make<CBeryl>(0x8311, 0); // short form
            QVERIFY(m);
            m->PlbNew(nullptr);
            m->proc8->settings.lightFrequency = 2;
            m->proc8->settings.exposureTime = 38688; // still 2 x 38688 at 100 %: E x G0 = 7737600
            m->proc8->settings.gain = 100;
            m_fixture.cam->clearRequests();
            m->SwitchStill(0, true);
            const RegWrites w = ccdWrites(*m_fixture.cam);
            // 2 x 38688 = 77376 at gain 100 is exactly the product where the time stops growing,
            // so the gain code stays 224, the one gainOnTheWire expects for 100.
            QCOMPARE(lastWrite(w, 99), CcdPairExposure(CcdPair::Beryl, false, 77376, m->frameRateLevel, 0, false).lineValue);
            QCOMPARE(lastWrite(w, 1), 224u);
        }
    }

    void failedOpenStartsNothing()
    {
        auto m = make<CBerylV2>(0x8316, 0);
        QVERIFY(m);
        // The model is open, but a stored open error has to stop StartCamera before it talks to
        // the camera. make() cleared the log, so an empty list proves that nothing was sent.
        m->m_hrOpen = E_GEN_FAILURE;
        QCOMPARE(m->StartCamera(0), E_GEN_FAILURE);
        QVERIFY(m_fixture.cam->requests().empty());
    }

    void firstRevisionFields()
    {
        for (const CcdPair p : {CcdPair::Beryl, CcdPair::Cinnabar}) {
            CcdReadout l = CcdPairReadout(p, false, 0);
            const std::vector<std::uint8_t> image = ramp(l.frameBytes);
            const auto blocks = fieldStream(l, image);
            QCOMPARE(blocks.size(), std::size_t(l.blocks));
            if (p == CcdPair::Beryl) {
                QCOMPARE(blocks[3].size(), std::size_t(83968));
                QCOMPARE(blocks[7].size(), std::size_t(83969));
            }
            // The frame is larger than the image, so the comparison covers only the image's bytes.
            // The exact-size buffer is tried further down.
            std::vector<std::uint8_t> frame(l.frameBytes + 4096, 0);
            QCOMPARE(feed(l, blocks, frame), blocks.size());
            QVERIFY(std::memcmp(frame.data(), image.data(), image.size()) == 0);

            // The last block without its extra byte is refused; the next frame is whole.
            auto shortTail = blocks;
            shortTail.back().pop_back();
            l.reset();
            // No reset() follows the refused block: the refusal itself has to leave the layout
            // ready for block 0. The frame is zeroed before the next feed, so the old picture
            // cannot satisfy the comparison.
            QCOMPARE(feed(l, shortTail, frame), blocks.size() - 1);
            std::fill(frame.begin(), frame.end(), 0);
            QCOMPARE(feed(l, blocks, frame), blocks.size());
            QVERIFY(std::memcmp(frame.data(), image.data(), image.size()) == 0);

            // A block past the frame's count is refused and writes nothing.
            auto extra = blocks;
            extra.push_back(std::vector<std::uint8_t>(l.block, 0xAB));
            l.reset();
            // This buffer has no byte to spare, so the surplus block has no room to land in. It
            // must be turned down by its index alone, although its length is that of a full block.
            std::vector<std::uint8_t> tight(l.frameBytes, 0);
            QCOMPARE(feed(l, extra, tight), blocks.size());
        }
    }

    void secondRevisionOddFieldFirst()
    {
        for (const CcdPair p : {CcdPair::Beryl, CcdPair::Cinnabar}) {
            CcdReadout l = CcdPairReadout(p, true, 0);
            const std::vector<std::uint8_t> image = ramp(l.frameBytes);
            const auto blocks = oddFirstStream(l, image);
            QCOMPARE(blocks.size(), std::size_t(l.blocks));
            // The empty closing block counts in l.blocks and has to be accepted like the others
            // for the frame to be complete.
            QVERIFY(blocks.back().empty());
            std::vector<std::uint8_t> frame(l.frameBytes, 0);
            QCOMPARE(feed(l, blocks, frame), blocks.size());
            QVERIFY(frame == image);
            // A short block resets the layout to the odd field.
            auto bad = blocks;
            bad[2].resize(bad[2].size() - 16);
            l.reset();
            // Blocks 0 and 1 are taken and block 2, 16 bytes short, is refused. The state checked
            // next is what CcdTakeBlock left behind, since reset() ran only before the feed.
            QCOMPARE(feed(l, bad, frame), std::size_t(2));
            QCOMPARE(l.field, 1u);
            QCOMPARE(l.fieldRows, 0u);
        }
    }

    void progressiveBlocks()
    {
        // A last block of 1 or even 0 bytes still counts as a block, so the reader has to expect
        // it. The first revision's last lengths, 98305 and 1, are odd because of the extra byte;
        // Cinnabar's second revision ends with an empty block.
        const struct {
            CcdPair m;
            bool v2;
            std::uint32_t blocks, last;
        } cases[] = {{CcdPair::Beryl, false, 4, 98305},
                     {CcdPair::Cinnabar, false, 16, 1},
                     {CcdPair::Beryl, true, 8, 32768},
                     {CcdPair::Cinnabar, true, 31, 0}};
        for (const auto &c : cases) {
            const CcdReadout l = CcdPairReadout(c.m, c.v2, 1);
            QCOMPARE(l.blocks, c.blocks);
            QCOMPARE(CcdBlockLength(l, c.blocks - 1), c.last);
            QCOMPARE(CcdBlockLength(l, 0), l.block);
        }
    }
};

// The tests need no windows, so the main function creates no GUI application. The moc file has to
// be included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCcdPair)
#include "tst_ccdpair.moc"
