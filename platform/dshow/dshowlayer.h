#pragma once

// Knobs of the DirectShow stand-in: the back end, the layer's clock, the V4L2
// scan root and the simulated device registry. README.md lists them with
// their defaults. Everything here is thread-safe.

#include "dshow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DShowLayer {

enum class Backend {
    V4l2,      // /dev/video* capture nodes
    Simulated, // the registry below
};

// Chosen once, at the first enumeration: Simulated when TV_SIMULATED_DEVICES
// is "1", else V4l2. setBackend overrides that choice at any time.
DSHOW_EXPORT Backend backend();
DSHOW_EXPORT void setBackend(Backend backend);

// Folder scanned for video<N> nodes (default "/dev").
DSHOW_EXPORT void setV4l2ScanRoot(const std::string &folder);
DSHOW_EXPORT std::string v4l2ScanRoot();

// The layer's clock, in milliseconds since the first use. Every pause of the
// layer (frame pacing) and of its callers (polling) goes through it. With a
// scale below 1 the clock runs faster than real time: sleepMs(100) at scale
// 0.01 takes 1 ms of real time and nowMs() advances by 100.
DSHOW_EXPORT int64_t clockNowMs();
DSHOW_EXPORT void clockSleepMs(int64_t ms);
DSHOW_EXPORT void setClockScale(double scale); // 0.001 .. 1, default 1

// A control of a simulated device. White balance is in kelvin; exposure in
// the device's exposure unit (SimDevice::exposureInLog2Seconds).
struct SimControl
{
    bool present = true;
    LONG min = 0;
    LONG max = 0;
    LONG step = 1;
    LONG defaultValue = 0;
    LONG value = 0;
    bool hasAuto = false;
    bool isAuto = false;
};

struct SimSize
{
    int width = 0;
    int height = 0;
};

// A simulated capture device. Frame n of a stream (n counted from 0 at each
// start) is a function of seed, n, the size and the controls (README.md).
struct SimDevice
{
    std::string friendlyName = "UVC Camera";
    std::string description = "UVC Camera"; // empty: the property bag has none
    std::vector<SimSize> captureSizes{{640, 480}, {1280, 720}, {1920, 1080}};
    bool hasStillPin = true;
    std::vector<SimSize> stillSizes{{640, 480}, {1280, 720}, {1920, 1080}};
    uint32_t seed = 0;
    int framesPerSecond = 30;
    bool topDown = false;     // samples top-down, announced by a negative biHeight
    int shortBy = 0;          // samples this many bytes shorter than their format
    bool yuy2 = false;        // capture pin offers YUY2 instead of RGB24 (a converter is inserted)
    bool stillIgnoresTrigger = false; // the still pin never delivers
    // Exposure time in 100 us units, as UVC's absolute exposure time (which
    // many UVC drivers pass through as is): 0 .. 102.4 ms, 51.2 ms at start.
    // Brightness is proportional to it up to saturation.
    SimControl exposure{true, 0, 1024, 1, 512, 512, true, true};
    // Exposure values in DirectShow's log2 seconds instead (-13..-1, -7 at
    // start is the usual range): each step doubles the brightness.
    bool exposureInLog2Seconds = false;
    SimControl brightness{true, 0, 255, 1, 128, 128, false, false};
    SimControl gain{true, 0, 100, 1, 0, 0, false, false};
    SimControl gamma{true, 100, 500, 1, 100, 100, false, false};
    SimControl whiteBalance{true, 2800, 6500, 10, 4600, 4600, true, true};
    bool hasVideoControl = true; // IAMVideoControl on the source filter
};

// The registry. With the simulated back end chosen by the environment it
// starts with one default SimDevice ("UVC Camera").
DSHOW_EXPORT void simAddDevice(const SimDevice &device);
// Removes the device (first of that friendly name): its stream ends, later
// calls on its filter fail, enumeration no longer lists it.
DSHOW_EXPORT bool simUnplug(const std::string &friendlyName);
// Makes the device's stream fail as an ioctl would: the stream ends, the
// device stays listed.
DSHOW_EXPORT bool simFailStream(const std::string &friendlyName);
DSHOW_EXPORT void simClear();
// Back to one default device.
DSHOW_EXPORT void simReset();
DSHOW_EXPORT std::vector<std::string> simDeviceNames();

// What tests read back from a device (first of that friendly name).
struct SimDeviceState
{
    bool found = false;
    bool streaming = false;
    SimSize streamSize;
    SimControl exposure, brightness, gain, gamma, whiteBalance;
    int64_t framesSent = 0;  // live samples of all streams so far
    int64_t stillsSent = 0;
    int64_t triggers = 0;
    int sourceFilters = 0;   // source filters alive for the device
};
DSHOW_EXPORT SimDeviceState simDeviceState(const std::string &friendlyName);

// Renders frame n of a simulated stream as the pins deliver it: a bottom-up
// BGR24 DIB, rows padded to 4 bytes (stride (w * 3 + 3) & ~3).
DSHOW_EXPORT std::vector<uint8_t> simRenderFrame(const SimDevice &device, int64_t n, int width,
                                                 int height);

} // namespace DShowLayer
