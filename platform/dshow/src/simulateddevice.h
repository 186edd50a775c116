#pragma once

#include "capturedevice.h"
#include "dshowlayer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace DShowImpl {

// A simulated capture device: the controls of its SimDevice, a seeded
// generator and one stream thread paced by the layer's clock.
class SimulatedDevice : public CaptureDevice
{
public:
    explicit SimulatedDevice(const DShowLayer::SimDevice &device);
    ~SimulatedDevice() override;

    std::string friendlyName() const override { return m_device.friendlyName; }
    std::string description() const override { return m_device.description; }
    std::vector<VideoFormat> captureFormats() override;
    bool hasStillPin() override { return m_device.hasStillPin; }
    std::vector<VideoFormat> stillFormats(const VideoFormat &captureFormat) override;
    bool hasControls(ControlSet) override { return true; }
    bool hasVideoControl() override { return m_device.hasVideoControl; }

    HRESULT getRange(ControlSet set, LONG property, LONG *min, LONG *max, LONG *step,
                     LONG *defaultValue, LONG *capsFlags) override;
    HRESULT get(ControlSet set, LONG property, LONG *value, LONG *flags) override;
    HRESULT set(ControlSet set, LONG property, LONG value, LONG flags) override;

    HRESULT start(const VideoFormat &capture, const VideoFormat *still, StreamSink *sink) override;
    void stop() override;
    HRESULT triggerStill() override;
    void filterCreated() override;
    void filterDestroyed() override;

    void unplug();
    void failStream();
    bool isGone() const;
    DShowLayer::SimDeviceState state() const;

    // Frame n of the stream at width x height with these controls, as top-down
    // R, G, B rows of width * 3 bytes.
    static void renderRgb(const DShowLayer::SimDevice &controls, int64_t n, int width, int height,
                          std::vector<uint8_t> *rgb);
    // The sample the pins deliver for format (short and top-down knobs applied).
    static void renderSample(const DShowLayer::SimDevice &controls, int64_t n,
                             const VideoFormat &format, std::vector<uint8_t> *sample);

    // The simulated sensor's pixel pitch (micrometres), for the microscope.
    static constexpr double kPixelSizeUm = 3.0;

private:
    static void stampFrameNumber(int64_t n, int width, std::vector<uint8_t> *rgb);
    DShowLayer::SimControl *control(ControlSet set, LONG property);
    void run(VideoFormat capture, bool hasStill, VideoFormat still, StreamSink *sink);

    DShowLayer::SimDevice m_device; // controls change; the rest is fixed
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_streaming = false;
    bool m_stopRequested = false;
    bool m_gone = false;
    bool m_failed = false;
    int m_pendingStills = 0;
    VideoFormat m_streamFormat;
    int64_t m_framesSent = 0;
    int64_t m_stillsSent = 0;
    int64_t m_triggers = 0;
    int m_filters = 0;
};

} // namespace DShowImpl
