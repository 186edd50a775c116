#pragma once

// The GigE half of the camera object of an opened GigE camera: what its open,
// start, stop and still grab do on the GigE side. The camera object holds the
// GImpl these build and calls them from its own operations.

#include "gige_device.h"

#include <memory>

namespace gige {

// What an open needs before the camera object is built: the discovered
// camera, its model record and the front-buffer size. camera is null when
// GigE is not enabled or the id ('~' + key) names no discovered camera.
struct GigeOpenParts {
    std::shared_ptr<GCam> camera;
    const orvikcam::ModelRecord *model = nullptr;
    std::uint32_t frameBytes = 0;
};
GigeOpenParts PrepareGigeOpen(const char16_t *id);

// The device of an open: null without a camera.
std::unique_ptr<GImpl> MakeGigeDevice(const GigeOpenParts &parts, Implcfg *settings);

// Start (resolution index): the pipeline's first step, the trigger mode, pause
// off, then the stream engine. 0x800700AA while an engine runs; an engine that
// could not be built is released and its error returned.
HRESULT GigeStartCamera(GImpl &device, std::uint8_t resolution);
// Stop: releases the stream engine when a connection exists.
void GigeStopCamera(GImpl &device);
// A pulled still grab fails: frames come only through the stream engine.
void GigeGrabFrame(orvikcam::GrabResult &result);

} // namespace gige
