#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QImage;

// Per-frame lines of the recorder and its feed: debug level, off unless
// QT_LOGGING_RULES="tessaview.record.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcRecord)

namespace ORVIK {
namespace UTILS {

// Records live frames as H.264 in an MP4 (or whatever container the file
// name's extension selects) with FFmpeg.
//
// One frame buffer of width x height x 3 bytes (8-bit RGB, tight rows) sits
// between the live-frame thread and the encoder: the live thread copies a
// frame in only when the encoder has taken the previous one (feedFrame), so
// frames are dropped, never queued, and the live view is never slowed. The
// recording size is fixed at construction; frames of another size are not
// copied. The buffer exists only while the encoder is set up.
//
// Encoder: the first of encoderCandidates() that FFmpeg has, else the default
// H.264 encoder. GOP 10, no B-frames, one thread, global header, preset
// "ultrafast", profile "baseline", crf "29", bit rate and frame rate from the
// settings cache at construction. When that encoder does not open, the default
// H.264 encoder is tried once more with GOP 20 and yuv420p; when that fails
// too the thread ends without a file. A hardware encoder that does not open
// (no device) logs one line; FFmpeg's own messages are silenced while it
// opens.
//
// Timing: a constant frame rate of "video/fps" (encoder time base 1 / fps,
// stream time base 1/90000 when fps divides 90000, else 1 / fps; the stream's
// frame rates say fps). Frame slot n lies n / fps seconds after the first
// frame by the injected steady clock (milliseconds, read once per frame); a
// frame takes the slot nearest to its time. A frame whose slot is already
// filled is dropped; slots a slow source skipped (up to kMaxRepeatSeconds)
// repeat the previous picture. So timestamps rise by one period a packet and
// the file lasts as long as the recording.
//
// Threads: construct, set up and start on the controlling (GUI) thread;
// feedFrame/feedImage/canTakeFrame from the live-frame thread; the encoder
// runs in run(). Never delete a running thread: stopRecording() first, and
// delete only when it returned true.
//
// Failures after startRecording(): an encoder that does not open, a file that
// cannot be opened or written, an encoder that fails on a frame. The thread
// stops encoding, closes the file (with what it holds) and ends by itself;
// failure() then says why and failed() is emitted once from the encoding
// thread.
class RecordThread : public QThread
{
    Q_OBJECT

public:
    // Milliseconds of a steady (monotonic) clock.
    using SteadyClock = std::function<int64_t()>;

    // Bounded waits of the encoding loop and of the default stop.
    static constexpr unsigned long kFrameWaitMs = 20;
    static constexpr unsigned long kStopWaitMs = 10000;
    static constexpr int kMaxRepeatSeconds = 60;

    RecordThread(int width, int height, const QString &fileName, QObject *parent = nullptr);
    // Stops and waits (bounded) when still running.
    ~RecordThread() override;

    // Set before startRecording().
    void setClock(SteadyClock clock);
    // Hardware encoders tried before the default H.264 encoder; default
    // {"h264_nvenc", "h264_qsv"}. Empty: the default encoder first.
    void setEncoderCandidates(const QStringList &names);
    QStringList encoderCandidates() const;
    // The live view's frame rate at start, for the start log line.
    void setLiveFrameRate(double fps);
    // Override the settings cache's "video/bitrate" (bits/s) and "video/fps".
    void setBitRate(int64_t bitsPerSecond);
    void setFrameRate(int fps);

    int recordWidth() const { return m_width; }
    int recordHeight() const { return m_height; }
    QString fileName() const { return m_fileName; }

    // Why a recording into fileName could not start, before any thread runs:
    // no container for its extension, or a folder that does not exist or
    // cannot be written; empty when it can. Any thread.
    static QString targetProblem(const QString &fileName);

    // Sets the running flag, then starts the thread; a second call while it
    // runs does nothing and answers false.
    bool startRecording();
    // Clears the running flag, wakes the loop and waits up to timeoutMs for
    // the thread to finish the file. True when the thread has ended (or never
    // ran); false leaves it running and it must not be deleted yet.
    bool stopRecording(unsigned long timeoutMs = kStopWaitMs);
    bool isRecording() const { return m_running.load(); }

    // Live-frame side. Each call takes the recorder's mutex itself; callers
    // hold their own frame lock around it so the source stays valid.
    //
    // True when the buffer exists and the previous frame was taken.
    bool canTakeFrame() const;
    // Copies height rows of width x 3 bytes (stride = bytes per source row,
    // 0 = width x 3) when the buffer exists, the previous frame was taken and
    // the size is the recording size; then marks the buffer full. Answers
    // whether it copied.
    bool feedFrame(const unsigned char *rgb24, int width, int height, int stride = 0);
    // Same from an image of the recording size, converted to RGB888 and copied
    // row by row.
    bool feedImage(const QImage &image);

    // Results, valid once the thread has ended.
    QString encoderName() const;
    int gopSize() const;
    bool isSetUp() const { return m_setUp.load(); }
    int framesEncoded() const { return m_framesEncoded.load(); }
    int packetsWritten() const { return m_packetsWritten.load(); }
    // Why the recording ended by itself, in the user's words; empty when it
    // did not.
    QString failure() const;

signals:
    // The recording ended by itself (failure() says why); the file is closed.
    void failed(const QString &reason);

protected:
    void run() override;

private:
    struct Encoder;

    bool setUpEncoder(Encoder &enc);
    bool openEncoder(Encoder &enc, const void *codec, int gop, bool defaultFormat);
    // False when the encoder or the file failed (m_failure says why).
    bool encodeLoop(Encoder &enc);
    void setFailure(const QString &reason);
    void tearDown(Encoder &enc);

    mutable QMutex m_mutex; // guards m_buffer and m_hasData
    QWaitCondition m_dataReady;
    std::atomic<bool> m_running{false};
    bool m_hasData = false;
    const int m_width;
    const int m_height;
    const QString m_fileName;
    std::unique_ptr<unsigned char[]> m_buffer; // width x height x 3, while encoding
    int64_t m_firstFrameMs = 0;

    SteadyClock m_clock;
    QStringList m_candidates;
    double m_liveFps = 0.0;
    int64_t m_bitRate;
    int m_fps;

    mutable QMutex m_resultMutex; // guards m_encoderName, m_gop and m_failure
    QString m_encoderName;
    QString m_failure;
    int m_gop = 0;
    std::atomic<bool> m_setUp{false};
    std::atomic<int> m_framesEncoded{0};
    std::atomic<int> m_packetsWritten{0};
};

} // namespace UTILS
} // namespace ORVIK
