#include "orvikcam.h"

#include "cameraid.h"
#include "gige_ipconfig.h"
#include "gmngr_transport.h"
#include "modelregistry.h"
#include "orvikcamlog.h"
#include "usb_device.h"
#include "wintext.h"
#include "orvikcamconstants.h"
#include "processstate.h"
#include "st4port.h"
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

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Name(const char16_t *id, const char *name)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: arg = (%s, %s)", "Orvikcam_put_Name",
                        Win::toUtf8(id).c_str(), name ? name : "(null)");
        if (!name)
            return E_POINTER;
        const std::u16string clean = orvikcam::cleanCameraId(id);
        return orvikcam::CUsb::PutNameById(clean.c_str(), name);
    });
}

ORVIKCAM_EXPORT HRESULT DllputName(const char16_t *id, const char *name) __attribute__((alias("Orvikcam_put_Name")));

ORVIKCAM_EXPORT HRESULT DllgetName(const char16_t *id, char *name)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        if (!name)
            return E_POINTER;
        return orvikcam::CUsb::GetNameById(id, name);
    });
}

ORVIKCAM_EXPORT int DllST4Connect(int connect)
{
    return guarded(0, [&] { return orvikcam::St4Connect(connect); });
}

ORVIKCAM_EXPORT int DllST4PlusGuide(unsigned direction, unsigned duration)
{
    return guarded(0, [&] { return orvikcam::St4PlusGuide(direction, duration); });
}

ORVIKCAM_EXPORT int DllST4PlusGuideState(void)
{
    return guarded(0, [] { return orvikcam::St4PlusGuideState(); });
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

// Library-wide texts, log control and auto-exposure defaults.
ORVIKCAM_EXPORT const char16_t *Orvikcam_Version(void)
{
    return u"54.22876.20230702";
}

ORVIKCAM_EXPORT const char *DllVersion(void)
{
    return orvikcam::kSdkVersion;
}

ORVIKCAM_EXPORT const char16_t *DllCompany(void)
{
    return u"OrvikOptical";
}

ORVIKCAM_EXPORT const char16_t *DllCamName(void)
{
    return u"OrvikCam";
}

ORVIKCAM_EXPORT const char16_t *DllMmgrName(void) __attribute__((alias("DllCamName")));

ORVIKCAM_EXPORT const char *DllPrefix(void)
{
    return "Orvikcam";
}

ORVIKCAM_EXPORT HRESULT DllGetDefAE(unsigned *time, unsigned short *gain)
{
    if (time)
        *time = 350000;
    if (gain)
        *gain = 500;
    return S_OK;
}

ORVIKCAM_EXPORT HRESULT Orvikcam_log_File(const char16_t *path)
{
    return guardedHr([&] { return orvikcam::openLogFile(path ? Win::toUtf8(path) : std::string()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_log_Level(unsigned level)
{
    return guardedHr([&] { return orvikcam::setLogLevel(level); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Name(const char16_t *id, char *name)
{
    return guardedHr([&] {
        if (!id || !*id)
            return E_INVALIDARG;
        if (!name)
            return E_POINTER;
        const std::u16string clean = orvikcam::cleanCameraId(id);
        if (clean.empty())
            return E_INVALIDARG;
        if (clean[0] == u'~' || clean[0] == u'#')
            return gige::GigeGetCameraName(clean.c_str(), name, 64);
        return orvikcam::CUsb::GetNameById(clean.c_str(), name);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_GigeEnable(OrvikcamGigeCallback callback, void *context)
{
    return DllGigeEnable(callback, context);
}

} // extern "C"
