#pragma once

#include "framecallbackslot.h"
#include "liveframe.h"
#include "lucamapi.h"
#include "orvikalgorithm.h"

#include <atomic>
#include <cstdint>

namespace ORVIK {
namespace PLUGIN {

// One open camera. The streaming fields (frame size, callbacks, live frame,
// algorithm record) are read on the API's streaming thread; the frame size is
// written by Play before streaming starts.
struct LumeneraDeviceParam
{
    int triggerMode = 1;
    int deviceStatus = 1; // 1 open, 2 streaming, 3 paused, 0 stopped
    LUCAM_HANDLE handle = nullptr;
    bool autoExposure = false;
    std::atomic<int> frameWidth{0};
    std::atomic<int> frameHeight{0};
    FrameCallbackSlot liveCallback;
    FrameCallbackSlot stillCallback; // never called: stills are the host's copies
    bool callbackRegistered = false;
    LiveFrame liveFrame;             // streaming thread only
    OrvikSignal flipRecord;          // streaming thread only
    std::atomic<int64_t> droppedFrames{0};
};

} // namespace PLUGIN
} // namespace ORVIK
