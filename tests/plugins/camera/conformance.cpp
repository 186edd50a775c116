/*
 * Runs one conformance check at a time against a camera plug-in and collects failures as text.
 * run() builds a Session around a fresh Recorder, passes it to the function for the chosen check
 * and ends with finish(), which closes the device and adds what the callbacks noted. The plug-in's
 * delivery thread writes to the Recorder while the checking thread waits on it, so the two meet at
 * its mutex and condition variable. A check function may return early, since closing and reporting
 * are left to finish().
 */
#include "conformance.h"

#include "kxdata.h"

#include <QSize>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;

namespace TvTest {

namespace {

using Clock = std::chrono::steady_clock;

// What the live and still callbacks saw. Lives until the process ends: a
// faulty plug-in may call it after Close.
struct Recorder
{
    // Guards the plain fields below, which the callbacks write and the checking thread reads;
    // inside is atomic because it is counted before the lock is taken.
    std::mutex mutex;
    std::condition_variable changed;
    // Set when the recorder is made, so it has to be made on the thread that then calls Open and
    // Play, as run() does.
    std::thread::id callerThread = std::this_thread::get_id();
    std::atomic<int> inside{0};
    int frames = 0;
    int nulls = 0;
    int stills = 0;
    int afterClose = 0;
    bool closed = false;
    // Borrowed from the plug-in, not owned. The sizes beside it are copies, to be compared with
    // the object's own once a different object arrives.
    KxData *last = nullptr;
    int lastWidth = 0;
    int lastHeight = 0;
    uint64_t lastLen = 0;
    QSize lastSize;
    int sizeChanges = 0;
    QStringList problems;

    // Keeps one copy of a text, since a fault seen in frame after frame would otherwise fill the
    // list. The caller holds the mutex.
    void problem(const QString &text)
    {
        if (!problems.contains(text))
            problems.append(text);
    }
};

bool liveCallback(void *context, KxData *frame)
{
    auto *r = static_cast<Recorder *>(context);
    // Counted ahead of the lock, so a second thread that has to wait at the mutex has already seen
    // the first one inside.
    const bool overlapping = r->inside.fetch_add(1) > 0;
    {
        std::lock_guard<std::mutex> lock(r->mutex);
        if (overlapping)
            r->problem(QStringLiteral("two live callbacks ran at once"));
        if (std::this_thread::get_id() == r->callerThread)
            r->problem(QStringLiteral("live callback on the caller's thread"));
        if (r->closed)
            ++r->afterClose;
        if (!frame) {
            ++r->nulls;
        } else {
            if (r->nulls > 0)
                r->problem(QStringLiteral("a live frame after the lost-device report"));
            const int w = frame->m_width;
            const int h = frame->m_height;
            // Positive sizes are tested before the casts to unsigned, where a negative one would
            // become huge. 64 x 48 has to give 9216 bytes. A malformed frame is noted but still
            // counted below, so the waits go on and the check reports this problem instead of a
            // timeout.
            if (frame->m_type != ORVIK::GENERAL::IMAGE_RGB24 || w <= 0 || h <= 0 ||
                frame->m_len != uint64_t(w) * uint64_t(h) * 3 || !frame->m_data) {
                r->problem(QStringLiteral("live frame is not RGB24 with m_len = w x h x 3"));
            } else {
                // Reads the first and last byte, so a short buffer shows under ASan.
                volatile unsigned char sink = frame->m_data[0];
                sink = frame->m_data[frame->m_len - 1];
                (void)sink;
            }
            if (r->last && r->last != frame) {
                // The replaced object must still be whole while this callback
                // runs (its freed memory no longer holds its sizes).
                if (r->last->m_width != r->lastWidth || r->last->m_height != r->lastHeight ||
                    r->last->m_len != r->lastLen)
                    r->problem(QStringLiteral("replaced live frame freed before the callback "
                                              "with the new one returned"));
                if (QSize(w, h) == r->lastSize)
                    r->problem(QStringLiteral("a new live object for a frame of the same size"));
            }
            // A default QSize is invalid, so the first frame is no change.
            if (r->lastSize.isValid() && QSize(w, h) != r->lastSize)
                ++r->sizeChanges;
            r->last = frame;
            r->lastWidth = w;
            r->lastHeight = h;
            r->lastLen = frame->m_len;
            r->lastSize = QSize(w, h);
            ++r->frames;
        }
    }
    // A host callback takes a moment (copy, queue): a second delivery thread
    // then shows as an overlap.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    r->inside.fetch_sub(1);
    r->changed.notify_all();
    return true;
}

// Does not notify, so a waitFor() on stills would wake only through a live callback or at its
// bound.
bool stillCallback(void *context, KxData *frame)
{
    auto *r = static_cast<Recorder *>(context);
    std::lock_guard<std::mutex> lock(r->mutex);
    ++r->stills;
    delete frame; // stills are the receiver's
    return true;
}

// Never freed (a faulty plug-in may call back after Close), but kept
// reachable so leak checkers do not report them.
Recorder *newRecorder()
{
    static std::mutex keptMutex;
    // The vector itself is not destroyed, so at process exit the static pointer still leads to the
    // recorders; a plain static vector would be gone by then.
    static std::vector<Recorder *> *const kept = new std::vector<Recorder *>;
    std::lock_guard<std::mutex> lock(keptMutex);
    kept->push_back(new Recorder);
    return kept->back();
}

// Waits until pred holds (under the recorder's mutex) or the bound passes.
template <typename Pred>
bool waitFor(Recorder *r, int boundMs, Pred pred)
{
    std::unique_lock<std::mutex> lock(r->mutex);
    // Returns at once if pred already holds. pred runs with the mutex held and must not lock it
    // again, which rules out calling frameCount() in it.
    return r->changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&]() { return pred(*r); });
}

// True once no live callback came for quietMs, within boundMs.
bool waitQuiet(Recorder *r, int quietMs, int boundMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    // Matches no count, so two equal readings quietMs apart are needed. With 400 ms and readings
    // 7, 9, 9 the answer is true after about 800 ms.
    int seen = -1;
    while (Clock::now() < end) {
        int now;
        {
            std::lock_guard<std::mutex> lock(r->mutex);
            // Lost-device reports count too: a late one starts a new quiet period.
            now = r->frames + r->nulls;
        }
        if (now == seen)
            return true;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
    }
    return false;
}

int frameCount(Recorder *r)
{
    std::lock_guard<std::mutex> lock(r->mutex);
    return r->frames;
}

QStringList problemsOf(Recorder *r)
{
    std::lock_guard<std::mutex> lock(r->mutex);
    return r->problems;
}

// One opened device of one check. The pointers are borrowed and set by run(); handle is 0 while
// nothing is open, so a second close() does nothing.
struct Session
{
    ICamera *camera = nullptr;
    DeviceHandle handle = 0;
    Recorder *recorder = nullptr;
    QStringList *failures = nullptr;

    void fail(const QString &text) { failures->append(text); }

    bool open(const CameraSubject &s)
    {
        handle = camera->Open(s.deviceName);
        if (!handle) {
            fail(QStringLiteral("Open(\"%1\") answered 0").arg(s.deviceName));
            return false;
        }
        return true;
    }

    // Sets both callbacks before Play so that the first frame is already counted. True means that
    // frames really arrive, not just that Play was accepted.
    bool start(const CameraSubject &s, int frames)
    {
        camera->SetCallback(recorder, handle, &liveCallback);
        camera->SetCaptureCallback(recorder, handle, &stillCallback);
        if (!camera->Play(handle)) {
            fail(QStringLiteral("Play answered false"));
            return false;
        }
        if (!waitFor(recorder, s.boundMs, [frames](Recorder &r) { return r.frames >= frames; })) {
            fail(QStringLiteral("fewer than %1 live frames after Play").arg(frames));
            return false;
        }
        return true;
    }

    // Close while streaming, as the host does; then no callback may come.
    void close()
    {
        if (!handle)
            return;
        // Called without the recorder's mutex: a plug-in that waits in Close for its delivery
        // thread would otherwise hang on a callback that wants the mutex.
        camera->Close(handle);
        handle = 0;
        {
            std::lock_guard<std::mutex> lock(recorder->mutex);
            // Set once Close has returned, so callbacks during Close are not held against the
            // plug-in; those in the following 300 ms are.
            recorder->closed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard<std::mutex> lock(recorder->mutex);
        if (recorder->afterClose > 0)
            fail(QStringLiteral("%1 live callbacks after Close returned").arg(recorder->afterClose));
    }

    // Closes first, because callbacks may add problems until the stream has ended.
    void finish()
    {
        close();
        for (const QString &p : problemsOf(recorder))
            fail(p);
    }
};

// Tries unknown handles while a real device is open, so a plug-in that ignores the handle and acts
// on its one device is caught.
void openStartStop(const CameraSubject &s, Session &session)
{
    ICamera *c = s.camera;
    if (c->ValidDeviceCount() < 1)
        session.fail(QStringLiteral("ValidDeviceCount below 1"));
    if (s.opensAnyName) {
        if (const DeviceHandle any = c->Open(QStringLiteral("conformance: no such camera")))
            c->Close(any);
    } else if (c->Open(QStringLiteral("conformance: no such camera")) != 0) {
        session.fail(QStringLiteral("Open of an unknown name answered a handle"));
    }
    if (!session.open(s))
        return;
    const DeviceHandle h = session.handle;
    const int mode = c->GetTriggerMode(h);
    if (mode != 1 && mode != 2)
        session.fail(QStringLiteral("GetTriggerMode answered %1, not a push mode").arg(mode));
    // XOR with a nonzero value gives a handle that differs from the real one.
    const DeviceHandle unknown = h ^ DeviceHandle(0x5a5a000000ull);
    const struct
    {
        const char *slot;
        std::function<bool()> answersEmpty;
    } unknownHandle[] = {
        {"GetTriggerMode", [&]() { return c->GetTriggerMode(unknown) == 0; }},
        {"GetDeviceStatus", [&]() { return c->GetDeviceStatus(unknown) == 0; }},
        {"Play", [&]() { return !c->Play(unknown); }},
        {"GetCurrentPreviewIndex", [&]() { return !c->GetCurrentPreviewIndex(unknown).isValid(); }},
        {"PreviewList", [&]() { return c->PreviewList(unknown).isEmpty(); }},
        {"Trigger", [&]() { return !c->Trigger(unknown); }},
        {"GetGain", [&]() { return c->GetGain(unknown) == 0; }},
        {"SetGain", [&]() { return !c->SetGain(unknown, 10); }},
    };
    for (const auto &row : unknownHandle) {
        if (!row.answersEmpty())
            session.fail(QStringLiteral("%1 of an unknown handle did not answer false, 0, empty or null")
                             .arg(QLatin1String(row.slot)));
    }
    if (!session.start(s, 3))
        return;
    // Zeroes the session's handle, so finish() does not close it twice; the second handle is
    // closed right here.
    session.close();
    // The device opens again after Close.
    const DeviceHandle again = c->Open(s.deviceName);
    if (!again)
        session.fail(QStringLiteral("Open after Close answered 0"));
    else
        c->Close(again);
}

// The rules on threads, overlap and frame objects are tested in liveCallback(); this check lets
// five frames through and adds that no still came unasked.
void callbackOrder(const CameraSubject &s, Session &session)
{
    if (!session.open(s))
        return;
    if (!session.start(s, 5))
        return;
    std::lock_guard<std::mutex> lock(session.recorder->mutex);
    if (session.recorder->stills > 0)
        session.fail(QStringLiteral("a still arrived without Capture"));
}

// Shared by the stream error and unplug checks. Frames already on their way may still arrive after
// provoke(); then the stream has to stay silent for 400 ms.
void streamEnds(const CameraSubject &s, Session &session, const std::function<bool()> &provoke,
                const char *what)
{
    if (!session.open(s) || !session.start(s, 3))
        return;
    if (!provoke()) {
        session.fail(QStringLiteral("the %1 could not be provoked").arg(QLatin1String(what)));
        return;
    }
    if (!waitQuiet(session.recorder, 400, s.boundMs))
        session.fail(QStringLiteral("live frames went on after the %1").arg(QLatin1String(what)));
    std::lock_guard<std::mutex> lock(session.recorder->mutex);
    // No report at all passes here; two do not.
    if (session.recorder->nulls > 1)
        session.fail(QStringLiteral("%1 lost-device reports").arg(session.recorder->nulls));
}

void sizeChange(const CameraSubject &s, Session &session)
{
    if (!session.open(s) || !session.start(s, 3))
        return;
    // Read before the change is asked for, since the wait below compares against it.
    QSize before;
    {
        std::lock_guard<std::mutex> lock(session.recorder->mutex);
        before = session.recorder->lastSize;
    }
    if (!s.changeSize(s.camera, session.handle)) {
        session.fail(QStringLiteral("the size change was refused"));
        return;
    }
    if (!waitFor(session.recorder, s.boundMs,
                 [before](Recorder &r) { return r.lastSize.isValid() && r.lastSize != before; })) {
        session.fail(QStringLiteral("no live frame of a new size after the size change"));
        return;
    }
    // A few more frames of the new size, in one object.
    const int seen = frameCount(session.recorder);
    if (!waitFor(session.recorder, s.boundMs, [seen](Recorder &r) { return r.frames >= seen + 3; }))
        session.fail(QStringLiteral("the stream stopped after the size change"));
    std::lock_guard<std::mutex> lock(session.recorder->mutex);
    // Going from 64 x 48 to 32 x 24 counts 1; a late frame of the old size between two new ones
    // would make it 3.
    if (session.recorder->sizeChanges != 1)
        session.fail(QStringLiteral("the live size changed %1 times, once expected")
                         .arg(session.recorder->sizeChanges));
}

} // namespace

// A new check needs an entry here, a text in name(), a case in run() and, if it depends on a hook,
// a line in the skip test there.
QList<ConformanceCheck> CameraConformance::checks()
{
    return {ConformanceCheck::OpenStartStop, ConformanceCheck::CallbackOrder,
            ConformanceCheck::ErrorEndsStream, ConformanceCheck::Unplug,
            ConformanceCheck::SizeChange};
}

QString CameraConformance::name(ConformanceCheck check)
{
    switch (check) {
    case ConformanceCheck::OpenStartStop:
        return QStringLiteral("open/start/stop");
    case ConformanceCheck::CallbackOrder:
        return QStringLiteral("callback order");
    case ConformanceCheck::ErrorEndsStream:
        return QStringLiteral("error ends the stream");
    case ConformanceCheck::Unplug:
        return QStringLiteral("unplug");
    case ConformanceCheck::SizeChange:
        return QStringLiteral("size change");
    }
    return QString();
}

ConformanceResult CameraConformance::run(const CameraSubject &s, ConformanceCheck check)
{
    ConformanceResult result;
    if (!s.camera) {
        result.failures.append(QStringLiteral("no camera plug-in"));
        return result;
    }
    // Tested before prepare(), so a skipped check leaves the device untouched.
    if ((check == ConformanceCheck::ErrorEndsStream && !s.failStream) ||
        (check == ConformanceCheck::Unplug && !s.unplug) ||
        (check == ConformanceCheck::SizeChange && !s.changeSize)) {
        result.skipped = true;
        result.reason = QStringLiteral("%1 cannot provoke: %2").arg(s.label, name(check));
        return result;
    }
    if (s.prepare)
        s.prepare();
    Session session;
    session.camera = s.camera;
    // Late callbacks from an earlier check land in that check's own recorder and do not spoil
    // these counts.
    session.recorder = newRecorder();
    session.failures = &result.failures;
    switch (check) {
    case ConformanceCheck::OpenStartStop:
        openStartStop(s, session);
        break;
    case ConformanceCheck::CallbackOrder:
        callbackOrder(s, session);
        break;
    case ConformanceCheck::ErrorEndsStream:
        streamEnds(s, session, s.failStream, "stream error");
        break;
    case ConformanceCheck::Unplug:
        streamEnds(s, session, s.unplug, "unplug");
        break;
    case ConformanceCheck::SizeChange:
        sizeChange(s, session);
        break;
    }
    // Writes through session.failures into result, so it has to come before the return.
    session.finish();
    return result;
}

} // namespace TvTest
