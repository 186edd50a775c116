// The camera object's one-push white and black balance, flat- and dark-field
// capture and files, and vignetting: checks, then the pipeline's operation.

#include "baseimpl.h"

#include "implcfg.h"
#include "modelrecord.h"
#include "onproc_p.h"
#include "orvikcamlog.h"
#include "plbalance.h"
#include "plvignet.h"
#include "wintext.h"

namespace orvikcam {

namespace {

// f(processor) through the pipeline's one processor; E_UNEXPECTED without one.
template <typename Pipeline, typename F>
HRESULT onProcessor(Pipeline *pipeline, F f)
{
    // Tested before the visit because onProc takes the pipeline by reference. f gets a pointer to
    // the processor, the form the PL_ functions expect.
    if (!pipeline || !pipeline->hasProcessor())
        return E_UNEXPECTED;
    return onProc(*pipeline, [&](auto &p) { return f(&p); });
}

} // namespace

HRESULT BaseImpl::AwbOnce(void (*callback)(int, int, void *), void *context)
{
    // A mono model answers E_NOTIMPL whether or not it is streaming; the check for a running
    // camera comes second.
    if (flags() & MF_MONO)
        return E_NOTIMPL;
    if (!m_started)
        return E_UNEXPECTED;
    m_tempTintCallback = callback;
    m_tempTintContext = context;
    // AwbOnce serves stores in temperature/tint mode and AwbInit the others, so with a given store
    // one of the two calls answers E_NOTIMPL.
    if (!m_store || !m_store->temptint())
        return E_NOTIMPL;
    // The hook is a plain function with a context pointer, so the lambda captures nothing and gets
    // the camera object through self. It is set before PL_AwbOnce so that a result finds its
    // receiver in place.
    m_pipeline->tempTintOnce = {[](int temperature, int tint, int, void *self) {
                                    static_cast<BaseImpl *>(self)->OnTempTint(temperature, tint);
                                },
                                this};
    return onProcessor(m_pipeline, [](auto *p) { return PL_AwbOnce(p); });
}

HRESULT BaseImpl::AwbInit(void (*callback)(const int *, void *), void *context)
{
    if (flags() & MF_MONO)
        return E_NOTIMPL;
    if (!m_started)
        return E_UNEXPECTED;
    m_wbGainCallback = callback;
    m_wbGainContext = context;
    // The opposite test to AwbOnce: this route reports red, green and blue gains and is refused
    // when the store works in temperature and tint.
    if (!m_store || m_store->temptint())
        return E_NOTIMPL;
    m_pipeline->wbGainsOnce = {[](int r, int g, int b, void *self) {
                                   // The array lives on this stack frame, so the pointer is good
                                   // only until OnWbGain returns.
                                   const int gains[3] = {r, g, b};
                                   static_cast<BaseImpl *>(self)->OnWbGain(gains);
                               },
                               this};
    return onProcessor(m_pipeline, [](auto *p) { return PL_AwbInit(p); });
}

HRESULT BaseImpl::AbbOnce(void (*callback)(const std::uint16_t *, void *), void *context)
{
    // There is no mono test here, unlike the white balance calls: black balance is open to both
    // kinds of model, as long as the camera has started.
    if (!m_started)
        return E_UNEXPECTED;
    m_blackCallback = callback;
    m_blackContext = context;
    m_pipeline->blackBalanceOnce = {[](int r, int g, int b, void *self) {
                                        // The pipeline reports int levels while the callback takes
                                        // 16-bit ones; the casts keep the low 16 bits of each.
                                        const std::uint16_t levels[3] = {std::uint16_t(r), std::uint16_t(g),
                                                                         std::uint16_t(b)};
                                        static_cast<BaseImpl *>(self)->OnBlack(levels);
                                    },
                                    this};
    return onProcessor(m_pipeline, [](auto *p) { return PL_AbbOnce(p); });
}

// Capturing a field needs live frames, hence the started test. The exports and imports below work
// on files and ask only for a pipeline.
HRESULT BaseImpl::FfcOnce() { return m_started ? m_pipeline->FfcOnce() : E_UNEXPECTED; }
HRESULT BaseImpl::DfcOnce() { return m_started ? m_pipeline->DfcOnce() : E_UNEXPECTED; }

HRESULT BaseImpl::FfcExport(const char16_t *path) { return m_pipeline ? m_pipeline->FfcExport(path) : E_UNEXPECTED; }
HRESULT BaseImpl::DfcExport(const char16_t *path) { return m_pipeline ? m_pipeline->DfcExport(path) : E_UNEXPECTED; }

HRESULT BaseImpl::FfcImport(const char16_t *path)
{
    // A null path is logged as an empty string, because a string cannot be built from null; the
    // pipeline still receives the null itself.
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "FfcImport", path ? Win::toUtf8(std::u16string(path)).c_str() : "");
    return m_pipeline ? m_pipeline->FfcImport(path) : E_UNEXPECTED;
}

HRESULT BaseImpl::DfcImport(const char16_t *path)
{
    ORVIKCAM_LOG_IF(kLogNormalMask, "%s: %s", "DfcImport", path ? Win::toUtf8(std::u16string(path)).c_str() : "");
    return m_pipeline ? m_pipeline->DfcImport(path) : E_UNEXPECTED;
}

HRESULT BaseImpl::put_VignetEnable(int on) { return m_pipeline ? m_pipeline->SetVignetEnable(on != 0) : E_UNEXPECTED; }

HRESULT BaseImpl::get_VignetEnable(int *on)
{
    if (!on)
        return E_POINTER;
    // The cast to const makes the visit hand out a read-only processor. The flag is read straight
    // from its settings, and without a processor the caller's value stays untouched.
    return onProcessor(static_cast<const PlBase *>(m_pipeline), [on](auto *p) {
        *on = p->settings.vignetEnable ? 1 : 0;
        return S_OK;
    });
}

HRESULT BaseImpl::put_VignetAmount(double v)
{
    return onProcessor(m_pipeline, [v](auto *p) { return PL_SetVignetAmount(p, v); });
}

HRESULT BaseImpl::put_VignetMidPoint(double v)
{
    return onProcessor(m_pipeline, [v](auto *p) { return PL_SetVignetMidPoint(p, v); });
}

HRESULT BaseImpl::put_VignetAmountInt(int v)
{
    return onProcessor(m_pipeline, [v](auto *p) { return PL_SetVignetAmountInt(p, v); });
}

HRESULT BaseImpl::put_VignetMidPointInt(int v)
{
    return onProcessor(m_pipeline, [v](auto *p) { return PL_SetVignetMidPointInt(p, v); });
}

// The double getters write their fallback without a processor.
HRESULT BaseImpl::get_VignetAmount(double *v)
{
    const PlBase *pl = m_pipeline;
    if (pl && (pl->proc8 || pl->proc16))
        return onProcessor(pl, [v](auto *p) { return PL_GetVignetAmount(p, v); });
    // The null pointer is typed as PlProc8 only so that the call resolves; PL_GetVignetAmount
    // takes null to mean that it should write its fallback.
    return PL_GetVignetAmount(static_cast<const PlProc8 *>(nullptr), v);
}

HRESULT BaseImpl::get_VignetMidPoint(double *v)
{
    const PlBase *pl = m_pipeline;
    if (pl && (pl->proc8 || pl->proc16))
        return onProcessor(pl, [v](auto *p) { return PL_GetVignetMidPoint(p, v); });
    return PL_GetVignetMidPoint(static_cast<const PlProc8 *>(nullptr), v);
}

HRESULT BaseImpl::get_VignetAmountInt(int *v)
{
    // Unlike the double getters, the integer ones have no fallback: without a processor they
    // return E_UNEXPECTED and leave *v as it was.
    return onProcessor(static_cast<const PlBase *>(m_pipeline), [v](auto *p) { return PL_GetVignetAmountInt(p, v); });
}

HRESULT BaseImpl::get_VignetMidPointInt(int *v)
{
    return onProcessor(static_cast<const PlBase *>(m_pipeline),
                       [v](auto *p) { return PL_GetVignetMidPointInt(p, v); });
}

} // namespace orvikcam
