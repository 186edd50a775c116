/*
 * Drives the Sony CMOS models from one table of constants, so that models differ by data rather
 * than by class. FindSonyCmos picks the row for a product id, and CSonyCmosModel consults it for
 * opening, temperature, sharpening and frame layout. EnsureOpen comes first, because the FPGA
 * version it stores for the models that read it at opening decides the trailer length and clock
 * rate in ReadFrame. ReadFrame then grabs pixels and trailer in one transfer and decodes the time
 * stamp where the version provides one.
 */
#include "sonycmos.h"

#include "orvikcamlog.h"
#include "winapi.h"

#include <algorithm>

namespace orvikcam {

// Rows are filled by position, so their order must follow the struct's fields. A {0, 0} resolution
// marks an unused slot, and a {0, 0} signature pair makes EnsureOpen skip the signature wait.
const SonyCmosConstants kSonyCmosModels[7] = {
    {"CIslay", 0x3723, 0x4723, {{1920, 1200}, {960, 600}, {0, 0}}, 2, 3, 4612864, 245760, 244, 2000000, 94000,
     2000000, 3750, false, false, {0, 0}, false, 4, 0, 0, 0, 0, false, false, false, FpgaVersionForm::Reading},
    {"CJura", 0x1138, 0x1139, {{2048, 1536}, {1024, 768}, {0, 0}}, 2, 1, 6296576, 524288, 20, 15000000, 10000,
     5000000, 736, true, true, {0x264A, 0x264B}, true, 52, 0x200, 0xFFF, 91.201, 91.201, true, true, false,
     FpgaVersionForm::Stored},
    {"CTiree", 0x111C, 0x111D, {{2448, 2048}, {1216, 1024}, {0, 0}}, 2, 1, 10032928, 524288, 20, 15000000, 10000,
     5000000, 736, true, true, {0x250A, 0}, false, 52, 0, 0, 0, 0, true, true, false, FpgaVersionForm::Reading},
    {"CTireeV2", 0x114C, 0x114D, {{2448, 2048}, {1224, 1024}, {0, 0}}, 2, 1, 10032928, 524288, 20, 15000000,
     10000, 5000000, 736, true, true, {0x264A, 0x264B}, true, 52, 0x200, 0xFFF, 91.201, 91.201, true, true, false,
     FpgaVersionForm::Stored},
    {"CColonsay", 0x111A, 0x111B, {{3072, 2048}, {1536, 1024}, {0, 0}}, 2, 3, 12590080, 524288, 244, 15000000,
     10000, 5000000, 1008, false, true, {0x230B, 0}, true, 52, 0x200, 0xFFF, 91.638, 91.638, true, false, true,
     FpgaVersionForm::Stored},
    {"CWhimbrel", 0x1134, 0x1135, {{4000, 3000}, {2048, 1080}, {0, 0}}, 3, 3, 24009024, 524288, 244, 15000000,
     10000, 5000000, 530, true, true, {0x226A, 0}, true, 52, 0x200, 0xFFF, 84.001, 98.18, false, false, false,
     FpgaVersionForm::Stored},
    {"CKerrera", 0x1122, 0x1123, {{5440, 3648}, {2736, 1824}, {1824, 1216}}, 2, 0, 39702144, 524288, 264,
     15000000, 10000, 5000000, 2320, true, true, {0x183A, 0}, true, 52, 0x201, 0xFFF, 85.092, 98.18, false, false,
     true, FpgaVersionForm::Stored},
};

// Either of a row's two product ids matches. The pointer leads into the static table and stays
// valid; an unknown id gives nullptr.
const SonyCmosConstants *FindSonyCmos(std::uint16_t productId)
{
    for (const SonyCmosConstants &c : kSonyCmosModels)
        if (c.usb3Pid == productId || c.usb2Pid == productId)
            return &c;
    return nullptr;
}

// Two bytes per sample, with one extra row and 512 extra samples, for the largest mode: 1920 x
// 1201 + 512 = 2306432 samples, so 4612864 bytes. Unused slots come to 1024 and can't win. The
// sums run in 64 bits.
std::uint32_t SonyCmosFrameBufferSize(const SonyCmosConstants &c)
{
    std::uint64_t best = 0;
    for (const auto &r : c.resolutions)
        best = std::max<std::uint64_t>(best, 2 * (std::uint64_t(r[0]) * (r[1] + 1) + 512));
    return std::uint32_t(best);
}

// A timedFirst of 0 means that the model has no timed trailer; otherwise both ends of the range
// are included.
bool SonyCmosTimedTrailer(const SonyCmosConstants &c, std::uint16_t fpga)
{
    return c.timedFirst && fpga >= c.timedFirst && fpga <= c.timedLast;
}

std::uint32_t SonyCmosTrailer(const SonyCmosConstants &c, std::uint16_t fpga)
{
    return SonyCmosTimedTrailer(c, fpga) ? 60 : c.trailer;
}

// The switch lies at 0x500 itself: 0x4FF still takes the low rate.
double SonyCmosTickRate(const SonyCmosConstants &c, std::uint16_t fpga)
{
    return fpga < 0x500 ? c.tickRateLow : c.tickRateHigh;
}

// The stamp is the last 12 bytes of the frame: eight of tick count, then four of sequence number,
// both low byte first, hence the downward loops. At 91.201 ticks per microsecond, 100000 ticks
// give 1096. The negated comparison refuses a NaN rate as well as zero, and a refusal leaves
// *stamp untouched.
bool ParseTimedTrailer(const std::uint8_t *frame, std::uint32_t length, double ticksPerUs, FrameStamp *stamp)
{
    if (!frame || length < 12 || !stamp || !(ticksPerUs > 0))
        return false;
    const std::uint8_t *t = frame + length - 12;
    std::uint64_t ticks = 0;
    for (int i = 7; i >= 0; --i)
        ticks = ticks << 8 | t[i];
    std::uint32_t seq = 0;
    for (int i = 11; i >= 8; --i)
        seq = seq << 8 | t[i];
    stamp->sequence = seq;
    stamp->timestampUs = std::uint64_t(double(ticks) / ticksPerUs);
    return true;
}

// A trigger may come at any time, so that mode uses the largest value. Otherwise 3 seconds are
// added to the exposure: 10000 us gives 3010 ms.
std::uint32_t FrameReadTimeoutMs(bool triggerMode, std::uint32_t maxExposureUs)
{
    return triggerMode ? 0xFFFFFFFFu : maxExposureUs / 1000 + 3000;
}

CSonyCmosModel::CSonyCmosModel(const SonyCmosConstants &constants, std::uint8_t *resolutionIndex,
                               const ModelRecord *model, Implcfg *settings, const char16_t *devicePath)
    : CSonyCmos(resolutionIndex, constants.bulkSize, 1, model, settings, devicePath, 4, 0)
    , m_constants(constants)
    , m_lineLength(constants.lineLength)
{
}

HRESULT CSonyCmosModel::GetFpgaVersion(std::uint16_t *version)
{
    if (!version)
        return E_POINTER;
    // The stored form answers from the value read by EnsureOpen, without a request to the camera.
    if (m_constants.fpgaForm == FpgaVersionForm::Stored) {
        *version = m_fpgaVersion;
        return S_OK;
    }
    return ReadReg(0xFEFF, version);
}

HRESULT CSonyCmosModel::GetTemperature(std::int16_t *temperature)
{
    if (!m_constants.bridgeTemperature)
        return E_NOTIMPL;
    if (!temperature)
        return E_POINTER;
    // Writing 1 and then 0 to 0x021D has to precede the reads. The first reading supplies the low
    // byte, the second the high one; a failure anywhere leaves *temperature untouched.
    HRESULT hr = WriteBankReg(0x021D, 0x01);
    if (hr >= 0)
        hr = WriteBankReg(0x021D, 0x00);
    std::uint16_t first = 0, second = 0;
    if (hr >= 0)
        hr = ReadReg(0x121E, &first);
    if (hr >= 0)
        hr = ReadReg(0x121F, &second);
    if (hr < 0)
        return hr;
    *temperature = SensorTemperatureFromRaw(std::uint16_t(second * 256 + (first & 0xFF)));
    return S_OK;
}

// Depends on the stored FPGA version, so the answer is meaningful only after EnsureOpen.
bool CSonyCmosModel::HasSharpening()
{
    return m_constants.sharpening && m_fpgaVersion >= 0x600;
}

HRESULT CSonyCmosModel::SetSharpening(std::int32_t strength, std::int32_t, std::int32_t)
{
    if (!m_constants.sharpening)
        return E_NOTIMPL;
    // Three strength steps make one level, so 100 becomes 33. Strengths of 0..767 fit the byte;
    // both registers get the same level.
    const std::uint8_t level = std::uint8_t(std::uint16_t(strength) / 3);
    const HRESULT hr = WriteReg(0xBC00, level);
    if (hr < 0)
        return hr;
    return WriteReg(0xBD00, level);
}

HRESULT CSonyCmosModel::EnsureOpen(bool firmwareUpdate)
{
    // E_UNEXPECTED stands for not tried yet. Any other result, a failure included, is kept and
    // returned to later calls, so firmwareUpdate matters only on the call that really opens.
    if (m_hrOpen != E_UNEXPECTED)
        return m_hrOpen;
    HRESULT hr;
    if (!m_constants.ready[0]) {
        hr = bOpenUSB(false, true);
        if (hr >= 0)
            hr = bLegacyInit(0);
    } else if ((hr = bOpenUSB(true, true)) >= 0) {
        const std::uint32_t start = Win::GetTickCount();
        for (;;) {
            Win::Sleep(100);
            std::uint16_t signature = 0;
            const bool read = ReadReg(0xFFFF, &signature) >= 0;
            // A firmware update accepts the first pass, whatever the signature read gave. The
            // second signature is compared only when nonzero; otherwise a device answering 0 would
            // pass as ready.
            if (firmwareUpdate ||
                (read && (signature == m_constants.ready[0] || (m_constants.ready[1] && signature == m_constants.ready[1])))) {
                std::uint8_t level = 0;
                // A failure here is tolerated and leaves m_ispLevel as it was, whereas the FPGA
                // version read below decides the result of the opening.
                if (simpleRequest(true, 0x10, 0, 0, &level, 1, nullptr) >= 0)
                    m_ispLevel = level;
                hr = m_constants.fpgaAtOpen ? ReadReg(0xFEFF, &m_fpgaVersion) : S_OK;
                break;
            }
            if (Win::GetTickCount() - start > 2000) {
                hr = E_GEN_FAILURE;
                break;
            }
        }
    }
    m_hrOpen = hr;
    return hr;
}

std::int32_t CSonyCmosModel::ReadFrame(std::uint8_t *destination, std::uint32_t pixels, bool highDepth,
                                       std::uint32_t maxExposureUs, Win::ManualResetEvent *abortEvent,
                                       FrameStamp *stamp, bool *timed)
{
    if (timed)
        *timed = false;
    // The trailer is part of the transfer, so the destination must have room for it too. CJura at
    // 2048 x 1536 in high depth with FPGA 0x300 needs 6291456 + 60 bytes. The 64-bit sum lets the
    // next check catch lengths that don't fit 32 bits.
    const std::uint64_t length = std::uint64_t(pixels) * (highDepth ? 2 : 1) + SonyCmosTrailer(m_constants, m_fpgaVersion);
    if (length > 0xFFFFFFFFu)
        return -1;
    const std::int32_t r = UsbGrabFrame(destination, abortEvent, m_blockSize, std::uint32_t(length),
                                        FrameReadTimeoutMs(m_triggerMode != 0, maxExposureUs), 0, nullptr);
    // Only a result of 1 has its trailer decoded. *timed becomes true only when the stamp was
    // parsed, so callers should test it before using *stamp.
    if (r == 1 && SonyCmosTimedTrailer(m_constants, m_fpgaVersion)) {
        FrameStamp s;
        if (ParseTimedTrailer(destination, std::uint32_t(length), SonyCmosTickRate(m_constants, m_fpgaVersion), &s)) {
            ORVIKCAM_LOG_IF(kLogDetailMask, "seq = %u, ts = %llu", s.sequence, (unsigned long long)s.timestampUs);
            if (stamp)
                *stamp = s;
            if (timed)
                *timed = true;
        }
    }
    return r;
}

// The register goes to 0 first, even if it is 0 already, and reaches 0xFFFF after the optional
// pause. If the first write fails, the gate isn't opened.
HRESULT CSonyCmosModel::OpenGate(std::uint32_t pauseMs)
{
    const HRESULT hr = WriteReg(0x0A00, 0);
    if (hr < 0)
        return hr;
    if (pauseMs)
        Win::Sleep(pauseMs);
    return WriteReg(0x0A00, 0xFFFF);
}

HRESULT CSonyCmosModel::CloseGate()
{
    return WriteReg(0x0A00, 0);
}

} // namespace orvikcam
