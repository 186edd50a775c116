// The library's C exports: each checks its pointers, then runs in the one
// guard that turns an exception into a status.

#include "ZrCamera.h"

#include "cameraset.h"
#include "demosaic.h"
#include "exportguard.h"
#include "devicelist.h"
#include "gige_flash.h"
#include "handletable.h"
#include "imagefile.h"
#include "orvikmfcimageshow.h"
#include "gigeaddress.h"
#include "gigecameraset.h"
#include "processclient.h"
#include "sdklog.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Passed by both firmware exports, update and clear; the progress, address and data exports give
// no timeout of their own.
constexpr std::uint32_t kCommandTimeoutMs = 3000;

// Reads exactly four bytes and does not test the pointer, so an export has to refuse a null
// address before it calls this. Byte order is kept: the first byte becomes a[0].
Gvcp::Ip4 ip4(const std::uint8_t *bytes)
{
    Gvcp::Ip4 a;
    std::copy_n(bytes, 4, a.begin());
    return a;
}

// A macro and not a function, so that __LINE__ is the line of the export that logs.
#define ZR_OPERATE(text) Zr::logOperate(text, __LINE__, Zr::kApiLogUnit)

} // namespace

extern "C" {

ZR_API uint32_t ZR_CC_GetSDKVersion(void)
{
    return Zr::guarded(__func__, [] {
        Zr::writeSdkLog(Zr::LogInfo, "NULL", "Get SDK Version", "NULL\n", __LINE__, Zr::kApiLogUnit);
        return ZR_SDK_VERSION;
    });
}

ZR_API uint32_t ZR_CC_EnumerateTls(void)
{
    return Zr::guarded(__func__, [] {
        ZR_OPERATE("Enumerate Transport layer");
        return ZR_TRANSPORT_MASK;
    });
}

// The list is not checked here but handed on to enumDevices. The GigE search goes in as a callback
// bound to the process's GVCP client, so enumDevices needs no client of its own.
ZR_API uint32_t ZR_CC_EnumDevices(uint32_t mask, ZrDeviceList *list)
{
    return Zr::guarded(__func__, [&] {
        return Zr::enumDevices(mask, list, [](ZrDeviceList *l) { return EnumGigeDevices(processGvcpClient(), l); });
    });
}

ZR_API uint32_t ZR_CC_CreateHandle(ZrHandle *handle, const ZrDeviceInfo *info)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("Create Handle Start");
        if (!info)
            return ZR_E_NULL_DEVICE_INFO;
        // The order of the checks decides the status: an unusable USB device is reported even when
        // the output pointer is null as well.
        if (info->transport == ZR_TRANSPORT_USB && info->usable == 0)
            return ZR_E_DEVICE_UNUSABLE;
        if (!handle)
            return ZR_E_NULL_OUTPUT;
        Zr::CreateOutcome outcome;
        const std::uint32_t rc = Zr::createHandle(handle, *info, &outcome);
        // The End line is written for the NoMatch outcome alone; the status goes back unchanged
        // either way.
        if (outcome == Zr::CreateOutcome::NoMatch)
            ZR_OPERATE("Create Handle End");
        return rc;
    });
}

ZR_API uint32_t ZR_CC_DestroyHandle(ZrHandle handle)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("Destroy Handle Start");
        const std::uint32_t rc = Zr::destroyHandle(handle);
        if (rc == ZR_E_NULL_HANDLE)
            return rc;
        ZR_OPERATE("Destroy Handle End");
        return rc;
    });
}

// Works on a set that is not open, since it only copies the device information kept in the set.
// The handle is checked before the output, so two nulls give the handle's status.
ZR_API uint32_t ZR_CC_GetDeviceInfo(ZrHandle handle, ZrDeviceInfo *info)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("Get Device Info Start");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (!info)
            return ZR_E_NULL_OUTPUT;
        std::memcpy(info, &set->deviceInfo, sizeof *info);
        ZR_OPERATE("Get Device Info End");
        return ZR_OK;
    });
}

ZR_API uint32_t ZR_CC_EnumDevicesEx(uint32_t, void *, void *)
{
    return ZR_E_NOT_SUPPORTED;
}

// A constant answer: neither the device nor the access mode is looked at.
ZR_API uint32_t ZR_CC_IsDeviceAccessible(void *, uint32_t)
{
    return 1;
}

ZR_API uint32_t ZR_CC_SetSDKLogPath(const char *path)
{
    return Zr::guarded(__func__, [&] {
        if (!path)
            return ZR_E_NULL_OUTPUT;
        // A path of exactly kLogFolderChars characters still passes; one more is refused before
        // anything is logged or changed.
        if (std::strlen(path) > Zr::kLogFolderChars)
            return ZR_E_LOG_FILE;
        // Logged before setSdkLogFolder runs, so this line is written while the former folder is
        // still the one set.
        Zr::writeSdkLog(Zr::LogOperate, "NULL", (std::string("Modify SDK Save Path To:") + path).c_str(), "NULL\n",
                        __LINE__, Zr::kApiLogUnit);
        Zr::setSdkLogFolder(path);
        return ZR_OK;
    });
}

// The handle is ignored, so an image can be saved without a device. All that is needed comes from
// info.
ZR_API uint32_t ZR_CC_SaveImageToFile(ZrHandle, ZrSaveImageInfo *info)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("Save Img");
        if (!info)
            return ZR_E_NULL_OUTPUT;
        return Zr::saveImageToFile(*info);
    });
}

// The set serves only as a gate (known handle, open, USB or GigE); the conversion itself takes
// everything from info. wideDestination is passed on without a check, unlike source and
// destination.
ZR_API uint32_t ZR_CC_ImageFormatConvert(ZrHandle handle, ZrConvertInfo *info)
{
    if (!info)
        return ZR_E_NULL_OUTPUT;
    return Zr::guarded(__func__, [&] {
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        if (!set->IsOpened())
            return ZR_E_NOT_OPENED;
        if (!info->source || !info->destination)
            return ZR_E_IMAGE_NULL;
        if (set->kind != ZR_TRANSPORT_USB && set->kind != ZR_TRANSPORT_GIGE)
            return ZR_E_BAD_KIND;
        return ConvertBayerByMethod(info->method, info->source, info->width, info->height, info->destination,
                                    info->wideDestination);
    });
}

// The handle is ignored. A pixel type other than Mono8 and RGB8 draws nothing and still answers
// ZR_OK.
ZR_API uint32_t ZR_CC_DisplayOneFrame(ZrHandle, ZrDisplayInfo *info)
{
    if (!info)
        return ZR_E_NULL_OUTPUT;
    return Zr::guarded(__func__, [&] {
        if (info->pixelType == ZR_PIXEL_MONO8)
            iOrvikMfcImageShow(info->window, info->data, info->width, info->height, ORVIK_IMAGESHOW_MONO8);
        else if (info->pixelType == ZR_PIXEL_RGB8)
            iOrvikMfcImageShow(info->window, info->data, info->width, info->height, ORVIK_IMAGESHOW_RGB8);
        return ZR_OK;
    });
}

// These four macros turn the list in ZrCameraUnsupported.h into function definitions, one per
// argument shape. P1(ZR_CC_StopRecord), for example, becomes a ZR_CC_StopRecord that takes one
// void pointer and returns 65534. An export that gains a real body has to leave the list, or it is
// defined twice.
#define ZR_UNSUPPORTED_P1(name) \
    ZR_API uint32_t name(void *) { return ZR_E_NOT_SUPPORTED; }
#define ZR_UNSUPPORTED_P2(name) \
    ZR_API uint32_t name(void *, void *) { return ZR_E_NOT_SUPPORTED; }
#define ZR_UNSUPPORTED_PU(name) \
    ZR_API uint32_t name(void *, uint32_t) { return ZR_E_NOT_SUPPORTED; }
#define ZR_UNSUPPORTED_P3(name) \
    ZR_API uint32_t name(void *, void *, uint32_t) { return ZR_E_NOT_SUPPORTED; }
ZR_UNSUPPORTED_EXPORTS(ZR_UNSUPPORTED_P1, ZR_UNSUPPORTED_P2, ZR_UNSUPPORTED_PU, ZR_UNSUPPORTED_P3)

ZR_API uint32_t ZR_CC_GIGEUpdateFirmware(const uint8_t *ip, const char *path)
{
    if (!ip || !path)
        return ZR_E_GVCP_PARAMETER;
    return Zr::guarded(__func__, [&] { return GigeFirmwareUpdate(processGvcpClient(), ip4(ip), path, kCommandTimeoutMs); });
}

ZR_API uint32_t ZR_CC_ClearGIGEFirmware(const uint8_t *ip)
{
    if (!ip)
        return ZR_E_GVCP_PARAMETER;
    return Zr::guarded(__func__, [&] { return GigeFirmwareClear(processGvcpClient(), ip4(ip), kCommandTimeoutMs); });
}

ZR_API uint32_t ZR_CC_GetFirmwarePercentage(const uint8_t *ip, uint32_t *state, uint32_t *total, uint32_t *done)
{
    // Outputs that are present are zeroed before any check, so a caller that ignores the status
    // reads 0 and not an old count, even when the address or another output is null.
    for (uint32_t *out : {state, total, done})
        if (out)
            *out = 0;
    if (!ip)
        return ZR_E_GVCP_PARAMETER;
    if (!state || !total || !done)
        return ZR_E_NULL_OUTPUT;
    return Zr::guarded(__func__, [&] { return GigeFirmwareProgress(processGvcpClient(), ip4(ip), state, total, done); });
}

ZR_API uint32_t ZR_CC_ForceIP(const uint8_t *mac, const uint8_t *ip)
{
    if (!mac || !ip)
        return ZR_E_GVCP_PARAMETER;
    return Zr::guarded(__func__, [&] {
        Gvcp::Mac m;
        // Six bytes are read from mac and four from ip; neither needs a terminator.
        std::copy_n(mac, 6, m.begin());
        return GigeForceIpByMac(processGvcpClient(), m, ip4(ip));
    });
}

ZR_API uint32_t ZR_CC_GIGE_SendData(const uint8_t *ip, uint32_t port, uint32_t unused, uint32_t length,
                                    const uint8_t *data)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("GIGE Send Data Start:");
        // Checked after the Start line, so a refused call leaves a Start without an End in the
        // log. The receive export does the same, while the combined send and receive export logs
        // nothing here.
        if (!ip || !data)
            return ZR_E_NULL_OUTPUT;
        const std::uint32_t rc = GigeSendData(processGvcpClient(), ip4(ip), port, unused, length, data);
        ZR_OPERATE("GIGE Send Data End:");
        return rc;
    });
}

ZR_API uint32_t ZR_CC_GIGE_RecvData(const uint8_t *ip, uint32_t port, uint8_t *buffer)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("GIGE Recv Data Start:");
        if (!ip || !buffer)
            return ZR_E_NULL_OUTPUT;
        const std::uint32_t rc = GigeRecvData(processGvcpClient(), ip4(ip), port, buffer);
        ZR_OPERATE("GIGE Recv Data End:");
        return rc;
    });
}

ZR_API uint32_t ZR_CC_GIGE_SendRecvData(const uint8_t *ip, uint32_t unused1, uint32_t unused2, uint32_t length,
                                        const uint8_t *data, uint8_t *reply)
{
    if (!ip || !data || !reply)
        return ZR_E_NULL_OUTPUT;
    return Zr::guarded(__func__, [&] {
        return GigeSendRecvData(processGvcpClient(), ip4(ip), unused1, unused2, length, data, reply);
    });
}

ZR_API uint32_t ZR_GIGE_ForceIpEx(ZrHandle handle, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    return Zr::guarded(__func__, [&] {
        ZR_OPERATE("ForceIP-Ex Start:");
        const auto set = Zr::findHandle(handle);
        if (!set)
            return ZR_E_NULL_HANDLE;
        std::uint32_t rc = ZR_E_BAD_KIND;
        // The cast is unchecked and relies on kind: a set that reports ZR_TRANSPORT_GIGE must
        // really be a ZR_GIGE_CameraSet. Other kinds keep ZR_E_BAD_KIND and still get the End
        // line. The set need not be open.
        if (set->kind == ZR_TRANSPORT_GIGE)
            rc = static_cast<ZR_GIGE_CameraSet &>(*set).ForceIp(ip, mask, gateway);
        ZR_OPERATE("ForceIP-Ex End:");
        return rc;
    });
}

} // extern "C"
