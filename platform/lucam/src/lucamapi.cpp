// The exported functions: each checks its handle and pointers, then forwards
// to the camera inside one guard that keeps exceptions from leaving.

#include "lucamapi.h"
#include "lucamsim.h"
#include "simcamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace LucamImpl {

namespace {

// Two lists share one mutex: cameras gives the present numbering, while all owns each camera ever
// made. A camera dropped from the numbering therefore keeps its address, and its open handle keeps
// working.
struct Registry
{
    std::mutex mutex;
    bool seeded = false;
    std::vector<SimCamera *> cameras; // LucamCameraOpen's number - 1
    // Cameras are never freed while the process runs, so a stale handle
    // stays a valid pointer that the registry can refuse.
    std::vector<std::unique_ptr<SimCamera>> all;
};

// Allocated once and never deleted, so no destructor takes the cameras away at process exit while
// a streaming thread may still be using one.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

bool simulated()
{
    const char *v = std::getenv("TV_SIMULATED_DEVICES");
    return v && std::strcmp(v, "1") == 0;
}

// mutex held.
void setCount(Registry &r, int count)
{
    // Marks the count as settled, so that a later seed() does not replace a count chosen through
    // setCameraCount().
    r.seeded = true;
    // Shrinking drops the highest numbers first and leaves the objects in all. Going from 2 to 1
    // and back to 2 makes a new second camera with default settings instead of bringing the former
    // one back.
    while (int(r.cameras.size()) > count)
        r.cameras.pop_back();
    while (int(r.cameras.size()) < count) {
        r.all.emplace_back(new SimCamera);
        r.cameras.push_back(r.all.back().get());
    }
}

// Fills the registry on first use; the caller holds the mutex. The environment is read at that
// moment, so changing it later has an effect only through reset().
void seed(Registry &r)
{
    if (!r.seeded)
        setCount(r, simulated() ? 1 : 0);
}

// Number 1 is index 0; anything outside the list gives null. The pointer stays valid after the
// lock is released because cameras are not freed.
SimCamera *byNumber(int number)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    seed(r);
    if (number < 1 || size_t(number) > r.cameras.size())
        return nullptr;
    return r.cameras[size_t(number) - 1];
}

// The open camera of a handle, or null.
SimCamera *byHandle(LUCAM_HANDLE handle)
{
    if (!handle)
        return nullptr;
    Registry &r = registry();
    SimCamera *camera = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        // Compares addresses without dereferencing the handle, so a foreign pointer is simply not
        // found. The search runs over all, not cameras, because an open camera may have lost its
        // number.
        for (const auto &c : r.all) {
            if (c.get() == handle)
                camera = c.get();
        }
    }
    return camera && camera->isOpen() ? camera : nullptr;
}

template <typename Body>
LUCAM_BOOL guarded(LUCAM_HANDLE handle, Body body)
{
    // The camera may be closed between this lookup and body, so the SimCamera methods check their
    // open state again under their own lock.
    try {
        SimCamera *camera = byHandle(handle);
        return camera && body(*camera) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

} // namespace LucamImpl

using LucamImpl::guarded;
using LucamImpl::SimCamera;

// Unplugged cameras are left out of the count but keep their place: with three cameras and the
// second unplugged the answer is 2, and the third still opens as number 3.
int32_t LucamNumCameras(void)
{
    LucamImpl::Registry &r = LucamImpl::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    LucamImpl::seed(r);
    int32_t n = 0;
    for (SimCamera *c : r.cameras)
        n += c->isGone() ? 0 : 1;
    return n;
}

LUCAM_HANDLE LucamCameraOpen(uint32_t number)
{
    try {
        SimCamera *camera = LucamImpl::byNumber(int(number));
        return camera && camera->open() ? camera : nullptr;
    } catch (...) {
        return nullptr;
    }
}

LUCAM_BOOL LucamCameraClose(LUCAM_HANDLE handle)
{
    return guarded(handle, [](SimCamera &c) { return c.close(); });
}

LUCAM_BOOL LucamGetProperty(LUCAM_HANDLE handle, uint32_t property, float *value, int32_t *flags)
{
    // Outputs are cleared before any check, so a caller that ignores the result reads 0 after a
    // failure.
    if (value)
        *value = 0;
    if (flags)
        *flags = 0;
    if (!value || !flags)
        return 0;
    return guarded(handle, [&](SimCamera &c) { return c.getProperty(property, value, flags); });
}

LUCAM_BOOL LucamSetProperty(LUCAM_HANDLE handle, uint32_t property, float value, int32_t)
{
    return guarded(handle, [&](SimCamera &c) { return c.setProperty(property, value); });
}

LUCAM_BOOL LucamPropertyRange(LUCAM_HANDLE handle, uint32_t property, float *min, float *max,
                              float *defaultValue, int32_t *flags)
{
    for (float *p : {min, max, defaultValue})
        if (p)
            *p = 0;
    if (flags)
        *flags = 0;
    if (!min || !max || !defaultValue || !flags)
        return 0;
    return guarded(handle,
                   [&](SimCamera &c) { return c.propertyRange(property, min, max, defaultValue, flags); });
}

LUCAM_BOOL LucamGetFormat(LUCAM_HANDLE handle, LUCAM_FRAME_FORMAT *format, float *frameRate)
{
    if (format)
        std::memset(format, 0, sizeof *format);
    if (frameRate)
        *frameRate = 0;
    if (!format || !frameRate)
        return 0;
    return guarded(handle, [&](SimCamera &c) { return c.getFormat(format, frameRate); });
}

LUCAM_BOOL LucamStreamVideoControl(LUCAM_HANDLE handle, uint32_t control, void *)
{
    return guarded(handle, [&](SimCamera &c) { return c.streamControl(control); });
}

int32_t LucamAddStreamingCallback(LUCAM_HANDLE handle, LucamStreamingCallback callback,
                                  void *context)
{
    int32_t id = -1;
    // The id leaves through the capture because guarded() reports only success or failure. It
    // stays -1 when the handle is refused; 0 is a valid id, hence the >= 0.
    guarded(handle, [&](SimCamera &c) {
        id = c.addCallback(callback, context);
        return id >= 0;
    });
    return id;
}

LUCAM_BOOL LucamSetTriggerMode(LUCAM_HANDLE handle, LUCAM_BOOL software)
{
    return guarded(handle, [&](SimCamera &c) { return c.setTriggerMode(software != 0); });
}

LUCAM_BOOL LucamContinuousAutoExposureEnable(LUCAM_HANDLE handle, uint8_t target, uint32_t x,
                                             uint32_t y, uint32_t width, uint32_t height, float)
{
    return guarded(handle, [&](SimCamera &c) {
        return c.aeEnable(target, LucamSim::Area{x, y, width, height});
    });
}

LUCAM_BOOL LucamContinuousAutoExposureDisable(LUCAM_HANDLE handle)
{
    return guarded(handle, [](SimCamera &c) { return c.aeDisable(); });
}

LUCAM_BOOL LucamOneShotAutoWhiteBalance(LUCAM_HANDLE handle, uint32_t x, uint32_t y,
                                        uint32_t width, uint32_t height)
{
    return guarded(handle, [&](SimCamera &c) {
        return c.oneShotWhiteBalance(LucamSim::Area{x, y, width, height});
    });
}

LUCAM_BOOL LucamDigitalWhiteBalance(LUCAM_HANDLE handle, uint32_t x, uint32_t y, uint32_t width,
                                    uint32_t height)
{
    return guarded(handle, [&](SimCamera &c) {
        return c.digitalWhiteBalance(LucamSim::Area{x, y, width, height});
    });
}

namespace LucamSim {

using LucamImpl::byNumber;

void reset()
{
    LucamImpl::Registry &r = LucamImpl::registry();
    std::vector<SimCamera *> old;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        old = r.cameras;
        r.cameras.clear();
        LucamImpl::setCount(r, LucamImpl::simulated() ? 1 : 0);
    }
    // Closing joins the streaming thread, whose callback may itself be waiting for the registry
    // mutex in a Lucam call, so it must happen after that mutex is released.
    for (SimCamera *c : old)
        c->close();
}

void setCameraCount(int count)
{
    LucamImpl::Registry &r = LucamImpl::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    LucamImpl::setCount(r, std::max(0, std::min(count, 64)));
}

void setRange(int camera, uint32_t property, const Range &range)
{
    if (SimCamera *c = byNumber(camera))
        c->setRange(property, range);
}

// Works on a closed camera too and clamps v, where LucamSetProperty would fail.
void setValue(int camera, uint32_t property, float v)
{
    if (SimCamera *c = byNumber(camera))
        c->setValue(property, v);
}

float value(int camera, uint32_t property)
{
    SimCamera *c = byNumber(camera);
    return c ? c->value(property) : 0.0f;
}

void setFormat(int camera, uint32_t width, uint32_t height)
{
    if (SimCamera *c = byNumber(camera))
        c->setFormat(width, height);
}

void setMaxSize(int camera, uint32_t width, uint32_t height)
{
    if (SimCamera *c = byNumber(camera))
        c->setMaxSize(width, height);
}

void setFrameIntervalMs(int camera, int ms)
{
    if (SimCamera *c = byNumber(camera))
        c->setFrameIntervalMs(ms);
}

void setSeed(int camera, uint32_t seed)
{
    if (SimCamera *c = byNumber(camera))
        c->setSeed(seed);
}

void failStream(int camera)
{
    if (SimCamera *c = byNumber(camera))
        c->failStream();
}

void unplug(int camera)
{
    if (SimCamera *c = byNumber(camera))
        c->unplug();
}

Counters counters(int camera)
{
    SimCamera *c = byNumber(camera);
    return c ? c->counters() : Counters();
}

uint8_t pixel(uint32_t seed, int64_t n, uint32_t x, uint32_t y, float exposureScale)
{
    // The sum is taken in 64 bits and wrapped to 0..255. With seed 0, n 1, x 10 and y 20 it is 50
    // + 60 + 7 = 117; scale 2 makes 234, and scale 3 makes 351, which is cut to 255.
    const int base = int((int64_t(x) * 5 + int64_t(y) * 3 + n * 7 + int64_t(seed) * 11) & 255);
    const float v = float(base) * exposureScale;
    return uint8_t(v >= 255.0f ? 255 : (v <= 0.0f ? 0 : int(v)));
}

} // namespace LucamSim
