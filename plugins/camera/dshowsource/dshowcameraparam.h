#pragma once

#include "dshow.h"

namespace ORVIK {
namespace PLUGIN {

class DShowCallback;

// One open device: its filter graph with the preview branch (capture pin,
// "Preview Grabber", "Null Filter") and the still branch (still pin,
// "capture Grabber", "Capture Null Filter"). Each interface pointer holds one
// reference; Close releases them all.
struct DShowCameraParam
{
    int triggerMode = 1;
    int deviceStatus = 0;
    DShowCallback *callback = nullptr; // owned
    IGraphBuilder *graph = nullptr;    // its address is the device handle
    IMediaControl *mediaControl = nullptr;
    IMediaEventEx *mediaEvent = nullptr;
    IBaseFilter *previewGrabberFilter = nullptr;
    ISampleGrabber *previewGrabber = nullptr;
    IBaseFilter *source = nullptr;
    IEnumPins *sourcePins = nullptr;
    IPin *capturePin = nullptr;
    IBaseFilter *previewNull = nullptr;
    IBaseFilter *stillGrabberFilter = nullptr;
    ISampleGrabber *stillGrabber = nullptr;
    IPin *stillPin = nullptr; // null when the device has none
    IBaseFilter *stillNull = nullptr;
};

} // namespace PLUGIN
} // namespace ORVIK
