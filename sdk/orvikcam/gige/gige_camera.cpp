/*
 * Connects a camera object's open, start, stop and still grab to the GigE device and its command
 * connection. An open looks the camera up by id and collects its model record and buffer size, and
 * the device is then built from those parts. Start prepares the device before it asks the
 * connection for a stream engine, and stop has the same connection drop that engine.
 */
#include "gige_camera.h"

#include "gige_ipconfig.h"
#include "orvikcamlog.h"

#define GIGECAM_TRACE(...) ORVIKCAM_LOG_IF(::orvikcam::kLogNormalMask, __VA_ARGS__)

namespace gige {

GigeOpenParts PrepareGigeOpen(const char16_t *id)
{
    GigeOpenParts parts;
    parts.camera = FindGigeCamera(id);
    // A failed lookup leaves the null model and zero frameBytes in place, so camera is the member
    // to test.
    if (parts.camera) {
        parts.model = parts.camera->record();
        parts.frameBytes = GImpl::frameBufferBytes(parts.camera->info());
    }
    return parts;
}

std::unique_ptr<GImpl> MakeGigeDevice(const GigeOpenParts &parts, Implcfg *settings)
{
    if (!parts.camera)
        return nullptr;
    return std::make_unique<GImpl>(parts.camera, parts.model, settings);
}

HRESULT GigeStartCamera(GImpl &device, std::uint8_t resolution)
{
    device.InitPipeLineStep1(resolution);
    device.ApplyTriggerMode();
    const std::shared_ptr<GCam> camera = device.connection();
    if (!camera)
        return E_UNEXPECTED;
    // Queued without waiting, and its result is not looked at, so start goes on before the camera
    // has answered.
    camera->put(8, 0, 90, false);
    const orvikcam::RoiRect &roi = device.m_roi;
    const std::array<std::uint32_t, 4> region{std::uint32_t(roi.left), std::uint32_t(roi.top),
                                              std::uint32_t(roi.right), std::uint32_t(roi.bottom)};
    if (camera->engine()) {
        GIGECAM_TRACE("%s: busy, ip = %s", "start", camera->info().ipText.c_str());
        return HRESULT(0x800700AA);
    }
    const int r = camera->neweng(resolution, device.IsHighBitDepth(), region);
    if (r == 1) {
        // Another start got there between the test and the engine.
        GIGECAM_TRACE("%s: busy, ip = %s", "start", camera->info().ipText.c_str());
        return HRESULT(0x800700AA);
    }
    // A result of 0 falls through and is returned as success; a negative one is returned unchanged
    // after deleng.
    if (r < 0) {
        GIGECAM_TRACE("%s: neweng failed", "start");
        GIGECAM_TRACE("%s", "stop");
        camera->deleng();
    }
    return HRESULT(r);
}

void GigeStopCamera(GImpl &device)
{
    if (const std::shared_ptr<GCam> camera = device.connection()) {
        GIGECAM_TRACE("%s", "stop");
        camera->deleng();
    }
}

void GigeGrabFrame(orvikcam::GrabResult &result)
{
    result = orvikcam::GrabResult{};
    result.status = -1;
    result.pixelFormat = 12;
    result.info = {};
}

} // namespace gige
