#include "orvikcam.h"

#include "gige_ipconfig.h"
#include "gmngr_transport.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "processstate.h"
#include "winexportguard.h"

#include <atomic>

using Win::guarded;
using Win::guardedHr;

extern "C" {

ORVIKCAM_EXPORT HRESULT DllputPrivateFlag(unsigned value, unsigned mask)
{
    return guardedHr([&] {
        orvikcam::putFlags(value, mask);
        return S_OK;
    });
}

ORVIKCAM_EXPORT unsigned DllgetPrivateFlag(void)
{
    return guarded(0u, [] { return orvikcam::processState().flags.load(); });
}

ORVIKCAM_EXPORT HRESULT DllAppName(const char *name)
{
    return guardedHr([&] {
        orvikcam::setAppName(name);
        return S_OK;
    });
}

ORVIKCAM_EXPORT const OrvikcamModel *Orvikcam_get_Model(unsigned short vendorId, unsigned short productId)
{
    return guarded<const OrvikcamModel *>(nullptr, [&]() -> const OrvikcamModel * {
        if (vendorId != orvikcam::kModelVendorId)
            return nullptr;
        return orvikcam::FindModelByProductId(productId);
    });
}

ORVIKCAM_EXPORT const OrvikcamModel *const *Orvikcam_all_Model(void)
{
    // ModelRecord adds nothing to OrvikcamModel: the list is the exported array.
    static_assert(sizeof(orvikcam::ModelRecord) == sizeof(OrvikcamModel));
    return reinterpret_cast<const OrvikcamModel *const *>(orvikcam::ModelList());
}

ORVIKCAM_EXPORT HRESULT DllGigeEnable(OrvikcamGigeCallback callback, void *context)
{
    static std::atomic<int> calls{0};
    return guardedHr([&] {
        if (calls.fetch_add(1) != 0)
            return S_FALSE;
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s", "gige_init");
        return gige::GigeEnable([callback, context] {
            if (callback)
                callback(context);
        });
    });
}

ORVIKCAM_EXPORT int DllGigeReadId(const char16_t *id, char kind, unsigned size, void *out)
{
    return guarded(int(E_UNEXPECTED), [&] {
        if (!id || !*id)
            return int(E_INVALIDARG);
        return gige::GigeReadId(gige::normaliseGigeId(id).c_str(), kind, size, out);
    });
}

ORVIKCAM_EXPORT HRESULT DllGigeWriteId(const char16_t *id, char kind, unsigned size, const void *data)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        return gige::GigeWriteId(gige::normaliseGigeId(id).c_str(), kind, size, data);
    });
}

} // extern "C"
