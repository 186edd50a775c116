/*
 * Runs four kinds of CCD camera through 32-bit registers, with tables chosen by kind, resolution,
 * USB speed and bit depth. A start identifies the device, loads the readout tables, applies the
 * speed and a first exposure, and then lets the sensor run before the configured trigger mode
 * takes over. The readout sets the frame length in lines, and the speed sets the line length in
 * clocks. Exposure depends on both, so this order has to be kept.
 */
#include "sonyccd6m.h"

#include "sonycmos.h"
#include "winapi.h"

#include <cmath>

namespace orvikcam {

namespace {

constexpr std::uint32_t kReadyWord = 0x9928;
constexpr std::uint32_t kIdRona = 0x99280694, kIdFoulaB = 0x99280695;

// [kind][level] {USB3, USB2 8-bit, USB2 high depth}.
constexpr std::uint32_t kBlanking[4][2][3] = {
    {{800, 1400, 5000}, {0, 900, 4000}},
    {{800, 1450, 4900}, {30, 800, 3990}},
    {{30, 1400, 5000}, {800, 900, 4000}},
    {{30, 1450, 4900}, {800, 800, 3990}},
};

const std::uint32_t kMode0First[] = {0x560, 1, 0x561, 0x100000, 0x562, 0xC70, 0x563, 0x46000, 0x564, 0x3FFFFFF,
                                     0x565, 0x3FFFFFF, 0x566, 0x3FFFFFF, 0x567, 0x8D5, 0x568, 0x2002, 0x569, 0,
                                     0x56A, 0x1FFF, 0x56B, 0x1FFF, 0x56C, 0x1FFF, 0x56D, 0x1FFF, 0x56E, 0x1FFF,
                                     0x56F, 0x1FFF};
const std::uint32_t kMode0Usb2[] = {0x563, 0x46001};
// These values match the fields SetReadoutMode sets beside them: 0x1B4 is 436, 0xC70 is 3184, 0x3D
// is 61 and 0x8D5 is 2261.
const std::uint32_t kMode0Second[] = {0x1000, 0x1B4, 0x2000, 0xC70, 0x3000, 0x3D, 0x4000, 0x8D5,
                                      0x1300, 0xABC, 0x1400, 0x898};
const std::uint32_t kMode1Head[] = {0x560, 0x300801, 0x561, 0x1100000, 0x562, 0x8C70};
const std::uint32_t kMode1Mono[] = {0x563, 0x4601E, 0x564, 0xB402B, 0x565, 0x9CC4D0};
const std::uint32_t kMode1Colour[] = {0x563, 0xA001, 0x564, 0x7400D, 0x565, 0xA164F7};
const std::uint32_t kMode1Tail[] = {0x566, 0x3FFFFFF, 0x567, 0x4BB, 0x568, 0x2002, 0x569, 0, 0x56A, 0x1FFF,
                                    0x56B, 0x1FFF, 0x56C, 0x1FFF, 0x56D, 0x1FFF, 0x56E, 0x1FFF, 0x56F, 0x1FFF};
const std::uint32_t kMode1SecondMono[] = {0x1000, 0x1B4, 0x2000, 0xC70, 0x3000, 0x77, 0x4000, 0x4BB,
                                          0x1300, 0xABC, 0x1400, 0x444};
const std::uint32_t kMode1SecondColour[] = {0x1000, 0x1B4, 0x2000, 0xC70, 0x3000, 0x8C, 0x4000, 0x515,
                                            0x1300, 0xABC, 0x1400, 0x444};

template <std::size_t N>
constexpr std::uint32_t entries(const std::uint32_t (&)[N])
{
    return std::uint32_t(N);
}

} // namespace

std::uint32_t SonyCcdBlanking(SonyCcdKind kind, std::uint32_t level, bool usb3, bool highDepth)
{
    if (level > 1)
        return 0;
    // USB 3 has one value for both depths. For Rona at level 0 the choices are 800, 1450 and 4900.
    return kBlanking[int(kind)][level][usb3 ? 0 : highDepth ? 2 : 1];
}

std::uint32_t SonyCcdExposureLines(std::uint32_t t, std::uint32_t line, bool fiftyMHz)
{
    std::uint64_t lines = 0;
    if (fiftyMHz) {
        // Adding half a line rounds to nearest: 10000 us at a line of 3184 clocks is 157 lines
        // here and 169 at 53.846 MHz.
        if (line)
            lines = (std::uint64_t(t) * 50 + line / 2) / line;
    } else if (line) {
        const double d = std::trunc(t * 53.846 / line + 0.5);
        lines = d < 4294967296.0 ? std::uint64_t(d) : 0;
    }
    // A count too large for 32 bits becomes 0 and then leaves as the minimum of 1, as does a line
    // length of 0.
    if (lines > 0xFFFFFFFFu)
        lines = 0;
    return lines < 1 ? 1u : std::uint32_t(lines);
}

std::uint16_t SonyCcdGainCode(std::uint16_t g)
{
    // Steps of 0.0358 dB after an offset of 5.75 dB: 100 % gives 89 and 1000 % gives 647. Gain 0
    // bypasses the logarithm, and the -1 ends as code 0.
    const double code = g ? std::trunc((std::log10(g * 0.028) * 20 - 5.75) / 0.0358) : -1.0;
    return code < 0 ? 0 : std::uint16_t(std::uint32_t(code));
}

CSonyCcdModel::CSonyCcdModel(SonyCcdKind kind, const ModelRecord *record, Implcfg *store, const char16_t *devicePath)
    : CSonyCcd(nullptr, kBlockSize, 1, record, store, devicePath, 4, 0)
    , PlUsb<CSonyCcdModel>(record, store,
                           kind == SonyCcdKind::Rona || kind == SonyCcdKind::Foula ? 3 : 4, 2, kFrameBufferBytes)
    , m_kind(kind)
{
    AttachModel();
}

UsbExposureRange CSonyCcdModel::ExposureRange() const
{
    return {60, isRona() ? 3600000000u : 1000000000u, 100000};
}

bool CSonyCcdModel::usb3() const { return model && (model->flags & MF_SUPERSPEED); }

std::uint32_t CSonyCcdModel::GetOption84() { return isRona() ? 106 : 0; }

HRESULT CSonyCcdModel::OpenDevice(bool firmwareUpdate)
{
    // E_UNEXPECTED marks a device not opened yet. Any other value is the result of an earlier
    // attempt and is returned without trying again.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr = bOpenUSB(true, false);
    // A firmware update opens the device without waiting up to 2000 ms for the ready word.
    if (hr >= 0 && !firmwareUpdate)
        hr = WaitRead32(0xFFFF, &kReadyWord, 1, 2000, nullptr);
    m_hrOpen = hr < 0 ? hr : S_OK;
    return m_hrOpen;
}

void CSonyCcdModel::writeExposure(std::uint32_t lines)
{
    // The register holds the lines left in the frame before exposure, shifted by 14 bits. An
    // exposure that fills the frame leaves 1, which agrees with the frame of lines + 1 that
    // SetExpoTime then writes.
    Write32(0x75, (lines < m_frameLength ? m_frameLength - lines : 1) << 14);
}

HRESULT CSonyCcdModel::SetExpoTime(std::uint32_t t, std::uint32_t)
{
    const std::uint32_t lines = SonyCcdExposureLines(t, m_lineLength, fiftyMHz());
    writeExposure(lines);
    // With a frame length of 2261, 168 lines keep 2261, while 3000 lines stretch the frame to
    // 3001.
    return Write32(0x4000, lines < m_frameLength ? m_frameLength : lines + 1);
}

HRESULT CSonyCcdModel::SetExpoGain(std::uint16_t percent) { return Write32(0x105, SonyCcdGainCode(percent)); }

// Adds the blanking c of the level to each horizontal position and to the line length. It has to
// follow SetReadoutMode, whose tables put 0x1000, 0x2000 and 0x562 back to values without
// blanking.
HRESULT CSonyCcdModel::SetFrameRate(std::uint32_t level, std::uint32_t)
{
    const std::uint32_t c = SonyCcdBlanking(m_kind, level, usb3(), IsHighBitDepth());
    m_lineLength = 3184 + c;
    Write32(0x1800, c + m_horizontalStart);
    Write32(0x1900, c + m_horizontalBase);
    Write32(0x2100, m_firstLine);
    Write32(0x2200, m_frameLength);
    // These words pack two fields split at bit 13. For c = 800, wide holds 375 + 800 = 1175 in the
    // upper field, tail holds 1175 in the lower one, and last holds 1206 above and 1179 below. The
    // largest c in kBlanking, 5000, still leaves the lower field under 8192, so nothing carries
    // over.
    const std::uint32_t base = 3184 + c, wide = (c << 13) + 0x2EE000, tail = 0x1A02177 + c,
                        last = (c << 13) + c + 0x32C17B;
    const std::uint32_t list[] = {0x1000, 436 + c, 0x2000, base, 0x4C1, base, 0x4C2, base, 0x4E9, base,
                                  0x4EA, base, 0x562, base, 0x3A, wide, 0x4D7, wide, 0x4D8, tail,
                                  0x4FF, wide, 0x500, tail, 0x4E2, last, 0x50A, last};
    return Write32Table(list, entries(list));
}

void CSonyCcdModel::SetBitDepth(bool high)
{
    Write32(0x5000, high ? 1 : 0);
    // On USB 2 the blanking depends on the depth, so the speed is applied again. SetFrameRate asks
    // IsHighBitDepth(), which must already report the new depth by now.
    PlBase::SetFrameRate(frameRateLevel, true, 0);
}

HRESULT CSonyCcdModel::Trigger(std::uint16_t n)
{
    // The stop comes first, so a new count never replaces one that is still running; if it fails,
    // n is not sent.
    const HRESULT hr = Write32(0x1500, 0);
    return hr < 0 ? hr : Write32(0x1500, n);
}

void CSonyCcdModel::ApplyTriggerMode()
{
    switch (m_triggerMode) {
    case 0: Trigger(0xFFFF); break;
    case 1:
        Trigger(0);
        if (isRona())
            Write32(0x2500, 1);
        break;
    // For the Foula kinds this mode writes no register, but the frame memory reset and the pause
    // below still happen.
    case 2:
        if (isRona()) {
            Trigger(0);
            Write32(0x2500, 0);
            Trigger(1);
        }
        break;
    default: break;
    }
    ResetFrameMemory();
    Win::Sleep(30);
}

HRESULT CSonyCcdModel::GetTemperature(std::int16_t *temperature)
{
    // The kind is checked before the pointer, so a Foula kind answers E_NOTIMPL even for null.
    // Otherwise the result is in tenths, cut toward zero: 25.37 gives 253.
    if (!isRona())
        return E_NOTIMPL;
    if (!temperature)
        return E_POINTER;
    const double c = ReadCcdTemperature();
    if (c <= -2730.0)
        return E_FAIL;
    *temperature = std::int16_t(std::trunc(c * 10));
    return S_OK;
}

HRESULT CSonyCcdModel::GetFpgaVersion(std::uint16_t *version)
{
    if (!isRona())
        return CSonyCcd::GetFpgaVersion(version);
    if (!version)
        return E_POINTER;
    // Reads the register afresh and leaves m_fpgaVersion as it is, so a query does not alter the
    // clock choice of fiftyMHz().
    std::uint32_t v = 0;
    const HRESULT hr = Read32(0xFFF0, &v);
    if (hr < 0)
        return hr;
    *version = std::uint16_t(v);
    return S_OK;
}

void CSonyCcdModel::SetReadoutMode()
{
    HRESULT hr;
    // Both values stay free of blanking; SetFrameRate adds it when writing 0x1800 and 0x1900.
    m_horizontalStart = 436;
    m_horizontalBase = 3184;
    if (resolution == 0) {
        hr = Write32Table(kMode0First, entries(kMode0First));
        // Replaces 0x46000 in register 0x563 with 0x46001, so it must come after the first table.
        if (hr >= 0 && !usb3())
            Write32Table(kMode0Usb2, entries(kMode0Usb2));
        // SetFrameRate sends these two fields to 0x2100 and 0x2200, and the exposure is laid out
        // within the frame length.
        m_firstLine = 61;
        m_frameLength = 2261;
        Write32Table(kMode0Second, entries(kMode0Second));
        return;
    }
    // Any index other than 0 ends up here. Monochrome and colour differ in registers 0x563 to
    // 0x565 and in the second table.
    hr = Write32Table(kMode1Head, entries(kMode1Head));
    if (hr >= 0)
        hr = monochrome() ? Write32Table(kMode1Mono, entries(kMode1Mono)) : Write32Table(kMode1Colour, entries(kMode1Colour));
    if (hr >= 0)
        Write32Table(kMode1Tail, entries(kMode1Tail));
    m_firstLine = monochrome() ? 119 : 140;
    m_frameLength = monochrome() ? 1211 : 1301;
    if (monochrome())
        Write32Table(kMode1SecondMono, entries(kMode1SecondMono));
    else
        Write32Table(kMode1SecondColour, entries(kMode1SecondColour));
}

HRESULT CSonyCcdModel::StartSensor()
{
    HRESULT hr = Write32(0xFFFB, 0x0694);
    if (hr < 0)
        return hr;
    // The order matters: the Rona kinds pass a count of 1 and so accept only the first word, while
    // the Foula kinds accept either.
    const std::uint32_t ids[] = {kIdRona, kIdFoulaB};
    if ((hr = WaitRead32(0xFFFB, ids, isRona() ? 1 : 2, 3000, &m_identity)) < 0)
        return hr;
    // The version has to be known before the first exposure, since 0x500 switches the line count
    // from 53.846 to 50 MHz.
    if (isRona()) {
        std::uint32_t v = 0;
        if (Read32(0xFFF0, &v) >= 0)
            m_fpgaVersion = std::uint16_t(v);
    }
    if ((hr = Write32(0x0000, 20)) < 0)
        return hr;
    std::uint32_t code = 0xA2504;
    switch (m_kind) {
    case SonyCcdKind::RonaMono: code = 0xA2003; break;
    case SonyCcdKind::Rona: code = 0xA2504; break;
    case SonyCcdKind::FoulaMono: code = 0xA2F07; break;
    // CFoula covers two devices, told apart by the identification word just read.
    case SonyCcdKind::Foula: code = m_identity == kIdFoulaB ? 0xA2F07 : 0xA2504; break;
    }
    if ((hr = Write32(0x138, code)) < 0)
        return hr;
    Write32(0x5000, IsHighBitDepth() ? 1 : 0);
    // The readout sets the frame length and the speed sets the line length; the exposure below
    // needs both. Foula on USB 3 at level 0 and index 0 has lines of 3214 clocks, so 10 ms is 168
    // lines, 0x75 gets 2093 << 14 and 0x4000 gets 2261.
    SetReadoutMode();
    PlBase::SetFrameRate(frameRateLevel, true, 0);
    // A fixed 10 ms exposure for the first run; the configured one follows
    // with the next exposure change.
    const std::uint32_t lines = SonyCcdExposureLines(10000, m_lineLength, fiftyMHz());
    writeExposure(lines);
    Write32(0x4000, lines < m_frameLength ? m_frameLength : lines + 1);
    // The sensor runs freely for 800 ms and is then stopped. It starts again only in trigger mode
    // 0; in other modes it stays stopped at the end of the start.
    if ((hr = Trigger(0xFFFF)) < 0)
        return hr;
    Win::Sleep(800);
    if ((hr = Trigger(0)) < 0)
        return hr;
    if (m_triggerMode == 0 && (hr = Trigger(0xFFFF)) < 0)
        return hr;
    return S_OK;
}

HRESULT CSonyCcdModel::StartCamera(std::uint8_t r)
{
    const HRESULT hr = BeginStart(r);
    if (hr < 0)
        return hr;
    return StartSensor();
}

void CSonyCcdModel::StopCamera()
{
    Win::Sleep(10);
    Trigger(0);
}

int CSonyCcdModel::ReadModelFrame(FrameRecord *record, int width, int height, const RoiRect *)
{
    if (width <= 0 || height <= 0)
        return -1;
    // The 4 extra bytes are the trailer. A full frame with 2 bytes per pixel takes 2748 * 2200 * 2
    // + 4 = 12091204 bytes, which fits in kFrameBufferBytes.
    const std::uint64_t bytes =
        std::uint64_t(width) * std::uint64_t(height) * (isWideFormat(record->pixelFormat) ? 2 : 1) + 4;
    if (bytes > frameBytes)
        return -1;
    // At the full width of 2748 both choices are equal, as 2748 * 256 is 0xABC00.
    const std::uint32_t block = isRona() ? std::uint32_t(width) * 256 : kBlockSize;
    const std::int32_t r = UsbGrabFrame(static_cast<std::uint8_t *>(record->buffer), grabAbort, block,
                                        std::uint32_t(bytes), FrameReadTimeoutMs(m_triggerMode != 0, exposureMax),
                                        0, nullptr);
    // The received size is recorded only for a result of 1; otherwise the record keeps its old
    // value.
    if (r == 1)
        record->received = std::uint32_t(bytes);
    return r;
}

} // namespace orvikcam
