/*
 * Simulates a push-mode camera whose selected fault changes single steps of its normal course.
 * Open resets the state and clears the callbacks, so these are set after it; Play then normally
 * starts a thread in run(), which passes frames to the live callback through send(). Caller and
 * thread share the size, flags and callbacks as atomics, while m_mutex guards the thread list and
 * the shared frame. Open and the destructor join old threads before touching what those use.
 */
#include "brokenstubcamera.h"

#include "kxdata.h"

#include <chrono>
#include <cstring>

using ORVIK::GENERAL::KxData;

BrokenStubCamera::~BrokenStubCamera()
{
    stopThreads();
    delete m_shared;
}

// run() reads m_fault from its own thread without a lock, so set the fault only while no delivery
// thread is running.
void BrokenStubCamera::setFault(const QString &fault)
{
    m_fault = fault;
}

bool BrokenStubCamera::known(DeviceHandle handle) const
{
    return handle == 1 && m_open;
}

QList<QSize> BrokenStubCamera::PreviewList(DeviceHandle handle)
{
    if (!known(handle))
        return {};
    return {QSize(8, 4), QSize(6, 2)};
}

BrokenStubCamera::DeviceHandle BrokenStubCamera::Open(const QString &deviceName)
{
    if (deviceName != QLatin1String("Stub A") || is("openFails"))
        return 0;
    // After a Close with callbackAfterClose a thread may still be sending. It has to end before
    // the state below is reset for the new session.
    stopThreads();
    m_open = true;
    m_playing = false;
    m_failed = false;
    m_unplugged = false;
    m_width = 8;
    m_height = 4;
    m_live = nullptr;
    m_still = nullptr;
    return 1;
}

bool BrokenStubCamera::Play(DeviceHandle handle)
{
    if (!known(handle) || m_playing)
        return known(handle);
    m_playing = true;
    // stopThreads leaves m_stop true, and a new thread would end at once if it were not cleared
    // first.
    m_stop = false;
    if (is("callerThread")) {
        KxData *frame = nullptr;
        KxData *previous = nullptr;
        for (int i = 0; i < 5; ++i)
            send(frame, previous);
        // send() has already deleted and cleared previous, because freesOldFirst cannot be active
        // together with callerThread. Only the last frame is left.
        delete frame;
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace_back(&BrokenStubCamera::run, this);
    if (is("overlappingCallbacks"))
        m_threads.emplace_back(&BrokenStubCamera::run, this);
    return true;
}

void BrokenStubCamera::stopThreads()
{
    m_stop = true;
    std::vector<std::thread> threads;
    {
        // The list is swapped out under the lock but joined outside it: run() takes m_mutex for
        // the shared frame, so joining with it held could deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread &t : threads)
        t.join();
}

void BrokenStubCamera::Close(DeviceHandle handle)
{
    if (!known(handle))
        return;
    m_open = false;
    m_playing = false;
    if (is("callbackAfterClose")) {
        // Returns at once; the thread sends on until the next Open or unload.
        return;
    }
    stopThreads();
}

int BrokenStubCamera::GetDeviceStatus(DeviceHandle handle)
{
    if (is("unknownHandleAnswers"))
        return 1;
    return known(handle) ? 1 : 0;
}

int BrokenStubCamera::GetTriggerMode(DeviceHandle handle)
{
    if (!known(handle))
        return 0;
    return is("pullMode") ? 0 : 1;
}

bool BrokenStubCamera::SetCurrentPreviewSize(DeviceHandle handle, const QSize &size)
{
    if (!known(handle) || !PreviewList(handle).contains(size))
        return false;
    if (!is("sizeIgnored")) {
        m_height = size.height();
        m_width = size.width();
    }
    return true;
}

QSize BrokenStubCamera::GetCurrentPreviewIndex(DeviceHandle handle)
{
    return known(handle) ? QSize(m_width, m_height) : QSize();
}

int BrokenStubCamera::GetGain(DeviceHandle handle)
{
    return known(handle) ? 5 : 0;
}

void BrokenStubCamera::SetCallback(void *context, DeviceHandle handle, FrameCallback callback)
{
    if (!known(handle))
        return;
    // The context is stored before the callback, so a thread that sees the new callback finds its
    // context already set.
    m_liveContext = context;
    m_live = callback;
}

void BrokenStubCamera::SetCaptureCallback(void *context, DeviceHandle handle,
                                          FrameCallback callback)
{
    if (!known(handle))
        return;
    m_stillContext = context;
    m_still = callback;
}

// Reuses one frame object until the size changes. From 8 x 4 to 6 x 2, the new object is
// allocated, the old one moves to previous, the callback gets the new one, and only then is the
// old one deleted. With freesOldFirst the old object is gone before that callback. Both references
// belong to the caller, which deletes what remains.
void BrokenStubCamera::send(KxData *&frame, KxData *&previous)
{
    const int w = m_width;
    const int h = m_height;
    const bool resized = frame && (frame->m_width != w || frame->m_height != h);
    if (!frame || resized || is("newObjectEachFrame")) {
        KxData *fresh = new KxData(w, h, ORVIK::GENERAL::IMAGE_RGB24);
        if (is("freesOldFirst")) {
            delete frame;
        } else {
            delete previous;
            previous = frame;
        }
        frame = fresh;
    }
    std::memset(frame->GetData(), 0x40, frame->m_len);
    if (FrameCallback cb = m_live.load())
        cb(m_liveContext.load(), frame);
    if (!is("freesOldFirst")) {
        delete previous;
        previous = nullptr;
    }
    if (is("stillWithoutCapture")) {
        // The stub keeps no pointer to this still, so freeing it is left to the callback.
        if (FrameCallback cb = m_still.load())
            cb(m_stillContext.load(), new KxData(2, 2, ORVIK::GENERAL::IMAGE_RGB24));
    }
}

void BrokenStubCamera::run()
{
    if (is("overlappingCallbacks")) {
        // Both threads deliver one shared object, each on its own schedule.
        while (!m_stop) {
            // Held only while the shared frame is created or read. Keeping it during the callback
            // would stop the two threads from overlapping.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_shared)
                m_shared = new KxData(8, 4, ORVIK::GENERAL::IMAGE_RGB24);
            KxData *frame = m_shared;
            lock.unlock();
            if (FrameCallback cb = m_live.load())
                cb(m_liveContext.load(), frame);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return;
    }
    KxData *frame = nullptr;
    KxData *previous = nullptr;
    bool reportedLost = false;
    while (!m_stop) {
        if (m_failed && !is("errorIgnored"))
            break;
        // A lost camera is reported by a single null frame, and then the thread ends. With
        // framesAfterLost it goes on sending, and reportedLost prevents a second null.
        if (m_unplugged && !is("unplugIgnored")) {
            if (!reportedLost) {
                reportedLost = true;
                if (FrameCallback cb = m_live.load())
                    cb(m_liveContext.load(), nullptr);
            }
            if (!is("framesAfterLost"))
                break;
        }
        if (m_live.load())
            send(frame, previous);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last delivered frame dies with the thread, so a receiver must not use its pointer after
    // that.
    delete previous;
    delete frame;
}
