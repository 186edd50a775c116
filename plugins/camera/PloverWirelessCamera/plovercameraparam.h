#pragma once

#include "framecallbackslot.h"

#include <atomic>

namespace ORVIK {
namespace PLUGIN {

class RtspClentThread;

// The open camera, made by Open. Owned by the plug-in; handed to its
// RtspClentThread when Close cannot wait for that thread to end. The GUI
// thread writes every field; the RTSP thread reads the callbacks and clears
// the still request.
struct PloverCameraParam
{
    int triggerMode = 1;
    int deviceStatus = 1; // 1 open, 2 once an RTSP thread was started
    bool autoExposure = false;
    int exposure = 0;
    int gain = 0;
    FrameCallbackSlot liveCallback;
    FrameCallbackSlot stillCallback;
    std::atomic<bool> stillRequest{false}; // set by Capture, cleared by the RTSP thread
    RtspClentThread *thread = nullptr;     // owned; null until Play
};

} // namespace PLUGIN
} // namespace ORVIK
