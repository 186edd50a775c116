/*
 * Pins down what the ICam base class does by itself: its starting member values, event delivery,
 * the destructor's log line and the default answers of its optional operations. A PureOnlyCam
 * object is the subject, reached through an ICam pointer or reference where the base behaviour is
 * what counts. The defaults run as a table of named calls sharing one sentinel-filled buffer, so
 * both the result and the absence of writes are checked after each call. Log lines arrive through
 * a process-wide sink and a global list, so the test that uses them sets and restores that state
 * itself.
 */
#include "testkit.h"

#include "icam.h"
#include "pureonlycam.h"
#include "processstate.h"

#include <QTest>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace orvikcam;

namespace {

// Filled by collect() while that function is the log sink. It outlives a single test, so a test
// clears it before it starts listening.
std::vector<std::string> g_lines;

// Copies the text into a std::string, so the list stays valid whatever happens to the logger's
// buffer after the call.
void collect(const char *line)
{
    g_lines.emplace_back(line);
}

// Being nonzero, it also exposes a default that merely clears its out-parameter to 0.
constexpr unsigned char kSentinel = 0xA7;

// Out-buffers of the defaults: filled with the sentinel, checked afterwards.
struct OutBuffers {
    // The longest transfer the table asks for is 64 bytes, so a default that wrote the full
    // requested length would still land inside the checked 256.
    unsigned char bytes[256];
    OutBuffers() { std::memset(bytes, kSentinel, sizeof bytes); }
    template <typename T>
    T *as() { return reinterpret_cast<T *>(bytes); }
    // Scans the whole array, not just the length a call was given, so a write past the requested
    // size counts as well.
    bool untouched() const
    {
        for (unsigned char b : bytes)
            if (b != kSentinel)
                return false;
        return true;
    }
};

} // namespace

class TestICam : public QObject
{
    Q_OBJECT

private slots:
    // Reads the members straight after construction, with no open in between. m_hrOpen starts as a
    // failure code, so a device that was never opened does not pass for an open one. The int casts
    // give both sides of QCOMPARE the same type.
    void initialMembers()
    {
        PureOnlyCam cam;
        QCOMPARE(int(cam.m_presetFlag), 1);
        QCOMPARE(int(cam.m_triggerMode), 0);
        QCOMPARE(cam.m_hrOpen, E_UNEXPECTED);
        QCOMPARE(cam.m_noPacketTimeout, 0);
        QCOMPARE(int(cam.m_roiPending), 0);
        QVERIFY(cam.m_roiList.empty());
        QVERIFY(!cam.m_eventCallback);
        QVERIFY(cam.m_model == nullptr && cam.m_settings == nullptr && cam.m_resolutionIndex == nullptr);
        // One sum covers the four delays: the terms are unsigned, so a single delay of 1 already
        // makes it 1 and cannot be cancelled by a negative one.
        QCOMPARE(cam.m_exposurePreDelay + cam.m_exposurePostDelay + cam.m_linePreDelay + cam.m_linePostDelay, 0u);
    }

    // Codes must come through unchanged and in order, one callback per raise. 11 is raised twice
    // but expected once, because the first raise happens before a callback is set.
    void events()
    {
        PureOnlyCam cam;
        cam.RaiseEvent(11); // empty callback: skipped
        std::vector<std::int32_t> codes;
        cam.m_eventCallback = [&](std::int32_t code) { codes.push_back(code); };
        cam.RaiseEvent(11);
        // The top bit of 0x8007001F makes it negative as an int32; it must arrive as that same
        // value and not be dropped or altered as an error.
        cam.RaiseEvent(std::int32_t(0x8007001F));
        QCOMPARE(codes, (std::vector<std::int32_t>{11, std::int32_t(0x8007001F)}));
    }

    // Bit 0x200 of the process flags decides whether the destructor logs. Two objects are
    // destroyed, one with the bit set and one with the flags at 0, and exactly one line may
    // result.
    void destructorLogs()
    {
        g_lines.clear();
        const unsigned saved = processState().flags.load();
        setLogSink(collect);
        processState().flags = 0x200;
        // Deleting through the base pointer relies on ICam having a virtual destructor; without
        // one this would be undefined behaviour.
        delete static_cast<ICam *>(new PureOnlyCam);
        processState().flags = 0;
        delete static_cast<ICam *>(new PureOnlyCam);
        // Sink and flags are put back before the comparison, because a failing QCOMPARE returns at
        // once and would leave them changed for later tests.
        setLogSink(nullptr);
        processState().flags = saved;
        QCOMPARE(g_lines, std::vector<std::string>{"~ICam"});
    }

    // Every operation that is not pure, with its default and no write
    // through any of its pointers.
    void defaults()
    {
        PureOnlyCam cam;
        // Calling through the base reference makes name lookup use ICam's own overloads; a derived
        // class that redeclares one overload of a name hides the others.
        ICam &c = cam;
        OutBuffers out;
        const RoiRect rect {1, 2, 3, 4};
        RoiRect list[2] = {rect, rect};
        // Widened to 64 bits like Case::expected, so status codes, booleans and plain numbers can
        // share one comparison.
        const std::int64_t notImpl = E_NOTIMPL;
        struct Case {
            const char *name;
            std::function<std::int64_t()> call;
            std::int64_t expected;
        };
        // Settings and transfers answer E_NOTIMPL and the capability queries false, but some
        // defaults differ. StartStream and FirstPush give S_FALSE, a success code, so a caller
        // that tests for failure carries on. GetField and GetPreciseMin give 1 and
        // GetLevelRangeAlign gives 4. UpdateCommand looks at its pointer first: null yields
        // E_POINTER, while "x" yields E_NOTIMPL.
        const std::vector<Case> cases = {
            {"open", [&] { return c.open(out.bytes, out.bytes, 0); }, notImpl},
            {"StartStream", [&] { return c.StartStream(true); }, S_FALSE},
            {"SetExpoTime", [&] { return c.SetExpoTime(1000, 0); }, notImpl},
            {"SetExpoGain", [&] { return c.SetExpoGain(100); }, notImpl},
            {"SetExpoTimeGain", [&] { return c.SetExpoTimeGain(1000, 100); }, notImpl},
            {"SetFrameRate", [&] { return c.SetFrameRate(1, 0); }, notImpl},
            {"ReadDefect sized", [&] { return c.ReadDefect(64, out.bytes); }, notImpl},
            {"FirstPush", [&] { return c.FirstPush(); }, S_FALSE},
            {"GetField", [&] { return c.GetField(); }, 1},
            {"Trigger", [&] { return c.Trigger(1); }, notImpl},
            {"AlignRoiN", [&] { return c.AlignRoiN(list, 2); }, notImpl},
            {"RwcFlash", [&] { return c.RwcFlash(0xFF000004, 0, 16, out.bytes); }, notImpl},
            {"GetProductionDate", [&] { return c.GetProductionDate(out.as<char>()); }, notImpl},
            {"GetFpgaVersion", [&] { return c.GetFpgaVersion(out.as<char>()); }, notImpl},
            {"SetHeat", [&] { return c.SetHeat(1); }, notImpl},
            {"SetTec", [&] { return c.SetTec(true); }, notImpl},
            {"SetTecTarget", [&] { return c.SetTecTarget(-100); }, notImpl},
            {"SetFan", [&] { return c.SetFan(1); }, notImpl},
            {"SetCg", [&] { return c.SetCg(1); }, notImpl},
            {"SetBlackLevel", [&] { return c.SetBlackLevel(1); }, notImpl},
            {"GetTemperature", [&] { return c.GetTemperature(out.as<std::int16_t>()); }, notImpl},
            {"SetLowNoise", [&] { return c.SetLowNoise(true); }, notImpl},
            {"SetHighFullwell", [&] { return c.SetHighFullwell(0, true); }, notImpl},
            {"GetPreciseMax", [&] { return c.GetPreciseMax(); }, 0},
            {"GetPreciseMin", [&] { return c.GetPreciseMin(); }, 1},
            {"SetPrecise", [&] { return c.SetPrecise(10); }, notImpl},
            {"SetBandwidth", [&] { return c.SetBandwidth(50, false); }, notImpl},
            {"IspOwnsGamma", [&] { return c.IspOwnsGamma(); }, false},
            {"HasSharpening", [&] { return c.HasSharpening(); }, false},
            {"SetSharpening", [&] { return c.SetSharpening(1, 1, 1); }, notImpl},
            {"HasDenoise", [&] { return c.HasDenoise(); }, false},
            {"SetDenoise", [&] { return c.SetDenoise(10); }, notImpl},
            {"HasReload", [&] { return c.HasReload(); }, false},
            {"Reload", [&] { return c.Reload(1); }, notImpl},
            {"HasSequencer", [&] { return c.HasSequencer(); }, false},
            {"QueryFeature", [&] { return c.QueryFeature(1, 2, 3); }, false},
            {"UpdateCommand", [&] { return c.UpdateCommand("x"); }, notImpl},
            {"UpdateCommand without text", [&] { return c.UpdateCommand(nullptr); }, int(E_POINTER)},
            {"HasCapabilityFour", [&] { return c.HasCapabilityFour(); }, false},
            {"CanSetExpoBoth", [&] { return c.CanSetExpoBoth(); }, false},
            {"SetAutoExposurePercent", [&] { return c.SetAutoExposurePercent(10); }, notImpl},
            {"HasAntiShutter", [&] { return c.HasAntiShutter(); }, false},
            {"SetAntiShutter", [&] { return c.SetAntiShutter(10); }, notImpl},
            {"HasExposureDelay", [&] { return c.HasExposureDelay(); }, false},
            {"SetExposurePostDelay", [&] { return c.SetExposurePostDelay(1); }, notImpl},
            {"SetExposurePreDelay", [&] { return c.SetExposurePreDelay(1); }, notImpl},
            {"SetLinePostDelay", [&] { return c.SetLinePostDelay(1); }, notImpl},
            {"SetLinePreDelay", [&] { return c.SetLinePreDelay(1); }, notImpl},
            {"GetIspOffset count", [&] { return c.GetIspOffset().count(); }, 0},
            {"GetGigeStatus", [&] { return c.GetGigeStatus(out.as<std::uint32_t>()); }, notImpl},
            {"SetGlobalReset", [&] { return c.SetGlobalReset(true); }, notImpl},
            {"HasGlobalReset", [&] { return c.HasGlobalReset(); }, false},
            {"GetSequencerOnOff", [&] { return c.GetSequencerOnOff(out.as<bool>()); }, notImpl},
            {"SetSequencerOnOff", [&] { return c.SetSequencerOnOff(true); }, notImpl},
            {"SetSequencerExpoTime", [&] { return c.SetSequencerExpoTime(0, 100); }, notImpl},
            {"SetSequencerExpoGain", [&] { return c.SetSequencerExpoGain(0, 100); }, notImpl},
            {"GetHeartbeat", [&] { return c.GetHeartbeat(out.as<std::uint32_t>()); }, notImpl},
            {"SetHeartbeat", [&] { return c.SetHeartbeat(100); }, notImpl},
            {"GetLevelRangeAlign", [&] { return c.GetLevelRangeAlign(); }, 4},
            {"GetGigeStatusB", [&] { return c.GetGigeStatusB(out.as<std::uint32_t>()); }, notImpl},
            {"GetGigeStatusC", [&] { return c.GetGigeStatusC(out.as<std::uint32_t>()); }, notImpl},
            {"GetTecVoltage", [&] { return c.GetTecVoltage(); }, notImpl},
            {"SetTecVoltageMax", [&] { return c.SetTecVoltageMax(1); }, notImpl},
            {"SetLightSource", [&] { return c.SetLightSource(1); }, notImpl},
            {"SetName", [&] { return c.SetName("name"); }, notImpl},
            {"QueryName", [&] { return c.QueryName(out.as<char>()); }, notImpl},
            {"FeedPipe", [&] { return c.FeedPipe(2); }, notImpl},
            {"ReadPipe", [&] { return c.ReadPipe(2, out.bytes, 64, nullptr); }, notImpl},
            {"WritePipe", [&] { return c.WritePipe(2, "x", 1); }, notImpl},
            {"WriteUart", [&] { return c.WriteUart(out.as<std::uint8_t>(), 4); }, notImpl},
            {"ReadUart", [&] { return c.ReadUart(out.as<std::uint8_t>(), 4); }, notImpl},
            {"ST4PlusGuide", [&] { return c.ST4PlusGuide(0, 100); }, notImpl},
            {"ST4PlusGuideState", [&] { return c.ST4PlusGuideState(); }, 0},
            {"SetFocusPos", [&] { return c.SetFocusPos(1); }, notImpl},
            {"SetAfZone", [&] { return c.SetAfZone(1); }, notImpl},
            {"GetFocusPos", [&] { return c.GetFocusPos(out.as<std::int32_t>()); }, notImpl},
            {"GetAfZone", [&] { return c.GetAfZone(out.as<std::uint32_t>()); }, notImpl},
            {"GetAfReserved", [&] { return c.GetAfReserved(out.as<std::uint32_t>()); }, notImpl},
            {"SetAfMode", [&] { return c.SetAfMode(1); }, notImpl},
            {"GetAfMode", [&] { return c.GetAfMode(out.as<std::uint32_t>()); }, notImpl},
            {"CheckFocusPos", [&] { return c.CheckFocusPos(); }, 0},
            {"GetDigitalGain", [&] { return c.GetDigitalGain(out.as<std::uint16_t>()); }, notImpl},
            {"SetDigitalGain", [&] { return c.SetDigitalGain(1); }, notImpl},
            {"HasHdr", [&] { return c.HasHdr(); }, false},
            {"SetHdrKb", [&] { return c.SetHdrKb(1, 0); }, notImpl},
            {"SetHdrThreshold", [&] { return c.SetHdrThreshold(1); }, notImpl},
            {"WriteAdOffset", [&] { return c.WriteAdOffset(1); }, notImpl},
            {"GigeWrite", [&] { return c.GigeWrite('E', 4, out.bytes); }, notImpl},
            {"GigeRead", [&] { return c.GigeRead('E', 4, out.bytes); }, notImpl},
            {"WriteDefect", [&] { return c.WriteDefect(4, out.bytes); }, notImpl},
            {"SetHeartbeatTimeout", [&] { return c.SetHeartbeatTimeout(1); }, notImpl},
            {"SequencerHostOnly", [&] { return c.SequencerHostOnly(); }, false},
            {"SetOverclock", [&] { return c.SetOverclock(1); }, notImpl},
            {"GetOverclockMax", [&] { return c.GetOverclockMax(); }, 0},
            {"GetUpdateVersion", [&] { return c.GetUpdateVersion(out.as<char>()); }, notImpl},
        };
        for (const Case &k : cases) {
            QVERIFY2(k.call() == k.expected, k.name);
            // Checked after each call and not once after the loop, so the name in the message is
            // that of the operation that wrote.
            QVERIFY2(out.untouched(), k.name);
        }

        // Operations without a result change nothing.
        std::uint16_t mapped[4] = {9, 9, 9, 9};
        // Neither overload may queue anything: after a list of two and after a single rectangle,
        // m_roiList must still be empty and m_roiPending 0, as verified below.
        c.bWriteRoi(list, 2, rect);
        c.bWriteRoi(rect);
        // Closing a device that was never opened must leave m_hrOpen at E_UNEXPECTED.
        c.close();
        c.SetBitDepth(true);
        c.SetPixelFormat(3);
        c.ApplyTriggerMode();
        c.SetSkip(true);
        c.MapLevelRangeRect(rect, mapped);
        // Four untouched nines add up to 36, whereas a mapping written as zeros would lower the
        // sum.
        QCOMPARE(mapped[0] + mapped[1] + mapped[2] + mapped[3], 36);
        QVERIFY(cam.m_roiList.empty());
        QCOMPARE(int(cam.m_roiPending), 0);
        QCOMPARE(cam.m_hrOpen, E_UNEXPECTED);
        // The table checked count() only; here the entries themselves must be zero too.
        const IspOffsetRecord isp = c.GetIspOffset();
        for (std::uint16_t v : isp.entries)
            QCOMPARE(int(v), 0);
    }
};

TV_TEST_MAIN(TestICam)
#include "tst_icam.moc"
