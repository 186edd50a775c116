#pragma once

#include "ipluginevent.h"
#include "orvikalgorithm.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace ORVIK {
namespace GENERAL {
class KxData;
}

namespace PLUGIN {

class Tilemerge;

// The record of one live-stitching report.
using StitchData = INTERFACES::StitchTileInfo;

// Live stitching: compares each live frame with the last tile and reports
// where it lies and when it becomes the next tile.
class AutoStitchThread : public QThread
{
    Q_OBJECT

public:
    explicit AutoStitchThread(Tilemerge *plugin);
    ~AutoStitchThread() override;

    // Ends run() after its current step (the owner then joins).
    void RequestExit();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_firstTilePending{true};
    std::atomic<bool> m_manual{false};
    std::atomic<bool> m_addRequest{false};
    std::atomic<bool> m_firstCaptureDue{false};
    std::atomic<bool> m_firstCaptureTimerStarted{false};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_resetRequest{false}; // a reset for the thread to run before its next frame
    std::atomic<int> m_simThreshold{80};
    std::atomic<double> m_sharpThreshold{60.0};

    // Drops the current and the reference frame and restarts the first tile;
    // runs on this thread only (others set m_resetRequest).
    void ResetFrames();

signals:
    void EnableFirstCaptureTimer(int time);

protected:
    void run() override;

private:
    bool CalcImageOffset(double *x, double *y);
    void ReplaceReference();
    int Similarity();
    double Sharpness();
    // Emits the current frame (handed over, or null) with a new record.
    void Report(GENERAL::KxData *frame, double x, double y, double sharpness, int status);
    void SleepMs(int ms);

    Tilemerge *m_plugin = nullptr;
    GENERAL::KxData *m_reference = nullptr;
    GENERAL::KxData *m_current = nullptr;
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
    std::atomic<bool> m_exit{false};
};

} // namespace PLUGIN
} // namespace ORVIK
