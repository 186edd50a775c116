#pragma once

// The decoder state of one open decoder key: the media queue filled by its
// listener on the "stream" thread, the decoding thread "ffdec h26x" (FFmpeg
// H.264 on the send/receive API, one access unit per media record), and the
// picture queue from which the pacing step gives pictures out.
//
// Locks: the picture queue lock before the media queue lock when both are
// held. Media records in the queue own one reference each.

#include "namedthread.h"
#include "pacing.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

namespace qlink {

struct MediaRecord;
struct Picture;

class H26xDecoder {
public:
    // Decoding stops taking media while this many pictures wait.
    static constexpr int kMaxPictures = 4;

    explicit H26xDecoder(int formatCode);
    // Stops the thread, frees the queued pictures and releases queued records.
    ~H26xDecoder();
    H26xDecoder(const H26xDecoder &) = delete;
    H26xDecoder &operator=(const H26xDecoder &) = delete;

    // Starts "ffdec h26x"; false when the thread cannot be made.
    bool start();
    // Clears the run flag and waits for the thread without a bound.
    void stop();

    // The binding listener's work for a record of its stream: a key frame ends
    // the wait for one; while waiting other records are ignored. A taken record
    // gets one reference more and is queued. True when taken.
    bool offer(MediaRecord *record);

    // Pacing step at tick (ms): the oldest picture when due (the caller owns
    // it, freePicture), else null.
    Picture *takeDuePicture(std::uint32_t tick);

    int formatCode() const { return m_format; }
    int queuedPictures() const;
    int queuedMedia() const;
    bool isWaitingForKeyFrame() const;
    // Media records taken by offer, and those the thread has used since.
    std::uint64_t recordsTaken() const { return m_recordsTaken.load(); }
    std::uint64_t packetsDecoded() const { return m_packetsDecoded.load(); }
    // Scaler contexts the thread has made (one per picture size).
    int scalersMade() const { return m_scalersMade.load(); }

private:
    static int threadMain(void *decoder, RunFlag *runFlag);
    void run(const RunFlag *runFlag);
    MediaRecord *nextRecord();
    static void deliverPicture(void *decoder, Picture *picture);
    void trimBacklog();

    const int m_format;

    mutable std::mutex m_pictureLock;
    std::deque<Picture *> m_pictures;
    PacingState m_pacing;

    mutable std::mutex m_mediaLock;
    std::deque<MediaRecord *> m_media;
    bool m_waitForKeyFrame = true;

    RunFlag m_runFlag{0};
    NamedThread *m_thread = nullptr;
    std::atomic<std::uint64_t> m_recordsTaken{0};
    std::atomic<std::uint64_t> m_packetsDecoded{0};
    std::atomic<int> m_scalersMade{0};
};

} // namespace qlink
