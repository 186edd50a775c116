/*
 * Holds arithmetic and register helpers shared by sensor models: exposure, gain and region
 * calculations, and a base class that joins a model to its pipeline. Resolution, bit depth, speed
 * level and applied exposure are read from the pipeline, which may be absent, so its users check
 * for null. Line length depends on speed and depth, and exposure depends on line length, so a
 * change of either is followed by a new speed and then a new exposure.
 */
#include "sonygrabbermodel.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "plbase.h"
#include "plusb.h"

#include <algorithm>
#include <cmath>

namespace orvikcam {

// In both forms the frame minus the second value equals the exposure. With base 2000, threshold 10
// and margin 8, 500 lines give {2000, 1500} and 1995 lines give {2003, 8}.
FrameTiming SonyFrameTiming(std::uint32_t lines, std::uint32_t base, std::uint32_t threshold, std::uint32_t margin)
{
    // In 64 bits: a base below the threshold takes the long-exposure form.
    if (std::uint64_t(lines) + threshold < base)
        return {base, base - lines};
    const std::uint64_t frame = std::uint64_t(lines) + margin;
    return {frame >= 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(frame), margin};
}

std::uint32_t RoundedExposureLines(std::uint32_t us, double clock, std::uint32_t lineLength)
{
    if (!lineLength)
        return 1;
    // Adding 0.5 rounds to nearest: 10000 us at clock 72 and length 1100 is 654.5, hence 655
    // lines. A result beyond 32 bits becomes 0 and is then raised to 1.
    const double d = double(us) * clock / double(lineLength) + 0.5;
    const std::uint32_t lines = d >= 4294967296.0 ? 0u : std::uint32_t(d);
    return std::max(lines, 1u);
}

std::uint16_t TenthDbGainCode(std::uint16_t percent)
{
    if (percent < 100)
        return 0;
    // One step is 0.1 dB, cut down: 200 % is 6.02 dB and gives 60.
    return std::uint16_t(std::trunc(std::log10(percent * 0.01) * 200));
}

std::int32_t Gain2048Code(std::uint16_t percent)
{
    // 100 % gives 0, 200 % gives 1024 and 400 % gives 1536. The code approaches 2048 without
    // reaching it, and the lower bound of 100 also rules out division by zero.
    return 2048 - 204800 / std::max<std::int32_t>(percent, 100);
}

RoiRect ClampRegion(const RoiRect &r, std::int32_t width, std::int32_t height)
{
    RoiRect c;
    c.left = std::clamp(r.left, 0, width);
    // The clamped left edge is the lower bound, so a reversed or outside region becomes empty
    // instead of negative: 1200 to 1500 in a width of 1000 gives 1000 to 1000. Width and height
    // must not be negative.
    c.right = std::clamp(r.right, c.left, width);
    c.top = std::clamp(r.top, 0, height);
    c.bottom = std::clamp(r.bottom, c.top, height);
    return c;
}

CSonyGrabberModel::CSonyGrabberModel(const SonyCmosConstants &constants, const ModelRecord *record, Implcfg *store,
                                     const char16_t *devicePath)
    : CSonyCmosModel(constants, nullptr, record, store, devicePath)
{
}

bool CSonyGrabberModel::modelResolutionSize(std::uint8_t r, std::uint32_t &width, std::uint32_t &height) const
{
    // A width of 0 marks an unused table entry. On failure the outputs are left untouched.
    if (r >= 3 || !m_constants.resolutions[r][0])
        return false;
    width = m_constants.resolutions[r][0];
    height = m_constants.resolutions[r][1];
    return true;
}

std::uint8_t CSonyGrabberModel::currentResolution() const
{
    return m_pipeline ? m_pipeline->resolution : 0;
}

bool CSonyGrabberModel::readoutResolution(std::uint8_t &r, std::uint32_t &width, std::uint32_t &height) const
{
    // The index is stored even when the result is false, as it is for index 2 and above.
    r = currentResolution();
    return r <= 1 && modelResolutionSize(r, width, height);
}

void CSonyGrabberModel::setCurrentResolution(std::uint8_t r)
{
    if (m_pipeline)
        m_pipeline->resolution = r;
}

bool CSonyGrabberModel::fullDepth() const
{
    return m_pipeline && m_pipeline->IsHighBitDepth();
}

bool CSonyGrabberModel::usb3() const
{
    return m_model && (m_model->flags & MF_SUPERSPEED);
}

void CSonyGrabberModel::SetBitDepth(bool high)
{
    WriteReg(0x0200, high ? 1 : 0);
    // The line length is chosen by depth, among other things, so speed and exposure have to
    // follow.
    respeed();
}

HRESULT CSonyGrabberModel::StartCamera(std::uint8_t r)
{
    const HRESULT hr = BeginUsbStart(m_hrOpen, m_pipeline, r);
    if (hr < 0)
        return hr;
    return StartSensor();
}

HRESULT CSonyGrabberModel::respeed()
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    const HRESULT hr = SetFrameRate(m_pipeline->frameRateLevel, 0);
    if (hr < 0)
        return hr;
    // The exposure is sent second because its line count depends on the line length just set. An
    // applied exposure of 0 means none yet, so the default is used.
    const std::uint32_t applied = m_pipeline->appliedExposure;
    return SetExpoTime(applied ? applied : m_pipeline->exposureDefault, 0);
}

HRESULT CSonyGrabberModel::writeLineLength(const SpeedTable &table, std::uint32_t level)
{
    m_lineLength = SpeedLineLength(table, level, usb3(), currentResolution(), fullDepth());
    return WriteReg(0x8000, std::uint16_t(m_lineLength));
}

HRESULT CSonyGrabberModel::writeRows(std::initializer_list<DeviceRow> rows)
{
    // Stops at the first failed write and returns its error, leaving the later rows unsent.
    // writeEach goes through its whole table regardless.
    for (const DeviceRow &r : rows) {
        const HRESULT hr = WriteReg(r.address, r.value);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

void CSonyGrabberModel::writeEach(const RegTable &table, bool sensorRequests)
{
    for (std::uint32_t i = 0; i < table.rows(); ++i) {
        if (sensorRequests)
            WriteReg26(table.address(i), table.value(i));
        else
            WriteReg(table.address(i), table.value(i));
    }
}

void CSonyGrabberModel::ispEnable()
{
    // Without settings the processing is switched on.
    IspEn(m_settings ? m_settings->cameraIspOn() : true);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %s", "IspEnGamma", "true");
    WriteReg(0xFA00, 1);
}

void CSonyGrabberModel::ispColourFilter(std::uint16_t bayer, std::uint16_t debayer)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %d", "IspSetBayer", int(bayer));
    WriteReg(0xF400, bayer);
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s = %d", "IspSetDebayer", int(debayer));
    WriteReg(0xF600, debayer);
}

void CSonyGrabberModel::resendGain()
{
    if (m_pipeline && m_pipeline->hasProcessor())
        m_pipeline->ExpoProcGain(m_pipeline->appliedGain, true);
}

} // namespace orvikcam
