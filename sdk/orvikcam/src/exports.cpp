#include "orvikcam.h"

#include "cameraid.h"
#include "camerahandles.h"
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
#include <cstring>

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


// ---- camera handles ---------------------------------------------------------

} // extern "C"

namespace {

using orvikcam::BaseImpl;

// The body with the handle's camera object; E_INVALIDARG for a handle not issued.
template <typename Body>
HRESULT withCamera(HOrvikcam h, Body body)
{
    return guardedHr([&]() -> HRESULT {
        BaseImpl *camera = orvikcam::findHandle(h);
        if (!camera)
            return E_INVALIDARG;
        return body(*camera);
    });
}

HRESULT startCamera(HOrvikcam h, OrvikcamDataCallback v1, OrvikcamDataCallback v2, OrvikcamDataCallback v4,
                    void *context, OrvikcamEventCallback event, void *eventContext, void *window, unsigned message)
{
    return withCamera(h, [&](BaseImpl &c) {
        return c.start(v1, v2, v4, nullptr, nullptr, context, event, eventContext, window, message);
    });
}

void dropEvent(unsigned, void *) {}

HRESULT pullSized(HOrvikcam h, bool still, void *buffer, int bits, int rowPitch, unsigned *width, unsigned *height)
{
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        if (!buffer && !(width && height))
            return E_INVALIDARG;
        OrvikcamFrameInfo info{};
        const HRESULT hr = still ? c.PullStillImageV2(buffer, bits, rowPitch, &info)
                                 : c.PullImageV2(buffer, bits, rowPitch, &info);
        if (hr < 0)
            return hr;
        if (width)
            *width = info.width;
        if (height)
            *height = info.height;
        return hr;
    });
}

HRESULT pullV2(HOrvikcam h, bool still, void *buffer, int bits, int rowPitch, OrvikcamFrameInfoV2 *info)
{
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        if (!buffer && !info)
            return E_INVALIDARG;
        OrvikcamFrameInfo full{};
        const HRESULT hr = still ? c.PullStillImageV2(buffer, bits, rowPitch, &full)
                                 : c.PullImageV2(buffer, bits, rowPitch, &full);
        if (hr >= 0 && info)
            std::memcpy(info, &full, sizeof *info);
        return hr;
    });
}

} // namespace

extern "C" {

ORVIKCAM_EXPORT HOrvikcam Orvikcam_Open(const char16_t *id)
{
    return guarded<HOrvikcam>(nullptr, [&]() -> HOrvikcam {
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %s", "Vyracam_Open",
                        id ? Win::toUtf8(std::u16string(id)).c_str() : "");
        BaseImpl *camera = orvikcam::OpenInternal(id);
        return camera ? reinterpret_cast<HOrvikcam>(camera->handle()) : nullptr;
    });
}

ORVIKCAM_EXPORT void Orvikcam_Close(HOrvikcam h)
{
    guarded(0, [&] {
        ORVIKCAM_LOG_IF(orvikcam::kLogNormalMask, "%s: %p", "Vyracam_Close", static_cast<void *>(h));
        if (BaseImpl *camera = orvikcam::takeHandle(h))
            camera->close();
        return 0;
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithWndMsg(HOrvikcam h, void *window, unsigned message)
{
    if (!window || !message)
        return E_INVALIDARG;
    return startCamera(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, window, message);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithCallback(HOrvikcam h, OrvikcamEventCallback callback, void *context)
{
    return startCamera(h, nullptr, nullptr, nullptr, nullptr, callback ? callback : dropEvent, context, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushMode(HOrvikcam h, OrvikcamDataCallback callback, void *context)
{
    if (!callback)
        return E_INVALIDARG;
    return startCamera(h, callback, nullptr, nullptr, context, nullptr, nullptr, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV2(HOrvikcam h, OrvikcamDataCallback callback, void *context)
{
    if (!callback)
        return E_INVALIDARG;
    return startCamera(h, nullptr, callback, nullptr, context, nullptr, nullptr, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV3(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext)
{
    if (!callback)
        return E_INVALIDARG;
    return startCamera(h, nullptr, callback, nullptr, context, event, eventContext, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV4(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext)
{
    if (!callback)
        return E_INVALIDARG;
    return startCamera(h, nullptr, nullptr, callback, context, event, eventContext, nullptr, 0);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Stop(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) {
        c.stop();
        return S_OK;
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Pause(HOrvikcam h, int pause)
{
    return withCamera(h, [&](BaseImpl &c) { return c.pause(pause != 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Snap(HOrvikcam h, unsigned resolution)
{
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, 1, false, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_SnapN(HOrvikcam h, unsigned resolution, unsigned frames)
{
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, frames, false, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_SnapR(HOrvikcam h, unsigned resolution, unsigned frames)
{
    return withCamera(h, [&](BaseImpl &c) { return c.snap(resolution, frames, true, 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Trigger(HOrvikcam h, unsigned short frames)
{
    return withCamera(h, [&](BaseImpl &c) { return c.trigger(frames); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_TriggerSync(HOrvikcam h, unsigned timeout, void *buffer, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info)
{
    return withCamera(h, [&](BaseImpl &c) { return c.triggersync(timeout, buffer, bits, rowPitch, info); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Flush(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) { return c.flush(); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImage(HOrvikcam h, void *buffer, int bits, unsigned *width, unsigned *height)
{
    return pullSized(h, false, buffer, bits, 0, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                       unsigned *width, unsigned *height)
{
    return pullSized(h, false, buffer, bits, rowPitch, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImage(HOrvikcam h, void *buffer, int bits, unsigned *width,
                                                unsigned *height)
{
    return pullSized(h, true, buffer, bits, 0, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                            unsigned *width, unsigned *height)
{
    return pullSized(h, true, buffer, bits, rowPitch, width, height);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, false, buffer, bits, 0, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                         OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, false, buffer, bits, rowPitch, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, true, buffer, bits, 0, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                              OrvikcamFrameInfoV2 *info)
{
    return pullV2(h, true, buffer, bits, rowPitch, info);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV3(HOrvikcam h, void *buffer, int still, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info)
{
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        if (!buffer && !info)
            return E_INVALIDARG;
        return still ? c.PullStillImageV3(buffer, bits, rowPitch, info) : c.PullImageV3(buffer, bits, rowPitch, info);
    });
}

} // extern "C"
