// The CCD models on the CCcd base: their tables, exposure and gain
// arithmetic, and the register traffic of open, start, exposure, gain,
// speed, trigger, still switch, stop and frame reads on the simulated camera.

#include "ccdmodel.h"
#include "ccdtables.h"
#include "ccdtrace.h"
#include "fetlar.h"
#include "orvikcamgeometry.h"
#include "pipelinefixtures.h"
#include "stroma.h"
#include "stromav3.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace orvikcam;
using PipelineTest::FakeModel;
using Personality = Usb::OrvikcamSimCamera::Personality;

// Compares the CCD models' arithmetic with worked values and their register traffic with the
// tables it should come from. init() plugs a CCD camera for each row; a test then builds a model
// on a fake record, opens it, clears the trace, makes one call and decodes what was sent. Two
// protocols run through the tests: the old form with 8-bit registers and the five-byte form,
// chosen at the open for some models and fixed for others. Expected table traffic is the table
// without its pauses, with the speed-dependent rows replaced. The record and the store must be
// declared before the model that points to them.
Q_DECLARE_METATYPE(StromaKind)

namespace {

// The simulated camera answers under one product id whatever the model.
constexpr const char16_t *kPath = u"0-3723";

// The 0x08 requests as they travelled, descrambled: {value, index}; five-byte ones give {0, 0}.
std::vector<std::pair<int, int>> oldFormRequests(const Usb::OrvikcamSimCamera &cam)
{
    // Requests with a data stage are skipped, so the list holds the old-form ones alone, in the
    // order sent and still in their raw fields.
    std::vector<std::pair<int, int>> out;
    for (const auto &r : matching(cam.requests(), 0x08))
        if (r.data.empty())
            out.emplace_back(r.value, r.index);
    return out;
}

// The test for an empty list matters: all_of is true on an empty range, so a model that wrote
// nothing would otherwise pass.
bool fiveByteOnly(const Usb::OrvikcamSimCamera &cam)
{
    const auto w = cam.ccdWrites();
    return !w.empty() && std::all_of(w.begin(), w.end(), [](const auto &x) { return x.fiveByte; });
}

// Guards against an empty list for the same reason, as none_of is true there as well.
bool oldOnly(const Usb::OrvikcamSimCamera &cam)
{
    const auto w = cam.ccdWrites();
    return !w.empty() && std::none_of(w.begin(), w.end(), [](const auto &x) { return x.fiveByte; });
}

// Rows of a table as written at a speed: the 0x30 row's value replaced.
RegWrites withSpeedRow(const CcdTable &t, std::uint32_t value30, bool maskTo8 = false)
{
    // Pause rows are already gone here, because they cause a wait and no request.
    RegWrites out = writtenRows(t);
    for (auto &w : out) {
        // The register is cut to 8 bits before the test for 0x30, so the speed row is matched by
        // the number that travels in the old form.
        if (maskTo8)
            w.first &= 0xFF;
        if (w.first == 0x30)
            w.second = value30;
    }
    return out;
}

// Records with the registry's flags: CCD, 8-bit raw, mono; 12-bit and the
// software trigger for the third generation.
std::unique_ptr<FakeModel> stromaRecord(bool colour, bool twelveBit = false)
{
    // Mono differs from colour by the bit 0x10. The 12-bit value below replaces both, so the
    // colour argument has no effect when twelveBit is set.
    std::uint64_t flags = colour ? 0x80000002 : 0x80000012;
    if (twelveBit)
        flags = 0x80082002;
    // Returned on the heap so that the record keeps its address. Models are given a pointer to it,
    // and the caller has to hold the result as long as the model lives.
    return std::make_unique<FakeModel>(flags, twelveBit ? 12 : 8, std::vector<std::pair<int, int>> {{1360, 1024}});
}
constexpr std::uint64_t kFetlarFlags = 0x80000082;

} // namespace

// init() and cleanup() run around every row, so each row has its own camera with an empty register
// state. Tests change the camera, for example its protocol byte, before the open that reads it.
class TestCcdModels : public QObject
{
    Q_OBJECT

    SimCameraPlug m_fixture;
    // Dereferences the plugged camera, so it is valid only between init() and cleanup().
    Usb::OrvikcamSimCamera &cam() { return *m_fixture.cam; }

    void plugCcd()
    {
        cam().setPersonality(Personality::Ccd);
        cam().setTrailer(0, 0);
    }

private slots:
    void initTestCase() { SimCameraPlug::initTestCase(); }
    void init()
    {
        // The camera has to be plugged first, since plugCcd() sets up the object that this call
        // creates.
        m_fixture.init();
        plugCcd();
    }
    void cleanup() { m_fixture.cleanup(); }

    void tableShapes()
    {
        // The counts include pause and placeholder rows, so they are larger or smaller than the
        // number of requests a table produces.
        QCOMPARE(StromaOldTable().size(), std::size_t(112));
        QCOMPARE(StromaNewTable().size(), std::size_t(189));
        QCOMPARE(StromaV2Table().size(), std::size_t(184));
        QCOMPARE(FetlarFullNewTable().size(), std::size_t(247));
        QCOMPARE(FetlarFullOldTable().size(), std::size_t(108));
        QCOMPARE(FetlarBinnedNewTable().size(), std::size_t(367));
        QCOMPARE(FetlarBinnedOldTable().size(), std::size_t(171));
        // A flat list of register and value pairs with the default timing filled in: 1054 lines,
        // line length 1834, and 474 and 30. The pair 0xFFFF, 10 is a wait between setting register
        // 9 and clearing it, and does not travel.
        const std::vector<std::uint16_t> v2 {0, 1054, 1, 0, 2, 474, 3, 1834, 4, 30, 5, 1054, 6, 474, 7, 1834,
                                             9, 1, 0xFFFF, 10, 9, 0, 8, 1};
        QCOMPARE(StromaV2FpgaList(CcdTiming {}, -1), v2);

        // Telling rows: heads, tails and the timing parameters.
        const CcdTable &o = StromaOldTable();
        QCOMPARE(o[0].reg, 0x7Fu);
        QCOMPARE(o[2].reg, kCcdPause);
        QCOMPARE(o[2].value, 48u);
        QCOMPARE(o[3].value, 4u);
        QCOMPARE(o.back().reg, 0x15u);
        QCOMPARE(o[o.size() - 3].reg, kCcdPause);
        const CcdTable v = StromaV2Table();
        // Returns the first row of a register, while lastWrite() returns the last. The all-ones
        // result for an absent register matches none of the expected values, so a missing row
        // fails.
        auto valueOf = [](const CcdTable &t, std::uint32_t reg) {
            for (const CcdRow &r : t)
                if (r.reg == reg)
                    return r.value;
            return 0xFFFFFFFFu;
        };
        // Two fields share one word, the upper one starting at bit 13: 1834 * 8192 + 3 = 15024131.
        // Register 0x22 below holds 30 above 474 in the same way.
        QCOMPARE(valueOf(v, 0x450), (1834u << 13) + 3);
        QCOMPARE(valueOf(v, 0x454), 1834u << 13);
        // 0x3FFE000 is 0x1FFF shifted left by 13, so the upper field is all ones and the line
        // length sits in the lower one.
        QCOMPARE(valueOf(v, 0x480), 1834u + 0x3FFE000);
        QCOMPARE(valueOf(v, 0x47F), 1054u << 13);
        QCOMPARE(valueOf(v, 0x38), 1054u);
        QCOMPARE(valueOf(v, 0x22), (30u << 13) + 474);
        QCOMPARE(valueOf(v, 0x46E), (392u << 13) + 0x38);
        QCOMPARE(v.back().reg, 0x11u);
        QCOMPARE(StromaNewTable().back().reg, 0x15u);
        // 0xFF05, 0xFF01, 0xFF62 and 0xFF63 are placeholders for gain and exposure.
        // fetlarStillFromPreview() shows what is sent in their place; the values standing here are
        // not what travels.
        QCOMPARE(valueOf(FetlarFullNewTable(), 0xFF05), 0xFu);
        QCOMPARE(valueOf(FetlarFullOldTable(), 0xFF01), 0x9Fu);
        QCOMPARE(valueOf(FetlarFullOldTable(), 0xFF62), 2u);
        QCOMPARE(valueOf(FetlarFullNewTable(), 0x90), 3u);
        QCOMPARE(valueOf(FetlarBinnedNewTable(), 0x90), 5u);
        // The exposure placeholder stands between 0x64 and 0x65.
        const CcdTable &f = FetlarFullNewTable();
        const auto at = std::find_if(f.begin(), f.end(), [](const CcdRow &r) { return r.reg == 0xFF63; });
        // Has to pass before the neighbours are read, because at - 1 does not exist for the first
        // row.
        QVERIFY(at != f.end() && at != f.begin());
        QCOMPARE((at - 1)->reg, 0x64u);
        QCOMPARE((at + 1)->reg, 0x65u);
        QCOMPARE(f.back().reg, 0x14u);
    }

    void linearTable()
    {
        // The curve lies below the straight line in between, for example 104 gives 91 and 128
        // gives 114, and meets it again at 0 and 255.
        const std::uint8_t *t = CcdLinearTable();
        QCOMPARE(int(t[0]), 0);
        QCOMPARE(int(t[31]), 15);
        QCOMPARE(int(t[32]), 16);
        QCOMPARE(int(t[104]), 91);
        QCOMPARE(int(t[128]), 114);
        QCOMPARE(int(t[191]), 184);
        QCOMPARE(int(t[224]), 223);
        QCOMPARE(int(t[255]), 255);
        // Neighbours may be equal but must not fall, or a brighter sample would come out darker.
        for (int i = 1; i < 256; ++i)
            QVERIFY(t[i] >= t[i - 1]);
    }

    void gainCodes_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("stroma");
        QTest::addColumn<int>("fetlar");
        // 100 and 500 are the ends of the accepted range. Values outside are not clamped to the
        // nearer end: 99 and 501 both give the fixed code 225, or 308 for Fetlar.
        QTest::newRow("100") << 100 << 224 << 411;
        QTest::newRow("500") << 500 << 623 << 809;
        QTest::newRow("99") << 99 << 225 << 308;
        QTest::newRow("501") << 501 << 225 << 308;
        QTest::newRow("0") << 0 << 225 << 308;
        QTest::newRow("65535") << 65535 << 225 << 308;
    }
    void gainCodes()
    {
        QFETCH(int, percent);
        QFETCH(int, stroma);
        QFETCH(int, fetlar);
        QCOMPARE(int(CcdGainCode(std::uint16_t(percent), 495, 225)), stroma);
        QCOMPARE(int(CFetlar::GainCode(std::uint16_t(percent))), fetlar);
    }

    void exposureSplits_data()
    {
        QTest::addColumn<uint>("us");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("newProtocol");
        QTest::addColumn<uint>("frames");
        QTest::addColumn<uint>("lines");
        QTest::newRow("0, old") << 0u << 0 << false << 0u << 0u;
        QTest::newRow("0, new") << 0u << 0 << true << 0u << 0u;
        // The period lies between 133516 and 133517 us. One microsecond less still counts as 1067
        // lines of the first frame; one more gives a whole frame and no lines.
        QTest::newRow("below one period, old") << 133516u << 0 << false << 0u << 1067u;
        QTest::newRow("one period, old") << 133517u << 0 << false << 1u << 0u;
        // Half the period is a little under 66759 us, so this exposure just fills one frame.
        QTest::newRow("level 1 halves the period") << 66759u << 1 << false << 1u << 0u;
        QTest::newRow("a second, new") << 1000000u << 0 << true << 7u << 593u;
    }
    void exposureSplits()
    {
        QFETCH(uint, us);
        QFETCH(int, level);
        QFETCH(bool, newProtocol);
        QFETCH(uint, frames);
        QFETCH(uint, lines);
        const CcdExposureSplit s = StromaExposureSplit(us, std::uint16_t(level), newProtocol);
        QCOMPARE(s.frames, frames);
        QCOMPARE(s.lines, lines);
    }

    void fetlarSplits_data()
    {
        QTest::addColumn<uint>("us");
        QTest::addColumn<uint>("frameLines");
        QTest::addColumn<bool>("newProtocol");
        QTest::addColumn<int>("level");
        QTest::addColumn<uint>("frames");
        QTest::addColumn<uint>("lines");
        // The period is 459817.57 us, so two frames leave 80364.86 us. A line takes 459817.57 /
        // 2060 = 223.21 us, which makes 360 whole lines.
        QTest::newRow("a second, old, full") << 1000000u << 2060u << false << 0 << 2u << 360u;
        // trunc(2 T) = 919635 while T = 459817.57: t = trunc(T) + T rounds
        // to a remainder of a whole period; the count stays inside the frame.
        QTest::newRow("remainder of a period") << 919635u << 2060u << false << 0 << 1u << 2059u;
        QTest::newRow("0") << 0u << 1066u << true << 1 << 0u << 0u;
    }
    void fetlarSplits()
    {
        QFETCH(uint, us);
        QFETCH(uint, frameLines);
        QFETCH(bool, newProtocol);
        QFETCH(int, level);
        QFETCH(uint, frames);
        QFETCH(uint, lines);
        const CcdExposureSplit s = FetlarExposureSplit(us, frameLines, newProtocol, std::uint16_t(level));
        QCOMPARE(s.frames, frames);
        QCOMPARE(s.lines, lines);
    }

    void stromaMonoOldForm()
    {
        auto fm = stromaRecord(false);
        Implcfg store;
        CStromaMono m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(int(m.m_fiveByteForm), 0);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(0, 0), S_OK);
        // The raw form of the writes decoded in the next check. The register is the high byte of
        // the index, and 0x42B0 in the value field is the upper 16 bits of the 24-bit value
        // 0x42B000.
        QCOMPARE(oldFormRequests(cam()), (std::vector<std::pair<int, int>> {{0x0000, 0x6200}, {0x42B0, 0x6300}}));
        // 0x63 counts down from the end of the frame: no exposure gives the largest start line,
        // 0x42B = 1067, shifted left by 12.
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0x62, 0}, {0x63, 0x42B000}}));
        cam().clearRequests();
        // The longest exposure inside one frame is 1067 lines, so the start line becomes 1067 -
        // 1067 = 0.
        QCOMPARE(m.SetExpoTime(133516, 0), S_OK);
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0x62, 0}, {0x63, 0}}));
        cam().clearRequests();
        m.SetExpoGain(100);
        m.SetExpoGain(500);
        m.SetExpoGain(99);
        // The third call shows that a percentage below 100 is still written, with the fallback
        // code 225.
        QCOMPARE(ccdWrites(cam()), (RegWrites {{1, 224}, {1, 623}, {1, 225}}));
        // The mono model carries no linear table; the colour ones do, as streams() checks.
        QVERIFY(m.linearTable8.empty());
    }

    void stromaProtocolByte_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("bayer");
        QTest::newRow("1: new protocol, RGGB") << 1 << 1 << 1;
        QTest::newRow("0: old protocol, GBRG") << 0 << 0 << 0;
        // Shows that the byte is compared with 1 and not just tested for being non-zero.
        QTest::newRow("2: old protocol, GBRG") << 2 << 0 << 0;
    }
    void stromaProtocolByte()
    {
        QFETCH(int, byte);
        QFETCH(int, flag);
        QFETCH(int, bayer);
        auto fm = stromaRecord(true);
        Implcfg store;
        CStroma m(&fm->record, &store, kPath);
        // Must be set before OpenDevice(), which asks the camera for this byte and fixes the
        // protocol and the Bayer code from the answer.
        cam().setIspLevel(std::uint8_t(byte));
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(int(m.m_fiveByteForm), flag);
        QCOMPARE(int(m.bayerCode), bayer);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(0, 0), S_OK);
        QCOMPARE(m.SetExpoGain(100), S_OK);
        if (flag) {
            QVERIFY(fiveByteOnly(cam()));
            // In the new protocol the exposure moves to 0x63 and 0x64 and the gain to register 5.
            // 0x63 holds the frame count plus 0x1000, and 0x41D = 1053 is the last line of a
            // 1054-line frame.
            QCOMPARE(ccdWrites(cam()), (RegWrites {{0x63, 0x1000}, {0x64, 0x41D000}, {5, 224}}));
        } else {
            QVERIFY(oldOnly(cam()));
            QCOMPARE(ccdWrites(cam()), (RegWrites {{0x62, 0}, {0x63, 0x42B000}, {1, 224}}));
        }
        cam().clearRequests();
        QCOMPARE(m.StartCamera(0), S_OK);
        // The old form carries 8-bit registers, so its expected rows are masked. The five-byte
        // form sends the register numbers whole.
        const RegWrites expected = flag ? withSpeedRow(StromaNewTable(), 1) : withSpeedRow(StromaOldTable(), 1, true);
        QCOMPARE(ccdWrites(cam()), expected);
        const auto starts = matching(cam().requests(), 0x01);
        // The stream start goes out once, and after the table, since a failing table row has to
        // keep it from being sent.
        QCOMPARE(starts.size(), std::size_t(1));
        QCOMPARE(int(starts[0].value), 3);
        QCOMPARE(int(starts[0].index), 15);
        cam().clearRequests();
        m.StopCamera();
        // Both protocols stop with the same register and value; only the form of the request
        // differs.
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0, 3}}));
        QCOMPARE(cam().ccdWrites()[0].fiveByte, flag == 1);
    }

    // A failed protocol query keeps the old protocol and GBRG and passes the open.
    void failedProtocolQuery()
    {
        auto fm = stromaRecord(true);
        Implcfg store;
        CStroma m(&fm->record, &store, kPath);
        // The camera would answer 1 and select the new protocol, so the zeros expected below can
        // come only from the failed query.
        cam().setIspLevel(1);
        cam().failRequestCode(0x10, 1);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(int(m.m_fiveByteForm), 0);
        QCOMPARE(int(m.bayerCode), 0);
        // A single request shows that the query is not repeated.
        QCOMPARE(matching(cam().requests(), 0x10).size(), std::size_t(1));
    }

    void v2Exposure_data()
    {
        QTest::addColumn<uint>("us");
        QTest::addColumn<int>("level");
        QTest::addColumn<uint>("reg64");
        QTest::addColumn<uint>("frameLength");
        // A line takes about 128.09 us, so 100000 us are 780 lines. Register 0x64 gets the lines
        // left before the exposure, 1054 - 780 = 274 = 0x112, shifted left by 12.
        QTest::newRow("100000 us, level 0") << 100000u << 0 << 0x112000u << 1054u;
        // 1054 lines would leave no line before the exposure, so the frame grows to 1055 and the
        // start line is 1.
        QTest::newRow("1054 lines") << 135006u << 0 << 0x1000u << 1055u;
        QTest::newRow("level 1: twice the clock") << 100000u << 1 << 0x1000u << 1562u;
    }
    void v2Exposure()
    {
        QFETCH(uint, us);
        QFETCH(int, level);
        QFETCH(uint, reg64);
        QFETCH(uint, frameLength);
        auto fm = stromaRecord(true);
        Implcfg store;
        CStromaV2 m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        // Set directly on the object, so that no speed change adds its own traffic before the
        // exposure.
        m.frameRateLevel = std::uint16_t(level);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(us, 0), S_OK);
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0x64, reg64}}));
        QVERIFY(fiveByteOnly(cam()));
        // The new frame length is followed by register 9 going to 1 and back to 0. The pair has to
        // come last, after the values it belongs to.
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{0, frameLength}, {1, 0}, {9, 1}, {9, 0}}));
    }

    void v2Start()
    {
        auto fm = stromaRecord(false);
        Implcfg store;
        CStromaMonoV2 m(&fm->record, &store, kPath);
        // Already set before the open: this model has a fixed protocol and does not depend on the
        // camera's answer.
        QCOMPARE(int(m.m_fiveByteForm), 1);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        QCOMPARE(m.StartCamera(0), S_OK);
        QCOMPARE(ccdWrites(cam()), withSpeedRow(StromaV2Table(), 1));
        QVERIFY(fiveByteOnly(cam()));
        // Register 8 is 0 for as long as the list is written and returns to 1 at its end. The
        // pause between the two writes of register 9 leaves no entry here.
        const RegWrites list {{8, 0}, {0, 1054}, {1, 0}, {2, 474}, {3, 1834}, {4, 30}, {5, 1054},
                              {6, 474},  {7, 1834}, {9, 1}, {9, 0}, {8, 1}};
        QCOMPARE(fpgaWrites(cam()), list);
        const auto all = cam().requests();
        QCOMPARE(int(all.back().code), 0x01);
        // The FPGA list's 10 ms latch, then 50 ms before the stream start.
        const auto last0D = std::find_if(all.rbegin(), all.rend(), [](const auto &r) { return r.code == 0x0D; });
        QVERIFY(all.back().atMs - last0D->atMs >= 50);
        cam().clearRequests();
        m.StopCamera();
        QVERIFY(fiveByteOnly(cam()));
    }

    void ulvaSpeedRows_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<uint>("reg30");
        QTest::addColumn<uint>("reg36");
        QTest::newRow("level 0") << 0 << 1u << 32u;
        QTest::newRow("level 1") << 1 << 0u << 35u;
    }
    void ulvaSpeedRows()
    {
        QFETCH(int, level);
        QFETCH(uint, reg30);
        QFETCH(uint, reg36);
        auto fm = stromaRecord(true);
        Implcfg store;
        CUlva m(&fm->record, &store, kPath);
        // The Bayer code and the table are there right after construction, before any camera is
        // opened.
        QCOMPARE(int(m.bayerCode), 0);
        QVERIFY(!m.linearTable8.empty());
        QCOMPARE(m.OpenDevice(false), S_OK);
        m.frameRateLevel = std::uint16_t(level);
        cam().clearRequests();
        QCOMPARE(m.StartCamera(0), S_OK);
        // The speed changes two rows of this table. withSpeedRow() replaces 0x30, and the loop
        // puts in the model's own value for 0x36.
        RegWrites expected = withSpeedRow(StromaOldTable(), reg30, true);
        for (auto &w : expected)
            if (w.first == 0x36)
                w.second = reg36;
        QCOMPARE(ccdWrites(cam()), expected);
        QVERIFY(oldOnly(cam()));
        // A speed change stays for the next start: no timing traffic now.
        m.started = true;
        cam().clearRequests();
        // 1 - level picks the other level, so the call is a real change. The qualified name calls
        // the base class's method, bypassing any override.
        QCOMPARE(m.ICam::SetFrameRate(std::uint32_t(1 - level), 0), E_NOTIMPL);
        QVERIFY(cam().requests().empty());
    }

    void startStopsAtTheFirstFailure()
    {
        auto fm = stromaRecord(false);
        Implcfg store;
        CStromaMono m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        cam().clearRequests();
        // The very first table row fails. At most one more request may follow, and the stream
        // start must not be among them.
        cam().failRequests(1, 121);
        QVERIFY(m.StartCamera(0) < 0);
        QVERIFY(matching(cam().requests(), 0x01).empty());
        QVERIFY(cam().requests().size() <= 2);
    }

    void stromaV3Timing()
    {
        auto fm = stromaRecord(true, true);
        Implcfg store;
        CStromaV3 m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(m.StartCamera(0), S_OK);
        // Makes the processing side of the pipeline, which is set up after the open and start here
        // and stays for the rest of the test.
        m.PlbNew(nullptr);

        // Level 3 at 8-bit: the V2 table, 0x30 written 0.
        cam().clearRequests();
        QCOMPARE(m.SetFrameRate(3, false, 0), S_OK);
        QCOMPARE(m.m_timing.l, 1834u);
        RegWrites w = ccdWrites(cam());
        const RegWrites table = withSpeedRow(StromaV2Table(), 0);
        // Checked before the slice below, which would run past the end of a shorter list. Exposure
        // and gain may follow the table, so the list can be longer.
        QVERIFY(w.size() >= table.size());
        QCOMPARE(RegWrites(w.begin(), w.begin() + long(table.size())), table);
        RegWrites f = fpgaWrites(cam());
        // Register 13 stops the free run before the new timing is loaded and starts it again at
        // the end with 0xFFFF. Register 12 tells the sample depth, 0 for 8-bit and 1 for high.
        QCOMPARE(f.front(), std::make_pair(13u, 0u));
        QVERIFY(std::find(f.begin(), f.end(), std::make_pair(12u, 0u)) != f.end());
        QCOMPARE(f.back(), std::make_pair(13u, 0xFFFFu)); // free run again in video mode

        // Unchanged level without force: S_FALSE and no traffic.
        cam().clearRequests();
        QCOMPARE(m.SetFrameRate(3, false, 0), S_FALSE);
        QVERIFY(cam().requests().empty());

        // High depth at level 3.
        m.pixelFormat = 2;
        cam().clearRequests();
        m.SetBitDepth(true);
        QCOMPARE(m.m_timing.l, 3300u);
        QCOMPARE(lastWrite(ccdWrites(cam()), 0x450), (3300u << 13) + 3);
        f = fpgaWrites(cam());
        QVERIFY(std::find(f.begin(), f.end(), std::make_pair(12u, 1u)) != f.end());
        QCOMPARE(matching(cam().requests(), 0x2A).size(), std::size_t(1));

        // Exposure at level 3, 8-bit: 1561 lines.
        m.pixelFormat = 0;
        // The level is still 3, so without force the call would return S_FALSE and leave the long
        // line of the high depth in place.
        QCOMPARE(m.SetFrameRate(3, true, 0), S_OK);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(100000, 0), S_OK);
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0x64, 0x1000}}));
        // The same numbers as level 1 of the second generation: 1561 lines, so the frame is
        // stretched to 1562 and 0x64 gets 1 shifted left by 12.
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{0, 1562}, {1, 0}, {9, 1}, {9, 0}}));

        // Trigger (0) only stops; trigger (n) stops, then asks n frames.
        cam().clearRequests();
        QCOMPARE(m.Trigger(0), S_OK);
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{13, 0}}));
        cam().clearRequests();
        QCOMPARE(m.Trigger(3), S_OK);
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{13, 0}, {13, 3}}));

        cam().clearRequests();
        m.m_triggerMode = 1;
        // With the trigger mode set the free run is stopped and not started again, so no 0xFFFF
        // follows.
        m.ApplyTriggerMode();
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{13, 0}}));
        QCOMPARE(matching(cam().requests(), 0x2A).size(), std::size_t(1));

        cam().clearRequests();
        m.StopCamera();
        QCOMPARE(fpgaWrites(cam()), (RegWrites {{13, 0}}));
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0, 3}}));
    }

    void stromaV3Levels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("high");
        QTest::addColumn<uint>("a");
        QTest::addColumn<uint>("l");
        QTest::addColumn<uint>("s");
        // Each level takes 100 off all three values, and deep samples add 1466: the line length is
        // 2134 at level 0, 1934 at level 2 and 2134 + 1466 = 3600 at level 0 with 12 bits.
        QTest::newRow("0, 8-bit") << 0 << false << 774u << 2134u << 692u;
        QTest::newRow("0, 12-bit") << 0 << true << 2240u << 3600u << 2158u;
        QTest::newRow("2, 8-bit") << 2 << false << 574u << 1934u << 492u;
        QTest::newRow("3, 12-bit") << 3 << true << 1940u << 3300u << 1858u;
        // Levels above 3 return false and must leave the caller's timing as it was, which is why
        // the test fills in 1, 2 and 3 beforehand.
        QTest::newRow("4 keeps the values") << 4 << false << 1u << 2u << 3u;
    }
    void stromaV3Levels()
    {
        QFETCH(int, level);
        QFETCH(bool, high);
        QFETCH(uint, a);
        QFETCH(uint, l);
        QFETCH(uint, s);
        CcdTiming t;
        t.a = 1;
        t.l = 2;
        t.s = 3;
        QCOMPARE(StromaV3Timing(std::uint32_t(level), high, t), level <= 3);
        QCOMPARE(t.a, a);
        QCOMPARE(t.l, l);
        QCOMPARE(t.s, s);
        // Frame lines and the value 30 depend on neither level nor depth, so they keep their
        // defaults.
        QCOMPARE(t.vd, 1054u);
        QCOMPARE(t.b, 30u);
    }

    // A timing load that fails fails the start; exposure, gain and free run
    // are still sent.
    void stromaV3FailedTimingFailsTheStart()
    {
        auto fm = stromaRecord(true, true);
        Implcfg store;
        CStromaV3 m(&fm->record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        m.PlbNew(nullptr);
        cam().clearRequests();
        // Just one CCD write fails, so the later exposure and gain writes can succeed and show up
        // in the trace.
        cam().failRequestCode(0x08, 1); // the timing table's first row
        QVERIFY(m.StartCamera(0) < 0);
        QVERIFY(matching(cam().requests(), 0x01).empty());
        const RegWrites f = fpgaWrites(cam());
        QCOMPARE(f.front(), std::make_pair(13u, 0u));
        QCOMPARE(f[1], std::make_pair(8u, 0u));
        QCOMPARE(f[2], std::make_pair(0u, 1054u)); // the exposure, the table's list skipped
        QCOMPARE(f.back(), std::make_pair(13u, 0xFFFFu));
        // The gain code itself is not checked, only that register 5 was written at all;
        // lastWrite() gives all ones otherwise.
        QVERIFY(lastWrite(ccdWrites(cam()), 5) != 0xFFFFFFFFu); // the gain
    }

    void fetlarExposure_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<uint>("us");
        QTest::addColumn<RegWrites>("writes");
        // Two frames and 360 lines, as in fetlarSplits(): the start line is 2060 - 1 - 360 = 1699
        // = 0x6A3, shifted left by 12.
        QTest::newRow("old, full, a second") << 0 << 0 << 1000000u << RegWrites {{0x62, 2}, {0x63, 0x6A3000}};
        // New protocol, binned: L 1066 (T = 240177.96 us): 4 frames, rest 39289 us, 174 lines.
        QTest::newRow("new, binned, a second")
            << 1 << 1 << 1000000u << RegWrites {{0x63, 0x1004}, {0x64, (1066u - 174 - 1) << 12}};
        // The binned frame length depends on the protocol, 938 lines in the old one and 1066 in
        // the new. With no exposure the start line is the last, 937.
        QTest::newRow("old, binned uses 938") << 0 << 1 << 0u << RegWrites {{0x62, 0}, {0x63, 937u << 12}};
    }
    void fetlarExposure()
    {
        QFETCH(int, byte);
        QFETCH(int, resolution);
        QFETCH(uint, us);
        QFETCH(RegWrites, writes);
        FakeModel fm(kFetlarFlags, 8, {{2448, 2040}, {816, 680}});
        Implcfg store;
        CFetlar m(&fm.record, &store, kPath);
        cam().setIspLevel(std::uint8_t(byte));
        QCOMPARE(m.OpenDevice(false), S_OK);
        // Fixed for this model: the byte that selects the protocol does not change the Bayer code
        // here.
        QCOMPARE(int(m.bayerCode), 0);
        m.resolution = std::uint8_t(resolution);
        cam().clearRequests();
        QCOMPARE(m.SetExpoTime(us, 0), S_OK);
        QCOMPARE(ccdWrites(cam()), writes);
    }

    void fetlarStillFromPreview_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::newRow("new protocol") << true;
        QTest::newRow("old protocol") << false;
    }
    void fetlarStillFromPreview()
    {
        QFETCH(bool, fresh);
        FakeModel fm(kFetlarFlags, 8, {{2448, 2040}, {816, 680}});
        Implcfg store;
        CFetlar m(&fm.record, &store, kPath);
        cam().setIspLevel(fresh ? 1 : 0);
        cam().setGeometryRule(Usb::fetlarGeometry);
        cam().setBlockSize(CFetlar::kBlockSize);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(m.StartCamera(1), S_OK);
        m.PlbNew(nullptr);
        QVERIFY(m.proc8);
        // The switch to the still takes exposure and gain from the processor, so both are set to
        // values that the expected writes can be worked out from.
        m.proc8->settings.exposureTime = 1000000;
        m.proc8->currentGain = 100;

        cam().clearRequests();
        m.SwitchResolution(0);
        // The full table with frames, lines and gain in the placeholder rows.
        const CcdExposureSplit s = FetlarExposureSplit(1000000, 2060, fresh, 0);
        RegWrites expected;
        // Builds the expected traffic row by row. Placeholders are tested before the register is
        // masked, because 0xFF05 cut to 8 bits would look like an ordinary register 5.
        for (const CcdRow &r : fresh ? FetlarFullNewTable() : FetlarFullOldTable()) {
            if (r.reg == kCcdPause)
                continue;
            if (r.reg == 0xFF05 || r.reg == 0xFF01) {
                expected.emplace_back(fresh ? 5 : 1, 411);
            } else if (r.reg == 0xFF63) {
                // One exposure placeholder becomes two writes, frames first and start line second.
                // In the new form the frame count carries 0x1000 on top.
                expected.emplace_back(0x63, s.frames + 0x1000);
                expected.emplace_back(0x64, (2059 - s.lines) << 12);
            } else if (r.reg == 0xFF62) {
                expected.emplace_back(0x62, s.frames);
                expected.emplace_back(0x63, (2059 - s.lines) << 12);
            } else {
                const std::uint32_t reg = fresh ? r.reg : r.reg & 0xFF;
                // 0x30 is 1 in both protocols at this speed, and 0x37 is replaced by 32 in the new
                // one alone. The other rows go out with their table values.
                expected.emplace_back(reg, reg == 0x30 ? 1 : reg == 0x37 && fresh ? 32 : r.value);
            }
        }
        QCOMPARE(ccdWrites(cam()), expected);
        QCOMPARE(fiveByteOnly(cam()), fresh);
        QCOMPARE(matching(cam().requests(), 0x01).size(), std::size_t(1));

        std::vector<std::uint8_t> buffer(CFetlar::kFrameBufferBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        QCOMPARE(m.PlUsb<CFetlar>::ReadFrame(&record, 2448, 2040, nullptr, nullptr), 1);
        // 2448 * 2040 bytes, one per pixel. The buffer is larger, so the comparison below runs
        // over the length of the expected frame.
        QCOMPARE(record.received, 4993920u);
        const std::vector<std::uint8_t> full = cam().expectedFrame(cam().frameNumber());
        QCOMPARE(full.size(), std::size_t(4993920));
        QVERIFY(std::equal(full.begin(), full.end(), buffer.begin()));

        cam().clearRequests();
        m.started = true;
        m.SwitchResolution(1);
        const RegWrites w = ccdWrites(cam());
        RegWrites binned = withSpeedRow(fresh ? FetlarBinnedNewTable() : FetlarBinnedOldTable(), 1, !fresh);
        for (auto &row : binned)
            if (fresh && row.first == 0x37)
                row.second = 32;
        // More rows than the table must have been sent, since here exposure and gain follow as
        // separate writes instead of replacing placeholders.
        QVERIFY(w.size() > binned.size());
        QCOMPARE(RegWrites(w.begin(), w.begin() + long(binned.size())), binned);
        // Row 0x90 is 5 in the binned table and 3 in the full one.
        if (fresh)
            QCOMPARE(w[1], std::make_pair(0x90u, 5u));
        // Exposure and gain re-sent after the binned table.
        QCOMPARE(w[binned.size()].first, fresh ? 0x63u : 0x62u);
        QCOMPARE(w.back(), std::make_pair(fresh ? 5u : 1u, 411u));

        if (!fresh)
            return; // the simulated camera tells the binned readout by its new-protocol row 0x90
        // The preview read: 875 lines of 2448 bytes, cropped in place.
        QCOMPARE(m.PlUsb<CFetlar>::ReadFrame(&record, 816, 680, nullptr, nullptr), 1);
        const std::vector<std::uint8_t> raw = cam().expectedFrame(cam().frameNumber());
        // 875 lines * 2448 bytes = 2142000: the camera sends full-width lines, of which the
        // picture is the middle 816 columns of 680 lines.
        QCOMPARE(raw.size(), std::size_t(2142000));
        for (int i = 0; i < 680; i += 97)
            QVERIFY(std::equal(raw.begin() + (90 + i) * 2448 + 816, raw.begin() + (90 + i) * 2448 + 1632,
                               buffer.begin() + i * 816));
        QVERIFY(std::equal(raw.begin() + 769 * 2448 + 816, raw.begin() + 769 * 2448 + 1632, buffer.begin() + 679 * 816));
    }

    void fetlarStillWithoutProcessor()
    {
        FakeModel fm(kFetlarFlags, 8, {{2448, 2040}, {816, 680}});
        // PlbNew() is not called here, so there is no processor to take settings from. The gain
        // then comes from the record's default and the exposure from the model's minimum.
        fm.record.gainDefault = 200;
        Implcfg store;
        CFetlar m(&fm.record, &store, kPath);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(m.exposureMin, 224u);
        cam().clearRequests();
        m.SwitchResolution(0);
        const RegWrites w = ccdWrites(cam());
        QCOMPARE(lastWrite(w, 0x62), 0u);
        // 224 us: one line of 6392 clocks.
        QCOMPARE(lastWrite(w, 0x63), (2059u - 1) << 12);
        QCOMPARE(lastWrite(w, 1), std::uint32_t(CFetlar::GainCode(200)));
    }

    void fetlarShortReadStaysUncropped()
    {
        FakeModel fm(kFetlarFlags, 8, {{2448, 2040}, {816, 680}});
        Implcfg store;
        CFetlar m(&fm.record, &store, kPath);
        cam().setGeometryRule(Usb::fetlarGeometry);
        cam().setBlockSize(CFetlar::kBlockSize);
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(m.StartCamera(1), S_OK);
        // Spoils one block of the frame. The read must then not return 1, and no bytes may be
        // reported as received.
        cam().badBlockOnce(1);
        std::vector<std::uint8_t> buffer(CFetlar::kFrameBufferBytes, 0xA5);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        const int r = m.PlUsb<CFetlar>::ReadFrame(&record, 816, 680, nullptr, nullptr);
        QVERIFY(r != 1);
        QCOMPARE(record.received, 0u);
    }

    void streams_data()
    {
        QTest::addColumn<StromaKind>("kind");
        QTest::newRow("CStromaMono") << StromaKind::Mono;
        QTest::newRow("CStromaMonoV2") << StromaKind::MonoV2;
        QTest::newRow("CStroma") << StromaKind::Colour;
        QTest::newRow("CStromaV2") << StromaKind::ColourV2;
        QTest::newRow("CUlva") << StromaKind::Ulva;
    }
    void streams()
    {
        QFETCH(StromaKind, kind);
        // The three remaining kinds are colour, and the presence of the linear table follows from
        // this alone.
        const bool colour = kind != StromaKind::Mono && kind != StromaKind::MonoV2;
        auto fm = stromaRecord(colour);
        Implcfg store;
        CStromaModel m(kind, &fm->record, &store, kPath);
        QCOMPARE(!m.linearTable8.empty(), colour);
        if (colour) {
            QCOMPARE(int(m.linearTable8[31]), 15);
            QCOMPARE(int(m.linearTable8[128]), 114);
            QCOMPARE(int(m.linearTable8[255]), 255);
        }
        // Geometry and block size must be known to the simulated camera before the stream starts,
        // or its frames would not have the model's size.
        cam().setGeometryRule(Usb::stromaGeometry);
        cam().setBlockSize(CStromaModel::kBlockSize);
        QCOMPARE(m.PlUsb<CStromaModel>::EnsureOpen(nullptr, nullptr), S_OK);
        QCOMPARE(m.StartCamera(0), S_OK);
        std::vector<std::uint8_t> buffer(CStromaModel::kFrameBufferBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 0;
        // Several frames in a row show that the reader stays in step: each one is compared with
        // the frame the camera counts as its latest.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m.PlUsb<CStromaModel>::ReadFrame(&record, 1360, 1024, nullptr, nullptr), 1);
            QCOMPARE(record.received, 1392640u);
            const auto f = cam().expectedFrame(cam().frameNumber());
            QVERIFY(std::equal(f.begin(), f.end(), buffer.begin()));
        }
        // The processor is made with the table.
        m.PlbNew(nullptr);
        QVERIFY(m.proc8);
        // The processor takes over the model's table when it is made, so a mono model leaves it
        // without one.
        QCOMPARE(m.proc8->userLinear8.empty(), !colour);
        if (colour)
            QCOMPARE(int(m.proc8->userLinear8[128]), 114);
        cam().clearRequests();
        m.StopCamera();
        QCOMPARE(ccdWrites(cam()), (RegWrites {{0, 3}}));
    }

    void stromaV3StreamsDeepSamples()
    {
        auto fm = stromaRecord(true, true);
        Implcfg store;
        CStromaV3 m(&fm->record, &store, kPath);
        cam().setGeometryRule(Usb::stromaGeometry);
        cam().setBlockSize(CStromaV3::kBlockSize);
        // Set before the open and the start, so the start itself has to choose the deep timing and
        // write 1 to FPGA register 12.
        m.pixelFormat = 2;
        QCOMPARE(m.OpenDevice(false), S_OK);
        QCOMPARE(m.StartCamera(0), S_OK);
        QCOMPARE(int(cam().fpgaReg(12)), 1);
        std::vector<std::uint8_t> buffer(CStromaV3::kFrameBufferBytes);
        FrameRecord record;
        record.buffer = buffer.data();
        record.pixelFormat = 2;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(m.PlUsb<CStromaV3>::ReadFrame(&record, 1360, 1024, nullptr, nullptr), 1);
            // Two bytes per pixel: 1360 * 1024 * 2 = 2785280.
            QCOMPARE(record.received, 1360u * 1024 * 2);
        }
        // Taken after the loop, so it is the third frame that is compared byte for byte; the first
        // two are checked by size.
        const auto f = cam().expectedFrame(cam().frameNumber());
        QVERIFY(std::equal(f.begin(), f.end(), buffer.begin()));
    }
};

// A core application is enough, as nothing here draws. The moc output is included below because
// the test class is defined in this source file.
QTEST_GUILESS_MAIN(TestCcdModels)
#include "tst_ccdmodels.moc"
