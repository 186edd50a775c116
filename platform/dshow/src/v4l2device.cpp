/*
 * Captures video from Linux V4L2 nodes behind the CaptureDevice interface. Enumeration probes the
 * nodes of a directory, and opening one keeps a descriptor and lists its usable formats. start()
 * fixes the format, maps and queues buffers, turns streaming on and launches run(), which hands
 * filled buffers to the sink and queues them again. stop() joins that thread before it unmaps
 * anything. m_mutex serialises start and stop, while m_stop and m_pendingStills carry requests to
 * the running thread. The control methods translate DirectShow properties and units to V4L2 ones.
 */
#include "v4l2device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace DShowImpl {

namespace {

// This is a request; the driver may grant another number, and start() works with whatever it
// grants from two upwards.
constexpr int kBufferCount = 4;
constexpr int kPollMs = 200; // bound of one wait for a frame, so stop is seen

// Accepts "video" followed by a number and nothing else: "video12" gives 12, while "video",
// "video1a" and "video-1" are rejected. The number is written only on success.
bool isVideoNodeName(const char *name, long *number)
{
    if (std::strncmp(name, "video", 5) != 0 || !name[5])
        return false;
    char *end = nullptr;
    const long n = std::strtol(name + 5, &end, 10);
    if (*end || n < 0)
        return false;
    *number = n;
    return true;
}

// GUID_NULL marks a pixel format that cannot be passed on, and readFormats skips it. Both JPEG
// codes become one subtype, so start() has to find out again which of them the driver uses.
GUID subtypeOf(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case V4L2_PIX_FMT_YUYV:
        return MEDIASUBTYPE_YUY2;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return MEDIASUBTYPE_MJPG;
    case V4L2_PIX_FMT_RGB24:
        return MEDIASUBTYPE_RGB3;
    case V4L2_PIX_FMT_BGR24:
        return MEDIASUBTYPE_RGB24; // top-down
    default:
        return GUID_NULL;
    }
}

// Reverse of subtypeOf. The caller supplies the JPEG code because the subtype no longer tells
// which one it was, and the final return covers RGB24, the one subtype left.
uint32_t pixelFormatOf(const VideoFormat &f, uint32_t mjpegCode)
{
    if (f.subtype == MEDIASUBTYPE_YUY2)
        return V4L2_PIX_FMT_YUYV;
    if (f.subtype == MEDIASUBTYPE_MJPG)
        return mjpegCode;
    if (f.subtype == MEDIASUBTYPE_RGB3)
        return V4L2_PIX_FMT_RGB24;
    return V4L2_PIX_FMT_BGR24;
}

// DirectShow's exposure is log2 seconds; V4L2's absolute exposure counts
// 100 microseconds.
LONG toLog2Seconds(int32_t units)
{
    // For example 156 units are 0.0156 s, whose log2 is about -6.0, giving -6. Raising the input
    // to at least 1 keeps log2 away from zero and negative values; 1 unit gives -13.
    return LONG(std::lround(std::log2(std::max(1, units) * 1e-4)));
}
int32_t toExposureUnits(LONG log2Seconds)
{
    // -6 gives 0.015625 s, or 156.25 units, rounded to 156. The trip back is coarse: everything
    // from 111 to 220 units reads as -6, so an exact driver value does not survive it.
    return int32_t(std::lround(std::pow(2.0, double(log2Seconds)) / 1e-4));
}

// Maps a property to its V4L2 control, with 0 for one that has no mapping here. autoId receives
// the separate control that switches automatic mode, or 0 if there is none. In the camera set only
// exposure is mapped.
uint32_t controlId(ControlSet set, LONG property, uint32_t *autoId)
{
    *autoId = 0;
    if (set == ControlSet::Camera) {
        if (property == CameraControl_Exposure) {
            *autoId = V4L2_CID_EXPOSURE_AUTO;
            return V4L2_CID_EXPOSURE_ABSOLUTE;
        }
        return 0;
    }
    switch (property) {
    case VideoProcAmp_Brightness:
        return V4L2_CID_BRIGHTNESS;
    case VideoProcAmp_Contrast:
        return V4L2_CID_CONTRAST;
    case VideoProcAmp_Saturation:
        return V4L2_CID_SATURATION;
    case VideoProcAmp_Gamma:
        return V4L2_CID_GAMMA;
    case VideoProcAmp_Gain:
        return V4L2_CID_GAIN;
    case VideoProcAmp_WhiteBalance:
        *autoId = V4L2_CID_AUTO_WHITE_BALANCE;
        return V4L2_CID_WHITE_BALANCE_TEMPERATURE;
    default:
        return 0;
    }
}

} // namespace

std::vector<DeviceEntry> enumerateV4l2Devices(const std::string &root)
{
    std::vector<std::pair<long, std::string>> nodes;
    // A directory that cannot be opened simply yields no devices.
    if (DIR *dir = opendir(root.c_str())) {
        while (dirent *e = readdir(dir)) {
            long n = 0;
            if (isVideoNodeName(e->d_name, &n))
                nodes.emplace_back(n, root + "/" + e->d_name);
        }
        closedir(dir);
    }
    // readdir promises no order. Sorting on the number rather than the name puts video2 before
    // video10.
    std::sort(nodes.begin(), nodes.end());
    std::vector<DeviceEntry> entries;
    for (const auto &node : nodes) {
        const std::string card = V4l2Device::probe(node.second);
        if (card.empty())
            continue;
        DeviceEntry entry;
        entry.friendlyName = card;
        entry.description = card;
        const std::string path = node.second;
        // The path is captured by value, so the entry can outlive this function. Nothing stays
        // open in the meantime, and open() returns null if the node has stopped being usable by
        // then.
        entry.open = [path]() -> std::shared_ptr<CaptureDevice> { return V4l2Device::open(path); };
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Returns the card name, or an empty string if the node cannot be opened, queried or used for
// streaming capture. The descriptor is closed again, so probing does not hold the device.
std::string V4l2Device::probe(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "dshow: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return std::string();
    }
    v4l2_capability cap{};
    std::string card;
    if (ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        std::fprintf(stderr, "dshow: VIDIOC_QUERYCAP on %s failed: %s\n", path.c_str(),
                     std::strerror(errno));
    } else {
        // One driver can serve several nodes. capabilities then describes the device as a whole
        // and device_caps this node alone, so the latter is preferred; otherwise a metadata node
        // could pass for a capture node.
        const uint32_t caps =
            (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // Streaming is required because start() relies on mapped buffers. strnlen keeps the read
        // inside the card array even if it holds no terminator.
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
            card.assign(reinterpret_cast<const char *>(cap.card),
                        strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card));
    }
    ::close(fd);
    return card;
}

std::shared_ptr<V4l2Device> V4l2Device::open(const std::string &path)
{
    const std::string card = probe(path);
    if (card.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "dshow: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // From here the object owns the descriptor, so returning null below also closes it through the
    // destructor.
    std::shared_ptr<V4l2Device> device(new V4l2Device(fd, path, card));
    device->readFormats();
    if (device->m_formats.empty()) {
        std::fprintf(stderr, "dshow: %s (%s) has no convertible format\n", path.c_str(),
                     card.c_str());
        return nullptr;
    }
    return device;
}

V4l2Device::V4l2Device(int fd, const std::string &path, const std::string &card)
    : m_fd(fd), m_path(path), m_card(card)
{
}

V4l2Device::~V4l2Device()
{
    // The stream thread uses the descriptor, so it must have ended before the descriptor is
    // closed.
    stop();
    ::close(m_fd);
}

// Repeats a call interrupted by a signal. On any other failure errno is left as the driver set it.
int V4l2Device::xioctl(unsigned long request, void *arg)
{
    int r;
    do {
        r = ioctl(m_fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

void V4l2Device::readFormats()
{
    // One entry per size: the first convertible format the driver lists wins.
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver ends its list by failing the first index past it, so this is the normal way
        // out of the loop.
        if (xioctl(VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        const GUID subtype = subtypeOf(desc.pixelformat);
        if (subtype == GUID_NULL)
            continue;
        for (uint32_t j = 0;; ++j) {
            v4l2_frmsizeenum size{};
            size.index = j;
            size.pixel_format = desc.pixelformat;
            if (xioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            std::vector<std::pair<uint32_t, uint32_t>> sizes;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A driver that reports a range of sizes contributes just its smallest and
                // largest.
                sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
                sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
            }
            for (const auto &s : sizes) {
                VideoFormat f;
                f.subtype = subtype;
                f.width = int(s.first);
                f.height = int(s.second);
                f.topDown = subtype == MEDIASUBTYPE_RGB24;
                // YUY2 stores pixels in pairs that share their colour values, so an odd width
                // cannot be represented.
                if (subtype == MEDIASUBTYPE_YUY2 && f.width % 2)
                    continue;
                // Only the size is compared, not the subtype. If YUYV lists 640x480 first, a later
                // MJPEG 640x480 is dropped, while an MJPEG 1920x1080 not seen before is added.
                const bool known = std::any_of(m_formats.begin(), m_formats.end(),
                                               [&](const VideoFormat &g) {
                                                   return g.width == f.width && g.height == f.height;
                                               });
                if (!known && f.width > 0 && f.height > 0)
                    m_formats.push_back(f);
            }
            // A range is described completely by its first entry, so there is no further index to
            // ask for.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
}

// A still is the same buffer as the capture frame, so the capture format is the only possible one.
// A width of 0 or less means there is no capture format to follow.
std::vector<VideoFormat> V4l2Device::stillFormats(const VideoFormat &captureFormat)
{
    if (captureFormat.width <= 0)
        return {};
    return {captureFormat};
}

bool V4l2Device::queryControl(uint32_t id, int32_t *min, int32_t *max, int32_t *step, int32_t *def)
{
    v4l2_queryctrl q{};
    q.id = id;
    // A control the driver marks as disabled counts as absent. The outputs are untouched when this
    // returns false.
    if (xioctl(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED))
        return false;
    *min = q.minimum;
    *max = q.maximum;
    *step = q.step;
    *def = q.default_value;
    return true;
}

bool V4l2Device::getControl(uint32_t id, int32_t *value)
{
    v4l2_control c{};
    c.id = id;
    if (xioctl(VIDIOC_G_CTRL, &c) < 0)
        return false;
    *value = c.value;
    return true;
}

bool V4l2Device::setControl(uint32_t id, int32_t value)
{
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (xioctl(VIDIOC_S_CTRL, &c) < 0) {
        std::fprintf(stderr, "dshow: VIDIOC_S_CTRL 0x%x = %d on %s failed: %s\n", id, value,
                     m_path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

HRESULT V4l2Device::getRange(ControlSet set, LONG property, LONG *min, LONG *max, LONG *step,
                             LONG *defaultValue, LONG *capsFlags)
{
    uint32_t autoId = 0;
    const uint32_t id = controlId(set, property, &autoId);
    int32_t lo, hi, st, def, unused;
    if (!id || !queryControl(id, &lo, &hi, &st, &def))
        return E_PROP_ID_UNSUPPORTED;
    // Automatic mode is advertised only if the driver really has the switch; the range of the
    // switch itself is of no interest.
    const bool hasAuto = autoId && queryControl(autoId, &unused, &unused, &unused, &unused);
    // Exposure limits are converted to log2 seconds, where whole steps are the finest unit, so the
    // driver's own step is not used. A range of 3 to 2047 units becomes -12 to -2.
    if (id == V4L2_CID_EXPOSURE_ABSOLUTE) {
        *min = toLog2Seconds(lo);
        *max = toLog2Seconds(hi);
        *step = 1;
        *defaultValue = toLog2Seconds(def);
    } else {
        *min = lo;
        *max = hi;
        *step = st;
        *defaultValue = def;
    }
    *capsFlags = CameraControl_Flags_Manual | (hasAuto ? CameraControl_Flags_Auto : 0);
    return S_OK;
}

HRESULT V4l2Device::get(ControlSet set, LONG property, LONG *value, LONG *flags)
{
    uint32_t autoId = 0;
    const uint32_t id = controlId(set, property, &autoId);
    int32_t v = 0;
    if (!id || !getControl(id, &v))
        return errno == ENODEV ? VFW_E_DEVICE_LOST : E_PROP_ID_UNSUPPORTED;
    *value = id == V4L2_CID_EXPOSURE_ABSOLUTE ? toLog2Seconds(v) : v;
    int32_t a = 0;
    bool isAuto = false;
    // The exposure switch is a menu in which 0 is automatic and 1 is manual, so a plain non-zero
    // test would read it backwards; everything but manual counts as automatic. White balance is a
    // simple on/off value.
    if (autoId && getControl(autoId, &a))
        isAuto = autoId == V4L2_CID_EXPOSURE_AUTO ? a != V4L2_EXPOSURE_MANUAL : a != 0;
    *flags = isAuto ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
    return S_OK;
}

// The automatic switch is written before the value, because drivers may refuse or ignore a manual
// value while automatic mode is on. When automatic is requested, the value argument is ignored.
HRESULT V4l2Device::set(ControlSet set, LONG property, LONG value, LONG flags)
{
    uint32_t autoId = 0;
    const uint32_t id = controlId(set, property, &autoId);
    if (!id)
        return E_PROP_ID_UNSUPPORTED;
    const bool wantAuto = (flags & CameraControl_Flags_Auto) != 0;
    if (autoId) {
        const int32_t a = autoId == V4L2_CID_EXPOSURE_AUTO
                              ? (wantAuto ? V4L2_EXPOSURE_APERTURE_PRIORITY : V4L2_EXPOSURE_MANUAL)
                              : (wantAuto ? 1 : 0);
        // Failing to turn automatic off is tolerated, since the camera may have no such switch;
        // the write of the value then decides the result.
        if (!setControl(autoId, a) && wantAuto)
            return E_FAIL;
    } else if (wantAuto) {
        return E_INVALIDARG;
    }
    if (wantAuto)
        return S_OK;
    const int32_t v = id == V4L2_CID_EXPOSURE_ABSOLUTE ? toExposureUnits(value) : int32_t(value);
    return setControl(id, v) ? S_OK : (errno == ENODEV ? VFW_E_DEVICE_LOST : E_INVALIDARG);
}

HRESULT V4l2Device::start(const VideoFormat &capture, const VideoFormat *, StreamSink *sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A thread that ended by itself after an error is still joinable, and assigning a new one over
    // it further down would call std::terminate.
    if (m_thread.joinable())
        m_thread.join();
    // MJPEG nodes list either code; ask for the one the driver enumerated.
    uint32_t mjpegCode = V4L2_PIX_FMT_MJPEG;
    for (uint32_t i = 0;; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(VIDIOC_ENUM_FMT, &desc) < 0)
            break;
        if (desc.pixelformat == V4L2_PIX_FMT_JPEG)
            mjpegCode = V4L2_PIX_FMT_JPEG;
        // MJPEG ends the search at once, so the JPEG code is used only when the driver lists it
        // without MJPEG.
        if (desc.pixelformat == V4L2_PIX_FMT_MJPEG) {
            mjpegCode = V4L2_PIX_FMT_MJPEG;
            break;
        }
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(capture.width);
    fmt.fmt.pix.height = uint32_t(capture.height);
    fmt.fmt.pix.pixelformat = pixelFormatOf(capture, mjpegCode);
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(VIDIOC_S_FMT, &fmt) < 0) {
        std::fprintf(stderr, "dshow: VIDIOC_S_FMT %dx%d on %s failed: %s\n", capture.width,
                     capture.height, m_path.c_str(), std::strerror(errno));
        return errno == ENODEV ? VFW_E_DEVICE_LOST : E_FAIL;
    }
    // VIDIOC_S_FMT may succeed with a different size or pixel format than requested. The pins have
    // already agreed on theirs, so any change is refused.
    if (int(fmt.fmt.pix.width) != capture.width || int(fmt.fmt.pix.height) != capture.height ||
        fmt.fmt.pix.pixelformat != pixelFormatOf(capture, mjpegCode)) {
        std::fprintf(stderr, "dshow: %s chose %ux%u instead of %dx%d\n", m_path.c_str(),
                     fmt.fmt.pix.width, fmt.fmt.pix.height, capture.width, capture.height);
        return VFW_E_INVALIDMEDIATYPE;
    }
    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // With fewer than two buffers the driver would have none to fill while the sink is reading the
    // other.
    if (xioctl(VIDIOC_REQBUFS, &req) < 0 || req.count < 2) {
        std::fprintf(stderr, "dshow: VIDIOC_REQBUFS on %s failed: %s\n", m_path.c_str(),
                     std::strerror(errno));
        return E_FAIL;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (xioctl(VIDIOC_QUERYBUF, &buf) < 0) {
            releaseBuffers();
            return E_FAIL;
        }
        void *p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (p == MAP_FAILED) {
            releaseBuffers();
            return E_OUTOFMEMORY;
        }
        // Buffers are stored in driver index order, which run() relies on to find the data.
        // Storing this one before it is queued lets releaseBuffers unmap it if queuing fails.
        m_buffers.push_back(Buffer{p, buf.length});
        if (xioctl(VIDIOC_QBUF, &buf) < 0) {
            releaseBuffers();
            return E_FAIL;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_STREAMON, &type) < 0) {
        std::fprintf(stderr, "dshow: VIDIOC_STREAMON on %s failed: %s\n", m_path.c_str(),
                     std::strerror(errno));
        releaseBuffers();
        return E_FAIL;
    }
    // Cleared before the thread starts, since a true left by an earlier stop() would end run()
    // immediately. The sink must stay valid until stop() has joined the thread.
    m_stop = false;
    m_streaming = true;
    m_thread = std::thread(&V4l2Device::run, this, capture, sink);
    return S_OK;
}

void V4l2Device::releaseBuffers()
{
    // Mappings go first, because a driver can refuse to free buffers that are still mapped; the
    // request for 0 buffers then frees them. No stream thread may be running when this is called.
    for (const Buffer &b : m_buffers)
        munmap(b.start, b.length);
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    xioctl(VIDIOC_REQBUFS, &req);
}

void V4l2Device::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is seen after at most one poll timeout plus the sink call in progress. The sink
    // must not call stop() from a callback, since the thread would then be joining itself.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Still true when run() ended on an error, so the buffers are released in that case too, and a
    // repeated stop() does nothing.
    if (m_streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(VIDIOC_STREAMOFF, &type);
        releaseBuffers();
        m_streaming = false;
    }
}

HRESULT V4l2Device::triggerStill()
{
    // Only counts; run() serves the request with the next good frame, from its own thread.
    ++m_pendingStills;
    return S_OK;
}

void V4l2Device::run(VideoFormat format, StreamSink *sink)
{
    int64_t index = 0;
    LONG endCode = 0;
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, kPollMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            endCode = EC_DEVICE_LOST;
            break;
        }
        // A timeout goes back to the loop condition, which is how m_stop gets noticed when no
        // frames arrive.
        if (r == 0)
            continue;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (xioctl(VIDIOC_DQBUF, &buf) < 0) {
            // The descriptor is non-blocking, so a wake-up without a finished buffer is no error.
            if (errno == EAGAIN)
                continue;
            if (errno != ENODEV)
                std::fprintf(stderr, "dshow: VIDIOC_DQBUF on %s failed: %s\n", m_path.c_str(),
                             std::strerror(errno));
            endCode = errno == ENODEV ? EC_DEVICE_LOST : EC_ERRORABORT;
            break;
        }
        // Damaged frames are neither delivered nor counted, so the indexes the sink sees have no
        // gaps, but their buffers still go back to the driver below.
        if (buf.index < m_buffers.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR)) {
            const auto *data = static_cast<const uint8_t *>(m_buffers[buf.index].start);
            const size_t bytes = std::min<size_t>(buf.bytesused, m_buffers[buf.index].length);
            // The sink reads the mapped buffer directly. The data is valid only during the call,
            // because the driver may overwrite it once it is queued again.
            sink->onFrame(data, bytes, index++);
            // The exchange takes all waiting triggers at once: three triggers before one frame
            // produce a single still.
            if (m_pendingStills.exchange(0) > 0)
                sink->onStill(data, bytes);
        }
        // Each dequeued buffer has to be returned, or the driver would run out of buffers to fill.
        if (xioctl(VIDIOC_QBUF, &buf) < 0) {
            endCode = errno == ENODEV ? EC_DEVICE_LOST : EC_ERRORABORT;
            break;
        }
    }
    (void)format;
    // Zero means the loop ended because stop() asked for it, and then no event is sent.
    if (endCode)
        sink->onStreamEnd(endCode);
}

} // namespace DShowImpl
