/*
 * Owns the state shared by the camera kinds and answers ZR_E_NOT_SUPPORTED for operations a kind
 * has not supplied.
 */
#include "cameraset.h"

#include <cstdlib>
#include <new>

ZR_CC_CameraSet::ZR_CC_CameraSet(const ZrDeviceInfo &info)
    : frameInfo(static_cast<ZrFrameInfo *>(std::calloc(1, ZR_FRAME_INFO_BYTES))), deviceInfo(info)
{
    // Throwing here leaves no half-built set, so a constructed one starts with a frame record.
    if (!frameInfo)
        throw std::bad_alloc();
}

ZR_CC_CameraSet::~ZR_CC_CameraSet()
{
    // Pairs with calloc in the constructor; delete would not match.
    std::free(frameInfo);
}

std::uint32_t ZrCameraSetWithoutStream::StartGrab()
{
    return ZR_E_NOT_SUPPORTED;
}

std::uint32_t ZrCameraSetWithoutStream::StopGrab()
{
    return ZR_E_NOT_SUPPORTED;
}

std::uint32_t ZrCameraSetWithoutStream::LoadEepParams()
{
    return ZR_E_NOT_SUPPORTED;
}

std::uint32_t ZrCameraSetWithoutStream::ReadEepParam(std::uint8_t *)
{
    return ZR_E_NOT_SUPPORTED;
}

std::uint32_t ZrCameraSetWithoutStream::SetIntFeature(const char *, std::int32_t)
{
    return ZR_E_NOT_SUPPORTED;
}
