/*
 * Holds a camera's state behind one mutex and produces its frames on a separate thread. Control
 * calls change fields under m_mutex; run() copies what it needs at the start of each frame,
 * renders, measures brightness and calls the callbacks without the lock, then locks again to count
 * the frame, adjust the exposure and wait. A stream ends when a stop, a failure or an unplugging
 * sets its flag and wakes the thread. A camera must be open before callbacks are added or
 * streaming starts.
 */
#include "simcamera.h"

#include "simscope.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace LucamImpl {

namespace {

constexpr uint32_t kMaxWidth = 2592;
constexpr uint32_t kMaxHeight = 1944;
constexpr float kFrameRate = 30.0f;

} // namespace

SimCamera::SimCamera() : m_width(kMaxWidth), m_height(kMaxHeight)
{
    m_properties[LUCAM_PROP_EXPOSURE] = Property{{0.05f, 1000.0f, 30.0f}, 30.0f};
    m_properties[LUCAM_PROP_GAMMA] = Property{{0.0f, 100.0f, 50.0f}, 50.0f};
    m_properties[LUCAM_PROP_GAIN] = Property{{1.0f, 16.0f, 1.0f}, 1.0f};
    m_properties[LUCAM_PROP_MAX_WIDTH] =
        Property{{float(kMaxWidth), float(kMaxWidth), float(kMaxWidth)}, float(kMaxWidth)};
    m_properties[LUCAM_PROP_MAX_HEIGHT] =
        Property{{float(kMaxHeight), float(kMaxHeight), float(kMaxHeight)}, float(kMaxHeight)};
}

SimCamera::~SimCamera()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    stopStreaming(lock);
}

bool SimCamera::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open || m_gone)
        return false;
    m_open = true;
    // Callbacks and auto exposure start afresh, while properties, format, seed and counters carry
    // over from the previous opening.
    m_callbacks.clear();
    m_aeOn = false;
    return true;
}

// Works on an unplugged camera too, so its handle can still be given up and its thread joined;
// open() then refuses it for good.
bool SimCamera::close()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_open)
        return false;
    stopStreaming(lock);
    m_open = false;
    m_callbacks.clear();
    m_aeOn = false;
    return true;
}

bool SimCamera::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

bool SimCamera::isGone() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gone;
}

SimCamera::Property *SimCamera::property(uint32_t id)
{
    const auto it = m_properties.find(id);
    return it == m_properties.end() ? nullptr : &it->second;
}

bool SimCamera::getProperty(uint32_t id, float *value, int32_t *flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property *p = property(id);
    if (!m_open || m_gone || !p)
        return false;
    *value = p->value;
    *flags = 0;
    return true;
}

bool SimCamera::setProperty(uint32_t id, float value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property *p = property(id);
    if (!m_open || m_gone || !p || id == LUCAM_PROP_MAX_WIDTH || id == LUCAM_PROP_MAX_HEIGHT)
        return false;
    // Out-of-range values are refused, not clamped. NaN needs the isfinite() test, since both
    // comparisons are false for it.
    if (!std::isfinite(value) || value < p->range.min || value > p->range.max)
        return false;
    p->value = value;
    return true;
}

bool SimCamera::propertyRange(uint32_t id, float *min, float *max, float *def, int32_t *flags)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property *p = property(id);
    if (!m_open || m_gone || !p)
        return false;
    *min = p->range.min;
    *max = p->range.max;
    *def = p->range.defaultValue;
    *flags = 0;
    return true;
}

bool SimCamera::getFormat(LUCAM_FRAME_FORMAT *format, float *frameRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone)
        return false;
    std::memset(format, 0, sizeof *format);
    format->width = m_width;
    format->height = m_height;
    format->pixelFormat = LUCAM_PF_8;
    format->subSampleX = format->subSampleY = 1;
    *frameRate = kFrameRate;
    return true;
}

bool SimCamera::streamControl(uint32_t control)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_open || m_gone)
        return false;
    if (control == LUCAM_START_STREAMING) {
        if (m_streaming)
            return true;
        if (m_thread.joinable()) {
            lock.unlock();
            m_thread.join(); // a stream that ended by itself
            lock.lock();
        }
        m_streaming = true;
        // Reset before the thread exists, because run() ends at its first check when this flag or
        // m_failed is set. The new thread cannot pass that check until m_mutex is released here.
        m_stopRequested = false;
        m_failed = false;
        m_thread = std::thread(&SimCamera::run, this);
        return true;
    }
    if (control == LUCAM_STOP_STREAMING) {
        stopStreaming(lock);
        return true;
    }
    return false;
}

// Enters and returns with lock held but drops it in between, so the state may change meanwhile.
// The join is what keeps callbacks from running afterwards; called from inside a callback, the
// thread would be joining itself.
void SimCamera::stopStreaming(std::unique_lock<std::mutex> &lock)
{
    m_stopRequested = true;
    m_wake.notify_all();
    // Moved out under the lock, so that a second caller finds no thread and cannot join the same
    // one twice.
    std::thread thread = std::move(m_thread);
    // run() needs m_mutex to see the request and to finish; joining with it held would deadlock.
    lock.unlock();
    if (thread.joinable())
        thread.join();
    lock.lock();
    m_streaming = false;
}

int32_t SimCamera::addCallback(LucamStreamingCallback callback, void *context)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone || !callback)
        return -1;
    m_callbacks.push_back(Callback{callback, context});
    ++m_counters.registrations;
    // The id is the index. Entries are not removed one by one, so ids hold until close() drops the
    // whole list.
    return int32_t(m_callbacks.size() - 1);
}

bool SimCamera::setTriggerMode(bool software)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone)
        return false;
    // Only recorded; run() keeps its pace in either mode.
    ++m_counters.triggerModeCalls;
    m_counters.softwareTrigger = software;
    return true;
}

bool SimCamera::areaFits(const LucamSim::Area &a) const
{
    // The sums are 64-bit because x = 4294967295 with width 2 would wrap to 1 in 32 bits and pass.
    // The limit is the full sensor, not the current format; run() clips the area to the frame.
    return a.width > 0 && a.height > 0 && uint64_t(a.x) + a.width <= kMaxWidth &&
           uint64_t(a.y) + a.height <= kMaxHeight;
}

bool SimCamera::aeEnable(uint8_t target, const LucamSim::Area &area)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone || !areaFits(area))
        return false;
    ++m_counters.aeEnables;
    // Not just a record for tests: run() takes the target and the area from these fields.
    m_counters.aeTarget = target;
    m_counters.aeArea = area;
    m_aeOn = true;
    return true;
}

bool SimCamera::aeDisable()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone)
        return false;
    ++m_counters.aeDisables;
    m_aeOn = false;
    return true;
}

bool SimCamera::oneShotWhiteBalance(const LucamSim::Area &area)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone || !areaFits(area))
        return false;
    ++m_counters.oneShotWhiteBalances;
    m_counters.whiteBalanceArea = area;
    return true;
}

bool SimCamera::digitalWhiteBalance(const LucamSim::Area &area)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_open || m_gone || !areaFits(area))
        return false;
    ++m_counters.digitalWhiteBalances;
    m_counters.whiteBalanceArea = area;
    return true;
}

void SimCamera::setRange(uint32_t id, const LucamSim::Range &range)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property &p = m_properties[id];
    p.range = range;
    // Keeps the value inside a narrowed range: 30 becomes 20 when the maximum drops to 20.
    p.value = std::min(std::max(p.value, range.min), range.max);
}

void SimCamera::setValue(uint32_t id, float value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property &p = m_properties[id];
    p.value = std::min(std::max(value, p.range.min), p.range.max);
}

float SimCamera::value(uint32_t id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Property *p = property(id);
    return p ? p->value : 0.0f;
}

void SimCamera::setFormat(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t maxW = uint32_t(m_properties[LUCAM_PROP_MAX_WIDTH].value);
    const uint32_t maxH = uint32_t(m_properties[LUCAM_PROP_MAX_HEIGHT].value);
    m_width = std::max<uint32_t>(1, std::min(width, maxW));
    m_height = std::max<uint32_t>(1, std::min(height, maxH));
}

void SimCamera::setMaxSize(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_properties[LUCAM_PROP_MAX_WIDTH] = Property{{float(width), float(width), float(width)}, float(width)};
    m_properties[LUCAM_PROP_MAX_HEIGHT] =
        Property{{float(height), float(height), float(height)}, float(height)};
    // A smaller maximum cuts the format down; a larger one leaves it as it is.
    m_width = std::min(m_width, width);
    m_height = std::min(m_height, height);
}

void SimCamera::setFrameIntervalMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intervalMs = std::max(1, std::min(ms, 10000));
}

void SimCamera::setSeed(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seed = seed;
}

void SimCamera::failStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failed = true;
    m_wake.notify_all();
}

void SimCamera::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gone = true;
    m_wake.notify_all();
}

LucamSim::Counters SimCamera::counters()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LucamSim::Counters c = m_counters;
    // m_streaming is cleared only in stopStreaming(), so the flags that make run() leave are
    // checked as well.
    c.streaming = m_streaming && !m_stopRequested && !m_failed && !m_gone;
    c.open = m_open;
    return c;
}

void SimCamera::run()
{
    std::vector<uint8_t> frame;
    for (int64_t n = 0;; ++n) {
        std::vector<Callback> callbacks;
        uint32_t width, height, seed;
        float exposureScale, gain;
        int interval;
        LucamSim::Area aeArea;
        {
            // Copies what the frame needs, so the callbacks below run without m_mutex and may, for
            // example, set a property; std::mutex is not recursive, and holding it would deadlock
            // them.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopRequested || m_gone || m_failed)
                break;
            callbacks = m_callbacks;
            width = m_width;
            height = m_height;
            seed = m_seed;
            interval = m_intervalMs;
            const Property &e = m_properties[LUCAM_PROP_EXPOSURE];
            // Relative to the default: 60 ms against a default of 30 gives 2. A default of 0 gives
            // 1 instead of a division by zero.
            exposureScale = e.range.defaultValue > 0 ? e.value / e.range.defaultValue : 1.0f;
            const Property &g = m_properties[LUCAM_PROP_GAIN];
            // Gain affects the specimen scene alone; the pattern from LucamSim::pixel() takes only
            // the exposure scale.
            gain = g.range.defaultValue > 0 ? g.value / g.range.defaultValue : 1.0f;
            aeArea = m_counters.aeArea;
        }
        frame.resize(size_t(width) * height);
        const bool specimen = SimScope::specimenScene();
        if (specimen) {
            SimScope::Frame f;
            f.width = int(width);
            f.height = int(height);
            f.pixelSizeUm = LucamSim::kPixelSizeUm;
            f.exposure = double(exposureScale) * double(gain);
            f.seed = seed;
            f.frameNumber = uint64_t(n);
            SimScope::render(f, frame.data(), width);
        } else {
            uint8_t *p = frame.data();
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    *p++ = LucamSim::pixel(seed, n, x, y, exposureScale);
        }
        // The AE area's mean, as the camera measures it (before the stamp).
        uint64_t aeSum = 0;
        uint64_t aeCount = 0;
        {
            // Clips the area to the frame. An area outside it, or the all-zero one before auto
            // exposure was first enabled, gives no samples.
            const uint32_t x1 = std::min(width, aeArea.x + aeArea.width);
            const uint32_t y1 = std::min(height, aeArea.y + aeArea.height);
            // Samples every fourth pixel in both directions: an area of 100 x 100 takes 25 x 25 =
            // 625 samples.
            for (uint32_t y = std::min(aeArea.y, height); y < y1; y += 4)
                for (uint32_t x = std::min(aeArea.x, width); x < x1; x += 4, ++aeCount)
                    aeSum += specimen ? frame[size_t(y) * width + x]
                                      : LucamSim::pixel(seed, n, x, y, exposureScale);
        }
        // Frame number, lowest byte first: n = 258 gives 2, 1, 0, 0. The size check covers frames
        // of fewer than 4 bytes.
        for (uint32_t k = 0; k < 4 && k < frame.size(); ++k)
            frame[k] = uint8_t(uint64_t(n) >> (8 * k));
        const std::vector<uint8_t> pristine = callbacks.size() > 1 ? frame : std::vector<uint8_t>();
        for (size_t i = 0; i < callbacks.size(); ++i) {
            if (i > 0)
                frame = pristine; // each callback may change the buffer in place
            callbacks[i].function(callbacks[i].context, frame.data(), uint32_t(frame.size()));
        }

        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_counters.framesSent;
        if (m_aeOn) {
            // Mean of the AE area (clipped to the frame) steers the exposure.
            const uint64_t sum = aeSum, count = aeCount;
            Property &e = m_properties[LUCAM_PROP_EXPOSURE];
            if (count) {
                const float mean = float(sum) / float(count);
                // A nearly black frame gives no useful quotient, so a ratio of 2 is assumed.
                const float ratio = mean > 0.5f ? float(m_counters.aeTarget) / mean : 2.0f;
                // Goes half way to the computed exposure, which damps swings. With target 100,
                // mean 50 and 30 ms the ratio is 2 and the next value 45 ms; the cap of 4 limits
                // one step to a factor of 2.5.
                const float next = e.value * (1.0f + 0.5f * (std::min(ratio, 4.0f) - 1.0f));
                e.value = std::min(std::max(next, e.range.min), e.range.max);
            }
        }
        // Releases m_mutex while waiting. The condition is tested before sleeping, so a flag set
        // while callbacks ran is not missed, and a stop does not wait out the interval.
        m_wake.wait_for(lock, std::chrono::milliseconds(interval),
                        [this]() { return m_stopRequested || m_gone || m_failed; });
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed || m_gone)
        std::fprintf(stderr, "lucam: stream ended (%s)\n", m_gone ? "camera removed" : "stream error");
}

} // namespace LucamImpl
