#pragma once

// Knobs of the simulated Lumenera cameras (README.md lists them and their
// defaults). Cameras are numbered from 1 as LucamCameraOpen counts them.
// Thread-safe.

#include "lucamapi.h"

#include <cstdint>

namespace LucamSim {

struct Range
{
    float min = 0;
    float max = 0;
    float defaultValue = 0;
};

struct Area
{
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// What the plug-in did to a camera (tests read it).
struct Counters
{
    int registrations = 0;     // LucamAddStreamingCallback
    int aeEnables = 0;         // LucamContinuousAutoExposureEnable
    int aeDisables = 0;
    int oneShotWhiteBalances = 0;
    int digitalWhiteBalances = 0;
    int triggerModeCalls = 0;
    bool softwareTrigger = false;
    uint8_t aeTarget = 0;
    Area aeArea;
    Area whiteBalanceArea;
    int64_t framesSent = 0;
    bool streaming = false;
    bool open = false;
};

// Back to the defaults: one camera when TV_SIMULATED_DEVICES=1 (none
// otherwise), every camera closed.
LUCAM_API void reset();
LUCAM_API void setCameraCount(int count);
// Range of a property (LUCAM_PROP_*); the value is clamped into it.
LUCAM_API void setRange(int camera, uint32_t property, const Range &range);
LUCAM_API void setValue(int camera, uint32_t property, float value);
LUCAM_API float value(int camera, uint32_t property);
// The stream format (at most the maximum size); default the maximum.
LUCAM_API void setFormat(int camera, uint32_t width, uint32_t height);
LUCAM_API void setMaxSize(int camera, uint32_t width, uint32_t height);
// Frames are delivered this often (real milliseconds, default 33).
LUCAM_API void setFrameIntervalMs(int camera, int ms);
LUCAM_API void setSeed(int camera, uint32_t seed);
// The stream ends as after a failure; the camera stays.
LUCAM_API void failStream(int camera);
// The camera vanishes: its stream ends and later calls on its handle fail.
LUCAM_API void unplug(int camera);
LUCAM_API Counters counters(int camera);

// The simulated sensor's pixel pitch (micrometres), for the microscope.
constexpr double kPixelSizeUm = 2.2;

// Byte (x, y) of frame n of a camera with this seed and exposure scale
// (exposure / default exposure), before the frame number stamp in bytes 0..3.
LUCAM_API uint8_t pixel(uint32_t seed, int64_t n, uint32_t x, uint32_t y, float exposureScale);

} // namespace LucamSim
