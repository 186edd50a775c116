// Device-side properties of the camera object: the caller's tone tables,
// light frequency, skip, flips, cooling, speed, formats, flat and dark
// field, the histogram request, real time and the internal interface's
// mode exposure times.

#include "baseimpl.h"

#include "onproc_p.h"

#include "colourstage.h"
#include "frameutils.h"
#include "implcfg.h"
#include "kernels.h"
#include "modelrecord.h"
#include "orvikcamlog.h"
#include "plprocess.h"

#include <mutex>

namespace orvikcam {

namespace {

// Packs four characters with the first in the lowest byte, so "Y444" gives 0x34343459. The array
// of five includes the closing zero, which is ignored. The casts to an unsigned byte keep a
// negative char from spreading its sign into the upper bytes.
constexpr std::uint32_t fourCC(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) | std::uint32_t(std::uint8_t(name[1])) << 8
           | std::uint32_t(std::uint8_t(name[2])) << 16 | std::uint32_t(std::uint8_t(name[3])) << 24;
}

// Having either flag is enough for the mode exposure times below, since they test for a nonzero
// overlap.
constexpr std::uint64_t kTriggerFlags = MF_TRIGGER_SOFTWARE | MF_TRIGGER_EXTERNAL;

} // namespace

// --- The caller's tables -----------------------------------------------------------

HRESULT BaseImpl::checkTablePair(const std::uint8_t *table8, const std::uint16_t *table16) const
{
    // A model deeper than 8 bits needs both tables or neither: giving only table8 on a 12-bit
    // model is refused, while two nulls pass. For 8-bit models, or with no model, the pair isn't
    // checked.
    if (m_model && m_model->bitDepth > 8 && (table8 == nullptr) != (table16 == nullptr))
        return E_POINTER;
    return S_OK;
}

HRESULT BaseImpl::put_Linear(const std::uint8_t *table8, const std::uint16_t *table16)
{
    const HRESULT hr = checkTablePair(table8, table16);
    if (hr < 0)
        return hr;
    if (!m_pipeline)
        return E_UNEXPECTED;
    m_pipeline->putLinear(table8, table16);
    return S_OK;
}

HRESULT BaseImpl::put_Curve(const std::uint8_t *table8, const std::uint16_t *table16)
{
    if (!m_model || !m_model->hasCurve)
        return E_NOTIMPL;
    const HRESULT hr = checkTablePair(table8, table16);
    if (hr < 0)
        return hr;
    if (!m_pipeline)
        return E_UNEXPECTED;
    m_pipeline->putCurve(table8, table16);
    // A camera that keeps the tone curve itself gets the new table at once.
    if ((flags() & MF_ISP) && m_pipeline->hasProcessor())
        onProc(*m_pipeline, [](auto &p) {
            // With hostToneCurve set the rebuild is left out here; otherwise the tone table has to
            // be made again to take in the curve just stored.
            if (!p.hostToneCurve)
                RebuildToneTable(&p);
            return 0;
        });
    return S_OK;
}

// --- Light frequency, skip, flips, negative -------------------------------------------

HRESULT BaseImpl::put_HZ(int mode)
{
    return m_pipeline ? m_pipeline->PL_SetLightFrquency(std::uint32_t(mode)) : E_UNEXPECTED;
}

// Without a processor this reports 0 and still returns S_OK, so a caller can't tell that case from
// a setting of 0.
HRESULT BaseImpl::get_HZ(int *mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_pipeline && m_pipeline->hasProcessor()
                ? onProc(*m_pipeline, [](auto &p) { return int(p.settings.lightFrequency); })
                : 0;
    return S_OK;
}

HRESULT BaseImpl::put_Mode(int skip)
{
    if (!(flags() & MF_BIN_OR_SKIP))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    const HRESULT hr = m_pipeline->SetSkip(std::uint32_t(skip != 0));
    // The store is updated only after the pipeline accepted the change, and with the pipeline's
    // value rather than the argument, so a refused mode isn't remembered.
    if (hr >= 0 && m_store)
        m_store->PutU32("Skip", m_pipeline->skip);
    return hr;
}

HRESULT BaseImpl::get_Mode(int *skip)
{
    if (!skip)
        return E_POINTER;
    if (!(flags() & MF_BIN_OR_SKIP))
        return E_NOTIMPL;
    *skip = m_pipeline ? int(m_pipeline->skip) : 0;
    return S_OK;
}

// Both flips share one byte: bit 1 is horizontal and bit 2 vertical. With both on the byte is 3,
// and turning the vertical one off leaves 1. The lock protects this read and rewrite, so setting
// one flip can't undo the other.
HRESULT BaseImpl::setMirrorBit(std::uint8_t bit, bool on)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        p.settings.mirror = std::uint8_t(on ? (p.settings.mirror | bit) : (p.settings.mirror & ~bit));
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::getMirrorBit(std::uint8_t bit, int *on)
{
    if (!on)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    *on = onProc(*m_pipeline, [&](auto &p) { return (p.settings.mirror & bit) ? 1 : 0; });
    return S_OK;
}

HRESULT BaseImpl::put_VFlip(int on) { return setMirrorBit(2, on != 0); }
HRESULT BaseImpl::get_VFlip(int *on) { return getMirrorBit(2, on); }
HRESULT BaseImpl::put_HFlip(int on) { return setMirrorBit(1, on != 0); }
HRESULT BaseImpl::get_HFlip(int *on) { return getMirrorBit(1, on); }

// --- Cooling -------------------------------------------------------------------------

HRESULT BaseImpl::put_Fan(int speed)
{
    if (!(flags() & MF_FAN))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // While the camera runs, repeating the current speed returns S_FALSE and leaves the device
    // alone. Before the start the value is sent even if it looks unchanged.
    if (m_started && std::uint16_t(speed) == m_pipeline->fan)
        return S_FALSE;
    // The fan can be set before streaming starts, so the device may have to be opened first; a
    // failure to open it ends the call with that error.
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_pipeline->SetFan(std::uint32_t(speed));
}

HRESULT BaseImpl::put_Tec(int on)
{
    if (!(flags() & MF_TEC_ONOFF))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // Without MF_TEC the cooler counts as off, whatever the pipeline holds, so switching it off on
    // a running camera then returns S_FALSE.
    const std::uint32_t current = (flags() & MF_TEC) ? m_pipeline->tec : 0;
    if (m_started && std::uint32_t(on) == current)
        return S_FALSE;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_pipeline->SetTec(std::uint32_t(on));
}

HRESULT BaseImpl::put_TecTarget(int tenthsCelsius)
{
    if (!(flags() & MF_TEC_ONOFF))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    if (m_started && tenthsCelsius == m_pipeline->tecTarget)
        return S_FALSE;
    const HRESULT hr = EnsureDeviceOpen();
    if (hr < 0)
        return hr;
    return m_pipeline->SetTecTarget(tenthsCelsius);
}

// --- Speed and formats ---------------------------------------------------------------

HRESULT BaseImpl::put_Speed(std::uint16_t level)
{
    // A maximum of 0, or one that is negative when read as signed, means that the model has no
    // speed levels.
    if (!m_model || std::int32_t(m_model->speedMax) <= 0)
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // Too high a level is lowered rather than refused: with a maximum of 3, level 9 becomes 3.
    // This must come before saving, so that the store gets the lowered value. It is saved even if
    // SetFrameRate then fails.
    level = std::uint16_t(std::min<std::uint32_t>(level, m_model->speedMax));
    if (m_store)
        m_store->PutU16("FrameRate", level);
    const HRESULT hr = m_pipeline->SetFrameRate(level, false, 0);
    if (hr < 0)
        return hr;
    return S_OK;
}

HRESULT BaseImpl::get_Speed(std::uint16_t *level)
{
    if (!level)
        return E_POINTER;
    if (!m_model || std::int32_t(m_model->speedMax) <= 0 || !m_pipeline)
        return E_UNEXPECTED;
    *level = m_pipeline->frameRateLevel;
    return S_OK;
}

HRESULT BaseImpl::get_WideOutput(int *wide)
{
    if (!wide)
        return E_POINTER;
    *wide = m_pipeline && isWideFormat(m_pipeline->pixelFormat) ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::get_PixelFormat(int *format)
{
    if (!format)
        return E_POINTER;
    if (flags() & MF_ACCESSORY)
        return E_NOTIMPL;
    return getOption(26, format); // PIXEL_FORMAT
}

HRESULT BaseImpl::get_ModelFlags(std::uint64_t *out)
{
    if (!out)
        return E_POINTER;
    *out = flags();
    return S_OK;
}

// Gives the code for the pixel at x, y of the raw image, or 0 if there is none. Mono is answered
// first and needs no pipeline.
std::uint32_t BaseImpl::RawFourCC(int x, int y) const
{
    if (isMono())
        return fourCC("YYYY");
    if (!m_pipeline)
        return 0;
    const std::uint8_t format = m_pipeline->pixelFormat;
    // Formats up to 4 are Bayer data, whose code depends on where reading starts: the current
    // pattern is shifted by the offset x, y before its code is looked up. Pattern codes above 3
    // have no Bayer code and give 0.
    if (format <= 4) {
        const std::uint8_t code = m_pipeline->currentBayerCode();
        return code > 3 ? 0 : bayerFourCC(BayerCodeAtOffset(code, x, y));
    }
    switch (format) {
    case 5:
        return fourCC("Y411");
    case 6:
        return fourCC("VUYY");
    case 7:
        return fourCC("Y444");
    case 8:
        return fourCC("RGB8");
    case 9:
    case 10:
        return fourCC("RGGB");
    case 11:
        return fourCC("UYVY");
    default:
        return 0;
    }
}

HRESULT BaseImpl::get_RawFormat(std::uint32_t *fourCCOut, std::uint32_t *bits)
{
    if (!m_pipeline || !m_model)
        return E_UNEXPECTED;
    // If the final size for this resolution differs from the table's size, no raw format is
    // reported. The index is checked against videoResCount before either table is read.
    if (m_model->finalResTable && m_model->resTable && m_resolution < m_model->videoResCount) {
        const ResolutionEntry &a = m_model->resTable[m_resolution], &b = m_model->finalResTable[m_resolution];
        if (a.width != b.width || a.height != b.height)
            return E_NOTIMPL;
    }
    const std::uint32_t code = RawFourCC(0, 0);
    if (code == 0)
        return E_UNEXPECTED;
    if (fourCCOut)
        *fourCCOut = code;
    // Both outputs are optional. A format outside the table is reported as 8 bits instead of
    // reading past its end.
    if (bits) {
        const std::uint8_t f = m_pipeline->pixelFormat;
        *bits = f < kPixelFormatCount ? kPixelFormats[f].bitDepth : 8;
    }
    return S_OK;
}

HRESULT BaseImpl::get_PixelSize(std::uint32_t resolution, float *x, float *y)
{
    if (!m_model || resolution >= m_model->videoResCount)
        return E_INVALIDARG;
    if (!x && !y)
        return E_POINTER;
    const ResolutionEntry *table = m_model->resTable;
    // The size of a pixel in the image is the sensor's pixel size times the resolution's ratio:
    // 2.4 with a ratio of 2 to 1 gives 4.8. With no table the ratio is 1 to 1, and a zero
    // denominator counts as 1 to avoid dividing by it.
    const std::uint32_t num = table ? table[resolution].ratioNumerator : 1;
    const std::uint32_t den = table && table[resolution].ratioDenominator ? table[resolution].ratioDenominator : 1;
    if (x)
        *x = float(double(num) * m_model->pixelWidthUm / den);
    if (y)
        *y = float(double(num) * m_model->pixelHeightUm / den);
    return S_OK;
}

// --- Flat and dark field, histogram, real time ----------------------------------------------

// The flat- and dark-field status words are the FFC (27) and DFC (29) options.
HRESULT BaseImpl::put_FfcStatus(int status) { return flags() & MF_ACCESSORY ? E_NOTIMPL : putOption(27, status); }
HRESULT BaseImpl::put_DfcStatus(int status) { return flags() & MF_ACCESSORY ? E_NOTIMPL : putOption(29, status); }

HRESULT BaseImpl::getFieldStatus(bool flat, int *status)
{
    if (!status)
        return E_POINTER;
    if (flags() & MF_ACCESSORY)
        return E_NOTIMPL;
    return getOption(flat ? 27 : 29, status);
}

HRESULT BaseImpl::get_FfcStatus(int *status) { return getFieldStatus(true, status); }
HRESULT BaseImpl::get_DfcStatus(int *status) { return getFieldStatus(false, status); }

HRESULT BaseImpl::GetHistogramMode(HistogramCallback callback, void *context, std::uint32_t mode)
{
    if (!m_started || !m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    // The request is kept in the pipeline as well as in the processor. In the processor the three
    // fields change under the histogram lock, so a reader holding it sees callback, context and
    // mode from the same request.
    m_pipeline->histogramCallback = callback;
    m_pipeline->histogramContext = context;
    m_pipeline->histogramMode = mode;
    onProc(*m_pipeline, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.histogramMutex);
        p.histogramCallback = callback;
        p.histogramContext = context;
        p.histogramRequest = mode;
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::GetHistogram(HistogramCallback callback, void *context)
{
    // The object's continuous setting picks the mode: 3 when it is on, 1 when it is off.
    return GetHistogramMode(callback, context, m_histogramContinuous ? 3 : 1);
}

HRESULT BaseImpl::applyDdrRealtime()
{
    // Having nothing to switch counts as success, so callers such as put_AutoExpoEnable can call
    // this without testing for DDR or a running camera.
    if (!m_device || !(flags() & MF_DDR) || !m_started)
        return S_OK;
    // Real time is on outside trigger mode whatever the setting. In trigger mode it needs a
    // setting of 1 or -1, or a DDR depth of 1: with setting 0 and depth 0 it is off, and leaving
    // trigger mode turns it on at the next call.
    const bool rt = m_realTime == 1 || m_realTime == -1 || m_ddrDepth == 1 || !inTriggerMode();
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "SetDdrRealtime", int(rt));
    m_device->m_ddrRealtime = rt;
    return m_device->SetDdrRealtime(rt);
}

HRESULT BaseImpl::put_RealTime(int value)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "put_RealTime", value);
    if (value < -2 || value > 2)
        return E_INVALIDARG;
    // The exchange stores the new value and returns the old one in a single atomic step, so of two
    // threads setting the same new value only one goes on to the device.
    if (m_realTime.exchange(value) == value)
        return S_FALSE;
    // On a camera that isn't running the value is only stored; applyDdrRealtime reads it when it
    // is next called after the start.
    if ((flags() & MF_DDR) && m_started)
        return applyDdrRealtime();
    return S_OK;
}

HRESULT BaseImpl::get_RealTime(int *value)
{
    if (!value)
        return E_POINTER;
    *value = m_realTime;
    return S_OK;
}

// --- ZIvoduzeInternal ----------------------------------------------------------------------

std::uint32_t BaseImpl::GetResolutionValueAt(std::uint32_t resolution) const
{
    if (!m_model || !m_model->resTable)
        return 25;
    // An index out of range falls back to the first entry. A missing table or a zero rate gives
    // 25, so callers can divide by the result.
    if (resolution >= m_model->videoResCount)
        resolution = 0;
    const std::uint32_t v = m_model->resTable[resolution].frameRate;
    return v ? v : 25;
}

std::uint32_t BaseImpl::GetResolutionValue() const { return GetResolutionValueAt(m_resolution); }

// Video and trigger mode each have their own exposure time. The value for the chosen mode is
// stored in any case but reaches the camera only if that mode is active: in video mode, a new
// trigger time is just kept. The result of PL_SetExpoTime isn't passed on.
HRESULT BaseImpl::put_ModeExpoTime(int trigger, std::uint32_t microseconds)
{
    if (!(flags() & kTriggerFlags))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    const bool triggerNow = inTriggerMode();
    (trigger ? m_pipeline->triggerModeTime : m_pipeline->videoModeTime) = microseconds;
    if ((trigger != 0) == triggerNow)
        m_pipeline->PL_SetExpoTime(microseconds);
    if (m_store)
        m_store->PutU32(trigger ? "TriggerModeTime" : "VideoModeTime", microseconds);
    return S_OK;
}

HRESULT BaseImpl::get_ModeExpoTime(int trigger, std::uint32_t *microseconds)
{
    if (!microseconds)
        return E_POINTER;
    if (!(flags() & kTriggerFlags))
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    *microseconds = trigger ? m_pipeline->triggerModeTime : m_pipeline->videoModeTime;
    return S_OK;
}

HRESULT BaseImpl::put_ProcessorSwitches(int switches)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        // The switches must be stored before the tone and white balance tables are rebuilt, since
        // both functions get only the processor. Only the low eight bits are kept.
        p.settings.switches = std::uint8_t(switches);
        RebuildToneTable(&p);
        RebuildWbTables(&p);
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::get_ProcessorSwitches(int *switches)
{
    if (!switches)
        return E_POINTER;
    *switches = m_pipeline && m_pipeline->hasProcessor()
                    ? onProc(*m_pipeline, [](auto &p) { return int(p.settings.switches); })
                    : 0;
    return S_OK;
}

} // namespace orvikcam
