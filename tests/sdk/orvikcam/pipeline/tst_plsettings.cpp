// Device settings, windows, flat/dark status words and the pipeline start
// steps of PlBase on a device that records what it is told.

#include "pipelinefixtures.h"

#include "colourstage.h"
#include "debugger.h"
#include "winclock.h"

#include <QtTest>

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <memory>
#include <thread>

using namespace PipelineTest;

namespace {

// Stands in for the camera hardware: setters do nothing but put their name and arguments as text
// into the recorded calls and report S_OK. The tests compare those strings exactly, so changing a
// format here breaks expectations further down. The capability flags start false; a test turns one
// on to have the device, not the host, own that feature.
class SettingsDevice : public FakeDevice
{
public:
    bool open = true;
    bool denoiseDevice = false;
    bool sharpeningDevice = false;
    bool hdrDevice = false;
    bool antiShutter = false;
    std::uint32_t defectReads = 0;
    // Number of threads currently inside SetTec. It and the overlap count are atomic because
    // coolerWritesOneAtATime enters SetTec from four threads.
    std::atomic<int> tecInside{0};
    std::atomic<int> tecOverlap{0};

    bool IsOpen() override { return open; }
    HRESULT SetFan(std::uint32_t v) override { note("SetFan " + std::to_string(v)); return S_OK; }
    HRESULT SetTec(bool on) override
    {
        // fetch_add returns the count before the increment: a thread arriving alone gets 0, one
        // arriving while another is still inside gets 1 and is counted as an overlap.
        if (tecInside.fetch_add(1))
            ++tecOverlap;
        note(std::string("SetTec ") + (on ? "1" : "0"));
        tecInside.fetch_sub(1);
        return S_OK;
    }
    HRESULT SetTecTarget(std::int32_t t) override { note("SetTecTarget " + std::to_string(t)); return S_OK; }
    HRESULT SetHeat(std::uint32_t v) override { note("SetHeat " + std::to_string(v)); return S_OK; }
    HRESULT SetLightSource(std::uint32_t v) override { note("SetLightSource " + std::to_string(v)); return S_OK; }
    HRESULT SetCg(std::uint32_t v) override { note("SetCg " + std::to_string(v)); return S_OK; }
    HRESULT SetLowNoise(bool on) override { note(std::string("SetLowNoise ") + (on ? "1" : "0")); return S_OK; }
    bool HasDenoise() override { return denoiseDevice; }
    HRESULT SetDenoise(std::int32_t v) override { note("SetDenoise " + std::to_string(v)); return S_OK; }
    bool HasSharpening() override { return sharpeningDevice; }
    HRESULT SetSharpening(std::int32_t s, std::int32_t r, std::int32_t t) override
    {
        note("SetSharpening " + std::to_string(s) + " " + std::to_string(r) + " " + std::to_string(t));
        return S_OK;
    }
    bool HasHdr() override { return hdrDevice; }
    HRESULT SetHdrKb(std::uint16_t k, std::uint16_t b) override
    {
        note("SetHdrKb " + std::to_string(k) + " " + std::to_string(b));
        return S_OK;
    }
    HRESULT SetHdrThreshold(std::uint16_t t) override { note("SetHdrThreshold " + std::to_string(t)); return S_OK; }
    HRESULT SetHeartbeatTimeout(std::uint32_t v) override { note("SetHeartbeatTimeout " + std::to_string(v)); return S_OK; }
    HRESULT SetAutoExposurePercent(std::uint32_t p) override { note("SetAutoExposurePercent " + std::to_string(p)); return S_OK; }
    HRESULT Reload(std::uint32_t v) override { note("Reload " + std::to_string(v)); return S_OK; }
    bool HasAntiShutter() override { return antiShutter; }
    HRESULT SetAntiShutter(std::uint32_t v) override { note("SetAntiShutter " + std::to_string(v)); return S_OK; }
    // Reports 0 and leaves the buffer untouched; the tests only look at how often and at which
    // point it was called.
    std::uint32_t ReadDefect(void *) override
    {
        ++defectReads;
        note("ReadDefect");
        return 0;
    }
    // Takes a position and a size, not two corners: a window with corners 100,50 and 300,150 is
    // recorded as "100 50 200 100".
    HRESULT IspSetAERect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override
    {
        note("IspSetAERect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " "
             + std::to_string(h));
        return S_OK;
    }
    // Unlike the exposure window, this and the black balance window record only their name, so
    // tests can see that they were sent but not with which rectangle.
    HRESULT IspSetAWBRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        note("IspSetAWBRect");
        return S_OK;
    }
    HRESULT IspSetABBRect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override
    {
        note("IspSetABBRect");
        return S_OK;
    }
};

// One complete camera per test: model record, settings store, camera object and recording device.
// The model and store are declared before the camera because members are built in declaration
// order and the camera's constructor takes the addresses of both.
struct Camera {
    FakeModel m;
    Implcfg store;
    FakeCamera cam;
    SettingsDevice dev;

    // Extra flags are added to a plain 8-bit CMOS model. The default 640x480 size is also what
    // windows() relies on when it expects a right edge of 641 or a bottom edge of 481 to be
    // refused.
    explicit Camera(std::uint64_t flags, std::uint8_t bits = 8, std::vector<std::pair<int, int>> sizes = {{640, 480}})
        : m(MF_CMOS | MF_RAW8 | flags, bits, sizes), cam(&m.record, &store, 1)
    {
        // The upper limits the range tests lean on: fan 4, heat 11 and light source 3 are each one
        // step too far.
        m.record.fanSpeedMax = 3;
        m.record.maxHeat = 10;
        m.record.maxLightSource = 2;
        m.record.speedMax = 3;
        cam.device = &dev;
    }
    void withTree() { store.setTree(std::make_unique<boost::property_tree::ptree>()); }
    // Dereferences the store's tree, so call withTree() first.
    boost::property_tree::ptree &tree() { return *store.tree(); }
    std::vector<std::string> &calls() { return dev.calls; }
    // Matches the whole recorded string, arguments included, whereas firstCall() matches a prefix.
    bool sent(const std::string &call) const
    {
        return std::find(dev.calls.begin(), dev.calls.end(), call) != dev.calls.end();
    }
};

// Index of the first call from `from` on starting with prefix, -1 when none.
int firstCall(const std::vector<std::string> &calls, const std::string &prefix, int from = 0)
{
    // A prefix without arguments can match more than one setter: "SetTec" also finds "SetTecTarget
    // -100", while "SetTec 1" does not. A call shorter than the prefix compares unequal and is
    // skipped.
    for (std::size_t i = std::size_t(from); i < calls.size(); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return int(i);
    return -1;
}

// The cooler and fan flags go together because the two settings act on each other: fan speed 0
// switches the cooler off, and switching the cooler on starts a stopped fan.
constexpr std::uint64_t kCooler = MF_TEC | MF_TEC_ONOFF | MF_FAN;

} // namespace

class TstPlSettings : public QObject
{
    Q_OBJECT

private slots:
    // The override is process-wide, and gigeTimeout() and tracerPid() end with it forced.
    // Resetting it around each test rather than at the end of those two also covers a failed
    // QCOMPARE, which returns from the test function at once.
    void init() { Win::overrideDebuggerPresent(-1); }
    void cleanup() { Win::overrideDebuggerPresent(-1); }
    void fanAndCooler();
    void coolerWritesOneAtATime();
    void ranges_data();
    void ranges();
    void blackLevel_data();
    void blackLevel();
    void sharpening();
    void gigeTimeout();
    void fieldStatus_data();
    void fieldStatus();
    void windows();
    void firstReadsTheStore();
    void modeTimesOutOfRange();
    void step2Transcript();
    void step2KeepsTheCoolerOnAtFanZero();
    void step2ReloadsAeMaxima();
    void flushStores();
    void tracerPid();
};

void TstPlSettings::fanAndCooler()
{
    Camera c(kCooler);
    // Written straight into the field, so SetFan(0) finds a running cooler to switch off without
    // an earlier call in the transcript.
    c.cam.tec = 1;
    QCOMPARE(c.cam.SetFan(0), S_OK);
    QCOMPARE(c.cam.tec, 0u);
    QVERIFY(c.sent("SetTec 0"));
    QVERIFY(c.sent("SetFan 0"));
    c.calls().clear();
    QCOMPARE(c.cam.SetTec(1), S_OK);
    // The fan stood at 0 from the step above, so turning the cooler on raised it to fanSpeedMax,
    // 3. The exact list below also fixes the order: fan first, cooler second.
    QCOMPARE(int(c.cam.fan), 3);
    QCOMPARE(c.calls(), (std::vector<std::string>{"SetFan 3", "SetTec 1"}));
    // One above fanSpeedMax: refused, and the stored speed stays 3.
    QCOMPARE(c.cam.SetFan(4), E_INVALIDARG);
    QCOMPARE(int(c.cam.fan), 3);
    // Not open: kept, S_FALSE, nothing sent.
    c.dev.open = false;
    c.calls().clear();
    QCOMPARE(c.cam.SetFan(1), S_FALSE);
    QCOMPARE(int(c.cam.fan), 1);
    QVERIFY(c.calls().empty());
    // No fan on the model.
    Camera none(0);
    // Speed 1 would be in range, so the refusal comes from the missing model flags and not from
    // the value.
    QCOMPARE(none.cam.SetFan(1), E_NOTIMPL);
    QCOMPARE(none.cam.SetTec(1), E_NOTIMPL);
}

void TstPlSettings::coolerWritesOneAtATime()
{
    Camera c(kCooler);
    // With the fan already turning, SetTec(1) has no reason to start it; the check for no SetFan
    // call at the end depends on this.
    c.cam.fan = 1;
    // The scale is static state shared by the whole process. It goes back to 1 only after the
    // threads are joined, so that none of them sees it change midway.
    Win::Clock::setScale(0.01);
    std::vector<std::thread> threads;
    // The loop index is captured by value because it changes while the threads run. The camera can
    // be captured by reference because all threads are joined before it goes out of scope.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&c, t] {
            // Adding the thread index staggers the requests: thread 0 asks for off, on, off while
            // thread 1 asks for on, off, on, so neighbours keep wanting opposite states.
            for (int i = 0; i < 50; ++i)
                c.cam.SetTec(std::uint32_t((i + t) & 1));
        });
    for (auto &t : threads)
        t.join();
    Win::Clock::setScale(1);
    QCOMPARE(c.dev.tecOverlap.load(), 0);
    QCOMPARE(firstCall(c.calls(), "SetFan"), -1);
    // The busy mark must be released once the last writer has left.
    QVERIFY(!c.cam.tecBusy);
}

void TstPlSettings::ranges_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("result");
    // 0 TEC target, 1 heat, 2 light source, 3 denoise, 4 HDR k, 5 HDR threshold
    QTest::newRow("TEC 401") << 0 << 401 << int(E_INVALIDARG);
    // The target rows sit on both sides of each limit: -501 and 401 are refused, -500 and 400 are
    // accepted.
    QTest::newRow("TEC -501") << 0 << -501 << int(E_INVALIDARG);
    QTest::newRow("TEC 400") << 0 << 400 << int(S_OK);
    QTest::newRow("TEC -500") << 0 << -500 << int(S_OK);
    QTest::newRow("heat 10") << 1 << 10 << int(S_OK);
    QTest::newRow("heat 11") << 1 << 11 << int(E_INVALIDARG);
    QTest::newRow("light 2") << 2 << 2 << int(S_OK);
    QTest::newRow("light 3") << 2 << 3 << int(E_INVALIDARG);
    QTest::newRow("denoise 101") << 3 << 101 << int(E_INVALIDARG);
    QTest::newRow("HDR k 0") << 4 << 0 << int(E_INVALIDARG);
    QTest::newRow("HDR k 25501") << 4 << 25501 << int(E_INVALIDARG);
    QTest::newRow("HDR k 25500") << 4 << 25500 << int(S_OK);
    QTest::newRow("HDR threshold 4095") << 5 << 4095 << int(E_INVALIDARG);
    QTest::newRow("HDR threshold 4094") << 5 << 4094 << int(S_OK);
}

void TstPlSettings::ranges()
{
    QFETCH(int, which);
    QFETCH(int, value);
    QFETCH(int, result);
    Camera c(kCooler | MF_HEAT | MF_LIGHTSOURCE);
    // Denoise and HDR are offered by the device, the other settings in the table by model flags,
    // so one camera can serve all rows.
    c.dev.denoiseDevice = c.dev.hdrDevice = true;
    // Set by hand rather than by starting the pipeline, whose own calls would spoil the count of
    // exactly one below.
    c.cam.started = true;
    HRESULT hr = S_OK;
    switch (which) {
    case 0: hr = c.cam.SetTecTarget(value); break;
    case 1: hr = c.cam.SetHeat(std::uint32_t(value)); break;
    case 2: hr = c.cam.SetLightSource(std::uint32_t(value)); break;
    case 3: hr = c.cam.SetDenoise(std::uint32_t(value)); break;
    // The second argument stays at 7 so that only the first decides the result.
    case 4: hr = c.cam.PlbSetHdrKb(std::uint32_t(value), 7); break;
    case 5: hr = c.cam.PlbSetHdrThreshold(std::uint32_t(value)); break;
    }
    QCOMPARE(int(hr), result);
    // A refused value changes nothing and sends nothing.
    if (result < 0)
        QVERIFY(c.calls().empty());
    else
        QCOMPARE(int(c.calls().size()), 1);
}

// The highest level grows with the bit depth as 31 << (bits - 8): 31, 124, 496, 1984 and 7936 for
// 8 to 16 bits. In the narrow format (0) the level is shifted back down before it is sent, so each
// of these maxima reaches the device as 31. A sent value of -1 marks a row where nothing may be
// sent.
void TstPlSettings::blackLevel_data()
{
    QTest::addColumn<qulonglong>("flags");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("sent");
    QTest::newRow("8 bits, 31") << qulonglong(0) << 8 << 0 << 31 << int(S_OK) << 31;
    QTest::newRow("8 bits, 32") << qulonglong(0) << 8 << 0 << 32 << int(E_INVALIDARG) << -1;
    QTest::newRow("10 bits narrow") << qulonglong(MF_RAW10) << 10 << 0 << 124 << int(S_OK) << 31;
    // In the wide format the same level goes out unshifted: 124 stays 124, against 124 >> 2 = 31
    // in the row above.
    QTest::newRow("10 bits wide") << qulonglong(MF_RAW10) << 10 << 1 << 124 << int(S_OK) << 124;
    QTest::newRow("10 bits, 125") << qulonglong(MF_RAW10) << 10 << 0 << 125 << int(E_INVALIDARG) << -1;
    QTest::newRow("12 bits narrow") << qulonglong(MF_RAW12) << 12 << 0 << 496 << int(S_OK) << 31;
    // The same 12-bit scaling must apply when the depth is announced by this flag instead of
    // MF_RAW12: 496 >> 4 = 31.
    QTest::newRow("bit 33 narrow") << qulonglong(MF_COMPLEMENTARY12) << 12 << 0 << 496 << int(S_OK) << 31;
    QTest::newRow("14 bits narrow") << qulonglong(MF_RAW14) << 14 << 0 << 1984 << int(S_OK) << 31;
    QTest::newRow("16 bits narrow") << qulonglong(MF_RAW16) << 16 << 0 << 7936 << int(S_OK) << 31;
}

void TstPlSettings::blackLevel()
{
    QFETCH(qulonglong, flags);
    QFETCH(int, bits);
    QFETCH(int, format);
    QFETCH(int, level);
    QFETCH(int, result);
    QFETCH(int, sent);
    Camera c(MF_BLACKLEVEL | flags, std::uint8_t(bits));
    c.cam.pixelFormat = std::uint8_t(format);
    c.cam.started = true;
    QCOMPARE(int(c.cam.SetBlackLevel(std::uint32_t(level))), result);
    if (sent >= 0) {
        QCOMPARE(c.calls(), (std::vector<std::string>{"SetBlackLevel " + std::to_string(sent)}));
        std::uint32_t out = 0;
        QCOMPARE(c.cam.GetBlackLevel(&out), S_OK);
        // The getter gives back the value as sent, not as asked for: after setting 124 in the
        // narrow 10-bit format it returns 31.
        QCOMPARE(int(out), sent);
    } else {
        QVERIFY(c.calls().empty());
        QCOMPARE(int(c.cam.blackLevel), 0);
    }
    Camera none(0);
    QCOMPARE(none.cam.SetBlackLevel(1), E_NOTIMPL);
}

// PL_SetUSM takes one packed word: strength in the low bits, radius from bit 16, threshold from
// bit 24. The first camera sharpens in the device, the second on the host.
void TstPlSettings::sharpening()
{
    Camera c(0);
    c.dev.sharpeningDevice = true;
    c.withTree();
    c.cam.started = true;
    // Radius 0 means 2.
    QCOMPARE(c.cam.PL_SetUSM(100u | (0u << 16) | (9u << 24)), S_OK);
    QCOMPARE(c.calls(), (std::vector<std::string>{"SetSharpening 100 2 9"}));
    // The store receives the radius in effect, 2, not the 0 that was passed.
    QCOMPARE(int(c.tree().get<int>("UsmRadius")), 2);
    // Radius 0 was already turned into 2, so this word describes the settings in force and nothing
    // is sent again.
    QCOMPARE(c.cam.PL_SetUSM(100u | (2u << 16) | (9u << 24)), S_FALSE); // unchanged
    QCOMPARE(c.cam.PL_SetUSM(100u | (11u << 16)), E_INVALIDARG);
    QCOMPARE(c.cam.PL_SetUSM(501u), E_INVALIDARG);
    // Neither refused word, radius 11 or strength 501, may disturb the accepted strength.
    QCOMPARE(int(c.cam.usmStrength), 100);
    // Host sharpening: the processor's strength bits, radius and threshold.
    Camera host(0);
    // Step 1 creates the processor that the host path writes to; proc8 must not be read before it.
    host.cam.InitPipeLineStep1(0);
    QCOMPARE(host.cam.PL_SetUSM(300u | (4u << 16) | (7u << 24)), S_OK);
    QCOMPARE((host.cam.proc8->settings.flags & kProcSharpenMask) >> kProcSharpenShift, 300u);
    QCOMPARE(int(host.cam.proc8->sharpenRadius), 4);
    QCOMPARE(int(host.cam.proc8->sharpenThreshold), 7);
}

// Mode 0 follows the debugger: 1 is sent when one is present, 0 when not. Modes 1 and 2 send a
// fixed 0 and 1.
void TstPlSettings::gigeTimeout()
{
    Camera c(0x200000000000ull);
    Win::overrideDebuggerPresent(1);
    QCOMPARE(c.cam.SetGigeTimeout(0), S_OK);
    Win::overrideDebuggerPresent(0);
    QCOMPARE(c.cam.SetGigeTimeout(0), S_OK);
    // The override still says no debugger, so the 1 sent for mode 2 shows that the explicit modes
    // do not depend on it.
    QCOMPARE(c.cam.SetGigeTimeout(1), S_OK);
    QCOMPARE(c.cam.SetGigeTimeout(2), S_OK);
    QCOMPARE(c.cam.SetGigeTimeout(3), E_INVALIDARG);
    QCOMPARE(c.calls(), (std::vector<std::string>{"SetHeartbeatTimeout 1", "SetHeartbeatTimeout 0",
                                                  "SetHeartbeatTimeout 0", "SetHeartbeatTimeout 1"}));
    Camera usb(0);
    QCOMPARE(usb.cam.SetGigeTimeout(0), E_NOTIMPL);
}

// The status word is either a command (0 off, 1 on, 0xFFFFFFFF clear) or 0xFF0000nn, which asks
// for an average over nn frames. nn runs from 1 to 255: 0xFF000005 gives 5, while 0xFF000100 would
// be 256 and is refused, as is a top byte other than 0xFF.
void TstPlSettings::fieldStatus_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("frames");
    QTest::newRow("0xFF000000") << 0xFF000000u << int(E_INVALIDARG) << 0;
    QTest::newRow("0xFF000100") << 0xFF000100u << int(E_INVALIDARG) << 0;
    QTest::newRow("0xFE000005") << 0xFE000005u << int(E_INVALIDARG) << 0;
    QTest::newRow("2") << 2u << int(E_INVALIDARG) << 0;
    QTest::newRow("0xFF000005") << 0xFF000005u << int(S_OK) << 5;
    QTest::newRow("0xFF0000FF") << 0xFF0000FFu << int(S_OK) << 255;
    // Switching on needs a loaded correction and fails without one; clearing when there is nothing
    // to clear is only S_FALSE, and switching off succeeds.
    QTest::newRow("on, none loaded") << 1u << int(E_UNEXPECTED) << 0;
    QTest::newRow("clear, none loaded") << 0xFFFFFFFFu << int(S_FALSE) << 0;
    QTest::newRow("off") << 0u << int(S_OK) << 0;
}

// Flat and dark correction obey the same table but keep separate frame counts, so each count is
// checked after its own call.
void TstPlSettings::fieldStatus()
{
    QFETCH(uint, value);
    QFETCH(int, result);
    QFETCH(int, frames);
    Camera c(0);
    c.cam.InitPipeLineStep1(0);
    QCOMPARE(int(c.cam.PL_SetFfcStatus(value)), result);
    QCOMPARE(int(c.cam.ffcAverageFrames), frames);
    QCOMPARE(int(c.cam.PL_SetDfcStatus(value)), result);
    QCOMPARE(int(c.cam.dfcAverageFrames), frames);
}

void TstPlSettings::windows()
{
    Camera c(MF_ISP);
    QCOMPARE(c.cam.SetAeWindow(RoiRect{0, 0, 10, 10}), E_INVALIDARG); // no processor
    QCOMPARE(c.cam.SetAllWindows(RoiRect{0, 0, 10, 10}), E_UNEXPECTED);
    c.cam.InitPipeLineStep1(0);
    // Both fields are forced so that windows go to the device and rows are not mirrored at first;
    // the calls made by step 1 are then dropped from the transcript.
    c.cam.ispModel = true;
    c.cam.upsideDown = false;
    c.calls().clear();
    // Corners are left, top, right, bottom. In turn: zero width, bottom above top, negative left,
    // right edge past 640, bottom edge past 480.
    const RoiRect bad[] = {{10, 0, 10, 10}, {0, 5, 10, 4}, {-1, 0, 10, 10}, {0, 0, 641, 10}, {0, 0, 10, 481}};
    for (const RoiRect &r : bad)
        QCOMPARE(c.cam.SetAeWindow(r), E_INVALIDARG);
    QVERIFY(c.calls().empty());
    QCOMPARE(c.cam.SetAeWindow(RoiRect{100, 50, 300, 150}), S_OK);
    QCOMPARE(c.cam.proc8->aeRegion.left, 100);
    QCOMPARE(c.cam.proc8->aeRegion.bottom, 150);
    QCOMPARE(c.calls(), (std::vector<std::string>{"IspSetAERect 100 50 200 100"}));
    // The stored form follows, so a recompute of the processor keeps the window.
    Recompute(c.cam.proc8, false);
    QCOMPARE(c.cam.proc8->aeRegion.left, 100);
    QCOMPARE(c.cam.proc8->aeRegion.right, 300);
    // Relative to the device's readout region; rows mirrored when bottom-up.
    c.dev.m_roi = RoiRect{50, 20, 400, 480};
    c.cam.upsideDown = true;
    c.calls().clear();
    QCOMPARE(c.cam.SendAeWindow(), S_OK);
    // Left is 100 - 50 = 50. The row is mirrored first and made relative after: 480 - 150 = 330,
    // then 330 - 20 = 310. Width and height stay 200 and 100.
    QCOMPARE(c.calls(), (std::vector<std::string>{"IspSetAERect 50 310 200 100"}));
    // Outside the readout: not sent.
    c.dev.m_roi = RoiRect{200, 0, 640, 480};
    c.calls().clear();
    QCOMPARE(c.cam.SendAeWindow(), S_FALSE);
    QVERIFY(c.calls().empty());
    // All three, black balance only with a camera-side black balance.
    c.dev.m_roi = RoiRect{};
    c.dev.ispAdvanced = true;
    QCOMPARE(c.cam.SetAllWindows(RoiRect{0, 0, 640, 480}), S_OK);
    QCOMPARE(c.calls(), (std::vector<std::string>{"IspSetAERect 0 0 640 480", "IspSetAWBRect", "IspSetABBRect"}));
}

void TstPlSettings::firstReadsTheStore()
{
    Camera c(kCooler | MF_HEAT | MF_BLACKLEVEL | MF_RAW10 | MF_TRIGGER_SOFTWARE, 10);
    c.withTree();
    auto &t = c.tree();
    // Expected back as 0x81: bit 7 survives while the rest falls to 1.
    t.put("Binning", 0x82);
    t.put("Fan", 2);
    t.put("TEC", 1);
    t.put("TECTarget", -900); // clamped to -500
    t.put("Heat", 0x8005);     // bit 15: 0
    t.put("BlackLevel", 60);
    t.put("FrameRate", 2);
    t.put("VideoModeTime", 20000);
    t.put("TriggerModeTime", 30000);
    t.put("PixelFormat", 1);
    // Differs from the stored 20000, so the check below can tell a restored time from an untouched
    // one.
    c.cam.videoModeTime = 10000;
    QCOMPARE(c.cam.First(0), S_OK);
    QCOMPARE(int(c.dev.m_binning), 0x81);
    QCOMPARE(int(c.cam.fan), 2);
    QCOMPARE(c.cam.tec, 1u);
    QCOMPARE(c.cam.tecTarget, -500);
    QCOMPARE(int(c.cam.heat), 0);
    QCOMPARE(int(c.cam.blackLevel), 60);
    QCOMPARE(int(c.cam.frameRateLevel), 2);
    QCOMPARE(c.cam.videoModeTime, 20000u);
    QCOMPARE(c.cam.triggerModeTime, 30000u);
    QCOMPARE(int(c.cam.pixelFormat), 1);
    // First() itself built the 16-bit processor here, as InitPipeLineStep1 was not called; the
    // stored pixel format 1 on a 10-bit model selects it.
    QVERIFY(c.cam.proc16);
    QCOMPARE(c.dev.defectReads, 1u);
    // Binning values 1..8 stay, others become 1.
    for (auto [stored, restored] : {std::pair{3, 3}, std::pair{9, 1}, std::pair{0xFF, 0x81}}) {
        Camera b(0);
        b.withTree();
        b.tree().put("Binning", stored);
        b.cam.First(0);
        QCOMPARE(int(b.dev.m_binning), restored);
    }
}

void TstPlSettings::modeTimesOutOfRange()
{
    // The store's god switch decides what happens to a time outside the limits: with it the value
    // is clamped to the nearer limit (5 to 100, 9000000 to 1000000), without it the value is
    // ignored and the camera keeps the time it had.
    for (bool god : {false, true}) {
        Camera c(MF_TRIGGER_EXTERNAL);
        if (god)
            c.store.ParseSpec("god=1");
        c.withTree();
        c.tree().put("VideoModeTime", 5);          // below 100
        c.tree().put("TriggerModeTime", 9000000); // above 1000000
        c.cam.videoModeTime = 10000;
        c.cam.triggerModeTime = 40000;
        c.cam.First(0);
        QCOMPARE(c.cam.videoModeTime, god ? 100u : 10000u);
        QCOMPARE(c.cam.triggerModeTime, god ? 1000000u : 40000u);
    }
}

void TstPlSettings::step2Transcript()
{
    Camera c(MF_ISP | MF_FAN | MF_TEC | MF_TEC_ONOFF | MF_HEAT | MF_LIGHTSOURCE | MF_BLACKLEVEL | MF_CG
             | MF_PRECISE_FRAMERATE);
    c.dev.denoiseDevice = c.dev.sharpeningDevice = c.dev.hdrDevice = true;
    c.dev.preciseMax = 200;
    // These defaults differ from the camera's own 4, 3 and 100 set below, so the transcript shows
    // which of the two were sent.
    c.m.record.defaultHdrK = 1;
    c.m.record.defaultHdrB = 0;
    c.m.record.defaultHdrThreshold = 0;
    c.cam.InitPipeLineStep1(0);
    // The fields are filled after step 1 and without the setters, and the transcript is cleared
    // afterwards, so what remains in it was sent by step 2.
    c.cam.denoise = 20;
    c.cam.usmStrength = 50;
    c.cam.deviceStartValue = 7;
    c.cam.hdrK = 4;
    c.cam.hdrB = 3;
    c.cam.hdrThreshold = 100;
    c.cam.fan = 2;
    c.cam.tec = 1;
    c.cam.tecTarget = -100;
    c.cam.heat = 3;
    c.cam.lightSource = 1;
    c.cam.blackLevel = 5;
    c.cam.proc8->settings.aePercent = 10;
    c.calls().clear();
    QCOMPARE(c.cam.InitPipeLineStep2(), S_OK);
    // The entries are prefixes. Those with arguments fix the value as well as the position, bare
    // names only the position. The sharpening line expects radius 2 although only the strength was
    // set.
    const std::vector<std::string> order = {
        "SetBandwidth",           // 2
        "SetDenoise 20",          // 3
        "SetSharpening 50 2 0",   // 3
        "SetAutoExposurePercent 10", // 5
        "Reload 7",               // 6
        "SetHdrKb 4 3",           // 7
        "SetHdrThreshold 100",    // 7
        "IspSetMatrix",           // 8: the processor's matrix
        "SetExpoTime",            // 9
        "SetExpoGain",            // 9
        "ReadDefect",             // 10
        "SetBlackLevel 5",        // 11
        "SetTecTarget -100",
        "SetFan 2",
        "SetTec 1",
        "SetHeat 3",
        "SetLightSource 1",
        "SetCg",                  // 12
        "IspSetAERect",           // 13
    };
    int last = -1;
    for (const std::string &step : order) {
        // Searching starts just behind the previous match, so extra calls in between are tolerated
        // but a step that came too early does not count. A missing step yields -1, which is never
        // above last, and the failure message names it.
        const int at = firstCall(c.calls(), step, last + 1);
        QVERIFY2(at > last, step.c_str());
        last = at;
    }
    QVERIFY(c.cam.ispModel);
}

// Fan 0 and cooler on contradict each other, since SetFan(0) switches the cooler off. Step 2
// settles this in favour of the cooler by running the fan at its maximum of 3.
void TstPlSettings::step2KeepsTheCoolerOnAtFanZero()
{
    Camera c(kCooler);
    c.cam.InitPipeLineStep1(0);
    c.cam.fan = 0;
    c.cam.tec = 1;
    c.calls().clear();
    c.cam.InitPipeLineStep2();
    QCOMPARE(c.cam.tec, 1u);
    QCOMPARE(int(c.cam.fan), 3);
    const int on = firstCall(c.calls(), "SetTec 1");
    QVERIFY(on >= 0);
    QVERIFY(firstCall(c.calls(), "SetFan 3") < on);
}

// First() is not called here, so the two limits must come out of the store during the pipeline
// start, and they must reach both the camera's fields and the processor.
void TstPlSettings::step2ReloadsAeMaxima()
{
    Camera c(0);
    c.withTree();
    c.tree().put("AeMaxTime", 200000);
    c.tree().put("AeMaxGain", 300);
    c.cam.InitPipeLineStep1(0);
    QCOMPARE(c.cam.InitPipeLineStep2(), S_OK);
    QCOMPARE(c.cam.aeMaxTime, 200000u);
    QCOMPARE(int(c.cam.aeMaxGain), 300);
    QCOMPARE(c.cam.proc8->aeMaxTime, 200000u);
    QCOMPARE(int(c.cam.proc8->aeMaxGain), 300);
    // Out of their ranges: not taken.
    Camera d(0);
    d.withTree();
    d.tree().put("AeMaxTime", 9999);
    d.tree().put("AeMaxGain", 5001);
    d.cam.InitPipeLineStep1(0);
    d.cam.InitPipeLineStep2();
    // With both stored values refused, the camera is left with its defaults of 350000 and 500.
    QCOMPARE(d.cam.aeMaxTime, 350000u);
    QCOMPARE(int(d.cam.aeMaxGain), 500);
}

void TstPlSettings::flushStores()
{
    // The model has no MF_HEAT, which is why the last check expects no Heat entry in the store.
    Camera c(kCooler | MF_BLACKLEVEL | MF_BIN_OR_SKIP);
    c.withTree();
    c.cam.InitPipeLineStep1(0);
    // The binning written to the store is taken from the device, the other values from the
    // camera's fields.
    c.dev.m_binning = 0x82;
    c.cam.fan = 1;
    c.cam.tec = 1;
    c.cam.tecTarget = -50;
    c.cam.blackLevel = 9;
    c.cam.frameRateLevel = 2;
    c.cam.FlushCfg();
    auto &t = c.tree();
    QCOMPARE(t.get<int>("Binning"), 0x82);
    QCOMPARE(t.get<int>("Fan"), 1);
    QCOMPARE(t.get<int>("TEC"), 1);
    QCOMPARE(t.get<int>("TECTarget"), -50);
    QCOMPARE(t.get<int>("BlackLevel"), 9);
    QCOMPARE(t.get<int>("FrameRate"), 2);
    // get_optional lets a missing key be tested for; the plain get used above throws when the key
    // is absent.
    QVERIFY(t.get_optional<int>("Skip"));
    QVERIFY(!t.get_optional<int>("Heat"));
}

// The parsed text has the layout of Linux's /proc status files, where a TracerPid of 0 means that
// no process is tracing.
void TstPlSettings::tracerPid()
{
    std::int64_t pid = -1;
    QVERIFY(Win::tracerPidOf("Name:\tx\nTracerPid:\t4321\nUid:\t0\n", pid));
    QCOMPARE(pid, std::int64_t(4321));
    // A pid of 0 still counts as a successful parse. The return value is false only when the line
    // is missing or holds no number, as in the two cases below.
    QVERIFY(Win::tracerPidOf("TracerPid:\t0\n", pid));
    QCOMPARE(pid, std::int64_t(0));
    QVERIFY(!Win::tracerPidOf("Name:\tx\n", pid));
    QVERIFY(!Win::tracerPidOf("TracerPid:\tnone\n", pid));
    Win::overrideDebuggerPresent(1);
    QVERIFY(Win::IsDebuggerPresent());
    Win::overrideDebuggerPresent(0);
    QVERIFY(!Win::IsDebuggerPresent());
}

// Runs the tests without a GUI application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstPlSettings)
#include "tst_plsettings.moc"
