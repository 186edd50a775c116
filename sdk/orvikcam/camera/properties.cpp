// Image and exposure properties of the camera object: exposure and auto
// exposure, white and black balance, colour and tone. Each operation checks
// its arguments and the model, then works on the processor's settings or
// calls a PlBase setter; the camera object keeps no state for them.

#include "baseimpl.h"

#include "onproc_p.h"

#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "orvikcamlog.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orvikcam {

namespace {

// Processor region (inclusive processing pixels) to output pixels.
template <typename Sample>
RoiRect toOutput(const PlProc<Sample> &p, const PixelRect &r, std::uint32_t width, std::uint32_t height)
{
    // The 64-bit type keeps coordinate times output size from overflowing 32 bits, and the floor
    // of 1 prevents a division by zero when the processing size is still 0. Division truncates:
    // with procWidth 1000 and an output width of 2000, left 101 becomes 202; with an output width
    // of 500 it becomes 50.
    const std::int64_t pw = std::max(1, p.procWidth), ph = std::max(1, p.procHeight);
    return {std::int32_t(r.left * std::int64_t(width) / pw), std::int32_t(r.top * std::int64_t(height) / ph),
            std::int32_t(r.right * std::int64_t(width) / pw), std::int32_t(r.bottom * std::int64_t(height) / ph)};
}

} // namespace

// --- Exposure -------------------------------------------------------------------

HRESULT BaseImpl::get_AutoExpoEnable(int *mode)
{
    if (!mode)
        return E_POINTER;
    // The processor is a template over its sample type, so onProc takes a generic lambda and the
    // getters and setters here need no code per sample width. The hasProcessor test has to come
    // first, because onProc needs a processor to work on.
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    *mode = int(onProc(*m_pipeline, [](auto &p) { return p.settings.aeMode; }));
    return S_OK;
}

HRESULT BaseImpl::put_AutoExpoEnable(int mode)
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    const HRESULT hr = m_pipeline->PL_SetAutoExpoEnable(std::uint32_t(mode));
    // Auto exposure can change what applyDdrRealtime decides, so the DDR mode is worked out again
    // here, even when the setter failed. That happens only while m_ddrDepth is 0. Its own result
    // is dropped, and the caller sees that of the exposure call.
    if (m_ddrDepth == 0)
        applyDdrRealtime();
    return hr;
}

HRESULT BaseImpl::get_AutoExpoTarget(std::uint16_t *target)
{
    if (!target)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_FAIL;
    *target = onProc(*m_pipeline, [](auto &p) { return p.settings.aeTarget; });
    return S_OK;
}

HRESULT BaseImpl::put_AutoExpoTarget(std::uint16_t target)
{
    const std::uint8_t t = std::uint8_t(target & 0xFF);
    if (t < 16 || t > 220)
        return E_INVALIDARG;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %hhu", "PL_SetAutoExpoTarget", t);
    // The frame counter is preloaded with one less than the model's period, so a period of 5 gives
    // 4. Without a model the period counts as 0 and the preload is -1.
    const std::int32_t budget = std::int32_t(m_model ? m_model->aePeriod : 0) - 1;
    onProc(*m_pipeline, [&](auto &p) {
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        // Setting the target it already has must not disturb a running adjustment: the status and
        // the frame counter are reset only when the value really changes.
        if (p.settings.aeTarget == t)
            return 0;
        // Status, target and counter change together under the settings lock, so code that holds
        // the same lock can't see the new target with the old counter.
        p.aeStatus = 0;
        p.settings.aeTarget = t;
        p.aeFrameCounter = budget;
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::get_ExpoTime(std::uint32_t *microseconds)
{
    if (!microseconds)
        return E_POINTER;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // Without a processor the caller still gets a usable number next to the error code: the
    // exposure last applied, or the default if that is 0. Callers that check only the result will
    // miss it.
    if (!m_pipeline->hasProcessor()) {
        const std::uint32_t applied = m_pipeline->appliedExposure;
        *microseconds = applied ? applied : m_pipeline->exposureDefault;
        return E_UNEXPECTED;
    }
    *microseconds = onProc(*m_pipeline, [](auto &p) { return p.settings.exposureTime; });
    return S_OK;
}

HRESULT BaseImpl::put_ExpoTime(std::uint32_t microseconds)
{
    return m_pipeline ? m_pipeline->PL_SetExpoTime(microseconds) : E_UNEXPECTED;
}

// Unlike get_ExpoTime, which returns the time as set, this passes the setting through the
// pipeline's antiFlickerTime, so the two can differ while the setting itself stays unchanged.
HRESULT BaseImpl::get_RealExpoTime(std::uint32_t *microseconds)
{
    if (!microseconds)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    const std::uint32_t t = onProc(*m_pipeline, [](auto &p) { return p.settings.exposureTime; });
    *microseconds = m_pipeline->antiFlickerTime(t);
    return S_OK;
}

HRESULT BaseImpl::get_ExpoAGain(std::uint16_t *percent)
{
    if (!percent)
        return E_POINTER;
    // As in get_ExpoTime, the output is filled even on failure, here with the model's default
    // gain, or 0 if there is no model.
    if (!m_pipeline || !m_pipeline->hasProcessor()) {
        *percent = m_model ? m_model->gainDefault : 0;
        return E_UNEXPECTED;
    }
    *percent = onProc(*m_pipeline, [](auto &p) { return p.settings.gain; });
    return S_OK;
}

HRESULT BaseImpl::put_ExpoAGain(std::uint16_t percent)
{
    return m_pipeline ? m_pipeline->PL_SetExpoGain(percent) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AutoExpoRange(std::uint32_t maxTime, std::uint32_t minTime, std::uint16_t maxGain,
                                    std::uint16_t minGain)
{
    // The upper limits are checked before zeros are replaced, so 0 passes here and then selects
    // the default. The minimums have no check of their own; the comparison with the maximums
    // bounds them.
    if (maxTime > 5000000 || maxGain > 5000)
        return E_INVALIDARG;
    // Zero stands for the default maximum. This has to come before the order check, so that a
    // minimum is compared with the value that will really be used: maxTime 0 with minTime 400000
    // becomes 350000 against 400000 and is refused.
    if (maxTime == 0)
        maxTime = 350000;
    if (maxGain == 0)
        maxGain = 500;
    if (maxTime < minTime || maxGain < minGain) {
        ORVIKCAM_LOG_IF(kLogErrorMask, "%s: bad range, %u, %u, %hu, %hu", "SetAutoExpoRange", maxTime, minTime,
                        maxGain, minGain);
        return E_INVALIDARG;
    }
    if (!m_pipeline)
        return E_UNEXPECTED;
    // The pipeline's copy is written before the processor test. With no processor the call returns
    // E_UNEXPECTED, yet the new limits stay and get_AutoExpoRange reports them.
    m_pipeline->aeMaxTime = maxTime;
    m_pipeline->aeMinTime = minTime;
    m_pipeline->aeMaxGain = maxGain;
    m_pipeline->aeMinGain = minGain;
    if (!m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        // PL_SetAutoExpoRange is called with the settings lock already held here, so all four
        // limits reach the processor as one change for other holders of that lock.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        PL_SetAutoExpoRange(&p, maxTime, minTime, maxGain, minGain);
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::get_AutoExpoRange(std::uint32_t *maxTime, std::uint32_t *minTime, std::uint16_t *maxGain,
                                    std::uint16_t *minGain)
{
    // The limits are read from the pipeline and not from the processor, so they are available
    // without one. Each pointer may be null, which the two getters for only the maximum or only
    // the minimum pair rely on.
    if (!m_pipeline)
        return E_UNEXPECTED;
    if (maxTime)
        *maxTime = m_pipeline->aeMaxTime;
    if (minTime)
        *minTime = m_pipeline->aeMinTime;
    if (maxGain)
        *maxGain = m_pipeline->aeMaxGain;
    if (minGain)
        *minGain = m_pipeline->aeMinGain;
    return S_OK;
}

HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain)
{
    return m_pipeline ? m_pipeline->SetMaxAutoExpoTimeGain(time, gain) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(std::uint32_t *time, std::uint16_t *gain)
{
    // The null arguments skip the minimum pair. As a result null time and gain pointers are
    // accepted too, and the call then returns S_OK without writing anything.
    return get_AutoExpoRange(time, nullptr, gain, nullptr);
}

HRESULT BaseImpl::put_MinAutoExpoTimeAGain(std::uint32_t time, std::uint16_t gain)
{
    return m_pipeline ? m_pipeline->SetMinAutoExpoTimeGain(time, gain) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_MinAutoExpoTimeAGain(std::uint32_t *time, std::uint16_t *gain)
{
    return get_AutoExpoRange(nullptr, time, nullptr, gain);
}

// --- Regions --------------------------------------------------------------------

HRESULT BaseImpl::put_AEAuxRect(const RoiRect *rect)
{
    if (!rect)
        return E_POINTER;
    return m_pipeline ? m_pipeline->SetAeWindow(*rect) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AllAuxRect(const RoiRect *rect)
{
    if (!rect)
        return E_POINTER;
    return m_pipeline ? m_pipeline->SetAllWindows(*rect) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_AWBAuxRect(const RoiRect *rect)
{
    // The mono test comes before the pointer test, so a mono camera answers E_NOTIMPL even for a
    // null rectangle.
    if (isMono())
        return E_NOTIMPL;
    if (!rect)
        return E_POINTER;
    return m_pipeline ? m_pipeline->SetAwbWindow(*rect) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_ABBAuxRect(const RoiRect *rect)
{
    if (!rect)
        return E_POINTER;
    return m_pipeline ? m_pipeline->SetAbbWindow(*rect) : E_UNEXPECTED;
}

// Common reader for the three measuring windows: 0 is auto exposure, 1 white balance, and other
// values select black balance. The processor keeps the windows in processing pixels, so they are
// scaled to the output size of the current resolution on the way out.
HRESULT BaseImpl::getRegion(int which, RoiRect *rect)
{
    if (!rect)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    std::uint32_t w = 0, h = 0;
    // The size is looked up before the settings lock is taken, which keeps the locked part down to
    // picking the region and scaling it.
    resolutionSize(m_resolution, w, h);
    *rect = onProc(*m_pipeline, [&](auto &p) {
        // The lock covers the read of all four edges and of the processing size, so a writer
        // holding it can't leave a half-changed rectangle in the result.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        return toOutput(p, which == 0 ? p.aeRegion : which == 1 ? p.awbRegion : p.abbRegion, w, h);
    });
    return S_OK;
}

HRESULT BaseImpl::get_AEAuxRect(RoiRect *rect) { return getRegion(0, rect); }

HRESULT BaseImpl::get_AWBAuxRect(RoiRect *rect)
{
    if (isMono())
        return E_NOTIMPL;
    return getRegion(1, rect);
}

// Differs from get_AWBAuxRect in having no mono test: a mono camera gets the stored region here
// instead of E_NOTIMPL.
HRESULT BaseImpl::get_AWBAuxRectV2(RoiRect *rect) { return getRegion(1, rect); }

HRESULT BaseImpl::get_ABBAuxRect(RoiRect *rect) { return getRegion(2, rect); }

HRESULT BaseImpl::put_AEAuxRectShow(int show)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) { return p.showAeRegion = show != 0; });
    return S_OK;
}

HRESULT BaseImpl::get_AEAuxRectShow(int *show)
{
    if (!show)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    *show = onProc(*m_pipeline, [](auto &p) { return p.showAeRegion ? 1 : 0; });
    return S_OK;
}

// --- White and black balance ----------------------------------------------------------

bool BaseImpl::isMono() const { return (flags() & MF_MONO) != 0; }

// Tells whether white balance is driven by temperature and tint or by three gains. A camera object
// without a store counts as temperature and tint.
bool BaseImpl::tempTintStore() const { return !m_store || m_store->temptint(); }

HRESULT BaseImpl::put_TempTint(int temperature, int tint)
{
    if (isMono() || !tempTintStore())
        return E_NOTIMPL;
    // Both range ends are allowed. Either value out of range refuses the whole call, so
    // temperature and tint are set as a pair or not at all.
    if (temperature < kTempMin || temperature > kTempMax || tint < kTintMin || tint > kTintMax)
        return E_INVALIDARG;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_FAIL;
    return onProc(*m_pipeline, [&](auto &p) { return PL_SetWhiteBalanceTempTint(&p, temperature, tint); });
}

HRESULT BaseImpl::get_TempTint(int *temperature, int *tint)
{
    if (isMono())
        return E_NOTIMPL;
    // One of the two pointers may be null if the caller wants only the other value; only a call
    // with both null is refused.
    if (!temperature && !tint)
        return E_POINTER;
    if (!tempTintStore())
        return E_NOTIMPL;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        if (temperature)
            *temperature = p.settings.temperature;
        if (tint)
            *tint = p.settings.tint;
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::put_WhiteBalanceGain(const int gains[3])
{
    if (isMono())
        return E_NOTIMPL;
    if (!gains)
        return E_POINTER;
    return m_pipeline ? m_pipeline->PL_SetWhiteBalanceGain(gains) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_WhiteBalanceGain(int gains[3])
{
    if (isMono())
        return E_NOTIMPL;
    if (!gains)
        return E_POINTER;
    // Gains can be read back only in gain mode. In temperature and tint mode this returns
    // E_NOTIMPL, and get_TempTint is the getter to use; exactly one of the two gets past this
    // choice for a colour camera.
    if (tempTintStore())
        return E_NOTIMPL;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        // The processor holds each gain with an offset of 128, while callers see it centred on
        // zero: a stored 128 reads as 0, 148 as 20 and 100 as -28.
        for (int i = 0; i < 3; ++i)
            gains[i] = p.wbGain[i] - 128;
        return 0;
    });
    return S_OK;
}

// Gives the black level limit that put_BlackBalance checks against, on the scale of the samples in
// use. The tests run in order and the first match wins, so a change of order changes the limit for
// models that match several.
std::uint32_t BaseImpl::blackBalanceLimit() const
{
    const std::uint64_t f = flags();
    const std::uint8_t format = m_pipeline ? m_pipeline->pixelFormat : 0;
    // A wide model that currently delivers a narrow format also ends here, so the limit follows
    // the chosen pixel format and can change when the format does.
    if ((m_model && m_model->bitDepth <= 8) || !isWideFormat(format))
        return 256;
    // The RAW flags are tested from the smallest limit up: a model with both MF_RAW10 and MF_RAW14
    // gets 1024. A wide model with none of the tested flags falls through to 65536.
    if (f & MF_RAW10)
        return 1024;
    if (f & 0x200002000ull)
        return 4096;
    if (f & MF_RAW14)
        return 16384;
    return 65536;
}

HRESULT BaseImpl::put_BlackBalance(const std::uint16_t levels[3])
{
    if (!levels)
        return E_POINTER;
    // A mono camera has a single level, so the three values must agree: 10, 10, 10 passes and 10,
    // 10, 12 is refused.
    if (isMono() && (levels[0] != levels[1] || levels[1] != levels[2]))
        return E_INVALIDARG;
    const std::uint32_t limit = blackBalanceLimit();
    // All three levels are checked before the setter is called, so a bad third value can't leave
    // the first two applied.
    for (int i = 0; i < 3; ++i)
        if (levels[i] > limit)
            return E_INVALIDARG;
    return m_pipeline ? m_pipeline->PL_SetBlackBalance(levels) : E_UNEXPECTED;
}

HRESULT BaseImpl::get_BlackBalance(std::uint16_t levels[3])
{
    if (!levels)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        // Copying under the settings lock keeps the three levels from being mixed with those of a
        // writer that holds the same lock.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        std::copy(p.settings.blackLevel, p.settings.blackLevel + 3, levels);
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::put_InitWBGain(const std::uint16_t gains[3])
{
    if (isMono())
        return E_NOTIMPL;
    if (!gains)
        return E_POINTER;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // ApplyInitWbGain takes no arguments and works from the pipeline's own copy, so the gains must
    // be stored first.
    for (int i = 0; i < 3; ++i)
        m_pipeline->initWbGain[i] = gains[i];
    m_pipeline->ApplyInitWbGain();
    return S_OK;
}

HRESULT BaseImpl::put_ColorMatrix(const double matrix[9])
{
    if (isMono())
        return E_NOTIMPL;
    if (!m_pipeline)
        return E_UNEXPECTED;
    // A null matrix means going back to the model's own matrix. The copy must be complete before
    // ApplyColorMatrix, which is given no matrix and works on the pipeline's state.
    std::memcpy(m_pipeline->colorMatrix, matrix ? matrix : m_model->colorMatrix, sizeof m_pipeline->colorMatrix);
    m_pipeline->ApplyColorMatrix();
    return S_OK;
}

void BaseImpl::get_ModelColorMatrix(double matrix[9]) const
{
    // There is no result code: with a null buffer or without a model the caller's array is left as
    // it was, so callers should initialise it.
    if (matrix && m_model)
        std::memcpy(matrix, m_model->colorMatrix, sizeof m_model->colorMatrix);
}

void BaseImpl::get_ModelDoubles(double values[2]) const
{
    // The 16 bytes behind the matrix, as the record holds them.
    static_assert(offsetof(ModelRecord, colorMatrix) + sizeof(double[9]) + 2 * sizeof(double)
                  <= offsetof(ModelRecord, unused2));
    // The two values start 72 bytes after the beginning of the matrix, just past its nine doubles.
    // They are reached by byte offset, so a change to the layout of ModelRecord matters here; the
    // assertion above only ensures that the read ends before unused2.
    if (values && m_model)
        std::memcpy(values, reinterpret_cast<const std::uint8_t *>(m_model->colorMatrix) + sizeof(double[9]),
                    2 * sizeof(double));
}

// --- Colour and tone -------------------------------------------------------------

HRESULT BaseImpl::setHsb(int which, int value)
{
    if (isMono())
        return E_NOTIMPL;
    // The index picks both the row of limits here and the slot replaced below: 0 is hue, 1
    // saturation and 2 brightness. The three tables of positions must stay in step. For example,
    // put_Saturation(300) fails against 0 to 255.
    static const int kRange[3][2] = {{-180, 180}, {0, 255}, {-64, 64}};
    if (value < kRange[which][0] || value > kRange[which][1])
        return E_INVALIDARG;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    const bool ok = onProc(*m_pipeline, [&](auto &p) {
        // PL_SetHSB takes the three values together, so the current ones are read first and only
        // the requested one is replaced. Setting hue to 30 with saturation 128 and brightness 0
        // passes 30, 128, 0.
        int hsb[3] = {p.settings.hue, p.settings.saturation, p.settings.brightness};
        hsb[which] = value;
        return PL_SetHSB(&p, hsb);
    });
    return ok ? S_OK : E_UNEXPECTED;
}

// Reads one value by index, using setHsb's order for 0 to 2 and adding contrast as 3 and gamma as
// 4. With no processor the fallback is written and E_UNEXPECTED returned, so the caller still sees
// the neutral value its getter names, such as 128 for saturation.
HRESULT BaseImpl::getColourValue(int which, int fallback, bool colourOnly, int *out)
{
    if (colourOnly && isMono())
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor()) {
        *out = fallback;
        return E_UNEXPECTED;
    }
    *out = onProc(*m_pipeline, [&](auto &p) {
        const PipelineSettings &s = p.settings;
        // The order of this array is what the indexes in the getters below refer to; moving an
        // entry silently redirects them.
        const std::int32_t v[5] = {s.hue, s.saturation, s.brightness, s.contrast, s.gamma};
        return int(v[which]);
    });
    return S_OK;
}

HRESULT BaseImpl::put_Hue(int hue) { return setHsb(0, hue); }
HRESULT BaseImpl::get_Hue(int *hue) { return getColourValue(0, 0, true, hue); }
HRESULT BaseImpl::put_Saturation(int saturation) { return setHsb(1, saturation); }
HRESULT BaseImpl::get_Saturation(int *saturation) { return getColourValue(1, 128, true, saturation); }
HRESULT BaseImpl::put_Brightness(int brightness) { return setHsb(2, brightness); }
HRESULT BaseImpl::get_Brightness(int *brightness) { return getColourValue(2, 0, true, brightness); }
// Contrast and gamma pass false for colourOnly because they apply to mono cameras as well, while
// hue, saturation and brightness are refused there.
HRESULT BaseImpl::get_Contrast(int *contrast) { return getColourValue(3, 0, false, contrast); }
HRESULT BaseImpl::get_Gamma(int *gamma) { return getColourValue(4, 100, false, gamma); }

// Contrast and gamma share one tone table, so both setters come here. contrastGiven says which
// argument is real; the other is a placeholder, is not checked, and is replaced by the current
// setting.
HRESULT BaseImpl::setContrastGamma(int contrast, int gamma, bool contrastGiven)
{
    if (contrastGiven ? (contrast < -100 || contrast > 100) : (gamma < 20 || gamma > 180))
        return E_INVALIDARG;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        PipelineSettings &s = p.settings;
        // The value not given is clamped before reuse. With gamma stored as 200, put_Contrast(10)
        // would work with 10 and 180 and write the 180 back.
        const int c = contrastGiven ? contrast : std::clamp(int(s.contrast), -100, 100);
        const int g = contrastGiven ? std::clamp(int(s.gamma), 20, 180) : gamma;
        ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d, %d", "PL_SetContrastGamma", c, g);
        // Rebuilding the table is skipped when nothing changes. When something does, both settings
        // must be stored first, since RebuildToneTable gets only the processor and reads them from
        // there.
        if (c != s.contrast || g != s.gamma) {
            s.contrast = c;
            s.gamma = g;
            RebuildToneTable(&p);
        }
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::put_Contrast(int contrast) { return setContrastGamma(contrast, 0, true); }
HRESULT BaseImpl::put_Gamma(int gamma) { return setContrastGamma(0, gamma, false); }

HRESULT BaseImpl::put_Chrome(int monochrome)
{
    if (isMono())
        return E_NOTIMPL;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetChrome", monochrome);
    onProc(*m_pipeline, [&](auto &p) {
        // Any nonzero argument is stored as 1. The tables are published after the change so that
        // they are made with the new setting.
        p.settings.monochrome = monochrome ? 1 : 0;
        publishTables(&p);
        return 0;
    });
    // The hook is optional and runs last, after the processor has the new setting and tables.
    if (m_pipeline->chromeHook)
        m_pipeline->chromeHook();
    return S_OK;
}

HRESULT BaseImpl::get_Chrome(int *monochrome)
{
    if (!monochrome)
        return E_POINTER;
    // A mono camera is always monochrome, so this answers 1 without needing a processor. S_FALSE
    // still counts as success but lets a caller tell it from a switchable camera.
    if (isMono()) {
        *monochrome = 1;
        return S_FALSE;
    }
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    *monochrome = onProc(*m_pipeline, [](auto &p) { return p.settings.monochrome ? 1 : 0; });
    return S_OK;
}

HRESULT BaseImpl::setProcessorFlag(std::uint32_t bit, bool on)
{
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        // Changing one bit means reading and rewriting the whole flag word. Without the lock, two
        // setters working on different bits at once could lose one of the changes.
        std::lock_guard<std::mutex> lock(p.settingsMutex);
        p.settings.flags = on ? (p.settings.flags | bit) : (p.settings.flags & ~bit);
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::put_Negative(int on)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %d", "PL_SetNegative", on);
    return setProcessorFlag(kProcNegative, on != 0);
}

HRESULT BaseImpl::get_Negative(int *on)
{
    if (!on)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    *on = onProc(*m_pipeline, [](auto &p) { return (p.settings.flags & kProcNegative) ? 1 : 0; });
    return S_OK;
}

// --- Level range --------------------------------------------------------------------

HRESULT BaseImpl::put_LevelRange(const std::uint16_t low[4], const std::uint16_t high[4])
{
    if (!low || !high)
        return E_POINTER;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: low = %hu, %hu, %hu, %hu; high = %hu, %hu, %hu, %hu", "put_LevelRange",
                    low[0], low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
    if (!m_pipeline)
        return E_UNEXPECTED;
    // ApplyLevelRange takes bytes, so the levels are narrowed from the interface's 16 bits;
    // callers should keep them within 0 to 255.
    std::uint8_t l[4], h[4];
    for (int i = 0; i < 4; ++i) {
        l[i] = std::uint8_t(low[i]);
        h[i] = std::uint8_t(high[i]);
    }
    return m_pipeline->ApplyLevelRange(l, h);
}

HRESULT BaseImpl::get_LevelRange(std::uint16_t low[4], std::uint16_t high[4])
{
    if (!low || !high)
        return E_POINTER;
    if (!m_pipeline || !m_pipeline->hasProcessor())
        return E_UNEXPECTED;
    onProc(*m_pipeline, [&](auto &p) {
        for (int i = 0; i < 4; ++i) {
            low[i] = p.settings.levelLow[i];
            high[i] = p.settings.levelHigh[i];
        }
        return 0;
    });
    return S_OK;
}

HRESULT BaseImpl::put_LevelRangeV2(std::uint16_t mode, const RoiRect *rect, const std::uint16_t low[4],
                                   const std::uint16_t high[4])
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    // A null rectangle skips the alignment test and is passed on as null. Only the left edge and
    // the width are tested, not the top or height.
    if (rect) {
        // The device names its alignment; without a device it is 4, and the floor of 1 keeps the
        // remainder from dividing by zero. With step 4, left 8 and right 108 pass, while right 110
        // gives width 102 and is refused. The width is taken in 64 bits so that extreme edges
        // can't overflow.
        const std::int64_t step = m_device ? std::max(1, m_device->GetLevelRangeAlign()) : 4;
        const std::int64_t width = std::int64_t(rect->right) - rect->left;
        if (rect->left % step != 0 || width % step != 0)
            return E_INVALIDARG;
    }
    return m_pipeline->SetLevelRangeV2(std::int16_t(mode), rect, low, high);
}

HRESULT BaseImpl::get_LevelRangeV2(std::uint16_t *mode, RoiRect *rect, std::uint16_t low[4],
                                   std::uint16_t high[4])
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    // Mode and rectangle are written only for cameras with MF_LEVELRANGE_HW. For others the
    // caller's variables keep their old contents although the call returns S_OK.
    if (flags() & MF_LEVELRANGE_HW) {
        if (mode)
            *mode = std::uint16_t(m_pipeline->levelRangeMode);
        if (rect)
            std::memcpy(rect, m_pipeline->levelRangeRoi, sizeof *rect);
    }
    const bool processor = m_pipeline->hasProcessor();
    // Each array may be null. Missing a processor is no error here, unlike in get_LevelRange: the
    // levels then read as 0.
    for (int i = 0; i < 4; ++i) {
        if (low)
            low[i] = processor ? onProc(*m_pipeline, [i](auto &p) { return p.settings.levelLow[i]; }) : 0;
        if (high)
            high[i] = processor ? onProc(*m_pipeline, [i](auto &p) { return p.settings.levelHigh[i]; }) : 0;
    }
    return S_OK;
}

HRESULT BaseImpl::LevelRangeAuto()
{
    if (!m_started || !m_pipeline)
        return E_UNEXPECTED;
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s", "LevelRangeAuto");
    m_pipeline->LevelRangeAuto();
    return S_OK;
}

HRESULT BaseImpl::put_Demosaic(void (*callback)(std::uint32_t, int, int, const void *, void *, std::uint8_t, void *),
                               void *context)
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    // The pipeline keeps its own copy, so the call succeeds with or without a processor; an
    // existing processor gets the same pair at once.
    m_pipeline->demosaicCallback = callback;
    m_pipeline->demosaicContext = context;
    if (m_pipeline->hasProcessor())
        onProc(*m_pipeline, [&](auto &p) {
            p.demosaicCallback = callback;
            p.demosaicContext = context;
            return 0;
        });
    return S_OK;
}

HRESULT BaseImpl::GetHistogramV2(void (*callback)(const void *, void *), void *context)
{
    if (!m_pipeline)
        return E_UNEXPECTED;
    m_pipeline->histogramV2Callback = callback;
    m_pipeline->histogramV2Context = context;
    if (m_pipeline->hasProcessor())
        onProc(*m_pipeline, [&](auto &p) {
            // Callback and context belong together. The histogram lock keeps a reader that holds
            // it from calling the new function with the old context.
            std::lock_guard<std::mutex> lock(p.histogramMutex);
            p.histogramV2Callback = callback;
            p.histogramV2Context = context;
            return 0;
        });
    return S_OK;
}

} // namespace orvikcam
