// The Sony-sensor models (Feldspar, FeldsparV2, Hematite, HematiteV4): the
// shared mechanisms' arithmetic, and the bulks, registers and frames of the
// models on the simulated camera.

#include "feldspar.h"
#include "hematite.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "processstate.h"
#include "simrequests.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace orvikcam;
using Pairs = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

namespace {

// The (register, value) entries of one 0x22 request; false when an entry's
// first word is neither 0x02BA nor a pause.
bool triples(const Usb::OrvikcamSimCamera::Request &r, Pairs *out)
{
    // Emptied first, but a false return can still leave the entries read before the bad one;
    // lastTriples() drops them in that case.
    out->clear();
    // Six bytes an entry, three little-endian words: BA 02 02 10 01 34 is 0x02BA, register 0x1002,
    // value 0x3401. The bound stops at the last whole entry, and a remainder is caught at the end.
    for (std::size_t i = 0; i + 5 < r.data.size(); i += 6) {
        const std::uint16_t a = std::uint16_t(r.data[i] | r.data[i + 1] << 8);
        const std::uint16_t reg = std::uint16_t(r.data[i + 2] | r.data[i + 3] << 8);
        const std::uint16_t v = std::uint16_t(r.data[i + 4] | r.data[i + 5] << 8);
        // A pause has 0xFFFF in both leading words and its length in the third; it is kept as the
        // pair (0xFFFF, length), so callers see it at its place in the order.
        if (a != 0x02BA && !(a == 0xFFFF && reg == 0xFFFF))
            return false;
        out->emplace_back(reg, v);
    }
    // A body cut in the middle of an entry fails here, although its whole entries were good.
    return r.data.size() % 6 == 0;
}

// True when part occurs in all in the same order, with gaps allowed. Stepping past each hit makes
// a pair listed twice need two occurrences; an empty part is found in any list.
bool containsInOrder(const Pairs &all, const Pairs &part)
{
    auto it = all.begin();
    for (const auto &p : part) {
        it = std::find(it, all.end(), p);
        if (it == all.end())
            return false;
        ++it;
    }
    return true;
}

// Answers for a Feldspar camera: callers choose the FPGA version, because it decides which
// register form the model uses; the rest keeps the script's defaults.
Usb::OrvikcamSimCamera::SonyScript feldsparScript(std::uint16_t fpga)
{
    Usb::OrvikcamSimCamera::SonyScript s;
    s.fpga = fpga;
    return s;
}

// Both generations give the ready word 0x541A, but from different registers: the ready word and
// FPGA version sit at 0xFFFF and 0xFEFF, on V4 at 0xFF00 and 0xFE00. ticksPerFrame fixes the frame
// timestamps that framesCarryTheTrailer() computes.
Usb::OrvikcamSimCamera::SonyScript hematiteScript(bool v4)
{
    Usb::OrvikcamSimCamera::SonyScript s;
    s.readyWord = 0x541A;
    s.readyReg = v4 ? 0xFF00 : 0xFFFF;
    s.fpgaReg = v4 ? 0xFE00 : 0xFEFF;
    s.fpga = 0x0200;
    s.ticksPerFrame = 1000000;
    return s;
}

// At file level because the log sink is a plain function with no object of its own.
// bulkTraceLines() empties it before use.
std::vector<std::string> g_lines;
void keepLine(const char *line) { g_lines.emplace_back(line); }

} // namespace

// Exercises the models through one simulated camera. open<M>() swaps in a camera of the wanted
// product id, loads its scripted answers, opens the model and clears the recorded requests; the
// test then makes its calls and reads their effect through lastBulk(), lastTriples(), writesTo()
// or the camera's registers. Bulks come as pairs in a 0xDA request or as triples in a 0x22
// request, and single writes as 0x0B, so a test has to ask the helper for the form its model uses.
// Calls qualified with a class name, such as CFeldsparCore::SetExpoTime, bypass virtual dispatch.
class TestSonySensor : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    Implcfg m_store;

    // The model of a registered product id opened on a camera of that id.
    template <typename M>
    std::unique_ptr<M> open(std::uint16_t pid, const Usb::OrvikcamSimCamera::SonyScript &script)
    {
        // init() has already plugged a default camera; it has to go before one with pid is
        // plugged. A second open() in a test does the same to the first model's camera, and the
        // helpers then read the new one.
        m_fixture.cleanup();
        m_fixture.init(pid);
        // Before EnsureOpen, as the open reads the ready word and the FPGA version.
        m_fixture.cam->setSonyScript(script);
        const ModelRecord *record = FindModelByProductId(pid);
        if (!record)
            return nullptr;
        char16_t path[16];
        const char16_t hex[] = u"0123456789abcdef";
        path[0] = u'0';
        path[1] = u'-';
        // Four lower-case hex digits, the high one first: 0x138A gives 0-138a, the path form
        // registryRows() uses too.
        for (int i = 0; i < 4; ++i)
            path[2 + i] = hex[(pid >> (12 - 4 * i)) & 0xF];
        path[6] = 0;
        auto m = std::make_unique<M>(record, &m_store, path);
        if (m->PlUsb<M>::EnsureOpen(nullptr, nullptr) != S_OK)
            return nullptr;
        // The open's own requests would otherwise count in the indices and sizes the tests check.
        m_fixture.cam->clearRequests();
        return m;
    }

    // The pairs of the newest 0xDA request alone. Earlier ones are ignored, and with none at all
    // the list is empty, so a comparison with an expected list fails.
    Pairs lastBulk() const
    {
        const auto all = matching(m_fixture.cam->requests(), 0xDA);
        return all.empty() ? Pairs {} : bulkPairs(all.back());
    }
    // Gives an empty list both for no 0x22 request and for a malformed one, so neither can pass
    // for an expected list.
    Pairs lastTriples() const
    {
        const auto all = matching(m_fixture.cam->requests(), 0x22);
        Pairs out;
        if (all.empty() || !triples(all.back(), &out))
            return {};
        return out;
    }
    // Single register writes (0x0B) to reg since the last clear.
    std::vector<std::uint16_t> writesTo(std::uint16_t reg) const
    {
        // Writes packed in a bulk are not counted. Order and repeats are kept, which the pulse
        // checks on 0xEC0A rely on.
        std::vector<std::uint16_t> out;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x0B))
            if (r.index == reg)
                out.push_back(r.value);
        return out;
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void gainCode_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("code");
        QTest::newRow("unity") << 100 << 0;
        QTest::newRow("101: 0.86 truncated") << 101 << 0;
        // The code is the gain in tenths of a decibel, cut down: 20 x log10(15) = 23.52 dB gives
        // 235, and 20 x log10(50) = 33.98 dB gives 339, the one row that needs a ninth bit.
        QTest::newRow("1500") << 1500 << 235;
        QTest::newRow("5000: bit 8") << 5000 << 339;
        QTest::newRow("below unity") << 50 << 0;
    }
    void gainCode()
    {
        QFETCH(int, percent);
        QFETCH(int, code);
        QCOMPARE(int(SonyGainCode(std::uint16_t(percent))), code);
        // The code is split in two, its low byte under 0x1400 and the rest under 0x1500: 339 is
        // 0x153 and goes out as 0x1453 and 0x1501. The 0x3401 and 0x3400 writes enclose both
        // halves.
        const Pairs want {{0x1002, 0x3401}, {0x1007, std::uint16_t(0x1400 | (code & 0xFF))},
                          {0x1007, std::uint16_t(0x1500 | (code >> 8))}, {0x1002, 0x3400}};
        QCOMPARE(SonyGainList(std::uint16_t(percent)).pairs(), want);
    }

    void gainOnBothBulkForms()
    {
        auto f = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(f);
        QCOMPARE(f->CFeldsparCore::SetExpoGain(1500), S_OK);
        QCOMPARE(lastBulk(), (Pairs {{0x1002, 0x3401}, {0x1007, 0x14EB}, {0x1007, 0x1500}, {0x1002, 0x3400}}));
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        QCOMPARE(h->CHematiteCore::SetExpoGain(5000), S_OK);
        QCOMPARE(lastTriples(), (Pairs {{0x1002, 0x3401}, {0x1007, 0x1453}, {0x1007, 0x1501}, {0x1002, 0x3400}}));
        QVERIFY(matching(m_fixture.cam->requests(), 0xDA).empty());
    }

    void pacing()
    {
        const SonyPacing p = SonyPacingOf(1280, 1024, false, 4104);
        // 1280 x 1024 + 4104. The period is 512000000 / 1314824 = 389, less one.
        QCOMPARE(p.d, 1314824u);
        QCOMPARE(unsigned(p.period), 388u);
        // 1314824 x 388 = 510151712 still fits 32 bits. d itself is 0x141008 and goes out as
        // 0x1008, its low three bits masked off, and 0x14.
        const std::uint32_t product = p.d * 388u;
        const Pairs want {{0xB600, 388}, {0xB800, std::uint16_t(p.d & 0xFFF8)}, {0xBA00, std::uint16_t(p.d >> 16)},
                          {0xBC00, std::uint16_t(product)}, {0xBE00, std::uint16_t(product >> 16)}};
        QCOMPARE(SonyPacingList(p, 0, false).pairs(), want);
        QCOMPARE(SonyPacingList(p, 0, true).pairs().front(), std::make_pair(std::uint16_t(0xB600), std::uint16_t(0)));
        // Wide pixels double the pixel bytes but not the 4104: 512000000 / 2625544 = 195, less one
        // is 194.
        QCOMPARE(unsigned(SonyPacingOf(1280, 1024, true, 4104).period), unsigned(512000000u / (2 * 1310720u + 4104) - 1));
    }

    void readyCheck_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ready");
        QTest::newRow("Feldspar ready") << 0x1332 << 0x990A << true;
        QTest::newRow("Feldspar, the other model's word") << 0x1332 << 0x541A << false;
        QTest::newRow("HematiteV4 ready") << 0x1493 << 0x541A << true;
        QTest::newRow("HematiteV4, no word") << 0x1493 << 0 << false;
    }
    void readyCheck()
    {
        QFETCH(int, pid);
        QFETCH(int, answer);
        QFETCH(bool, ready);
        m_fixture.cleanup();
        m_fixture.init(std::uint16_t(pid));
        Usb::OrvikcamSimCamera::SonyScript s = pid == 0x1332 ? feldsparScript(0x0321) : hematiteScript(true);
        // Overrides the word the script would answer, so a row can give a Feldspar camera the
        // Hematite word.
        s.readyWord = std::uint16_t(answer);
        s.fpga = 0x0321;
        m_fixture.cam->setSonyScript(s);
        const char16_t *path = pid == 0x1332 ? u"0-1332" : u"0-1493";
        std::unique_ptr<CSonySensor> m;
        if (pid == 0x1332)
            m = std::make_unique<CFeldspar>(FindModelByProductId(0x1332), &m_store, path);
        else
            m = std::make_unique<CHematiteV4>(FindModelByProductId(0x1493), &m_store, path);
        // The clock at full speed while the wait is measured: request time
        // on a loaded machine then counts as itself, not a hundredfold.
        if (!ready)
            Win::Clock::setScale(1.0);
        const std::int64_t t0 = Win::Clock::nowMs();
        const HRESULT hr = m->OpenDevice(false);
        const std::int64_t took = Win::Clock::nowMs() - t0;
        // Restored before any check: a failing QCOMPARE returns from the function at once and
        // would leave the clock at full speed for the tests after it.
        Win::Clock::setScale(0.01);
        if (ready) {
            QCOMPARE(hr, S_OK);
            QCOMPARE(unsigned(m->m_fpgaVersion), 0x0321u);
            QCOMPARE(matching(m_fixture.cam->requests(), 0x10).size(), std::size_t(pid == 0x1332 ? 1 : 0));
        } else {
            // Every transfer succeeded; the word never came.
            QCOMPARE(hr, HRESULT(0x8007001F));
            // The wait lasts 2000 ms; the 300 ms above it leave room for the requests themselves.
            QVERIFY2(took >= 2000 && took < 2300, qPrintable(QString::number(took)));
        }
        QCOMPARE(m->OpenDevice(false), hr); // once
    }

    void feldsparExposure()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->m_hmax, 656u);
        // The 10000 us need more lines than the nominal 1070, so the frame grows to 0x47A = 1146
        // with the shutter at 15: the 1131 lines between them, of 656 clocks at 74.25 MHz, are
        // 9992 us.
        QCOMPARE(m->CFeldsparCore::SetExpoTime(10000, 0), S_OK);
        // Lengthened to 1146 lines; the period base stays the nominal 1070.
        const Pairs golden {{0x1002, 0x3401}, {0x1004, 0x400F}, {0x1004, 0x4100}, {0x1004, 0x4200},
                            {0x1002, 0xD47A}, {0x1002, 0xD504}, {0x1002, 0xD600}, {0x1002, 0x3400},
                            {0x7E00, 0},      {0xEC05, 0x0007}, {0xEC06, 0x9F90}, {0xEC26, 0x0190},
                            {0xEC24, 0x0007}, {0xEC25, 0x3661}};
        // Times count 50 ticks a microsecond: the exposure 0x79F90 = 499600 is 9992 us, and the
        // period 0x73661 = 472673 is 1070 lines of 656 clocks, 9453.5 us.
        QCOMPARE(lastBulk(), golden);
        m->m_antiShutter = 1;
        QCOMPARE(m->CFeldsparCore::SetExpoTime(1000, 0), S_OK);
        const Pairs b = lastBulk();
        QCOMPARE(b[1], std::make_pair(std::uint16_t(0x1004), std::uint16_t(0x4000 | (958 & 0xFF))));
        QCOMPARE(b[2], std::make_pair(std::uint16_t(0x1004), std::uint16_t(0x4100 | (958 >> 8))));
        QCOMPARE(b[4], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0xD400 | (1070 & 0xFF))));
        QCOMPARE(b[8], std::make_pair(std::uint16_t(0x7E00), std::uint16_t(1))); // not lengthened, gate on
    }

    void feldsparOldFpgaExposure()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x2FF));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::SetExpoTime(1000, 0), S_OK);
        const FeldsparLines e = FeldsparExposureLines(1000, 656, 1024, false);
        QCOMPARE(e.shutter, 1070u - 76u); // 1000 x 50 / 660 + 0.5
        const Pairs b = lastBulk();
        // Below FPGA 0x300 the list ends after eight entries, without the 0xEC05 to 0xEC26 timing
        // words, and the frame length goes to 0xAC00 instead of into the 0xD4 and 0xD5 bytes.
        QCOMPARE(b.size(), std::size_t(8));
        QCOMPARE(b[4], std::make_pair(std::uint16_t(0xAE00), std::uint16_t(0)));
        QCOMPARE(b[5], std::make_pair(std::uint16_t(0xAC00), std::uint16_t(1070)));
        QCOMPARE(b[7], std::make_pair(std::uint16_t(0x7E00), std::uint16_t(1)));
    }

    void feldsparV2Bandwidth_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<uint>("hmax");
        QTest::newRow("100") << 100 << 516u;
        QTest::newRow("30") << 30 << 1720u;
        // 516 x 100 / percent, cut down and then made even: 70 gives 737, raised to 738, while 43
        // gives 1200 and stays.
        QTest::newRow("70: odd raised") << 70 << 738u;
        QTest::newRow("43: even") << 43 << 1200u;
        // Zero cannot be a divisor, so it stands for the full bandwidth.
        QTest::newRow("0 counts as 100") << 0 << 516u;
    }
    void feldsparV2Bandwidth()
    {
        QFETCH(int, percent);
        QFETCH(uint, hmax);
        auto m = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::SetBandwidth(std::uint32_t(percent), false), S_OK);
        QCOMPARE(m->m_hmax, hmax);
        QCOMPARE(lastBulk(), (Pairs {{0x1002, 0x3401}, {0x1002, std::uint16_t(0xD800 | (hmax & 0xFF))},
                                     {0x1002, std::uint16_t(0xD900 | (hmax >> 8))}, {0x1002, 0x3400}}));
    }

    void feldsparCoolerAndTemperature()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::SetTecTarget(-500), S_OK);
        // A negative target travels as its 16-bit two's complement: -500 is 0xFE0C.
        QCOMPARE(unsigned(m_fixture.cam->reg(0x4600)), 0xFE0Cu);
        QCOMPARE(m->CFeldsparCore::SetTecTarget(400), S_OK);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x4600)), 0x0190u);

        const struct {
            std::uint16_t lo, hi;
            std::int16_t tenths;
        } cases[] = {{0xC8, 0x01, 570}, {0xF8, 0x0F, -10}, {0x00, 0x08, -2560}};
        // The two registers form a 12-bit signed number that is scaled by 1.25: 0x1C8 = 456 gives
        // 570, 0xFF8 is -8 and gives -10, and 0x800, the most negative reading, gives -2560.
        for (const auto &c : cases) {
            m_fixture.cam->setReg(0x1A90, c.lo);
            m_fixture.cam->setReg(0x1A91, c.hi);
            m_fixture.cam->clearRequests();
            std::int16_t t = 0;
            QCOMPARE(m->CFeldsparCore::GetTemperature(&t), S_OK);
            QCOMPARE(t, c.tenths);
            QCOMPARE(writesTo(0x8800), (std::vector<std::uint16_t> {std::uint16_t(c.tenths), std::uint16_t(c.tenths)}));
        }
    }

    void feldsparTecFailureIsReturned()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::SetTec(true), S_OK);
        // The state write passes; the cooler list's second write fails.
        m_fixture.cam->clearRequests();
        // Two requests pass and the third fails, so the error comes from inside the cooler list.
        m_fixture.cam->failRequestAfter(2);
        QVERIFY(m->CFeldsparCore::SetTec(true) < 0);
        QCOMPARE(int(m->m_sensorState), 1); // the state is stored again for the next set-up
    }

    void feldsparV2SensorType_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::newRow("990") << 772 << 990 << int(S_OK);
        QTest::newRow("another type") << 772 << 991 << int(0x8007001F);
        // The type word is compared from FPGA 772 on; at 771 a foreign 991 is accepted.
        QTest::newRow("older FPGA: not checked") << 771 << 991 << int(S_OK);
    }
    void feldsparV2SensorType()
    {
        QFETCH(int, fpga);
        QFETCH(int, type);
        QFETCH(int, result);
        Usb::OrvikcamSimCamera::SonyScript s = feldsparScript(std::uint16_t(fpga));
        s.sensorType = std::uint32_t(type);
        auto m = open<CFeldsparV2>(0x138A, s);
        QVERIFY(m);
        QCOMPARE(int(m->StartSensor()), result);
        // The set-up table went out as one bulk of 282 pairs.
        const auto bulks = matching(m_fixture.cam->requests(), 0xDA);
        // 282 pairs of 4 bytes are 1128, a size that picks the table out of the other bulks. It is
        // found in the row with the foreign type too, so that start has already sent the table
        // when it reports the error.
        const auto table = std::find_if(bulks.begin(), bulks.end(), [](const auto &r) { return r.data.size() == 1128; });
        QVERIFY(table != bulks.end());
        const Pairs t = bulkPairs(*table);
        QCOMPARE(t[0], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0x0680)));
        QCOMPARE(t[2], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0x4002)));
        QCOMPARE(t[281], std::make_pair(std::uint16_t(0x1019), std::uint16_t(0xC246)));
        QCOMPARE(std::count_if(t.begin(), t.end(), [](const auto &p) { return p.first == 0x1018; }), 57l);
        QCOMPARE(std::count_if(t.begin(), t.end(), [](const auto &p) { return p.first == 0x1019; }), 42l);
        QVERIFY(std::all_of(t.begin(), t.end(), [](const auto &p) { return p.first >= 0x1002 && p.first <= 0x1019; }));
    }

    // Windows that are too small are widened to 128 x 32 on Feldspar and 256 x 32 on Hematite,
    // away from the edge they touch. For 13 to 313 both sides move outward, to 8 and 320.
    void regions_data()
    {
        QTest::addColumn<bool>("hematite");
        QTest::addColumn<QRect>("in");
        QTest::addColumn<QRect>("out");
        // QRect(left, top, width, height)
        QTest::newRow("Feldspar: 64 wide at the right edge grows left") << false << QRect(1216, 0, 64, 1024)
                                                                        << QRect(1152, 0, 128, 1024);
        QTest::newRow("Feldspar: narrow at the left grows right") << false << QRect(0, 0, 64, 16) << QRect(0, 0, 128, 32);
        QTest::newRow("Feldspar: all zero is the full window") << false << QRect(0, 0, 0, 0) << QRect(0, 0, 1280, 1024);
        QTest::newRow("Feldspar: odd edges to multiples of 8") << false << QRect(13, 0, 300, 100) << QRect(8, 0, 312, 100);
        QTest::newRow("Hematite: 100 x 20 at the origin") << true << QRect(0, 0, 100, 20) << QRect(0, 0, 256, 32);
        QTest::newRow("Hematite: at the bottom right") << true << QRect(4400, 4480, 96, 16)
                                                       << QRect(4240, 4464, 256, 32);
    }
    void regions()
    {
        QFETCH(bool, hematite);
        QFETCH(QRect, in);
        QFETCH(QRect, out);
        // The last two are exclusive edges, computed from width and height; QRect::right() would
        // be one less.
        const RoiRect r {in.left(), in.top(), in.left() + in.width(), in.top() + in.height()};
        RoiRect a;
        if (hematite) {
            auto m = open<CHematite>(0x1353, hematiteScript(false));
            QVERIFY(m);
            a = m->CHematiteCore::AlignRoi(r);
        } else {
            auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
            QVERIFY(m);
            a = m->CFeldsparCore::AlignRoi(r);
        }
        QCOMPARE(QRect(a.left, a.top, a.right - a.left, a.bottom - a.top), out);
    }

    void regionList()
    {
        auto m = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(m);
        // Nine separate regions, two that overlap, and two starting at 4 and 132, off the
        // multiples of 8, are refused one after the other.
        RoiRect bad[9] = {};
        for (int i = 0; i < 9; ++i)
            bad[i] = {i * 64, 0, i * 64 + 32, 32};
        QCOMPARE(m->CFeldsparCore::AlignRoiN(bad, 9), E_INVALIDARG);
        RoiRect overlap[2] = {{0, 0, 64, 64}, {32, 32, 96, 96}};
        QCOMPARE(m->CFeldsparCore::AlignRoiN(overlap, 2), E_INVALIDARG);
        RoiRect odd[2] = {{4, 0, 68, 64}, {132, 128, 196, 192}};
        QCOMPARE(m->CFeldsparCore::AlignRoiN(odd, 2), E_INVALIDARG);
        RoiRect two[2] = {{0, 0, 128, 64}, {256, 512, 384, 576}};
        QCOMPARE(m->CFeldsparCore::AlignRoiN(two, 2), S_OK);
        m_fixture.cam->clearRequests();
        // The bounding rectangle is passed along with the regions; its width, 384, becomes
        // m_windowWidth.
        m->CFeldsparCore::WriteRoiList(two, 2, RoiRect {0, 0, 384, 576});
        const auto bulks = matching(m_fixture.cam->requests(), 0xDA);
        QVERIFY(!bulks.empty());
        const Pairs l = bulkPairs(bulks.front());
        QCOMPARE(l[3], std::make_pair(std::uint16_t(0x1003), std::uint16_t(0x040F))); // m = 0b1111
        // The last region's width carries 100 more, its height 8 more.
        QVERIFY(containsInOrder(l, {{0x1003, 0x2C00 | (228 & 0xFF)}, {0x1003, 0x2D00}, {0x1003, 0x2E00 | 72}}));
        QCOMPARE(l.back(), std::make_pair(std::uint16_t(0x1002), std::uint16_t(0x0C00)));
        QCOMPARE(m->m_windowWidth, 384u);
    }

    void hematiteBandwidth_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("percent");
        QTest::addColumn<uint>("hmax");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("o");
        QTest::newRow("100") << 0x1353 << 0 << false << 100 << 914u << 24 << 3;
        // 0x724 is 1828: half the bandwidth doubles the 914, and the wide readout doubles it again
        // to 3656. m and o stand at 255 and 15 for both of the longest lines.
        QTest::newRow("50") << 0x1353 << 0 << false << 50 << 0x724u << 202 << 8;
        QTest::newRow("50, wide readout") << 0x1353 << 0 << true << 50 << 3656u << 255 << 15;
        QTest::newRow("USB 2, binned") << 0x1354 << 1 << false << 100 << 4982u << 255 << 15;
        QTest::newRow("V4: 100") << 0x1493 << 0 << false << 100 << 914u << 24 << 3;
    }
    void hematiteBandwidth()
    {
        QFETCH(int, pid);
        QFETCH(int, resolution);
        QFETCH(bool, wide);
        QFETCH(int, percent);
        QFETCH(uint, hmax);
        QFETCH(int, m);
        QFETCH(int, o);
        const bool v4 = pid == 0x1493;
        std::unique_ptr<CHematiteCore> h;
        // pl and h end up on the same object: the raw pointer is taken before the move, which
        // hands over ownership but leaves the object where it is. Through pl the test sets the
        // base class's fields.
        PlBase *pl = nullptr;
        if (v4) {
            auto x = open<CHematiteV4>(std::uint16_t(pid), hematiteScript(true));
            QVERIFY(x);
            pl = x.get();
            h = std::move(x);
        } else {
            auto x = open<CHematite>(std::uint16_t(pid), hematiteScript(false));
            QVERIFY(x);
            pl = x.get();
            h = std::move(x);
        }
        pl->resolution = std::uint8_t(resolution);
        pl->pixelFormat = wide ? 2 : 0;
        QCOMPARE(h->wide(), wide);
        QCOMPARE(h->CHematiteCore::SetBandwidth(std::uint32_t(percent), false), S_OK);
        QCOMPARE(h->m_hmax, hmax);
        const Pairs b = v4 ? lastTriples() : lastBulk();
        // Both bulk forms carry the same 13 entries; ten of them are checked, the line length
        // before the m and o pairs.
        QCOMPARE(b.size(), std::size_t(13));
        QVERIFY(containsInOrder(b, {{0x1002, 0x3401}, {0x1002, std::uint16_t(0xD800 | (hmax & 0xFF))},
                                    {0x1002, std::uint16_t(0xD900 | (hmax >> 8))}, {0x1002, 0x3400},
                                    {0x1008, 0x4C73}, {0x1008, std::uint16_t(0x4E00 | m)},
                                    {0x1008, std::uint16_t(0x4F00 | o)}, {0x1008, 0x9C73},
                                    {0x1008, std::uint16_t(0x9E00 | m)}, {0x1008, std::uint16_t(0x9F00 | o)}}));
    }

    void hematiteExposure()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        // In tenths of a frame a second: 10000000 / 175 = 57142 us, which at 50 ticks a
        // microsecond is 2857100, the 0x2B988C in the last two entries.
        h->precise = 175;
        QCOMPARE(h->CHematiteCore::SetExpoTime(2000, 0), S_OK);
        const Pairs golden {{0x1002, 0x3401}, {0x1004, 0x4080}, {0x1004, 0x4111}, {0x1004, 0x4200},
                            {0x1002, 0xD422}, {0x1002, 0xD512}, {0x1002, 0xD600}, {0x1002, 0x3400},
                            {0xEC05, 0x0001}, {0xEC06, 0x860A}, {0xEC26, 150},    {0xEC24, 0x002B},
                            {0xEC25, 0x5A05}, {0xEC35, 0x002B}, {0xEC36, 0x988C}};
        // M is the nominal 4616 lines of 914 clocks at 74.25 MHz, in ticks, and E is 1997 us x 50
        // = 99850.
        QCOMPARE(lastBulk(), golden); // V 4642, S 4480, E 0x1860A, M 0x2B5A05, U 0x2B988C
    }

    void hematiteV4Exposure()
    {
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        h->precise = 175;
        QCOMPARE(h->CHematiteCore::SetExpoTime(2000, 0), S_OK);
        const Pairs t = lastTriples();
        // Six entries more than Hematite's fifteen; 0xEC26 keeps its place at index 10.
        QCOMPARE(t.size(), std::size_t(21));
        QCOMPARE(t[10], std::make_pair(std::uint16_t(0xEC26), std::uint16_t(150)));
        const Pairs tail(t.end() - 6, t.end());
        QCOMPARE(tail, (Pairs {{0xEC30, 0}, {0xEC31, 4480}, {0xEC1C, 0x002A}, {0xEC1D, 0x1C78}, {0xEC20, 0}, {0xEC21, 0}}));
        QCOMPARE(h->m_frameLength, 4642u);
        QCOMPARE(h->m_shutter, 4480u);
    }

    // With the camera stopped there is no precise rate: no division by it.
    void stoppedExposureGuards()
    {
        {
            auto m = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
            QVERIFY(m);
            m->precise = 0;
            QCOMPARE(m->CFeldsparCore::SetExpoTime(1000, 0), S_OK);
            const Pairs b = lastBulk();
            // The frame falls back to the window's 1024 lines, without the extra lines that make
            // it 1070 elsewhere, and the last period word is 0 instead of part of a quotient.
            QCOMPARE(b[4], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0xD400 | (1024 & 0xFF))));
            QCOMPARE(b[5], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0xD500 | (1024 >> 8))));
            QCOMPARE(b.back(), std::make_pair(std::uint16_t(0xEC36), std::uint16_t(0)));
        }
        {
            auto h = open<CHematite>(0x1353, hematiteScript(false));
            QVERIFY(h);
            h->precise = 0;
            QCOMPARE(h->CHematiteCore::SetExpoTime(2000, 0), S_OK);
            const Pairs b = lastBulk();
            // 4616 here, against 4642 in hematiteExposure(), where precise is 175.
            QCOMPARE(b[4], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0xD400 | (4616 & 0xFF))));
            QCOMPARE(b.back(), std::make_pair(std::uint16_t(0xEC36), std::uint16_t(0)));
        }
    }

    void hematiteTrigger()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        QCOMPARE(h->CHematiteCore::Trigger(0), S_OK);
        QCOMPARE(unsigned(h->m_reg03), 1u); // never 0
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC03)), 1u);

        const struct {
            std::uint8_t source, companion;
            bool pulse;
        } cases[] = {{5, 0, true}, {1, 0, false}, {1, 1, true}};
        // The pulse on 0xEC0A goes out for source 5, and for source 1 just when m_sequencerTrigger
        // is set. The count itself is written in each case.
        for (const auto &c : cases) {
            h->m_triggerSource = c.source;
            h->m_sequencerTrigger = c.companion;
            m_fixture.cam->clearRequests();
            QCOMPARE(h->CHematiteCore::Trigger(3), S_OK);
            QCOMPARE(writesTo(0xEC03), std::vector<std::uint16_t> {3});
            QCOMPARE(writesTo(0xEC0A), c.pulse ? (std::vector<std::uint16_t> {0, 1, 0}) : std::vector<std::uint16_t> {});
        }
    }

    void hematiteV4Start()
    {
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        QCOMPARE(h->StartSensor(), S_OK);
        const auto bulks = matching(m_fixture.cam->requests(), 0x22);
        // Pre-list, table and post-list are the first three bulks, and at least one more has to
        // follow them.
        QVERIFY(bulks.size() >= 4);
        Pairs pre, table, post;
        QVERIFY(triples(bulks[0], &pre));
        QVERIFY(triples(bulks[1], &table));
        QVERIFY(triples(bulks[2], &post));
        QCOMPARE(pre.size(), std::size_t(19));
        QCOMPARE(pre.back(), std::make_pair(std::uint16_t(0xFFFF), std::uint16_t(10)));
        QCOMPARE(table.size(), std::size_t(317));
        QCOMPARE(table[0], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0x04A8)));
        QCOMPARE(table[316], std::make_pair(std::uint16_t(0x101A), std::uint16_t(0xBC85)));
        // Counts per first word catch a table entry lost or moved to another one. chip = chip
        // makes a copy for the lambda, since C++17 does not let it capture a structured binding by
        // name.
        for (const auto &[chip, n] : {std::make_pair(0x1008, 49l), std::make_pair(0x1017, 45l), std::make_pair(0x1019, 46l)})
            QCOMPARE(std::count_if(table.begin(), table.end(), [chip = chip](const auto &p) { return p.first == chip; }), n);
        QCOMPARE(post.size(), std::size_t(15));
        QVERIFY(matching(m_fixture.cam->requests(), 0xDA).empty());
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC32)), 1u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEE00)), 1u);
        // The pause triples ran in the camera.
        const auto pauses = m_fixture.cam->sonyPauses();
        QCOMPARE(std::count(pauses.begin(), pauses.end(), std::uint16_t(10)), 2l);
        const IspOffsetRecord o = h->CHematiteCore::GetIspOffset();
        QCOMPARE(o.count(), 2);
        QCOMPARE(unsigned(o.entries[0]), 0xFFFFu);
    }

    void hematiteTemperature()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        m_fixture.cam->setReg(0x3E94, 100);
        std::int16_t t = 0;
        QCOMPARE(h->CHematiteCore::GetTemperature(&t), S_OK);
        // (100 - 51.784) x 160 / 21 = 367.4, cut to 367 tenths of a degree.
        QCOMPARE(int(t), int((100 - 51.784) * 160.0 / 21.0));
    }

    void framesCarryTheTrailer()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        m_fixture.cam->setFrame(256, 32, 1);
        // Image bytes plus the trailer, which arrives as part of the frame and counts as received:
        // 8192 and kSonyTrailer.
        std::vector<std::uint8_t> buffer(256 * 32 + kSonyTrailer);
        std::uint32_t last = 0;
        for (int i = 0; i < 3; ++i) {
            FrameRecord record;
            record.buffer = buffer.data();
            record.pixelFormat = 0;
            QCOMPARE(h->PlUsb<CHematite>::ReadFrame(&record, 256, 32, nullptr, nullptr), 1);
            QCOMPARE(record.received, std::uint32_t(buffer.size()));
            QCOMPARE(record.info.flags & 3u, 3u);
            if (i)
                QCOMPARE(record.info.sequence, last + 1);
            last = record.info.sequence;
            // The script's 1000000 ticks a frame divided by 100 give 10000 per frame, so frame 3
            // is stamped 30000. The product is formed in 64 bits, as it passes 32 bits from
            // sequence 4295 on.
            QCOMPARE(record.info.timestamp, std::uint64_t(record.info.sequence) * 1000000 / 100);
        }
    }

    void triggeredFramesFollowThePulses()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        m_fixture.cam->setFrame(256, 32, 1);
        h->m_triggerMode = 1;
        QCOMPARE(h->triggerSensorMode(1), S_OK);
        QCOMPARE(h->CHematiteCore::Trigger(1), S_OK);
        std::vector<std::uint8_t> buffer(256 * 32 + kSonyTrailer);
        const std::uint64_t before = m_fixture.cam->frameNumber();
        FrameRecord record;
        record.buffer = buffer.data();
        QCOMPARE(h->PlUsb<CHematite>::ReadFrame(&record, 256, 32, nullptr, nullptr), 1);
        // The camera has moved on by the one requested frame when the read returns, not by a run
        // of free frames.
        QCOMPARE(m_fixture.cam->frameNumber(), before + 1);
    }

    void hematiteV4Streams()
    {
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        // The camera works out its frame size from the registers the model writes, so the reads
        // below succeed when the window words and the expected size agree.
        m_fixture.cam->setGeometryRule([](const auto &v) { return Usb::sonySensorGeometry(v, true); });
        QCOMPARE(h->StartCamera(2), S_OK);
        QCOMPARE(int(h->resolution), 2);
        QCOMPARE(h->m_windowWidth, 1120u);
        // 1120 >> 1 is 560. hematiteV4StillSwitchesTheIsp() finds the same 560 for resolution 1,
        // there as 2240 >> 2: the shift goes with the resolution.
        QCOMPARE(unsigned(m_fixture.cam->reg(0x0800)), 1120u >> 1);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x0400)), 3u); // mode word 1 of the quarter mode
        std::uint32_t last = 0;
        for (int i = 0; i < 4; ++i) {
            GrabResult result;
            h->PlbGrabFrame(&result, nullptr, nullptr, 0, nullptr, 2, 4);
            QCOMPARE(result.status, 1);
        }
        std::vector<std::uint8_t> buffer(1120 * 1120 + kSonyTrailer);
        for (int i = 0; i < 3; ++i) {
            FrameRecord record;
            record.buffer = buffer.data();
            QCOMPARE(h->PlUsb<CHematiteV4>::ReadFrame(&record, 1120, 1120, nullptr, nullptr), 1);
            if (i)
                QCOMPARE(record.info.sequence, last + 1);
            last = record.info.sequence;
        }
        h->CHematiteCore::StopCamera();
        QCOMPARE(unsigned(m_fixture.cam->reg(0x1002)), 1u);
    }

    void feldsparStartPairByPair()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->StartSensor(), S_OK);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> w;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x0B))
            w.emplace_back(r.index, r.value);
        // 0x0200, 0x1002, four pre-list pairs, then the table.
        QCOMPARE(w[2], std::make_pair(std::uint16_t(0x1004), std::uint16_t(0x2050)));
        // Offsets into the writes: 2 that open the start, 4 of the pre-list, then the table's 282
        // from index 6, so what follows the table starts at 288.
        QCOMPARE(w[6], std::make_pair(std::uint16_t(0x1002), std::uint16_t(0x0680)));
        // The table has the same first and last entries as FeldsparV2's, here sent one register
        // write at a time.
        QCOMPARE(w[6 + 281], std::make_pair(std::uint16_t(0x1019), std::uint16_t(0xC246)));
        QCOMPARE(w[6 + 282], std::make_pair(std::uint16_t(0x1003), std::uint16_t(0x0403)));
        QVERIFY(containsInOrder(w, {{0x1019, 0x783E}, {0x1019, 0x3CC0}, {0x1002, 0xDC00}, {0x1007, 0x8831}, {0xEE00, 1}}));
        // Free run at the end: the new FPGA's continuous form.
        QCOMPARE(w.back(), std::make_pair(std::uint16_t(0xEC00), std::uint16_t(0)));
        QVERIFY(matching(m_fixture.cam->requests(), 0xDA).size() >= 1); // the window's line length
    }

    void failedWriteEndsTheStart_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("after");
        // 40 requests pass, which ends inside the table, since it starts after 6 writes and is 282
        // long.
        QTest::newRow("Feldspar, in the table") << 0x1332 << 40;
        QTest::newRow("Hematite, the table bulk") << 0x1353 << 3;
        QTest::newRow("HematiteV4, the post-list") << 0x1493 << 3;
    }
    void failedWriteEndsTheStart()
    {
        QFETCH(int, pid);
        QFETCH(int, after);
        // m keeps the model alive: start holds a raw pointer, which stays valid over the move of
        // the unique_ptr.
        std::unique_ptr<CSonySensor> m;
        std::function<HRESULT()> start;
        if (pid == 0x1332) {
            auto f = open<CFeldspar>(0x1332, feldsparScript(0x300));
            QVERIFY(f);
            start = [p = f.get()] { return p->StartSensor(); };
            m = std::move(f);
        } else {
            const bool v4 = pid == 0x1493;
            // Both branches are turned into the base pointer explicitly, as ?: needs one common
            // type.
            auto h = v4 ? std::unique_ptr<CHematiteCore>(open<CHematiteV4>(0x1493, hematiteScript(true)))
                        : std::unique_ptr<CHematiteCore>(open<CHematite>(0x1353, hematiteScript(false)));
            QVERIFY(h);
            start = [p = h.get()] { return p->StartSensor(); };
            m = std::move(h);
        }
        m_fixture.cam->failRequestAfter(after);
        QVERIFY(start() < 0);
        // The failed request is recorded itself, hence after + 1.
        QCOMPARE(m_fixture.cam->requests().size(), std::size_t(after + 1)); // nothing after the failure
    }

    void sequencer()
    {
        auto v2 = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(v2);
        // 0xEC52 selects the entry, then comes the time less 8 us in ticks: 1000 x 50 = 50000.
        QCOMPARE(v2->CFeldsparCore::SetSequencerExpoTime(2, 1008), S_OK);
        QCOMPARE(lastBulk(), (Pairs {{0xEC52, 2}, {0xEC41, 0}, {0xEC42, 50000}, {0xEC43, 1}}));
        QCOMPARE(v2->CFeldsparCore::SetSequencerExpoGain(1, 1500), S_OK);
        // The gain entry is one above the plain code: 236 for 235, and further down 1 for the code
        // 0 of gain 100.
        QCOMPARE(lastBulk(), (Pairs {{0xEC52, 1}, {0xEC40, 236}}));
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        QCOMPARE(h->CHematiteCore::SetSequencerExpoTime(0, 2003), S_OK); // video: offset 3
        // 2003 less 3 is 2000 us, or 100000 ticks, which is 0x186A0 and goes out as 1 and 0x86A0.
        QCOMPARE(lastTriples(), (Pairs {{0xEC52, 0}, {0xEC44, 1}, {0xEC46, std::uint16_t(100000 & 0xFFFF)}}));
        QCOMPARE(h->CHematiteCore::SetSequencerExpoGain(0, 100), S_OK);
        QCOMPARE(lastTriples(), (Pairs {{0xEC52, 0}, {0xEC43, 1}}));
        QCOMPARE(h->CHematiteCore::SetSequencerOnOff(true), S_OK);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC50)), 1u);
    }

    void hematiteV4StillSwitchesTheIsp_data()
    {
        QTest::addColumn<bool>("still");
        QTest::addColumn<int>("third");
        // 0xF200 goes to 0 for one combination, a still with the third argument at 1; on the
        // return to video that argument has no such effect.
        QTest::addColumn<int>("isp");
        QTest::newRow("still, raw asked") << true << 1 << 0;
        QTest::newRow("still") << true << 0 << 1;
        QTest::newRow("back to video") << false << 1 << 1;
    }
    void hematiteV4StillSwitchesTheIsp()
    {
        QFETCH(bool, still);
        QFETCH(int, third);
        QFETCH(int, isp);
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        h->CHematiteCore::SwitchStill(1, still, std::uint32_t(third));
        QCOMPARE(int(h->resolution), 1);
        QCOMPARE(int(m_fixture.cam->reg(0xF200)), isp);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x0800)), 2240u >> 2);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x1002)), 0x1000u);
    }

    void triggerModes()
    {
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        // Starts from source 2 to show that entering trigger mode puts the source back to 5, in
        // the field and in 0xEC01.
        h->m_triggerSource = 2;
        h->m_triggerMode = 1;
        h->CHematiteCore::ApplyTriggerMode();
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC00)), 1u);
        QCOMPARE(unsigned(h->m_triggerSource), 5u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC01)), 5u);
        h->m_triggerMode = 0;
        h->CHematiteCore::ApplyTriggerMode();
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC00)), 0u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC50)), 0u);

        auto v2 = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(v2);
        // Stored before the push, since the re-arm sets 2 for its own pulse and then restores this
        // count.
        QCOMPARE(v2->SetIoReg03(4), S_OK);
        v2->m_triggerMode = 1;
        m_fixture.cam->clearRequests();
        QCOMPARE(v2->CFeldsparCore::FirstPush(), S_OK);
        // The re-arm: two counts' worth, one pulse, the stored count again.
        bool rearmed = false;
        // The re-arm is one bulk among others, so each one is compared as a whole.
        for (const auto &r : matching(m_fixture.cam->requests(), 0xDA))
            rearmed = rearmed || bulkPairs(r) == Pairs {{0xEC03, 2}, {0xEC0A, 0}, {0xEC0A, 1}, {0xEC0A, 0}, {0xEC03, 4}};
        QVERIFY(rearmed);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC00)), 1u);
    }

    void overclock()
    {
        // The limit moves from 0x300 to 0x301 between FPGA 772 and 773, the two versions tried
        // here.
        auto v2 = open<CFeldsparV2>(0x138A, feldsparScript(773));
        QVERIFY(v2);
        QCOMPARE(v2->CFeldsparCore::GetOverclockMax(), 0x301u);
        v2->overclock = 1;
        QCOMPARE(v2->CFeldsparCore::SetOverclock(1), S_OK);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x7C00)), 1u);
        // 74.25 x 1.55, the clock with overclock at 1.
        QCOMPARE(v2->frameClock(), 115.0875);
        // The first model is destroyed while its camera is still plugged; the next open() replaces
        // that camera.
        v2.reset();
        auto old = open<CFeldsparV2>(0x138A, feldsparScript(772));
        QVERIFY(old);
        QCOMPARE(old->CFeldsparCore::GetOverclockMax(), 0x300u);
    }

    void feldsparSpeedAndLimits()
    {
        const struct {
            std::uint32_t level;
            bool usb3, fresh, wide;
            std::uint8_t r;
            std::uint32_t hmax;
        } cases[] = {{0, true, false, false, 0, 938},  {0, true, true, true, 0, 3880}, {2, true, true, false, 0, 516},
                     {1, false, false, false, 1, 1486}, {2, false, true, true, 0, 5572}, {7, true, false, true, 0, 656}};
        // The last case shows that level 7 gives 656 even with the wide readout.
        for (const auto &c : cases)
            QCOMPARE(FeldsparSpeedLineLength(c.level, c.usb3, c.fresh, c.wide, c.r), c.hmax);

        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::SetFrameRate(2, 0), S_OK);
        QCOMPARE(m->m_hmax, 516u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xAA00)), 516u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xB600)), 388u);
        // 1280 x 1024 + 64 = 1310784 bytes are 163848 units of 8, split into the low six bits, 8,
        // and the rest, 2560.
        QCOMPARE(unsigned(m_fixture.cam->reg(0x5A00)), ((1280u * 1024 + 64) >> 3) & 0x3F);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x5C00)), ((1280u * 1024 + 64) >> 9) & 0xFFFF);
        QCOMPARE(lastBulk(), (Pairs {{0x1002, 0x3401}, {0x1002, 0xD804}, {0x1002, 0xD902}, {0x1002, 0x3400}}));

        auto v2 = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(v2);
        QCOMPARE(v2->CFeldsparCore::SetBandwidth(100, false), S_OK);
        // Video: 742500000 / (1070 x 516); the minimum: one more than 742500000 / (516 x 16777214).
        QCOMPARE(v2->CFeldsparCore::GetPreciseMax(), 742500000u / (1070u * 516u));
        // The quotient for the minimum is below one, so the added one is all that is left; in
        // trigger mode the result is 0.
        QCOMPARE(v2->CFeldsparCore::GetPreciseMin(), 1u);
        v2->m_triggerMode = 1;
        QCOMPARE(v2->CFeldsparCore::GetPreciseMin(), 0u);
        auto h = open<CHematite>(0x1353, hematiteScript(false));
        QVERIFY(h);
        QCOMPARE(h->CHematiteCore::GetPreciseMax(), 175u);
    }

    void sharpeningAndDenoise()
    {
        auto m = open<CFeldsparV2>(0x138A, feldsparScript(0x300));
        QVERIFY(m);
        // Bit 16 is cut away, and the remaining 300 comes out as 100 in both registers.
        QCOMPARE(m->CFeldsparCore::SetSharpening(0x10000 | 300, 0, 0), S_OK); // the low 16 bits
        QCOMPARE(unsigned(m_fixture.cam->reg(0x7800)), 100u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0x4200)), 100u);
        // Level 0 sends a full list of 29 as well; its last entry puts 8 into 0xF800, where level
        // 50 puts 0.
        for (int level : {0, 50}) {
            QCOMPARE(m->CFeldsparCore::SetDenoise(level), S_OK);
            const Pairs b = lastBulk();
            QCOMPARE(b.size(), std::size_t(29));
            QCOMPARE(b[0].first, std::uint16_t(0x6000));
            QCOMPARE(b[21].first, std::uint16_t(0xDA00));
            QCOMPARE(b.back(), std::make_pair(std::uint16_t(0xF800), std::uint16_t(level ? 0 : 8)));
        }
    }

    void feldsparBitDepth()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        m->pixelFormat = 2;
        m->CFeldsparCore::SetBitDepth(true);
        std::vector<std::pair<std::uint16_t, std::uint16_t>> w;
        for (const auto &r : matching(m_fixture.cam->requests(), 0x0B))
            w.emplace_back(r.index, r.value);
        // Guards the iterator range below, which would run past the end of a shorter list.
        QVERIFY(w.size() > 9);
        const Pairs nine(w.begin(), w.begin() + 9);
        QCOMPARE(nine, (Pairs {{0xB200, 1}, {0x1002, 0x0001}, {0x1004, 0x0025}, {0x1006, 0x3001}, {0x1012, 0x6A40},
                               {0x1012, 0x6C82}, {0x1019, 0x7826}, {0x0200, 1}, {0x1002, 0x0000}}));
        // The 0xB200 set by the first write is released by the last one, after the nine depth
        // writes and the new speed.
        QCOMPARE(w.back(), std::make_pair(std::uint16_t(0xB200), std::uint16_t(0)));
        QCOMPARE(m->m_hmax, FeldsparSpeedLineLength(m->frameRateLevel, true, true, true, 0)); // re-speeded wide
    }

    // The I/O channel part: Feldspar has none; the others start at 50 ticks a
    // microsecond, software source 5, count 0, polarity 1.
    void ioChannelPart()
    {
        auto f = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(f);
        // The cast goes through the base pointer, so it asks for the object's real type and not
        // the static one.
        QVERIFY(!dynamic_cast<CIo *>(static_cast<PlBase *>(f.get())));
        QVERIFY(!f->m_io);
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        CIo *io = dynamic_cast<CIo *>(static_cast<PlBase *>(h.get()));
        QVERIFY(io);
        // m_io points at the part inside the model itself, not at a separate object.
        QCOMPARE(io, static_cast<CIo *>(h->m_io));
        QCOMPARE(h->m_io->m_clock, 50.0);
        QCOMPARE(unsigned(h->m_io->m_triggerSource), 5u);
        QCOMPARE(unsigned(h->m_io->m_reg03), 0u);
        // ANDing the three checks all polarities at once: a 0 in one of them gives 0.
        QCOMPARE(unsigned(h->m_io->m_inverter[0] & h->m_io->m_inverter[1] & h->m_io->m_inverter[2]), 1u);
        QCOMPARE(h->m_io->SetIoReg03(0), E_INVALIDARG); // a count of 0 is refused
    }

    void feldsparTriggerForms_data()
    {
        QTest::addColumn<int>("fpga");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QVector<int>>("gate");  // 0x0A00 writes
        QTest::addColumn<QVector<int>>("count"); // 0xEC03 writes
        QTest::addColumn<int>("pulses");         // 0xDA pulse bulks
        QTest::newRow("old, continuous") << 0x2FF << 0xFFFF << QVector<int> {0xFFFF} << QVector<int> {} << 0;
        // The old form writes 0 to 0x0A00 before the count; for 0xFFFF it writes that value alone.
        QTest::newRow("old, five") << 0x2FF << 5 << QVector<int> {0, 5} << QVector<int> {} << 0;
        QTest::newRow("new, five") << 0x300 << 5 << QVector<int> {} << QVector<int> {5} << 1;
        QTest::newRow("new, continuous") << 0x300 << 0xFFFF << QVector<int> {} << QVector<int> {} << 0;
    }
    void feldsparTriggerForms()
    {
        QFETCH(int, fpga);
        QFETCH(int, frames);
        QFETCH(QVector<int>, gate);
        QFETCH(QVector<int>, count);
        QFETCH(int, pulses);
        auto m = open<CFeldspar>(0x1332, feldsparScript(std::uint16_t(fpga)));
        QVERIFY(m);
        QCOMPARE(m->CFeldsparCore::Trigger(std::uint16_t(frames)), S_OK);
        auto ints = [](const std::vector<std::uint16_t> &v) { return QVector<int>(v.begin(), v.end()); };
        QCOMPARE(ints(writesTo(0x0A00)), gate);
        QCOMPARE(ints(writesTo(0xEC03)), count);
        int n = 0;
        for (const auto &r : matching(m_fixture.cam->requests(), 0xDA))
            n += bulkPairs(r) == Pairs {{0xEC0A, 0}, {0xEC0A, 1}, {0xEC0A, 0}};
        QCOMPARE(n, pulses);
    }

    // Rows 50-53 and 56-59 of the registry: the class each product id is
    // built as, with its exposure range, Bayer code and option 84.
    void registryRows_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("slot");
        QTest::addColumn<uint>("expoMin");
        QTest::addColumn<uint>("option84");
        QTest::addColumn<int>("bayer");
        QTest::newRow("Feldspar") << 0x1332 << 50 << 50u << 0x00600060u << 4;
        QTest::newRow("Feldspar USB 2") << 0x1333 << 51 << 50u << 0x00600060u << 4;
        QTest::newRow("FeldsparV2") << 0x138A << 52 << 15u << 0x00600060u << 4;
        QTest::newRow("FeldsparV2 USB 2") << 0x138B << 53 << 15u << 0x00600060u << 4;
        QTest::newRow("Hematite") << 0x1353 << 56 << 30u << 0u << 1;
        QTest::newRow("Hematite USB 2") << 0x1354 << 57 << 30u << 0u << 1;
        QTest::newRow("HematiteV4") << 0x1493 << 58 << 30u << 0u << 1;
        QTest::newRow("HematiteV4 USB 2") << 0x1494 << 59 << 30u << 0u << 1;
    }
    void registryRows()
    {
        QFETCH(int, pid);
        QFETCH(int, slot);
        QFETCH(uint, expoMin);
        QFETCH(uint, option84);
        QFETCH(int, bayer);
        const ModelRecord *record = FindModelByProductId(std::uint16_t(pid));
        QVERIFY(record);
        QCOMPARE(SlotOf(record), slot);
        std::unique_ptr<PlBase> pl;
        const bool feldspar = pid == 0x1332 || pid == 0x1333, v2 = pid == 0x138A || pid == 0x138B;
        const bool hematite = pid == 0x1353 || pid == 0x1354;
        // The twins share the path of their USB 3 model, since nothing is opened here; the class
        // is built straight from the record.
        if (feldspar)
            pl = std::make_unique<CFeldspar>(record, &m_store, u"0-1332");
        else if (v2)
            pl = std::make_unique<CFeldsparV2>(record, &m_store, u"0-138a");
        else if (hematite)
            pl = std::make_unique<CHematite>(record, &m_store, u"0-1353");
        else
            pl = std::make_unique<CHematiteV4>(record, &m_store, u"0-1493");
        QCOMPARE(pl->exposureMin, expoMin);
        // 60 s for the Feldspar classes, 15 s for the Hematite ones.
        QCOMPARE(pl->exposureMax, feldspar || v2 ? 60000000u : 15000000u);
        QCOMPARE(pl->exposureDefault, feldspar || v2 ? 10000u : 2000u);
        QCOMPARE(pl->GetOption84(), option84);
        QCOMPARE(int(pl->bayerCode), bayer);
        QVERIFY(pl->device);
        int w = 0, h = 0;
        QVERIFY(pl->resolutionSize(0, w, h));
        QCOMPARE(w, feldspar || v2 ? 1280 : 4496);
    }

    // Cameras plugged by product id alone (as TV_SIM_ORVIKCAM does) answer
    // as their model and stream its window.
    void camerasByProductId()
    {
        // Takes out the camera init() plugged, as this test builds and plugs its own without the
        // open() helper.
        m_fixture.cleanup();
        m_fixture.cam = std::make_shared<Usb::OrvikcamSimCamera>(0x1354, 3);
        QVERIFY(Usb::applySonySensorModel(*m_fixture.cam));
        Usb::OrvikcamSimCamera other(0x3723, 1);
        QVERIFY(!Usb::applySonySensorModel(other));
        Usb::Sim::plug(m_fixture.cam);
        CHematite h(FindModelByProductId(0x1354), &m_store, u"0-1354");
        QCOMPARE(h.PlUsb<CHematite>::EnsureOpen(nullptr, nullptr), S_OK);
        // No script was set by hand: this version and the 291 below come with the model data. 291
        // is a reading of 90 put through the formula of hematiteTemperature().
        QCOMPARE(unsigned(h.m_fpgaVersion), 0x0321u);
        std::int16_t t = 0;
        QCOMPARE(h.CHematiteCore::GetTemperature(&t), S_OK);
        QCOMPARE(int(t), 291);
        QCOMPARE(h.StartCamera(2), S_OK);
        std::vector<std::uint8_t> buffer(1120 * 1120 + kSonyTrailer);
        FrameRecord record;
        record.buffer = buffer.data();
        QCOMPARE(h.PlUsb<CHematite>::ReadFrame(&record, 1120, 1120, nullptr, nullptr), 1);
        QCOMPARE(record.received, std::uint32_t(buffer.size()));
    }

    void feldsparApplyTriggerMode()
    {
        auto m = open<CFeldspar>(0x1332, feldsparScript(0x300));
        QVERIFY(m);
        m->m_triggerMode = 1;
        m->CFeldsparCore::ApplyTriggerMode();
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC00)), 1u);
        QCOMPARE(unsigned(m_fixture.cam->reg(0xEC01)), 5u);
        // The re-arm pair by pair, ending with a count of 1.
        QCOMPARE(writesTo(0xEC03), (std::vector<std::uint16_t> {2, 1}));
        QCOMPARE(writesTo(0xEC0A), (std::vector<std::uint16_t> {0, 1, 0}));
        const std::vector<std::uint16_t> mode = writesTo(0x1002);
        QVERIFY(std::find(mode.begin(), mode.end(), 0x0C00) != mode.end());
    }

    // One trace line per entry, only with the trace bit and a normal level bit.
    void bulkTraceLines_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("lines");
        QTest::newRow("trace and level") << uint(0x10000 | 0x200) << true;
        QTest::newRow("trace, level 0x40000") << uint(0x10000 | 0x40000) << true;
        QTest::newRow("level only") << uint(0x200) << false;
        QTest::newRow("trace only") << uint(0x10000) << false;
    }
    void bulkTraceLines()
    {
        QFETCH(uint, flags);
        QFETCH(bool, lines);
        auto h = open<CHematiteV4>(0x1493, hematiteScript(true));
        QVERIFY(h);
        const std::uint32_t saved = processState().flags.load();
        g_lines.clear();
        setLogSink(keepLine);
        // The mask covers the bits the rows use, so a row's flags are the only ones of that group
        // set during the call.
        processState().flags = (saved & ~0x78300u) | flags;
        // The second pair is a pause: its 0xFFFF is doubled in the triple, while a register gets
        // 0x02BA in front.
        const std::uint16_t pairs[] = {0x1002, 0x3401, 0xFFFF, 5};
        const HRESULT hr = h->bWriteHwBulk(pairs, 2);
        // Flags and sink are restored before the first check, because a failing QCOMPARE leaves
        // the function and later tests would run with them.
        processState().flags = saved;
        setLogSink([](const char *) {});
        QCOMPARE(hr, S_OK);
        std::vector<std::string> bulk;
        // The sink may collect other messages as well; rfind at position 0 keeps the lines that
        // begin with the name.
        for (const auto &l : g_lines)
            if (l.rfind("bWriteHwBulk", 0) == 0)
                bulk.push_back(l);
        if (lines)
            QCOMPARE(bulk, (std::vector<std::string> {"bWriteHwBulk: 0x02ba, 0x1002, 0x3401",
                                                      "bWriteHwBulk: 0xffff, 0xffff, 0x0005"}));
        else
            QVERIFY(bulk.empty());
        // Tracing has no influence on what is sent: the same two entries are expected in all rows.
        QCOMPARE(lastTriples(), (Pairs {{0x1002, 0x3401}, {0xFFFF, 5}}));
    }
};

QTEST_GUILESS_MAIN(TestSonySensor)
#include "tst_sonysensor.moc"
