/*
 * Plays the part of a capture device: it holds controls, lists formats and, from start to stop,
 * runs a thread that renders frames for a StreamSink. For each frame run copies the controls under
 * m_mutex, so a value written by set shows from the next frame on; renderSample then packs the
 * output of renderRgb into the wanted layout. The flags m_stopRequested, m_gone and m_failed end
 * the stream, and m_wake cuts short the wait between frames. A stream that ended by itself leaves
 * a thread that the next start or stop joins.
 */
#include "simulateddevice.h"

#include "clock.h"
#include "pixelconvert.h"
#include "simscope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace DShowImpl {

using DShowLayer::SimControl;
using DShowLayer::SimDevice;

namespace {

// Output byte for input byte v of each channel under the device's controls.
struct ToneTables
{
    // First index 0 is red, 1 green and 2 blue, the byte order renderRgb produces.
    uint8_t table[3][256];
};

// The range is 0..255, not 0..1, so a rounded result fits a byte.
double clampUnit(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Exposure time x gain relative to the defaults.
double exposureGain(const SimDevice &d)
{
    // Stays 1 while exposure is absent or automatic, so the stored value has no effect in
    // automatic mode.
    double exposureFactor = 1;
    if (d.exposure.present && !d.exposure.isAuto) {
        // One step is a factor of two: a default of -6 and a value of -5 give 2. The linear form
        // below gives the same 2 for a value of 200 and a default of 100.
        if (d.exposureInLog2Seconds)
            exposureFactor = std::pow(2.0, double(d.exposure.value - d.exposure.defaultValue));
        else if (d.exposure.defaultValue > 0)
            exposureFactor = std::max(0.0, double(d.exposure.value)) / double(d.exposure.defaultValue);
    }
    double gainFactor = 1;
    // Each gain step adds 3 percent: 10 above the default gives 1.3. From 34 steps below it the
    // sum is negative and is held at 0, which gives black.
    if (d.gain.present)
        gainFactor = std::max(0.0, 1 + 0.03 * double(d.gain.value - d.gain.defaultValue));
    return exposureFactor * gainFactor;
}

double brightnessOffset(const SimDevice &d)
{
    return d.brightness.present ? double(d.brightness.value - d.brightness.defaultValue) : 0;
}

// sensor: exposure, gain and brightness act in the table (the pattern);
// else only gamma and white balance (the specimen, lit by the microscope).
ToneTables toneTables(const SimDevice &d, bool sensor = true)
{
    // A sensor: the signal is proportional to exposure time times gain, so
    // the frame's mean follows both linearly until it saturates.
    const double exposureFactor = sensor ? exposureGain(d) : 1.0;
    const double offset = sensor ? brightnessOffset(d) : 0.0;
    double gamma = 1;
    // Both values must be positive, since gamma is used as a divisor below.
    if (d.gamma.present && d.gamma.defaultValue > 0 && d.gamma.value > 0)
        gamma = double(d.gamma.value) / double(d.gamma.defaultValue);
    double red = 1;
    double blue = 1;
    if (d.whiteBalance.present && !d.whiteBalance.isAuto && d.whiteBalance.value > 0 &&
        d.whiteBalance.defaultValue > 0) {
        // Red and blue move in opposite directions and green stays put: a value of 5000 with a
        // default of 4000 scales red by 0.8 and blue by 1.25.
        red = double(d.whiteBalance.defaultValue) / double(d.whiteBalance.value);
        blue = double(d.whiteBalance.value) / double(d.whiteBalance.defaultValue);
    }
    ToneTables t;
    for (int v = 0; v < 256; ++v) {
        // Brightness shifts the scene level, before exposure and gain, so it
        // sets a black level instead of a threshold.
        double x = clampUnit(std::max(0.0, v + offset) * exposureFactor);
        // x has been clamped already, so the base of the power lies in 0..1. A gamma of 2 lifts 64
        // to about 128 and leaves 0 and 255 where they are.
        if (gamma != 1)
            x = 255.0 * std::pow(x / 255.0, 1.0 / gamma);
        t.table[0][v] = uint8_t(std::lround(clampUnit(x * red)));
        t.table[1][v] = uint8_t(std::lround(clampUnit(x)));
        t.table[2][v] = uint8_t(std::lround(clampUnit(x * blue)));
    }
    return t;
}

// Y0 U Y1 V of two RGB pixels, BT.601 limited range.
void rgbPairToYuyv(const uint8_t *a, const uint8_t *b, uint8_t *out)
{
    auto y = [](const uint8_t *p) {
        // The weights add up to 219, so black gives 16 and white 235 and no clamp is needed.
        return uint8_t(std::lround(16 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255));
    };
    // The pair shares one U and one V, taken from the mean of both pixels, while each keeps its
    // own Y.
    const double r = (a[0] + b[0]) / 2.0;
    const double g = (a[1] + b[1]) / 2.0;
    const double bl = (a[2] + b[2]) / 2.0;
    out[0] = y(a);
    out[1] = uint8_t(std::lround(clampUnit(128 + (-37.797 * r - 74.203 * g + 112.0 * bl) / 255)));
    out[2] = y(b);
    out[3] = uint8_t(std::lround(clampUnit(128 + (112.0 * r - 93.786 * g - 18.214 * bl) / 255)));
}

} // namespace

SimulatedDevice::SimulatedDevice(const SimDevice &device) : m_device(device) {}

SimulatedDevice::~SimulatedDevice()
{
    // Destroying a std::thread that is still joinable would end the process, so the thread is
    // joined first.
    stop();
}

std::vector<VideoFormat> SimulatedDevice::captureFormats()
{
    std::vector<VideoFormat> formats;
    for (const DShowLayer::SimSize &s : m_device.captureSizes) {
        VideoFormat f;
        f.subtype = m_device.yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB24;
        f.width = s.width;
        f.height = s.height;
        // Row order is a choice for RGB alone, so the flag is dropped for YUY2.
        f.topDown = m_device.topDown && !m_device.yuy2;
        f.framesPerSecond = m_device.framesPerSecond;
        formats.push_back(f);
    }
    return formats;
}

// Stills are offered as RGB24 whatever the capture format is, so the argument is unused. Without a
// still pin the list is empty.
std::vector<VideoFormat> SimulatedDevice::stillFormats(const VideoFormat &)
{
    std::vector<VideoFormat> formats;
    if (!m_device.hasStillPin)
        return formats;
    for (const DShowLayer::SimSize &s : m_device.stillSizes) {
        VideoFormat f;
        f.subtype = MEDIASUBTYPE_RGB24;
        f.width = s.width;
        f.height = s.height;
        f.topDown = m_device.topDown;
        f.framesPerSecond = m_device.framesPerSecond;
        formats.push_back(f);
    }
    return formats;
}

// Returns a pointer into m_device, so the caller must hold m_mutex for as long as it uses it. A
// control the device lacks gives null, just like an unknown property.
SimControl *SimulatedDevice::control(ControlSet set, LONG property)
{
    SimControl *c = nullptr;
    if (set == ControlSet::Camera && property == CameraControl_Exposure)
        c = &m_device.exposure;
    else if (set == ControlSet::ProcAmp && property == VideoProcAmp_Brightness)
        c = &m_device.brightness;
    else if (set == ControlSet::ProcAmp && property == VideoProcAmp_Gain)
        c = &m_device.gain;
    else if (set == ControlSet::ProcAmp && property == VideoProcAmp_Gamma)
        c = &m_device.gamma;
    else if (set == ControlSet::ProcAmp && property == VideoProcAmp_WhiteBalance)
        c = &m_device.whiteBalance;
    return c && c->present ? c : nullptr;
}

// The output pointers are not checked, so all five must be valid. They are left untouched on
// failure.
HRESULT SimulatedDevice::getRange(ControlSet set, LONG property, LONG *min, LONG *max, LONG *step,
                                  LONG *defaultValue, LONG *capsFlags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gone)
        return VFW_E_DEVICE_LOST;
    const SimControl *c = control(set, property);
    if (!c)
        return E_PROP_ID_UNSUPPORTED;
    *min = c->min;
    *max = c->max;
    *step = c->step;
    *defaultValue = c->defaultValue;
    *capsFlags = CameraControl_Flags_Manual | (c->hasAuto ? CameraControl_Flags_Auto : 0);
    return S_OK;
}

HRESULT SimulatedDevice::get(ControlSet set, LONG property, LONG *value, LONG *flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gone)
        return VFW_E_DEVICE_LOST;
    const SimControl *c = control(set, property);
    if (!c)
        return E_PROP_ID_UNSUPPORTED;
    *value = c->value;
    *flags = c->isAuto ? CameraControl_Flags_Auto : CameraControl_Flags_Manual;
    return S_OK;
}

HRESULT SimulatedDevice::set(ControlSet set, LONG property, LONG value, LONG flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gone)
        return VFW_E_DEVICE_LOST;
    SimControl *c = control(set, property);
    if (!c)
        return E_PROP_ID_UNSUPPORTED;
    // The auto flag is tested first, so it wins when both flags are set, and the range check is
    // then skipped.
    if (flags & CameraControl_Flags_Auto) {
        if (!c->hasAuto)
            return E_INVALIDARG;
        // As a UVC camera: the value written with the auto flag is ignored;
        // the camera's own value stays (what a later manual read finds).
        c->isAuto = true;
        return S_OK;
    }
    if (value < c->min || value > c->max)
        return E_INVALIDARG;
    // Writing a manual value also ends automatic mode.
    c->value = value;
    c->isAuto = false;
    return S_OK;
}

HRESULT SimulatedDevice::start(const VideoFormat &capture, const VideoFormat *still,
                               StreamSink *sink)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_gone)
        return VFW_E_DEVICE_LOST;
    if (m_streaming) {
        std::fprintf(stderr, "dshow: '%s' is already streaming\n", m_device.friendlyName.c_str());
        return E_FAIL;
    }
    // Assigning to a joinable std::thread would end the process. Joining with the lock held cannot
    // deadlock here, because run clears m_streaming in its last locked section and needs the mutex
    // no more.
    if (m_thread.joinable())
        m_thread.join(); // a stream that ended by itself
    m_streaming = true;
    m_stopRequested = false;
    m_failed = false;
    // Triggers made before the stream began are forgotten, though m_triggers still counts them.
    m_pendingStills = 0;
    m_streamFormat = capture;
    const VideoFormat stillFormat = still ? *still : VideoFormat();
    // Formats are passed by value, so the caller's may go away at once. The sink is kept as a bare
    // pointer and must live until the thread has been joined.
    m_thread = std::thread(&SimulatedDevice::run, this, capture, still != nullptr, stillFormat, sink);
    return S_OK;
}

// Must not be called from a sink callback, because the streaming thread would then join itself.
// Calling it with no stream running does no harm.
void SimulatedDevice::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
        m_wake.notify_all();
        // Moved out under the lock but joined without it, since run needs the mutex to see the
        // request and finish. The move also leaves a second caller nothing to join.
        thread = std::move(m_thread);
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streaming = false;
}

HRESULT SimulatedDevice::triggerStill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_gone)
        return VFW_E_DEVICE_LOST;
    ++m_triggers;
    // Triggers that arrive between two frames merge: three of them raise m_triggers by 3 but yield
    // one still, as run resets the pending count to 0.
    ++m_pendingStills;
    return S_OK;
}

void SimulatedDevice::filterCreated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_filters;
}

void SimulatedDevice::filterDestroyed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_filters;
}

void SimulatedDevice::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // start does not clear this flag, so start, triggerStill and the control calls keep failing
    // with VFW_E_DEVICE_LOST.
    m_gone = true;
    m_wake.notify_all();
}

void SimulatedDevice::failStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends the current stream only: start clears the flag, so the device can stream again.
    m_failed = true;
    m_wake.notify_all();
}

bool SimulatedDevice::isGone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
}

DShowLayer::SimDeviceState SimulatedDevice::state() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    DShowLayer::SimDeviceState s;
    s.found = true;
    // Turns false as soon as a stop is requested, even if the thread is still finishing a frame.
    s.streaming = m_streaming && !m_stopRequested;
    s.streamSize = DShowLayer::SimSize{m_streamFormat.width, m_streamFormat.height};
    s.exposure = m_device.exposure;
    s.brightness = m_device.brightness;
    s.gain = m_device.gain;
    s.gamma = m_device.gamma;
    s.whiteBalance = m_device.whiteBalance;
    s.framesSent = m_framesSent;
    s.stillsSent = m_stillsSent;
    s.triggers = m_triggers;
    s.sourceFilters = m_filters;
    return s;
}

void SimulatedDevice::renderRgb(const SimDevice &controls, int64_t n, int width, int height,
                                std::vector<uint8_t> *rgb)
{
    rgb->resize(size_t(width) * size_t(height) * 3);
    if (SimScope::specimenScene()) {
        // The microscope's view: exposure x gain light it, brightness lifts
        // the black level; gamma and white balance act on the result.
        SimScope::Frame f;
        f.width = width;
        f.height = height;
        f.layout = SimScope::Layout::RGB;
        f.pixelSizeUm = kPixelSizeUm;
        f.exposure = exposureGain(controls);
        // The specimen view takes no negative black level, so brightness below the default has no
        // effect there.
        f.blackLevel = std::max(0.0, brightnessOffset(controls));
        f.seed = controls.seed;
        f.frameNumber = uint64_t(n);
        SimScope::render(f, rgb->data(), size_t(width) * 3);
        // Passing false leaves out exposure, gain and brightness, which the frame has already
        // received and would otherwise get twice.
        const ToneTables t = toneTables(controls, false);
        for (size_t i = 0; i < rgb->size(); i += 3)
            for (int c = 0; c < 3; ++c)
                (*rgb)[i + size_t(c)] = t.table[c][(*rgb)[i + size_t(c)]];
        stampFrameNumber(n, width, rgb);
        return;
    }
    const ToneTables t = toneTables(controls);
    const uint32_t seed = controls.seed;
    uint8_t *p = rgb->data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 3) {
            // The cast wraps at 256, giving repeating ramps: x = 200 in frame 30 with seed 0 gives
            // 260, so 4. The red ramp moves left by 2 pixels a frame and the green one up by a
            // row, while blue depends on the seed and stands still.
            p[0] = t.table[0][uint8_t(x + 2 * n + int64_t(seed))];
            p[1] = t.table[1][uint8_t(y + n)];
            p[2] = t.table[2][uint8_t((x >> 1) + (y >> 1) + 3 * int64_t(seed))];
        }
    }
    // Stamped after the tone tables, so the controls cannot alter the number.
    stampFrameNumber(n, width, rgb);
}

void SimulatedDevice::stampFrameNumber(int64_t n, int width, std::vector<uint8_t> *rgb)
{
    // Pixels 0..3 of the top row hold its bytes, low first.
    if (width >= 4) {
        // Frame 300 gives 44, 1, 0, 0. All three channels get the same byte, so swapping red and
        // blue for a DIB leaves it readable. Images narrower than 4 pixels carry no number.
        for (int k = 0; k < 4; ++k)
            std::memset(rgb->data() + size_t(k) * 3, int(uint32_t(n) >> (8 * k)) & 0xff, 3);
    }
}

void SimulatedDevice::renderSample(const SimDevice &controls, int64_t n, const VideoFormat &format,
                                   std::vector<uint8_t> *sample)
{
    std::vector<uint8_t> rgb;
    renderRgb(controls, n, format.width, format.height, &rgb);
    const size_t w = size_t(format.width);
    const size_t h = size_t(format.height);
    if (format.subtype == MEDIASUBTYPE_YUY2) {
        sample->resize(w * 2 * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x + 1 < w; x += 2)
                rgbPairToYuyv(&rgb[(y * w + x) * 3], &rgb[(y * w + x + 1) * 3],
                              sample->data() + y * w * 2 + x * 2);
    } else {
        const size_t stride = DShowPixels::dibStride(format.width);
        // Filling with zeros also clears the padding at the row ends, which the loop does not
        // write.
        sample->assign(stride * h, 0);
        for (size_t y = 0; y < h; ++y) {
            // renderRgb works from the top row down, so a bottom-up format needs its rows
            // reversed.
            uint8_t *out = sample->data() + (format.topDown ? y : h - 1 - y) * stride;
            const uint8_t *in = &rgb[y * w * 3];
            for (size_t x = 0; x < w; ++x, in += 3, out += 3) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
    }
    // Cuts bytes off the end to yield a short sample: 24 bytes with shortBy 10 leave 14, and with
    // 30 they leave none. A negative value cuts nothing.
    const size_t cut = size_t(std::max(0, controls.shortBy));
    sample->resize(sample->size() > cut ? sample->size() - cut : 0);
}

// Body of the streaming thread. The sink is called without m_mutex held, so a callback may use the
// controls or state without blocking itself.
void SimulatedDevice::run(VideoFormat capture, bool hasStill, VideoFormat still, StreamSink *sink)
{
    const int fps = std::max(1, m_device.framesPerSecond);
    const int64_t startMs = DShowLayer::clockNowMs();
    std::vector<uint8_t> sample;
    std::vector<uint8_t> stillSample;
    LONG endCode = 0;
    for (int64_t n = 0;; ++n) {
        SimDevice controls;
        bool takeStill = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Tested before the failure flags, so a stream stopped on request ends without
            // onStreamEnd.
            if (m_stopRequested)
                break;
            if (m_gone || m_failed) {
                endCode = m_gone ? EC_DEVICE_LOST : EC_ERRORABORT;
                break;
            }
            // Rendering works on this copy, so a control changed halfway cannot split a frame, and
            // the still taken with it shows the same settings.
            controls = m_device;
            if (m_pendingStills > 0 && hasStill && !m_device.stillIgnoresTrigger) {
                takeStill = true;
                m_pendingStills = 0;
            }
        }
        renderSample(controls, n, capture, &sample);
        sink->onFrame(sample.data(), sample.size(), n);
        if (takeStill) {
            renderSample(controls, n, still, &stillSample);
            sink->onStill(stillSample.data(), stillSample.size());
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        // start does not reset this count, so it runs on across streams, while n begins at 0 in
        // each.
        ++m_framesSent;
        if (takeStill)
            ++m_stillsSent;
        // Measured from the start of the stream, so rounding and slow frames do not add up: at 30
        // frames per second the due times are 33, 66 and 100 ms. A late frame is followed by the
        // next one without a wait.
        const int64_t dueMs = startMs + (n + 1) * 1000 / fps;
        const int64_t waitMs = dueMs - DShowLayer::clockNowMs();
        if (waitMs > 0)
            clockWait(m_wake, lock, waitMs, [this]() { return m_stopRequested || m_gone || m_failed; });
    }
    if (endCode) {
        std::fprintf(stderr, "dshow: stream of '%s' ended (%s)\n", m_device.friendlyName.c_str(),
                     endCode == EC_DEVICE_LOST ? "device removed" : "stream error");
        // m_streaming is still true during this call, so a start made from inside it is refused
        // with E_FAIL.
        sink->onStreamEnd(endCode);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streaming = false;
}

} // namespace DShowImpl
