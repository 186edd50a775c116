#pragma once

// The camera's video: opens the RTSP stream with FFmpeg, decodes it, scales
// every picture to RGB24 at the stream size and hands it to the host as the
// live frame, or as a new still when one was requested. One thread runs per
// library at a time: the scaler and the live frame are the library's, shared
// by every thread in turn (the plug-in starts a thread only after the
// previous one has ended).
//
// Any stream failure (no URL, no stream information, no video, no decoder,
// a decode error, a picture of another size than the stream size) ends the
// thread with its log text; nothing is reported to the host. A failed read is
// retried every 100 ms while the thread runs.

#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

struct AVFrame;

namespace ORVIK {
namespace PLUGIN {

struct PloverCameraParam;

class RtspClentThread : public QThread
{
    Q_OBJECT

public:
    // The live frame is made at this size and resized in place for smaller
    // stream sizes.
    static const QSize kFrameSize;
    // Least time from one delivered picture to the next (only the rest of it
    // is slept after a picture), and the pause between failed reads.
    static constexpr int kPacketPauseMs = 30;
    static constexpr int kRetryPauseMs = 100;

    // record: callbacks and still request (not owned unless adoptRecord);
    // conversion: the plug-in's RGB picture, used by this thread only while
    // it runs; streamSize: the size every picture must have.
    RtspClentThread(PloverCameraParam *record, AVFrame *conversion, const QString &playUrl,
                    const QSize &streamSize, QObject *parent = nullptr);
    ~RtspClentThread() override;

    // Clears the running flag (a read blocked in the network is interrupted)
    // and waits until a callback that is under way has returned: once this
    // returns no callback is called again. GUI thread.
    void requestEnd();
    // requestEnd, then waits up to boundMs for the thread to end.
    bool endAndWait(int boundMs);
    // The record is freed with this object (a Close that could not wait).
    void adoptRecord() { m_ownsRecord = true; }

    // Thread bodies of this library running now, and the most at once.
    static int runningBodies() { return s_running.load(); }
    static int peakBodies() { return s_peak.load(); }

    QString playUrl() const { return m_playUrl; }
    QSize streamSize() const { return m_streamSize; }

protected:
    void run() override;

private:
    static int interruptCallback(void *opaque);
    // The stream from opening to closing; its resources are released on return.
    void stream();
    // Converts and delivers one decoded picture; false ends the stream.
    bool handlePicture(AVFrame *picture);

    PloverCameraParam *m_record;
    AVFrame *m_conversion;
    const QString m_playUrl;
    const QSize m_streamSize;
    std::atomic<bool> m_running{true};
    std::mutex m_deliveryMutex; // held while a callback runs
    bool m_ownsRecord = false;
    static std::atomic<int> s_running;
    static std::atomic<int> s_peak;
};

} // namespace PLUGIN
} // namespace ORVIK
