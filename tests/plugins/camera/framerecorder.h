/*
 * Two static callbacks receive the recorder as their context pointer, update its fields under one
 * mutex and wake waiters through one condition variable. Live frames are deep-copied into a short
 * list, while stills are kept as the pointers received and deleted by the destructor. The recorder
 * must outlive the last callback, because the context is a bare pointer.
 */
#pragma once

// Live and still callbacks for plug-in tests: copies what arrives, counts
// nulls, and lets the test wait for a number of frames with a bound.

#include "kxdata.h"

#include <QByteArray>
#include <QList>
#include <QSize>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TvTest {

struct FrameRecorder
{
    struct Frame
    {
        QSize size;
        QByteArray rgb;
        // Address of the frame that was copied; it is not owned and is not dereferenced here.
        const void *object = nullptr;
    };

    std::mutex mutex;
    std::condition_variable changed;
    QList<Frame> live; // the last kKeep frames
    int liveCount = 0;
    int liveNulls = 0;
    QList<ORVIK::GENERAL::KxData *> stills; // owned; null entries for null stills
    static const int kKeep = 4;

    ~FrameRecorder()
    {
        for (auto *s : stills)
            delete s;
    }

    static bool onLive(void *context, ORVIK::GENERAL::KxData *frame)
    {
        auto *r = static_cast<FrameRecorder *>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        if (!frame) {
            ++r->liveNulls;
        } else {
            Frame f;
            f.size = QSize(frame->m_width, frame->m_height);
            f.rgb = QByteArray(reinterpret_cast<const char *>(frame->m_data), int(frame->m_len));
            f.object = frame;
            r->live.append(f);
            if (r->live.size() > kKeep)
                r->live.removeFirst();
            // Counts frames already dropped from live too: after 10 frames liveCount is 10 while
            // live holds 4.
            ++r->liveCount;
        }
        r->changed.notify_all();
        return true;
    }

    static bool onStill(void *context, ORVIK::GENERAL::KxData *frame)
    {
        auto *r = static_cast<FrameRecorder *>(context);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->stills.append(frame);
        r->changed.notify_all();
        return true;
    }

    bool waitLive(int count, int boundMs = 15000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so frames that came earlier count; false means
        // the bound passed with liveCount still short.
        return changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                                [&]() { return liveCount >= count; });
    }

    Frame lastLive()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return live.isEmpty() ? Frame() : live.last();
    }

    int stillCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stills.size();
    }
};

} // namespace TvTest
