/*
 * Runs media records through a decoding thread and hands the finished pictures out at a paced
 * rate. offer queues records, run takes them through nextRecord and feeds the codec,
 * deliverPicture queues the results, and takeDuePicture releases them by tick. Each queue has its
 * own lock, and code that needs both takes the picture lock first. Nothing is decoded until start
 * has made the thread, and the destructor stops it before emptying the queues.
 */
#include "h26xdecoder.h"

#include "decoderbacklog.h"
#include "h264packetdecoder.h"
#include "mediarecord.h"
#include "qlinkpicture.h"
#include "winapi.h"

#include <memory>
#include <new>

namespace qlink {

namespace {

constexpr std::uint32_t kIdleSleepMs = 5;

} // namespace

H26xDecoder::H26xDecoder(int formatCode) : m_format(formatCode) {}

H26xDecoder::~H26xDecoder()
{
    // The thread must be gone first: run could otherwise still take a record or push a picture
    // while the queues are drained.
    stop();
    std::lock_guard<std::mutex> pictures(m_pictureLock);
    std::lock_guard<std::mutex> media(m_mediaLock);
    for (Picture *picture : m_pictures)
        freePicture(picture);
    m_pictures.clear();
    for (MediaRecord *record : m_media)
        releaseMediaRecord(record);
    m_media.clear();
}

bool H26xDecoder::start()
{
    if (m_thread)
        return true;
    m_thread = startNamedThread(&H26xDecoder::threadMain, this, &m_runFlag, "ffdec h26x");
    return m_thread != nullptr;
}

void H26xDecoder::stop()
{
    if (m_thread) {
        stopNamedThread(m_thread);
        m_thread = nullptr;
    }
}

bool H26xDecoder::offer(MediaRecord *record)
{
    if (!record)
        return false;
    std::lock_guard<std::mutex> lock(m_mediaLock);
    if (isKeyFrame(record))
        m_waitForKeyFrame = false;
    if (m_waitForKeyFrame)
        return false;
    // This reference belongs to the queue. If push_back throws it is given back, so the caller's
    // count is unchanged.
    retainMediaRecord(record);
    try {
        m_media.push_back(record);
    } catch (...) {
        releaseMediaRecord(record);
        return false;
    }
    m_recordsTaken.fetch_add(1);
    return true;
}

Picture *H26xDecoder::takeDuePicture(std::uint32_t tick)
{
    std::lock_guard<std::mutex> lock(m_pictureLock);
    if (m_pictures.empty())
        return nullptr;
    // queuedMedia takes the media lock inside the picture lock, which keeps the lock order. With 2
    // pictures and 3 records the backlog is 5, so the clock runs at 1.3 times speed.
    const int backlog = int(m_pictures.size()) + queuedMedia();
    if (!pacingStep(m_pacing, m_pictures.front()->timestamp, backlog, tick))
        return nullptr;
    Picture *picture = m_pictures.front();
    m_pictures.pop_front();
    return picture;
}

int H26xDecoder::queuedPictures() const
{
    std::lock_guard<std::mutex> lock(m_pictureLock);
    return int(m_pictures.size());
}

int H26xDecoder::queuedMedia() const
{
    std::lock_guard<std::mutex> lock(m_mediaLock);
    return int(m_media.size());
}

bool H26xDecoder::isWaitingForKeyFrame() const
{
    std::lock_guard<std::mutex> lock(m_mediaLock);
    return m_waitForKeyFrame;
}

int H26xDecoder::threadMain(void *decoder, RunFlag *runFlag)
{
    static_cast<H26xDecoder *>(decoder)->run(runFlag);
    return 0;
}

// Passes the queue's reference on to run, which must release it. Null means no media, or
// kMaxPictures pictures waiting; the latter holds decoding back until pictures are taken.
MediaRecord *H26xDecoder::nextRecord()
{
    std::lock_guard<std::mutex> pictures(m_pictureLock);
    if (m_pictures.size() >= std::size_t(kMaxPictures))
        return nullptr;
    std::lock_guard<std::mutex> media(m_mediaLock);
    if (m_media.empty())
        return nullptr;
    MediaRecord *record = m_media.front();
    m_media.pop_front();
    return record;
}

void H26xDecoder::trimBacklog()
{
    std::lock_guard<std::mutex> pictures(m_pictureLock);
    std::lock_guard<std::mutex> media(m_mediaLock);
    // m_waitForKeyFrame is guarded by the media lock, like the queue it belongs to.
    controlBacklog(m_media, m_pictures, m_waitForKeyFrame);
}

void H26xDecoder::run(const RunFlag *runFlag)
{
    std::unique_ptr<H264PacketDecoder> codec;
    bool codecFailed = false;
    while (runFlag->load()) {
        MediaRecord *record = nextRecord();
        if (!record) {
            Win::Sleep(kIdleSleepMs);
            trimBacklog();
            continue;
        }
        // The codec is made when the first record arrives. One failure is final: later records are
        // still taken, released and counted, but give no pictures.
        if (!codec && !codecFailed) {
            codec.reset(new (std::nothrow) H264PacketDecoder(m_format));
            if (!codec || !codec->open()) {
                codec.reset();
                codecFailed = true;
            }
        }
        if (codec) {
            codec->decode(record, &H26xDecoder::deliverPicture, this);
            m_scalersMade.store(codec->scalersMade());
        }
        releaseMediaRecord(record);
        m_packetsDecoded.fetch_add(1);
    }
}

// Called from inside decode while run holds no lock, so taking the picture lock here cannot
// deadlock.
void H26xDecoder::deliverPicture(void *decoder, Picture *picture)
{
    auto *self = static_cast<H26xDecoder *>(decoder);
    std::lock_guard<std::mutex> lock(self->m_pictureLock);
    try {
        self->m_pictures.push_back(picture);
    } catch (...) {
        freePicture(picture);
    }
}

} // namespace qlink
