// The library's C exports: each checks its pointers, then forwards in one
// guard that turns any exception into a status.

#include "ZrCamera.h"

#include "devicelist.h"
#include "gige_flash.h"
#include "processclient.h"
#include "sdklog.h"
#include "winexportguard.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kCommandTimeoutMs = 3000;

Gvcp::Ip4 ip4(const std::uint8_t *bytes)
{
    Gvcp::Ip4 a;
    std::copy_n(bytes, 4, a.begin());
    return a;
}

template <typename Body>
std::uint32_t guarded(Body body) noexcept
{
    return Win::guarded<std::uint32_t>(ZR_E_GVCP_PARAMETER, body);
}

} // namespace

extern "C" {

ZR_API uint32_t ZR_CC_EnumDevices(uint32_t mask, ZrDeviceList *list)
{
    return guarded([&] { return Zr::enumDevices(mask, list); });
}

ZR_API uint32_t ZR_CC_SetSDKLogPath(const char *path)
{
    return guarded([&] {
        if (!path)
            return ZR_OK;
        Zr::logOperate((std::string("Modify SDK Save Path To:") + path).c_str(), __LINE__, Zr::kApiLogUnit);
        Zr::setSdkLogFolder(path);
        return ZR_OK;
    });
}

ZR_API uint32_t ZR_CC_GIGEUpdateFirmware(const uint8_t *ip, const char *path)
{
    if (!ip || !path)
        return ZR_E_GVCP_PARAMETER;
    return guarded([&] { return GigeFirmwareUpdate(processGvcpClient(), ip4(ip), path, kCommandTimeoutMs); });
}

ZR_API uint32_t ZR_CC_ClearGIGEFirmware(const uint8_t *ip)
{
    if (!ip)
        return ZR_E_GVCP_PARAMETER;
    return guarded([&] { return GigeFirmwareClear(processGvcpClient(), ip4(ip), kCommandTimeoutMs); });
}

ZR_API uint32_t ZR_CC_GetFirmwarePercentage(const uint8_t *ip, uint32_t *state, uint32_t *total, uint32_t *done)
{
    for (uint32_t *out : {state, total, done})
        if (out)
            *out = 0;
    if (!ip)
        return ZR_E_GVCP_PARAMETER;
    if (!state || !total || !done)
        return ZR_E_NULL_OUTPUT;
    return guarded([&] { return GigeFirmwareProgress(processGvcpClient(), ip4(ip), state, total, done); });
}

ZR_API uint32_t ZR_CC_ForceIP(const uint8_t *mac, const uint8_t *ip)
{
    if (!mac || !ip)
        return ZR_E_GVCP_PARAMETER;
    return guarded([&] {
        Gvcp::Mac m;
        std::copy_n(mac, 6, m.begin());
        return GvcpForceIp(m, ip4(ip), {255, 255, 255, 0}, {0, 0, 0, 0}, kCommandTimeoutMs);
    });
}

} // extern "C"
