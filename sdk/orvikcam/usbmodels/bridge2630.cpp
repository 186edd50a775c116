/*
 * Programs the 2630 bridge and drives the sensor steps that a model supplies through virtual
 * methods. A start, a resolution switch and a region write share one order: format, stream-control
 * step 2, bridge table, identity wait, sensor set-up, window, streaming on. Switches and region
 * writes also stop the bridge with step 4 first and release it with step 3 last, sending the gain
 * again in between. Sizes and gain come from m_pipeline, which has to be set before a start can
 * succeed.
 */
#include "bridge2630.h"

#include "modelrecord.h"
#include "orvikcamlog.h"
#include "roirules.h"
#include "winapi.h"

#include <algorithm>
#include <mutex>

namespace orvikcam {

// The values follow the member order of Bridge2630Values: 0x80000 is a bulk read of 524288 bytes,
// 14 the grab buffers, and the last three an exposure range of 200 us to 2 s with 70 ms as
// default.
const Bridge2630Values kEiggV4Values {"EiggV4", 10072848, 0x80000, 1, 14, 1, 1, 3, 200, 2000000, 70000};
// The frame buffer of the direct-sensor model with the same largest resolution.
const Bridge2630Values kSandaV4Values {"SandaV4", 5041952, 0x80000, 1, 14, 1, 1, 5, 50, 2000000, 70000};

namespace {

constexpr std::uint32_t kIdentityStepMs = 100;
constexpr std::uint32_t kIdentityLimitMs = 2000;

// The set-up rows; 0 stands for the three values the models differ in.
constexpr std::uint16_t kBridgeSetup[2 * kBridgeSetupRows] = {
    0x2708, 0xF1, 0x2709, 0xFF, 0x270A, 0x02, 0x2705, 0x00, 0x2706, 0x03, 0x276A, 0x00, 0x2780, 0x00,
    0x2781, 0x00, 0x2782, 0x00, 0x2784, 0x00, 0x2785, 0x08, 0x2786, 0x00, 0x2790, 0xB0, 0x27B4, 0x11,
    0x20B1, 0xF0, 0x2758, 0x00, 0x275B, 0x00, 0x275E, 0x05, 0x2700, 0x00, 0x2740, 0x00, 0x27D1, 0x02,
    0x2600, 0x34, 0x2003, 0xBF, 0x2725, 0x0A, 0x260F, 0x10, 0x2728, 0x01, 0x2729, 0x00, 0x2660, 0x01,
    0x2660, 0x00, 0x276C, 0x01, 0x276C, 0x00, 0x27D0, 0, 0x27D1, 0x02, 0x2707, 0x0C, 0x27D2, 0x0C,
    0x27D3, 0xB8, 0x27D4, 0x00, 0x27D5, 0x00, 0x27D6, 0x00, 0x27D7, 0x00, 0x27D8, 0x00, 0x27D9, 0x2B,
    0x27DA, 0x00, 0x27DB, 0x00, 0x27DC, 0x00, 0x27DD, 0x01, 0x27DE, 0x00, 0x27DF, 0x0B, 0x27E3, 0xC6,
    0x27E4, 0x0C, 0x27E5, 0xAD, 0x27E6, 0x07, 0x20F0, 0x03, 0x2008, 0x07, 0x27EF, 0x00, 0x27ED, 0xC9,
    0x27EE, 0xD2, 0x27F5, 0, 0x2704, 0x01, 0x2702, 0x00, 0x275A, 0, 0x2759, 0x00, 0x2604, 0x03,
    0x2007, 0x09, 0x20F0, 0x03, 0x27EF, 0x00, 0x276C, 0x01, 0x276C, 0x00, 0x376C, 0x01, 0x376C, 0x00,
};

// A template because the 8-bit and 16-bit processors are separate types. The gain is copied under
// the lock, which is released before the caller passes the value on.
template <typename Proc>
std::uint16_t gainOf(Proc &p)
{
    std::lock_guard<std::mutex> lock(p.settingsMutex);
    return p.settings.gain;
}

} // namespace

// Copies the rows in order and replaces the value where the register is one of the model's three.
// The order matters: some registers occur more than once, such as 0x276C, which is written 1 and
// then 0.
void BridgeSetupTable(const BridgeSetup &v, std::uint16_t out[2 * kBridgeSetupRows])
{
    for (std::uint32_t i = 0; i < 2 * kBridgeSetupRows; i += 2) {
        const std::uint16_t r = kBridgeSetup[i];
        out[i] = r;
        out[i + 1] = r == 0x27D0 ? v.r27D0 : r == 0x27F5 ? v.r27F5 : r == 0x275A ? v.r275A : kBridgeSetup[i + 1];
    }
}

// One crop value serves both left and top. Each 16-bit number is split over two registers, low
// byte first: a width of 1920 (0x0780) puts 0x80 in 0x2724 and 0x07 in 0x2725.
void BridgeWindowTable(std::uint16_t w, std::uint16_t h, std::uint16_t crop, std::uint16_t out[2 * kBridgeWindowRows])
{
    const std::uint16_t t[2 * kBridgeWindowRows] = {
        0x2710, 0x73,
        0x2720, std::uint16_t(crop & 0xFF), 0x2721, std::uint16_t(crop >> 8),
        0x2722, std::uint16_t(crop & 0xFF), 0x2723, std::uint16_t(crop >> 8),
        0x2724, std::uint16_t(w & 0xFF), 0x2725, std::uint16_t(w >> 8),
        0x2726, std::uint16_t(h & 0xFF), 0x2727, std::uint16_t(h >> 8)};
    std::copy(std::begin(t), std::end(t), out);
}

// Moves the edges outward, so that no requested pixel is lost: left 13 becomes 8, right 21 becomes
// 24, top 5 becomes 4 and bottom 7 becomes 8. The rounded rectangle can pass the right or bottom
// border before FullOrWidenedRoi receives it with the resolution.
RoiRect AlignBridgeRoi(const RoiRect &in, std::int32_t width, std::int32_t height)
{
    RoiRect r = in;
    if (r.top & 1)
        r.top -= 1;
    if (r.bottom & 1)
        r.bottom += 1;
    if (r.left % 8)
        r.left = r.left / 8 * 8;
    if (r.right % 8)
        r.right = r.right / 8 * 8 + 8;
    return FullOrWidenedRoi(r, width, height, 320, 32, true);
}

// m_values is a reference, so the values passed in must outlive the model, as the two constants
// above do.
C2630Model::C2630Model(const Bridge2630Values &v, const ModelRecord *record, Implcfg *store, const char16_t *path)
    : C2630(nullptr, v.bulkSize, v.endpoint, record, store, path, v.blockCount, v.framing2630)
    , m_values(v)
{
}

// The length passed on counts u16 entries, not rows, hence 2 for a single register.
HRESULT C2630Model::bWrite2630(std::uint16_t reg, std::uint16_t value)
{
    const std::uint16_t row[2] = {reg, value};
    return bWrite2630(row, 2);
}

HRESULT C2630Model::InitBridge()
{
    std::uint16_t t[2 * kBridgeSetupRows];
    BridgeSetupTable(bridgeSetup(), t);
    return bWrite2630(t, 2 * kBridgeSetupRows);
}

// Leaves *value unchanged on any failure. The first two answer bytes carry the value, so 0x12 0x34
// reads as 0x1234, and a reply with fewer than two is an error.
HRESULT C2630Model::ReadSensorReg(std::uint16_t reg, std::uint16_t *value)
{
    if (!value)
        return E_POINTER;
    std::uint8_t answer[3] = {};
    std::uint32_t got = 0;
    const HRESULT hr = simpleRequest(true, ReadRequestCode(), 0, reg, answer, 3, &got);
    if (hr < 0)
        return hr;
    if (got < 2)
        return E_FAIL;
    *value = std::uint16_t(answer[0] << 8 | answer[1]);
    return S_OK;
}

// Sleeps before the first look, so even a ready sensor costs 100 ms. With onePass, S_OK does not
// prove that the identity matched.
HRESULT C2630Model::WaitSensorIdentity(bool onePass)
{
    const std::uint32_t start = Win::GetTickCount();
    for (;;) {
        Win::Sleep(kIdentityStepMs);
        if (identityMatches() || onePass)
            return S_OK;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (Win::GetTickCount() - start > kIdentityLimitMs)
            return E_GEN_FAILURE;
    }
}

// Without a pipeline both outputs are 0 and the result is false.
bool C2630Model::currentSize(std::int32_t *width, std::int32_t *height) const
{
    int w = 0, h = 0;
    const bool ok = m_pipeline && m_pipeline->resolutionSize(currentResolution(), w, h);
    *width = w;
    *height = h;
    return ok;
}

std::uint8_t C2630Model::currentResolution() const { return m_resolutionIndex ? *m_resolutionIndex : 0; }

bool C2630Model::isSuperSpeed() const { return m_model && (m_model->flags & MF_SUPERSPEED); }

RoiRect C2630Model::AlignRoi(const RoiRect &requested)
{
    std::int32_t w = 0, h = 0;
    currentSize(&w, &h);
    return AlignBridgeRoi(requested, w, h);
}

// Needed after the sensor has been set up from scratch. The 8-bit processor is asked first, and
// the 16-bit one only when there is no 8-bit one.
void C2630Model::resendGain()
{
    if (!m_pipeline)
        return;
    if (m_pipeline->proc8)
        m_pipeline->ExpoProcGain(gainOf(*m_pipeline->proc8), true);
    else if (m_pipeline->proc16)
        m_pipeline->ExpoProcGain(gainOf(*m_pipeline->proc16), true);
}

HRESULT C2630Model::respeed()
{
    return m_pipeline ? m_pipeline->SetFrameRate(m_pipeline->frameRateLevel, true, 0) : E_UNEXPECTED;
}

// Stops at the first failing step, so later tables never go to a bridge or sensor that did not
// answer. The window is the full resolution at offset 0, 0; a region has to be written again
// afterwards.
HRESULT C2630Model::StartSensor()
{
    std::int32_t w = 0, h = 0;
    if (!currentSize(&w, &h))
        return E_UNEXPECTED;
    HRESULT hr = Set2630Format(std::uint16_t(w), std::uint16_t(h));
    if (hr < 0)
        return hr;
    if ((hr = bLegacyInit(2)) < 0)
        return hr;
    if ((hr = InitBridge()) < 0)
        return hr;
    if ((hr = WaitSensorIdentity(identityOnePass())) < 0)
        return hr;
    if ((hr = setUpSensor()) < 0)
        return hr;
    setWindow(std::uint16_t(w), std::uint16_t(h), 0, 0);
    return streamOn();
}

HRESULT C2630Model::StartCamera(std::uint8_t r)
{
    const HRESULT hr = BeginUsbStart(m_hrOpen, m_pipeline, r);
    if (hr < 0)
        return hr;
    return StartSensor();
}

// The resolution is stored before StartSensor, and the gain is sent again before step 3 lets the
// bridge run.
void C2630Model::SwitchStill(std::uint8_t r, bool)
{
    if (m_pipeline)
        m_pipeline->resolution = r;
    bLegacyInit(4);
    StartSensor();
    resendGain();
    bLegacyInit(3);
}

void C2630Model::WriteRoi(const RoiRect &roi)
{
    std::int32_t rw = 0, rh = 0;
    currentSize(&rw, &rh);
    // Clamped to the resolution so that no offset or size can wrap; an empty
    // rectangle is the whole frame.
    RoiRect r {std::clamp(roi.left, 0, rw), std::clamp(roi.top, 0, rh), std::clamp(roi.right, 0, rw),
               std::clamp(roi.bottom, 0, rh)};
    if (r.right <= r.left || r.bottom <= r.top)
        r = {0, 0, rw, rh};
    // After the clamp both sizes are at least 1. A region from 100, 50 to 740, 530 gives 640 x
    // 480.
    const std::uint16_t w = std::uint16_t(r.right - r.left), h = std::uint16_t(r.bottom - r.top);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d, %d, %d", "WriteRoi", r.left, r.top, r.right, r.bottom);
    bLegacyInit(4);
    Set2630Format(w, h);
    bLegacyInit(2);
    InitBridge();
    // A region write waits the full time, whatever identityOnePass says, and on a timeout skips
    // the sensor set-up and step 3.
    if (WaitSensorIdentity(false) < 0)
        return;
    setUpSensor();
    std::uint16_t x = 0, y = 0;
    regionOffsets(r, rw, &x, &y);
    setWindow(w, h, x, y);
    // The model chooses the order of gain and streaming on, but both come before step 3.
    if (gainBeforeStreamOn()) {
        resendGain();
        streamOn();
    } else {
        streamOn();
        resendGain();
    }
    bLegacyInit(3);
}

HRESULT UsbModelOpen(C2630Model &m, bool)
{
    // E_UNEXPECTED in m_hrOpen stands for "not tried yet". Any other result, failures included, is
    // kept and returned without another attempt.
    if (m.m_hrOpen != E_UNEXPECTED)
        return m.m_hrOpen;
    m.m_hrOpen = m.bOpenUSB(false, false);
    return m.m_hrOpen;
}

// Returns -1 before touching the device when the size or region is refused. At one byte a pixel,
// the pixel count is also the number of bytes to read.
int UsbModelRead(C2630Model &m, PlBase &p, FrameRecord &record, int width, int height, const RoiRect *region)
{
    std::uint32_t pixels = 0;
    if (!UsbReadPixels(width, height, region, true, &pixels))
        return -1;
    const std::int32_t r = m.UsbGrabFrame(static_cast<std::uint8_t *>(record.buffer), p.grabAbort, m.m_values.bulkSize,
                                          pixels, FrameReadTimeoutMs(m.m_triggerMode != 0, p.exposureMax), 0, nullptr);
    // Only a result of 1 marks a complete frame; other results go back to the caller with
    // record.received unchanged.
    if (r == 1)
        record.received = pixels;
    return r;
}

} // namespace orvikcam
