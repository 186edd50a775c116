/*
 * Two polling threads build a live fused picture. One copies the plug-in's newest frame, reports
 * it with status 0 and compares it with the last candidate; the other fuses a candidate that
 * differs enough into the result and reports it with status 1. m_pending hands the candidate over:
 * it is set once the candidate is filled and cleared after the fusion step, and no similarity test
 * starts while it stands. Finish and cancel arrive as flags, so the merge thread acts on them
 * between two steps.
 */
#include "fusethreads.h"

#include "algorithmlibrary.h"
#include "algorithmrequests.h"
#include "kxdata.h"
#include "realtimefuseplugin.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cstring>
#include <utility>

namespace ORVIK {
namespace PLUGIN {

using GENERAL::KxData;

bool sameFrameLayout(const KxData &a, const KxData &b)
{
    return a.m_width == b.m_width && a.m_height == b.m_height && a.m_type == b.m_type
           && a.m_len == b.m_len;
}

namespace {

// target becomes a copy of source: into its buffer when the layouts match.
void copyFrame(KxData *&target, const KxData &source)
{
    if (target && sameFrameLayout(*target, source)) {
        std::memcpy(target->GetData(), source.m_data, source.m_len);
        return;
    }
    delete target;
    // Nulled before the allocation: if new throws, the owner's destructor does not free the old
    // frame a second time.
    target = nullptr;
    target = new KxData(source);
}

} // namespace

void PollingThread::RequestExit()
{
    QMutexLocker lock(&m_waitMutex);
    // Set under the mutex pause() tests it with, so a worker between its test and its wait cannot
    // miss the wake.
    m_exit = true;
    m_wake.wakeAll();
}

bool PollingThread::pause(int ms)
{
    QMutexLocker lock(&m_waitMutex);
    if (!m_exit)
        m_wake.wait(&m_waitMutex, ulong(ms));
    return !m_exit;
}

AutoRealtimeThread::AutoRealtimeThread(RealTimeFusePlugin *plugin)
    : m_plugin(plugin)
{
}

AutoRealtimeThread::~AutoRealtimeThread()
{
    delete m_localFrame;
}

void AutoRealtimeThread::run()
{
    while (!exiting()) {
        if (!m_enabled) {
            pause(100);
            continue;
        }
        if (m_plugin->m_stopRequest) {
            m_enabled = false;
            m_merge->m_finish = true;
            m_plugin->m_stopRequest = false;
            QMutexLocker frame(&m_plugin->m_frameMutex);
            // Without a stored frame the loop idles, so a later run waits for new input instead of
            // starting from this picture.
            delete m_plugin->m_frameCopy;
            m_plugin->m_frameCopy = nullptr;
            continue;
        }
        QMutexLocker frame(&m_plugin->m_frameMutex);
        if (!m_plugin->m_frameCopy) {
            frame.unlock();
            pause(50);
            continue;
        }
        // Taken before the frame mutex is released, in the class's lock order; InputData can then
        // store the next frame while this one is compared.
        QMutexLocker own(&m_mutex);
        copyFrame(m_localFrame, *m_plugin->m_frameCopy);
        frame.unlock();
        // Nothing for a run once it is cancelled or the plug-in goes.
        if (m_enabled && !m_plugin->m_exiting)
            emit m_plugin->mergeEvent(m_localFrame, 0, m_plugin->viewerArg());
        // FuseStep reads the candidate without a lock, so it must not be overwritten while
        // m_pending stands.
        if (!m_merge->m_pending && m_enabled && !exiting())
            m_merge->CheckSimilarity(m_localFrame);
        own.unlock();
        pause(50);
    }
}

MergeThread::MergeThread(RealTimeFusePlugin *plugin)
    : m_plugin(plugin)
    , m_algorithm(GENERAL::AlgorithmLibrary::create())
{
}

MergeThread::~MergeThread()
{
    delete m_result;
    delete m_candidate;
}

int MergeThread::process(OrvikSignal *record, OrvikSignalID id)
{
    QMutexLocker lock(&m_algorithmMutex);
    if (!m_algorithm)
        return 0;
    return m_algorithm->OrvikAlogrithmLiteProcess(record, id);
}

void MergeThread::emitMerge(KxData *data, int status)
{
    if (m_plugin->m_exiting) {
        // A status 2 frame is a copy made for the receiver, so it is freed here when nobody gets
        // it; status 1 passes m_result, which stays owned by this thread.
        if (status == 2)
            delete data;
        return;
    }
    emit m_plugin->mergeEvent(data, status, m_plugin->viewerArg());
}

void MergeThread::CheckSimilarity(KxData *frame)
{
    QMutexLocker lock(&m_mutex);
    if (!m_candidate)
        m_candidate = new KxData(*frame);
    // A run's first frame becomes both candidate and result. There is nothing to fuse yet, so
    // m_pending stays unset.
    if (!m_result) {
        m_result = new KxData(*frame);
        m_showFirst = true;
        return;
    }
    if (!sameFrameLayout(*m_candidate, *frame)) {
        delete m_candidate;
        m_candidate = nullptr;
        m_candidate = new KxData(*frame);
    }
    OrvikSignal record = similarityRequest(*frame, *m_candidate);
    int similarity = 0;
    if (process(&record, ORVIK_ALG_SIMILARITY) == 1 && !record.doubleResults.empty())
        similarity = int(record.doubleResults[0]);
    else
        qDebug() << "Error in sim alg:" << -1;
    // The score was truncated to int: with a threshold of 98, 97.9 becomes 97 and is fused, while
    // 98.0 is not. A failed call leaves 0, which counts as a different picture.
    if (similarity < m_threshold) {
        std::memcpy(m_candidate->GetData(), frame->m_data, frame->m_len);
        // Set last, because the merge thread reads the flag without the mutex and starts on the
        // candidate at once.
        m_pending = true;
    }
}

int MergeThread::FuseStep()
{
    if (!m_candidate)
        return 0;
    if (!m_result) {
        m_result = new KxData(*m_candidate);
        return 1;
    }
    if (!sameFrameLayout(*m_result, *m_candidate)) {
        qDebug() << "fusion step skipped: frame" << m_candidate->m_width << "x"
                 << m_candidate->m_height << "against result" << m_result->m_width << "x"
                 << m_result->m_height;
        return 0;
    }
    int result = 0;
    if (!m_fluorescence) {
        OrvikSignal record = liveFusionRequest(*m_result, *m_candidate, m_shift, m_secondParameter);
        result = process(&record, ORVIK_ALG_DEPTH_FUSION);
        if (result != 1)
            qDebug() << "run failed" << result;
    } else {
        // Reads and clears in one step: true for a run's first fluorescence step, false
        // afterwards, until dropRun sets it again.
        const bool first = m_reset.exchange(false);
        qDebug() << "inside alg" << first;
        OrvikSignal record = liveFluorescenceRequest(*m_result, *m_candidate, first);
        QElapsedTimer timer;
        timer.start();
        result = process(&record, ORVIK_ALG_FLUO_FUSION);
        if (result != 1)
            qDebug() << "run failed" << result;
        qDebug() << "time using:" << double(timer.nsecsElapsed()) / 1e6;
    }
    return result;
}

void MergeThread::dropRun()
{
    m_pending = false;
    m_showFirst = false;
    delete m_realtime->m_localFrame;
    m_realtime->m_localFrame = nullptr;
    delete m_candidate;
    m_candidate = nullptr;
    delete m_result;
    m_result = nullptr;
    process(nullptr, ORVIK_ALG_END_FUSION);
    m_reset = true;
}

void MergeThread::finishRun()
{
    m_finish = false;
    // CheckSimilarity takes the merge mutex while the real-time one is held; the reverse order
    // here could deadlock.
    QMutexLocker realtime(&m_realtime->m_mutex);
    QMutexLocker own(&m_mutex);
    if (!m_result) {
        // Finished before any frame: the host closes its viewer.
        emitMerge(nullptr, 3);
    } else {
        // The receiver gets its own copy, since dropRun frees m_result. A failed sharpening is
        // logged and the copy is delivered all the same.
        auto *copy = new KxData(*m_result);
        OrvikSignal record = sharpenFrameRequest(*copy, 100);
        const int result = process(&record, ORVIK_ALG_SHARPEN);
        if (result != 1)
            qDebug() << "realtime edf sharpness error:" << result;
        emitMerge(copy, 2);
    }
    dropRun();
}

void MergeThread::cancelRun()
{
    m_plugin->m_cancelRequest = false;
    m_finish = false;
    emitMerge(nullptr, 3);
    QMutexLocker realtime(&m_realtime->m_mutex);
    QMutexLocker own(&m_mutex);
    dropRun();
}

void MergeThread::run()
{
    while (!exiting()) {
        bool showFirst = false;
        {
            QMutexLocker lock(&m_mutex);
            std::swap(showFirst, m_showFirst);
        }
        // Only this thread changes or frees the result once it exists.
        if (showFirst && !m_plugin->m_cancelRequest)
            emitMerge(m_result, 1);
        if (m_pending) {
            const int result = FuseStep();
            if (result == 1 && !m_plugin->m_cancelRequest)
                emitMerge(m_result, 1);
            QMutexLocker lock(&m_mutex);
            m_pending = false;
        }
        // A cancel wins over a finish of the same run: one status 3, no 2.
        if (m_plugin->m_cancelRequest)
            cancelRun();
        else if (m_finish)
            finishRun();
        pause(20);
    }
}

} // namespace PLUGIN
} // namespace ORVIK
