#include "cameraset.h"

#include "fx3capture.h"
#include "sharedsection.h"
#include "sharetable.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kCommandTries = 3;
constexpr std::int64_t kReplyTimeoutMs = 1000;

} // namespace

ZR_CC_CameraSet::ZR_CC_CameraSet(const ZrDeviceInfo &info)
    : frameInfo(static_cast<ZrFrameInfo *>(std::calloc(1, ZR_FRAME_INFO_BYTES))), deviceInfo(info)
{
    if (!frameInfo)
        throw std::bad_alloc();
}

ZR_CC_CameraSet::~ZR_CC_CameraSet()
{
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

ZR_USB_CameraSet::ZR_USB_CameraSet(const ZrDeviceInfo &info) : ZrCameraSetWithoutStream(info) {}

ZR_USB_CameraSet::~ZR_USB_CameraSet()
{
    Close();
}

std::uint32_t ZR_USB_CameraSet::Open()
{
    if (IsOpened())
        return ZR_OK;
    if (!m_capture)
        m_capture = std::make_unique<Fx3::Capture>();
    const int rc = m_capture->open(int(deviceInfo.usbIndex));
    if (rc != 0)
        return std::uint32_t(rc);
    Zr::ShareMemAddDevice(Win::currentProcessId(), deviceInfo.usbIndex);
    opened = 1;
    return ZR_OK;
}

std::uint32_t ZR_USB_CameraSet::Close()
{
    if (m_capture)
        m_capture->close();
    if (opened)
        Zr::ShareMemRemoveDevice(Win::currentProcessId(), deviceInfo.usbIndex);
    opened = 0;
    return ZR_OK;
}

bool ZR_USB_CameraSet::IsOpened()
{
    return opened && m_capture && m_capture->isOpen();
}

bool ZR_USB_CameraSet::IsConnected()
{
    return IsOpened() && m_capture->probeConnection();
}

bool ZR_USB_CameraSet::IsGrabbing()
{
    return IsOpened() && m_capture->grabbing();
}

bool ZR_USB_CameraSet::IsUsedByOtherProcess()
{
    return !IsOpened() && Zr::ShareMemCheckDevice(deviceInfo.usbIndex) != 0;
}

std::uint32_t ZR_USB_CameraSet::SendCommand(std::uint8_t *record)
{
    if (!IsOpened())
        return ZR_E_NOT_OPENED;
    return std::uint32_t(m_capture->sendCommandRetry(record, kCommandTries));
}

std::uint32_t ZR_USB_CameraSet::SendRecvCommand(std::uint8_t *record, std::uint8_t *reply)
{
    if (!IsOpened())
        return ZR_E_NOT_OPENED;
    return std::uint32_t(m_capture->transactRetry(record, reply, kReplyTimeoutMs, 1));
}
