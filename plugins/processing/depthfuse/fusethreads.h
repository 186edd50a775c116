#pragma once

#include "orvikalgorithm.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

class MergeThread;
class RealTimeFusePlugin;

// Same width, height, type and byte length: one buffer fits the other.
bool sameFrameLayout(const GENERAL::KxData &a, const GENERAL::KxData &b);

// A worker that polls: pause() waits up to its period and wakes at once on exit.
class PollingThread : public QThread
{
public:
    void RequestExit();
    bool exiting() const { return m_exit.load(); }

protected:
    // False when the thread is to end.
    bool pause(int ms);

private:
    std::atomic<bool> m_exit{false};
    QMutex m_waitMutex;
    QWaitCondition m_wake;
};

// Takes the plug-in's latest frame every pass, shows it (status 0) and hands
// it to the merge thread's similarity test.
// Locks, always in this order: the plug-in's frame mutex, this thread's
// mutex, the merge thread's mutex.
class AutoRealtimeThread : public PollingThread
{
public:
    explicit AutoRealtimeThread(RealTimeFusePlugin *plugin);
    ~AutoRealtimeThread() override;

    void SetMergeThread(MergeThread *merge) { m_merge = merge; }

    std::atomic<bool> m_enabled{false};
    QMutex m_mutex;                          // guards m_localFrame
    GENERAL::KxData *m_localFrame = nullptr; // owned

protected:
    void run() override;

private:
    RealTimeFusePlugin *m_plugin;
    MergeThread *m_merge = nullptr;
};

// Runs the fusion steps, the final sharpening and the cancel.
class MergeThread : public PollingThread
{
public:
    explicit MergeThread(RealTimeFusePlugin *plugin);
    ~MergeThread() override;

    void SetRealtimeThread(AutoRealtimeThread *realtime) { m_realtime = realtime; }

    // In the real-time thread, which holds its own mutex.
    void CheckSimilarity(GENERAL::KxData *frame);
    // 1 on success, else the library's result (0 when a step is skipped).
    int FuseStep();

    // One call on the algorithm object at a time (it serves two threads).
    int process(OrvikSignal *record, OrvikSignalID id);

    QMutex m_mutex; // guards m_result, m_candidate, m_pending, m_showFirst
    GENERAL::KxData *m_result = nullptr;
    GENERAL::KxData *m_candidate = nullptr;
    // The run's first frame became the result: this thread shows it (status
    // 1) before it looks at a cancel, so no 1 follows a cancel's 3.
    bool m_showFirst = false;
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_finish{false};
    std::atomic<int> m_threshold{95};
    std::atomic<bool> m_shift{false};
    std::atomic<int> m_secondParameter{0};
    std::atomic<bool> m_fluorescence{false};
    std::atomic<bool> m_reset{true};

protected:
    void run() override;

private:
    void finishRun();
    void cancelRun();
    // Frees the run's buffers and ends the library's run; both mutexes held.
    void dropRun();
    void emitMerge(GENERAL::KxData *data, int status);

    RealTimeFusePlugin *m_plugin;
    AutoRealtimeThread *m_realtime = nullptr;
    QMutex m_algorithmMutex;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
};

} // namespace PLUGIN
} // namespace ORVIK
