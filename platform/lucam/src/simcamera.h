/*
 * Combines one camera's state with the thread that streams from it. The public methods lock
 * m_mutex themselves, so callers need no lock of their own, while run() is the body of m_thread
 * and shares the fields through the same mutex. A stream ends by way of m_stopRequested, m_gone or
 * m_failed, each followed by a wake-up on m_wake.
 */
#pragma once

// One simulated Lumenera camera: properties with ranges, a stream format,
// registered streaming callbacks, continuous auto exposure, and one
// streaming thread that delivers 8-bit frames.

#include "lucamapi.h"
#include "lucamsim.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace LucamImpl {

class SimCamera
{
public:
    SimCamera();
    ~SimCamera();

    bool open();
    bool close();
    bool isOpen() const;
    bool isGone() const;

    bool getProperty(uint32_t property, float *value, int32_t *flags);
    bool setProperty(uint32_t property, float value);
    bool propertyRange(uint32_t property, float *min, float *max, float *def, int32_t *flags);
    bool getFormat(LUCAM_FRAME_FORMAT *format, float *frameRate);
    bool streamControl(uint32_t control);
    int32_t addCallback(LucamStreamingCallback callback, void *context);
    bool setTriggerMode(bool software);
    bool aeEnable(uint8_t target, const LucamSim::Area &area);
    bool aeDisable();
    bool oneShotWhiteBalance(const LucamSim::Area &area);
    bool digitalWhiteBalance(const LucamSim::Area &area);

    void setRange(uint32_t property, const LucamSim::Range &range);
    void setValue(uint32_t property, float value);
    float value(uint32_t property);
    void setFormat(uint32_t width, uint32_t height);
    void setMaxSize(uint32_t width, uint32_t height);
    void setFrameIntervalMs(int ms);
    void setSeed(uint32_t seed);
    void failStream();
    void unplug();
    LucamSim::Counters counters();

private:
    struct Property
    {
        LucamSim::Range range;
        float value = 0;
    };
    struct Callback
    {
        LucamStreamingCallback function;
        void *context;
    };
    Property *property(uint32_t id); // m_mutex held
    // Releases lock while it joins the thread and takes it again before returning.
    void stopStreaming(std::unique_lock<std::mutex> &lock);
    void run();
    bool areaFits(const LucamSim::Area &area) const; // m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<uint32_t, Property> m_properties;
    // Width of the next frame; run() reads it anew for each one.
    uint32_t m_width;
    uint32_t m_height;
    int m_intervalMs = 33;
    uint32_t m_seed = 0;
    bool m_open = false;
    // Set by unplug() and not cleared again, so open() keeps failing.
    bool m_gone = false;
    bool m_failed = false;
    bool m_streaming = false;
    bool m_stopRequested = false;
    bool m_aeOn = false;
    std::vector<Callback> m_callbacks;
    std::thread m_thread;
    // Its aeTarget and aeArea also drive the auto exposure; streaming and open are filled in only
    // in the copy that counters() returns.
    LucamSim::Counters m_counters;
};

} // namespace LucamImpl
