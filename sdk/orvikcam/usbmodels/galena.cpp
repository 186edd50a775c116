/*
 * Runs a family of CMOS cameras in two hardware generations, turning exposure, gain, speed and
 * window settings into sensor registers and separate timing registers. A start plays clock, setup
 * and standby tables, then the mode and window, then a wake table, and enables the stream last.
 * The window height and the line length are kept as shared state: WriteWindow stores the height
 * and calls SetFrameRate, which stores the line length, and WriteExposure computes from both. An
 * exposure therefore has to be written after the window and speed it is meant for. Still captures
 * repeat part of the start sequence with another resolution.
 */
#include "galena.h"

#include "plproc.h"
#include "roirules.h"
#include "sonycmos.h"
#include "winclock.h"

#include <cmath>
#include <mutex>

namespace orvikcam {

namespace {

// A flat list of register, value, register, value; buildV2Setup steps through it two at a time, so
// the length must stay even.
const RegPairs kSetup70 = {
    0x3012, 0x0E, 0x3013, 0x01, 0x309D, 0x82, 0x309F, 0x01, 0x30B3, 0x91, 0x3021, 0x08, 0x3024, 0x08,
    0x3027, 0x08, 0x30F0, 0x0E, 0x30F1, 0x01, 0x30F4, 0x0E, 0x30F5, 0x01, 0x30F8, 0x0E, 0x30F9, 0x01,
    0x3106, 0x07, 0x3107, 0x00, 0x3108, 0x00, 0x3109, 0x00, 0x310A, 0x00, 0x310B, 0x00, 0x3110, 0xF2,
    0x3111, 0x03, 0x3112, 0xEB, 0x3113, 0x07, 0x3114, 0xED, 0x3115, 0x07, 0x3126, 0x91, 0x3133, 0x12,
    0x3134, 0x10, 0x3135, 0x12, 0x3136, 0x10, 0x313A, 0x0C, 0x313B, 0x0C, 0x313C, 0x0C, 0x313D, 0x0C,
    0x3140, 0x00, 0x3141, 0x00, 0x3144, 0x1E, 0x3149, 0x55, 0x314B, 0x99, 0x314C, 0x99, 0x3154, 0xE7,
    0x315A, 0x04, 0x3179, 0x94, 0x317A, 0x06, 0x3201, 0x3C, 0x3202, 0x01, 0x3203, 0x0E, 0x3213, 0x05,
    0x321F, 0x05, 0x325F, 0x03, 0x3269, 0x03, 0x32B6, 0x03, 0x32BA, 0x01, 0x32C4, 0x01, 0x32CB, 0x01,
    0x32D9, 0x80, 0x32DC, 0xB0, 0x32DD, 0x13, 0x332A, 0xFF, 0x332B, 0xFF, 0x332C, 0xFF, 0x332D, 0xFF,
    0x332E, 0xFF, 0x332F, 0xFF, 0x3335, 0x50, 0x3336, 0x80, 0x3337, 0x1B, 0x333C, 0x01, 0x333D, 0x03,
};

// GalenaV2's pairs that go in before a register of the 70 (0: at the end).
struct Insert {
    std::uint16_t before;
    RegPairs pairs;
};
// Each key must occur as a register in kSetup70, or its pairs are left out. The 0x309F entry, for
// example, places 0x309E between 0x309D and 0x309F.
const Insert kV2Inserts[] = {
    {0x309D, {0x3016, 0x09, 0x3017, 0x00, 0x301D, 0x00, 0x3048, 0x2D}},
    {0x309F, {0x309E, 0x71}},
    {0x3133, {0x3131, 0x00, 0x3132, 0x00}},
    {0x3144, {0x3142, 0x00, 0x3143, 0x00}},
    {0x314B, {0x314A, 0x1C}},
    {0, {0x3427, 0x10, 0x3004, 0x10}},
};

// Keeps the order of the 70 pairs and adds 12, giving 82 pairs. Pairs keyed 0 match no register in
// the loop and are appended afterwards.
RegPairs buildV2Setup()
{
    RegPairs out;
    for (std::size_t i = 0; i < kSetup70.size(); i += 2) {
        for (const Insert &ins : kV2Inserts)
            if (ins.before == kSetup70[i])
                out.insert(out.end(), ins.pairs.begin(), ins.pairs.end());
        out.push_back(kSetup70[i]);
        out.push_back(kSetup70[i + 1]);
    }
    for (const Insert &ins : kV2Inserts)
        if (!ins.before)
            out.insert(out.end(), ins.pairs.begin(), ins.pairs.end());
    return out;
}

const RegPairs kV2Mode = {
    0x3130, 0x4D, 0x31EB, 0x44, 0x351C, 0x10, 0x351D, 0x06, 0x3540, 0x03, 0x3541, 0x08, 0x3524, 0x6F,
    0x3525, 0x00, 0x3528, 0x57, 0x3529, 0x00, 0x352A, 0x2F, 0x352B, 0x00, 0x352C, 0x2F, 0x352D, 0x00,
    0x352E, 0x2F, 0x352F, 0x00, 0x3530, 0xBF, 0x3531, 0x00, 0x3532, 0x2F, 0x3533, 0x00, 0x3536, 0x27,
    0x3537, 0x00, 0x3580, 0x0F, 0x3581, 0x00, 0x3586, 0x37, 0x3587, 0x00,
};

// The standby lists set 0x3000 to 1 and the wake lists set it back to 0; the mode and window are
// written between the two.
const RegPairs kStandbyGalena = {0x3000, 1, 0x3005, 2, 0x3007, 0, 0x3009, 2, 0x300A, 0, 0x300B, 0, 0x3010, 1};
const RegPairs kStandbyV2 = {0x3000, 1,      0x3005, 2, 0x3006, 0, 0x3007, 0x40, 0x3008,
                             1,      0x3009, 2,      0x300A, 0, 0x300B, 0, 0x3010, 1};
const RegPairs kWakeGalena = {0x3000, 0, 0xFFFF, 25, 0x3044, 0xE5, 0xFFFF, 20, 0x3044, 0xA5, 0xFFFF, 30};
const RegPairs kWakeV2Newer = {0x3000, 0, 0xFFFF, 25, 0x3044, 0xE5, 0xFFFF, 20, 0x3044, 0xA5};
const RegPairs kWakeV2Older = {0x3044, 2, 0x3504, 12, 0x3505, 12, 0x350B, 1, 0x3000, 0};

// Rows are speed levels 0 to 2 and columns are resolution modes. A higher level has shorter lines;
// the second generation has a fourth column for mode 3.
constexpr std::uint32_t kLineGalena[3][3] = {{9720, 8280, 7920}, {6480, 5520, 5280}, {3480, 2760, 2640}};
constexpr std::uint32_t kLineV2Older[3][4] = {{5220, 5440, 4960, 2200}, {2760, 2720, 2480, 1100},
                                              {1380, 1360, 1240, 550}};
constexpr std::uint32_t kLineV2Newer[3][4] = {{5220, 4800, 4400, 2136}, {2672, 2400, 2200, 1068},
                                              {1336, 1200, 1100, 544}};

// A timing value computed in floating point: out of 32 bits counts as 0.
std::uint32_t lines32(double v) { return v >= 0 && v < 4294967296.0 ? std::uint32_t(v) : 0; }

} // namespace

const RegPairs &GalenaSetupTable(bool v2)
{
    static const RegPairs v2Table = buildV2Setup();
    return v2 ? v2Table : kSetup70;
}

const RegPairs &GalenaV2ModePairs() { return kV2Mode; }

// Levels above 2 use row 2, and a mode without a column gets 3480, so the lookup stays inside the
// tables. The older second generation at level 0, mode 1 gives 5440.
std::uint32_t GalenaLineLength(bool v2, bool newer, std::uint32_t level, std::uint8_t r)
{
    const std::uint32_t l = level > 2 ? 2 : level;
    if (!v2)
        return r < 3 ? kLineGalena[l][r] : 3480;
    if (r > 3)
        return 3480;
    return newer ? kLineV2Newer[l][r] : kLineV2Older[l][r];
}

// First generation, t = 10000, hmax = 3480, mode 0, h = 1080: 184 lines in a frame of 1225, so the
// shutter is 1225 - 184 = 1041. At t = 100000 the 1839 lines no longer fit, and the frame grows to
// 1849 with the shutter at 10.
GalenaTiming GalenaExposure(bool v2, std::uint32_t t, std::uint32_t hmax, std::uint8_t r, std::uint32_t h)
{
    // A zero line length counts as 1 to avoid dividing by zero.
    const double len = hmax ? hmax : 1;
    const double k = r == 1 ? 0.75 : 1.0;
    std::uint32_t lines = lines32(v2 ? t * 27.0 / len + 0.5 : k * 64.0 * t / len + 0.5);
    if (!lines)
        lines = 1;
    std::uint32_t v;
    // Mode 1 has a fixed frame length whatever the window height. Mode 3 reads two sensor lines
    // per picture line, hence 2 * h.
    if (v2)
        v = r == 1 ? 1225 : r == 3 ? 2 * h + 145 : h + 145;
    else
        v = r == 1 ? 1125 : h + 145;
    // The shutter never drops below 10. Past that point the frame is lengthened instead, and the
    // sum stops at 0xFFFFFFFF rather than wrapping.
    if (lines < v - 10)
        return {v, v - lines};
    return {lines >= 0xFFFFFFF5u ? 0xFFFFFFFFu : lines + 10, 10};
}

// The code counts tenths of a decibel: 100 percent gives 0, 200 gives 60 (60.2 cut down) and 1000
// gives 200. It expects at least 100 percent, as a smaller gain has a negative logarithm.
std::uint16_t GalenaGainCode(std::uint16_t percent)
{
    return std::uint16_t(int(200 * std::log10(percent / 100.0)));
}

// Both GalenaV2 and Dolomite count as second generation, so m_v2 is true for either. m_hmax needs
// a nonzero start because exposures are computed from it.
CGalenaModel::CGalenaModel(GalenaKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CCmos(nullptr, kBlockSize, 2, record, store, devicePath, 4, 0)
    , PlUsb<CGalenaModel>(record, store, kind == GalenaKind::GalenaV2 ? 4 : 1,
                          kind == GalenaKind::Galena ? 3 : kind == GalenaKind::GalenaV2 ? 4 : 2, kFrameBufferBytes)
    , m_v2(kind != GalenaKind::Galena)
    , m_dolomite(kind == GalenaKind::Dolomite)
    , m_hmax(kind == GalenaKind::Galena ? 3480 : 1000)
{
    AttachModel();
}

// E_UNEXPECTED marks a device not opened yet; after the first attempt its result, good or bad, is
// returned again. The second generation also needs its FPGA version, which GetFpgaVersion later
// answers from the stored copy.
HRESULT CGalenaModel::OpenDevice(bool)
{
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(false, false);
    if (hr >= 0 && m_v2)
        hr = bReadFPGA(&m_fpgaVersion);
    m_hrOpen = hr;
    return hr;
}

HRESULT CGalenaModel::GetFpgaVersion(std::uint16_t *version)
{
    if (!m_v2)
        return CCmos::GetFpgaVersion(version);
    if (!version)
        return E_POINTER;
    *version = m_fpgaVersion;
    return S_OK;
}

// Register 0x3001 is held at 1 during the update and returned to 0 by the last pair, so keep that
// pair last. The frame length goes out as two 16-bit halves.
HRESULT CGalenaModel::WriteExposure(std::uint32_t t)
{
    const GalenaTiming g = GalenaExposure(m_v2, t, m_hmax, mode(), m_windowHeight);
    CmosWriteReg(0x3001, 1);
    timing(0x4000, std::uint16_t(g.frameLength >> 16));
    timing(0x5000, std::uint16_t(g.frameLength));
    // The shutter is split into 17 bits over three registers: 1041 (0x411) becomes 0x11, 0x04 and
    // 0. The 8 passed below counts array values, not pairs.
    const std::uint16_t s[] = {0x301E, std::uint16_t(g.shutter & 0xFF), 0x301F, std::uint16_t(g.shutter >> 8 & 0xFF),
                               0x3020, std::uint16_t(g.shutter >> 16 & 1), 0x3001, 0};
    return sensor(s, 8);
}

HRESULT CGalenaModel::SetExpoTime(std::uint32_t t, std::uint32_t) { return WriteExposure(t); }

HRESULT CGalenaModel::SetExpoGain(std::uint16_t percent)
{
    const std::uint16_t code = GalenaGainCode(percent);
    const std::uint16_t s[] = {0x3001, 1, 0x3014, std::uint16_t(code & 0xFF), 0x3015, std::uint16_t(code >> 8),
                               0x3001, 0};
    return sensor(s, 8);
}

// Reads the stored window size, so WriteWindow must store it first. An exposure already written
// keeps its old line count until WriteExposure runs again.
HRESULT CGalenaModel::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    if (m_v2) {
        timing(0xB600, m_ddrRealtime ? 0 : 1);
        // The frame size in units of 8 pixels is spread over three registers: low 5 bits, next 16,
        // then the rest. A 1936 x 1096 window gives 265232, sent as 16, 8288 and 0.
        const std::uint32_t n = m_windowHeight * (m_windowWidth / 8);
        timing(0x5A00, std::uint16_t(n & 0x1F));
        timing(0x5C00, std::uint16_t(n >> 5));
        timing(0x5E00, std::uint16_t(n >> 21));
    }
    m_hmax = GalenaLineLength(m_v2, newerFpga(), level, mode());
    return timing(0x8000, std::uint16_t(m_hmax));
}

// Register 0xB600 holds the inverse, so switching on writes 0. The flag is stored because
// SetFrameRate writes the register again.
HRESULT CGalenaModel::SetDdrRealtime(bool on)
{
    m_ddrRealtime = on ? 1 : 0;
    return timing(0xB600, std::uint16_t((on ? 1 : 0) ^ 1));
}

// Every step runs even if an earlier one failed, so that 0xB200 is always asked to return to 0.
// The first failure is the one returned.
HRESULT CGalenaModel::DdrFlush()
{
    if (!m_v2)
        return CCmos::DdrFlush();
    HRESULT first = timing(0xB200, 1);
    Win::Sleep(1);
    const HRESULT reset = ResetFrameMemory();
    if (first >= 0)
        first = reset;
    Win::Sleep(30);
    const HRESULT off = timing(0xB200, 0);
    if (first >= 0)
        first = off;
    Win::Sleep(1);
    return first;
}

HRESULT CGalenaModel::WriteWindow(std::uint32_t w, std::uint32_t h, std::uint32_t x, std::uint32_t y)
{
    if (m_v2)
        m_windowWidth = w;
    m_windowHeight = h;
    const bool newer = newerFpga();
    const std::uint8_t r = mode();
    const auto u = [](std::uint32_t v) { return std::uint16_t(v); };
    // In mode 1 the window is cut by the timing registers alone; the sensor's own window registers
    // are not touched. Widths and x offsets are in units of 4 pixels.
    if (!m_v2 && r == 1) {
        timing(0x8200, u(w >> 2));
        timing(0x8400, u(h));
        timing(0x8600, u((x + 8) >> 2));
        timing(0x8800, u(y + 21));
    } else if (m_v2 && r == 1) {
        timing(0xA200, u(w >> 2));
        timing(0xA400, u(h));
        timing(0xA600, u(x >> 2));
        timing(0xA800, u(y + (newer ? 21 : 14)));
    } else {
        // Otherwise the sensor does the cropping, in its own coordinates. Mode 2 starts at 232,
        // 176, so x = 100, y = 50 becomes 332, 226; mode 3 doubles position and size.
        std::uint32_t Y, X, H, W;
        if (m_v2 && r == 3) {
            Y = 2 * y + 8, X = 2 * x + 8, H = newer ? 2 * h + 10 : 2 * h, W = 2 * w;
        } else {
            const bool cropped = r == 2;
            Y = y + (cropped ? 176 : 8), X = x + (cropped ? 232 : 8), W = w;
            H = m_v2 && newer ? h + 10 : h;
        }
        // This local hides the mode() method for the rest of the block; use r there.
        const std::uint16_t mode = m_v2 ? (newer ? 26 : 24) : 0x0C;
        const std::uint16_t s[] = {0x3001, 1, 0x3036, mode, 0x3038, u(Y & 0xFF), 0x3039, u(Y >> 8 & 7),
                                   0x303A, u(H & 0xFF), 0x303B, u(H >> 8 & 7), 0x303C, u(X & 0xFF),
                                   0x303D, u(X >> 8 & 0xF), 0x303E, u(W & 0xFF), 0x303F, u(W >> 8 & 0xF)};
        sensor(s, 20);
        const std::uint16_t base = m_v2 ? 0xA200 : 0x8200;
        timing(base, u(w >> 2));
        timing(u(base + 0x200), u(h));
        timing(u(base + 0x400), 0);
        // Only a fixed vertical offset is left to the timing registers, since the sensor has
        // already applied x and y.
        std::uint16_t offset = 13;
        if (m_v2)
            offset = r == 3 ? (newer ? 15 : 6) : (newer ? 27 : 12);
        timing(u(base + 0x600), offset);
        // Ends the hold begun by the first pair of s, after the timing registers have their
        // matching window.
        CmosWriteReg(0x3001, 0);
    }
    // The line length follows the window.
    const HRESULT hr = SetFrameRate(frameRateLevel, 0);
    if (m_v2)
        return DdrFlush();
    return hr;
}

// An all-zero request means the full picture. The minimum of 368 x 304 is itself a multiple of 16,
// so it fits the alignment of both generations.
RoiRect CGalenaModel::AlignRoi(const RoiRect &in)
{
    RoiRect r = m_v2 ? AlignRoiEdges(in, 16, 16, 16, 16) : AlignRoiEdges(in, 8, 2, 8, 2);
    // First-generation mode 1 returns the aligned rectangle as it is, without the full-size
    // default or the minimum.
    if (!m_v2 && m_r == 1)
        return r;
    int w = 0, h = 0;
    if (!resolutionSize(m_r, w, h))
        return r;
    if (RoiIsZero(r))
        return {0, 0, w, h};
    return GrowRoiToMinimum(r, w, h, 368, 304);
}

// Writes nothing if WindowOfRoi refuses the region, which leaves the previous window in force.
void CGalenaModel::WriteRoi(const RoiRect &roi)
{
    int w = 0, h = 0;
    resolutionSize(m_r, w, h);
    RoiRect r;
    if (!WindowOfRoi(roi, w, h, &r))
        return;
    WriteWindow(std::uint32_t(r.right - r.left), std::uint32_t(r.bottom - r.top), std::uint32_t(r.left),
                std::uint32_t(r.top));
}

HRESULT CGalenaModel::ClockSet()
{
    if (!m_v2) {
        const bool slow = mode() == 1 || mode() > 2;
        const std::uint16_t s[] = {0x3061, std::uint16_t(slow ? 0x81 : 0xA1), 0x3062, 0, 0x306C, 0x20, 0x306D, 0x0A,
                                   0x3170, 0x62, 0x3171, std::uint16_t(slow ? 0x18 : 0x20)};
        const HRESULT hr = sensor(s, 12);
        Win::Sleep(10);
        return hr;
    }
    std::uint16_t a = 0x31, b = 0x1A;
    if (newerFpga())
        a = 0xB1, b = mode() == 1 ? 0x16 : 0x18;
    const std::uint16_t s[] = {0x3061, a,    0x3062, 0, 0x316C, 0x2C, 0x316D, 0x09, 0x3170,
                               0x60,   0x3171, b,    0x3516, 0, 0x3517, 0x1B, 0xFFFF, 10};
    return sensor(s, 18);
}

// Must follow the standby list, which also writes 0x3007 and would undo the mode chosen here. It
// resets the window to the full size of m_r, which also renews the line length through
// WriteWindow.
HRESULT CGalenaModel::ModeList()
{
    int w = 0, h = 0;
    resolutionSize(m_r, w, h);
    if (!m_v2) {
        const bool r1 = m_r == 1;
        const std::uint16_t s[] = {0x3007, std::uint16_t(r1 ? 0x10 : 0x40), 0x3130, std::uint16_t(r1 ? 77 : 137),
                                   0x31EB, std::uint16_t(r1 ? 68 : 128)};
        const HRESULT hr = sensor(s, 6);
        if (hr < 0)
            return hr;
        return WriteWindow(std::uint32_t(w), std::uint32_t(h), 0, 0);
    }
    // Dolomite's 27 pairs lead with the mode select.
    HRESULT hr = m_dolomite ? CmosWriteReg(0x3007, 64) : S_OK;
    if (hr < 0 || (hr = sensor(kV2Mode)) < 0)
        return hr;
    if (!m_dolomite && (hr = CmosWriteReg(0x3007, mode() == 1 ? 16 : 64)) < 0)
        return hr;
    if ((hr = WriteWindow(std::uint32_t(w), std::uint32_t(h), 0, 0)) < 0)
        return hr;
    return timing(0x2000, mode() == 3 ? 2 : 0);
}

HRESULT CGalenaModel::StartCamera(std::uint8_t res)
{
    HRESULT hr = BeginStart(res);
    if (hr < 0)
        return hr;
    // Stored before ModeList, which takes the picture size from it.
    m_r = res;
    // The sensor's ready answer; the start goes on without it.
    for (int i = 0; i < 30; ++i) {
        std::uint8_t b[3] = {};
        if (simpleRequest(true, ReadRequestCode(), 0, 0x3016, b, 3, nullptr) >= 0 && b[0] == 9 && b[1] == 0)
            break;
        Win::Sleep(30);
    }
    // The wait above lasts at most 30 rounds with 30 ms pauses, about 0.9 s plus the requests
    // themselves.
    CmosWriteReg(0x3003, 1);
    Win::Sleep(10);
    if ((hr = ClockSet()) < 0 || (hr = sensor(GalenaSetupTable(m_v2))) < 0)
        return hr;
    if ((hr = simpleRequest(false, 0x22, 1, 0, nullptr, 0, nullptr)) < 0)
        return hr;
    if ((hr = sensor(m_v2 ? kStandbyV2 : kStandbyGalena)) < 0)
        return hr;
    if (m_v2 && (hr = DdrFlush()) < 0)
        return hr;
    if ((hr = ModeList()) < 0)
        return hr;
    if ((hr = sensor(!m_v2 ? kWakeGalena : newerFpga() ? kWakeV2Newer : kWakeV2Older)) < 0)
        return hr;
    // Enabled last, once the window is set and the sensor is awake; the stop path writes 0 to the
    // same register.
    timing(0x0A00, 0);
    return timing(0x0A00, 0xFFFF);
}

void CGalenaModel::StopCamera()
{
    timing(0x0A00, 0);
    timing(0x0A00, 0);
    CmosWriteReg(0x3003, 1);
    Win::Sleep(10);
}

// A stored exposure of 0 counts as unset and gives the minimum. It locks settingsMutex, which is
// not recursive, so a caller must not already hold it.
std::uint32_t CGalenaModel::processorExposure()
{
    if (!proc8)
        return exposureMin;
    std::lock_guard<std::mutex> lock(proc8->settingsMutex);
    return proc8->settings.exposureTime ? proc8->settings.exposureTime : exposureMin;
}

// The second generation only pauses the stream, flushes and rewrites the mode; Dolomite also skips
// the clock registers. The first generation reloads its setup, standby and wake lists, and only
// there does the still flag matter.
void CGalenaModel::SwitchStill(std::uint8_t res, bool still)
{
    m_r = res;
    if (m_v2) {
        timing(0x0A00, 0);
        timing(0x0A00, 0);
        DdrFlush();
        Win::Sleep(10);
        if (!m_dolomite)
            ClockSet();
        ModeList();
        timing(0x0A00, 0);
        timing(0x0A00, 0xFFFF);
        Win::Sleep(200);
        return;
    }
    CmosWriteReg(0x3003, 1);
    Win::Sleep(10);
    ClockSet();
    sensor(GalenaSetupTable(false));
    simpleRequest(false, 0x22, 1, 0, nullptr, 0, nullptr);
    sensor(kStandbyGalena);
    ModeList();
    // ModeList has just set the line length for the live speed level, so the still override has to
    // come after it. A still uses level 0, 9720 at resolution 0, and rewrites the exposure for
    // that length; going back to live restores the level.
    if (still) {
        m_hmax = GalenaLineLength(false, false, 0, res);
        timing(0x8000, std::uint16_t(m_hmax));
        Win::Sleep(5);
        WriteExposure(processorExposure());
    } else {
        SetFrameRate(frameRateLevel, 0);
    }
    sensor(kWakeGalena);
    timing(0x0A00, 0);
    timing(0x0A00, 0xFFFF);
    Win::Sleep(200);
}

// The sample count is used directly as the byte count. A count of zero or less, or one larger than
// the frame buffer, returns -1 before any read, and received is set only on result 1.
int CGalenaModel::ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *region)
{
    const std::int64_t samples = ReadSamples(width, height, region);
    if (samples <= 0 || samples > kFrameBufferBytes)
        return -1;
    const std::uint32_t bytes = std::uint32_t(samples);
    const std::int32_t r = UsbGrabFrame(static_cast<std::uint8_t *>(record->buffer), grabAbort, kBlockSize, bytes,
                                        FrameReadTimeoutMs(m_triggerMode != 0, exposureMax), 0, nullptr);
    if (r == 1)
        record->received = bytes;
    return r;
}

} // namespace orvikcam
