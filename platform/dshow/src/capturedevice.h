#pragma once

// A capture device behind a source filter: the V4L2 back end or a simulated
// device. Formats and controls are in DirectShow's terms.

#include "dshow.h"
#include "mediatypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DShowImpl {

// Receives a running stream's samples on the device's thread.
class StreamSink
{
public:
    virtual ~StreamSink() = default;
    virtual void onFrame(const uint8_t *data, size_t bytes, int64_t index) = 0;
    virtual void onStill(const uint8_t *data, size_t bytes) = 0;
    // The stream ended by itself (EC_DEVICE_LOST, EC_ERRORABORT); no call follows.
    virtual void onStreamEnd(LONG eventCode) = 0;
};

enum class ControlSet { Camera, ProcAmp };

class CaptureDevice
{
public:
    virtual ~CaptureDevice() = default;

    virtual std::string friendlyName() const = 0;
    virtual std::string description() const = 0; // empty: none
    virtual std::vector<VideoFormat> captureFormats() = 0;
    virtual bool hasStillPin() = 0;
    // Formats of the still pin while the capture pin has captureFormat.
    virtual std::vector<VideoFormat> stillFormats(const VideoFormat &captureFormat) = 0;
    virtual bool hasControls(ControlSet set) = 0;
    virtual bool hasVideoControl() = 0;

    virtual HRESULT getRange(ControlSet set, LONG property, LONG *min, LONG *max, LONG *step,
                             LONG *defaultValue, LONG *capsFlags) = 0;
    virtual HRESULT get(ControlSet set, LONG property, LONG *value, LONG *flags) = 0;
    virtual HRESULT set(ControlSet set, LONG property, LONG value, LONG flags) = 0;

    // One stream at a time. start returns once the stream runs; stop returns
    // once no sink call runs. still may be null (no still pin connected).
    virtual HRESULT start(const VideoFormat &capture, const VideoFormat *still,
                          StreamSink *sink) = 0;
    virtual void stop() = 0;
    // The next frame also goes to onStill.
    virtual HRESULT triggerStill() = 0;

    // Source filters alive for the device (tests read it).
    virtual void filterCreated() {}
    virtual void filterDestroyed() {}
};

// A device found by enumeration; open makes the device object (null when it
// vanished or cannot be opened; the reason is logged).
struct DeviceEntry
{
    std::string friendlyName;
    std::string description;
    std::function<std::shared_ptr<CaptureDevice>()> open;
};

// The current back end's devices, in order.
std::vector<DeviceEntry> enumerateDevices();
std::vector<DeviceEntry> enumerateV4l2Devices(const std::string &root);
std::vector<DeviceEntry> enumerateSimulatedDevices();

} // namespace DShowImpl
