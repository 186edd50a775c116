/*
 * Runs live stitching on a thread of its own: a loop takes one frame at a time from the plug-in's
 * slot, measures it against the frame of the last tile and emits the verdict through the plug-in's
 * PreviewEvent. m_current holds the frame in work and m_reference the last tile; both belong to
 * this thread. Other threads steer the loop through atomic flags, and the plug-in's mutex and
 * condition guard the slot and carry the wake-ups. A frame passed to Report is given away, so
 * m_current is cleared first or a copy is passed.
 */
#include "autostitchthread.h"

#include "algorithmlibrary.h"
#include "algorithmrequests.h"
#include "kxdata.h"
#include "stitchrequests.h"
#include "tilemerge.h"

#include <QDebug>
#include <QMutexLocker>

#include <cmath>
#include <cstring>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

namespace {

// Upper bound of one wait for a frame; after it the loop starts over and reads its flags again.
constexpr unsigned long kFrameWaitMs = 5000;
constexpr int kFirstCaptureDelayMs = 100;
constexpr int kIdlePauseMs = 100;
constexpr int kSimilarPauseMs = 20;
constexpr int kManualTilePauseMs = 50;
constexpr float kMoveShare = 0.3f;

enum Status { kTracking = 1, kBlurred = 2, kNewTile = 3, kOffsetFailed = 4, kFinished = 5, kCancelled = 6 };

// The length is not compared here; ReplaceReference adds that test because its memcpy depends on
// it.
bool sameLayout(const KxData &a, const KxData &b)
{
    return a.m_width == b.m_width && a.m_height == b.m_height && a.m_type == b.m_type;
}

} // namespace

AutoStitchThread::AutoStitchThread(Tilemerge *plugin)
    : m_plugin(plugin)
    , m_algorithm(GENERAL::AlgorithmLibrary::create())
{
}

AutoStitchThread::~AutoStitchThread()
{
    delete m_reference;
    delete m_current;
}

// m_exit is set before the lock is taken: a waiter either sees it when it tests under the mutex or
// is already waiting and gets the wake.
void AutoStitchThread::RequestExit()
{
    m_exit = true;
    QMutexLocker lock(&m_plugin->m_frameMutex);
    m_plugin->m_frameCondition.wakeAll();
}

void AutoStitchThread::ResetFrames()
{
    // The current frame is the receiver's once sent; one not sent is freed.
    delete m_current;
    m_current = nullptr;
    delete m_reference;
    m_reference = nullptr;
    // The next frame goes through the first-tile step again, timer included.
    m_firstTilePending = true;
    m_firstCaptureDue = false;
    m_firstCaptureTimerStarted = false;
}

// Waits on the frame condition instead of sleeping outright, so RequestExit can cut the pause
// short; so can other wakes.
void AutoStitchThread::SleepMs(int ms)
{
    QMutexLocker lock(&m_plugin->m_frameMutex);
    if (!m_exit)
        m_plugin->m_frameCondition.wait(&m_plugin->m_frameMutex, ulong(ms));
}

void AutoStitchThread::Report(KxData *frame, double x, double y, double sharpness, int status)
{
    // On shutdown the frame is freed here, since it is not handed to a receiver any more.
    if (m_exit || m_plugin->m_exiting) {
        delete frame;
        return;
    }
    auto *record = new StitchData;
    record->x = x;
    record->y = y;
    record->score = sharpness;
    record->type = status;
    emit m_plugin->PreviewEvent(frame, record, m_plugin->GetViewer());
}

// Reuses the old buffer when layout and length match, otherwise allocates a new one. m_current
// stays with the caller.
void AutoStitchThread::ReplaceReference()
{
    if (m_reference && sameLayout(*m_reference, *m_current) && m_reference->m_len == m_current->m_len) {
        std::memcpy(m_reference->GetData(), m_current->m_data, m_current->m_len);
        return;
    }
    delete m_reference;
    m_reference = nullptr;
    m_reference = new KxData(*m_current);
}

// The result is cut to a whole number: 80.9 becomes 80 and does not exceed a threshold of 80. A
// failed request gives 0, so with the default threshold the frame goes on to the offset step.
int AutoStitchThread::Similarity()
{
    OrvikSignal r = similarityRequest(*m_current, *m_reference);
    const int result = m_algorithm ? m_algorithm->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_SIMILARITY) : 0;
    if (result != 1 || r.doubleResults.empty()) {
        qDebug() << "caclSimilarity Error in sim alg:" << -1;
        return 0;
    }
    return int(r.doubleResults[0]);
}

// Scales the library's value by 100 to match m_sharpThreshold: 0.75 becomes 75, above the default
// 60. A failure gives 0, which counts as blurred under a positive threshold.
double AutoStitchThread::Sharpness()
{
    OrvikSignal r = sharpnessRequest(*m_current);
    const int result = m_algorithm ? m_algorithm->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_SHARPNESS) : 0;
    if (result != 1 || r.doubleResults.empty()) {
        qDebug() << "caclSharpness Error in sharp alg:" << -1;
        return 0.0;
    }
    return r.doubleResults[0] * 100.0;
}

// Leaves x and y untouched on failure, so callers set them to 0 first.
bool AutoStitchThread::CalcImageOffset(double *x, double *y)
{
    OrvikSignal r = offsetRequest(*m_reference, *m_current);
    const int result = m_algorithm ? m_algorithm->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_STITCH_OFFSET) : 0;
    if (result != 1 || r.outputRecords.empty()) {
        qDebug() << "caclImageOffset Error in alg:" << result;
        return false;
    }
    *x = r.outputRecords[0].values[0];
    *y = r.outputRecords[0].values[1];
    return true;
}

void AutoStitchThread::run()
{
    while (!m_exit) {
        if (m_resetRequest.exchange(false))
            ResetFrames();

        // 1. Idle.
        if (!m_running) {
            // The exchange makes one cancel give one report, however many idle rounds follow.
            if (m_plugin->m_cancelRequest.exchange(false))
                Report(nullptr, 0, 0, 0, kCancelled);
            ResetFrames();
            SleepMs(kIdlePauseMs);
            continue;
        }
        // 2. Finish.
        if (m_plugin->m_stopRequest) {
            m_running = false;
            m_plugin->m_stopRequest = false;
            ResetFrames();
            Report(nullptr, 0, 0, 10.0, kFinished);
            continue;
        }
        // 3. Wait for a frame; a wake without one skips the frame step.
        {
            QMutexLocker lock(&m_plugin->m_frameMutex);
            m_waiting = true;
            if (!m_plugin->m_frameFilled && !m_exit)
                m_plugin->m_frameCondition.wait(&m_plugin->m_frameMutex, kFrameWaitMs);
            m_waiting = false;
            if (m_plugin->m_frameFilled && m_plugin->m_frameSlot) {
                m_plugin->m_frameFilled = false;
                m_current = new KxData(*m_plugin->m_frameSlot);
            }
        }
        if (!m_current)
            continue;
        // A cancel or exit may have come during the wait; the frame is then freed unreported.
        if (m_plugin->m_cancelRequest || !m_running || m_exit) {
            delete m_current;
            m_current = nullptr;
            continue;
        }
        // A restart may have come during the wait as well. The new frame is parked so that
        // ResetFrames does not free it, and it then opens the new series.
        if (m_resetRequest.exchange(false)) {
            KxData *frame = m_current;
            m_current = nullptr;
            ResetFrames();
            m_current = frame;
        }
        // 4. Take the frame.
        if (!m_reference)
            m_reference = new KxData(*m_current);

        // 5. First tile.
        if (m_firstTilePending) {
            // The timer lives in the plug-in's thread, so it is requested by signal, once per
            // series. Frames arriving before it fires are dropped.
            if (!m_firstCaptureTimerStarted) {
                m_firstCaptureTimerStarted = true;
                emit EnableFirstCaptureTimer(kFirstCaptureDelayMs);
            }
            if (m_firstCaptureDue) {
                ReplaceReference();
                // A copy is reported because m_current is still read below.
                Report(new KxData(*m_current), 0, 0, 10.0, kNewTile);
                double x = 0, y = 0;
                CalcImageOffset(&x, &y);
                m_firstTilePending = false;
                m_firstCaptureDue = false;
            }
            delete m_current;
            m_current = nullptr;
            continue;
        }

        KxData *frame = m_current;
        // A size change: no library call on buffers of two sizes.
        if (!sameLayout(*frame, *m_reference)) {
            m_addRequest = false;
            m_current = nullptr;
            Report(frame, 0, 0, 0, kOffsetFailed);
            continue;
        }
        // 6. Compare.
        if (Similarity() > m_simThreshold) {
            m_current = nullptr;
            SleepMs(kSimilarPauseMs);
            Report(frame, 0, 0, 0, kTracking);
            continue;
        }
        const double sharpness = Sharpness();
        double x = 0, y = 0;
        // 7. Offset failed.
        if (!CalcImageOffset(&x, &y)) {
            m_addRequest = false;
            m_current = nullptr;
            Report(frame, 0, 0, sharpness, kOffsetFailed);
            continue;
        }
        // 8. Tracking, blurred or a new tile.
        int status = kTracking;
        // Automatic mode: for a 1000 x 800 frame the limits are about 300 and 240, so an offset of
        // (310, 0) makes a new tile; one axis is enough. Blur is tested first, so a blurred frame
        // does not become a tile however far it moved.
        if (!m_manual) {
            const double limitX = double(float(frame->m_width) * kMoveShare);
            const double limitY = double(float(frame->m_height) * kMoveShare);
            if (m_sharpThreshold > sharpness)
                status = kBlurred;
            else if (std::abs(x) < limitX && std::abs(y) < limitY)
                status = kTracking;
            else
                status = kNewTile;
        } else if (m_addRequest) {
            // Manual mode takes the frame on request, whatever its sharpness.
            status = kNewTile;
        }
        // Must come before Report, which gives the frame away.
        if (status == kNewTile)
            ReplaceReference();
        m_current = nullptr;
        Report(frame, x, y, sharpness, status);
        if (m_manual && status == kNewTile) {
            m_addRequest = false;
            SleepMs(kManualTilePauseMs);
        }
    }
}

} // namespace PLUGIN
} // namespace ORVIK
