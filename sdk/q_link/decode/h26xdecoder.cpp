#include "h26xdecoder.h"

#include "decoderbacklog.h"
#include "mediarecord.h"
#include "pictureconverter.h"
#include "qlinkpicture.h"
#include "winapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <new>

namespace qlink {

namespace {

constexpr std::uint32_t kIdleSleepMs = 5;

std::int64_t recordTimestamp(const MediaRecord *record)
{
    std::int64_t timestamp;
    std::memcpy(&timestamp, record->mediaHeader + 16, sizeof timestamp);
    return timestamp;
}

} // namespace

// FFmpeg objects of the decoding thread, made with its first record.
struct H26xDecoder::Codec {
    explicit Codec(int format) : converter(format) {}
    ~Codec()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    bool open()
    {
        const AVCodec *h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!h264)
            return false;
        context = avcodec_alloc_context3(h264);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!context || !packet || !frame)
            return false;
#ifdef AV_CODEC_CAP_TRUNCATED
        if (h264->capabilities & AV_CODEC_CAP_TRUNCATED)
            context->flags |= AV_CODEC_FLAG_TRUNCATED;
#endif
        return avcodec_open2(context, h264, nullptr) == 0;
    }

    AVCodecContext *context = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    PictureConverter converter;
};

H26xDecoder::H26xDecoder(int formatCode) : m_format(formatCode) {}

H26xDecoder::~H26xDecoder()
{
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
    controlBacklog(m_media, m_pictures, m_waitForKeyFrame);
}

void H26xDecoder::run(const RunFlag *runFlag)
{
    std::unique_ptr<Codec> codec;
    bool codecFailed = false;
    while (runFlag->load()) {
        MediaRecord *record = nextRecord();
        if (!record) {
            Win::Sleep(kIdleSleepMs);
            trimBacklog();
            continue;
        }
        if (!codec && !codecFailed) {
            codec.reset(new (std::nothrow) Codec(m_format));
            if (!codec || !codec->open()) {
                codec.reset();
                codecFailed = true;
            }
        }
        if (codec)
            decode(*codec, record);
        releaseMediaRecord(record);
        m_packetsDecoded.fetch_add(1);
    }
}

void H26xDecoder::decode(Codec &codec, MediaRecord *record)
{
    const std::int32_t length = mediaDataLength(record);
    if (length <= 0)
        return;
    // The record's buffer keeps zeroed padding past its end; the decoder copies
    // the packet, since it holds no reference of its own.
    codec.packet->data = record->buffer + record->bodyStart;
    codec.packet->size = length;
    codec.packet->pts = codec.packet->dts = recordTimestamp(record);
    const std::int64_t timestamp = codec.packet->pts;
    int sent = avcodec_send_packet(codec.context, codec.packet);
    codec.packet->data = nullptr;
    codec.packet->size = 0;
    if (sent < 0 && sent != AVERROR(EAGAIN))
        return;
    // Every picture the packet completes.
    while (avcodec_receive_frame(codec.context, codec.frame) == 0) {
        Picture *picture = codec.converter.convert(codec.frame, timestamp);
        m_scalersMade.store(codec.converter.scalersMade());
        av_frame_unref(codec.frame);
        if (!picture)
            continue;
        std::lock_guard<std::mutex> lock(m_pictureLock);
        try {
            m_pictures.push_back(picture);
        } catch (...) {
            freePicture(picture);
        }
    }
}

} // namespace qlink
