#pragma once

#include "capturedevice.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace DShowImpl {

// A V4L2 capture node: formats from ENUM_FMT / ENUM_FRAMESIZES (YUYV, MJPEG,
// RGB24, BGR24), controls by QUERYCTRL / G_CTRL / S_CTRL, mmap streaming on a
// thread that polls with a bounded wait. The still pin has the capture pin's
// format and copies the next frame after a trigger. ENODEV ends the thread.
class V4l2Device : public CaptureDevice
{
public:
    // Opens path; null (with a log line) when it is no streaming capture node.
    static std::shared_ptr<V4l2Device> open(const std::string &path);
    ~V4l2Device() override;

    std::string friendlyName() const override { return m_card; }
    std::string description() const override { return m_card; }
    std::vector<VideoFormat> captureFormats() override { return m_formats; }
    bool hasStillPin() override { return true; }
    std::vector<VideoFormat> stillFormats(const VideoFormat &captureFormat) override;
    bool hasControls(ControlSet) override { return true; }
    bool hasVideoControl() override { return true; }

    HRESULT getRange(ControlSet set, LONG property, LONG *min, LONG *max, LONG *step,
                     LONG *defaultValue, LONG *capsFlags) override;
    HRESULT get(ControlSet set, LONG property, LONG *value, LONG *flags) override;
    HRESULT set(ControlSet set, LONG property, LONG value, LONG flags) override;

    HRESULT start(const VideoFormat &capture, const VideoFormat *still, StreamSink *sink) override;
    void stop() override;
    HRESULT triggerStill() override;

    // The card name of a node, or empty when it is no streaming capture node.
    static std::string probe(const std::string &path);

private:
    struct Buffer
    {
        void *start = nullptr;
        size_t length = 0;
    };
    V4l2Device(int fd, const std::string &path, const std::string &card);
    void readFormats();
    void run(VideoFormat format, StreamSink *sink);
    void releaseBuffers();
    bool queryControl(uint32_t id, int32_t *min, int32_t *max, int32_t *step, int32_t *def);
    bool getControl(uint32_t id, int32_t *value);
    bool setControl(uint32_t id, int32_t value);
    int xioctl(unsigned long request, void *arg);

    int m_fd;
    std::string m_path;
    std::string m_card;
    std::vector<VideoFormat> m_formats;
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pendingStills{0};
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
};

} // namespace DShowImpl
