#include "h264packetdecoder.h"

#include "mediarecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstring>

namespace qlink {

std::int64_t mediaTimestamp(const MediaRecord *record)
{
    std::int64_t timestamp;
    std::memcpy(&timestamp, record->mediaHeader + 16, sizeof timestamp);
    return timestamp;
}

H264PacketDecoder::H264PacketDecoder(int formatCode) : m_converter(formatCode) {}

H264PacketDecoder::~H264PacketDecoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

bool H264PacketDecoder::open()
{
    const AVCodec *h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!h264)
        return false;
    m_context = avcodec_alloc_context3(h264);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_context || !m_packet || !m_frame)
        return false;
    // Rejected packets are no report: the decoder's errors go to the verbose
    // level of FFmpeg's log, without touching the process-wide level.
    m_context->log_level_offset = AV_LOG_VERBOSE - AV_LOG_ERROR;
#ifdef AV_CODEC_CAP_TRUNCATED
    if (h264->capabilities & AV_CODEC_CAP_TRUNCATED)
        m_context->flags |= AV_CODEC_FLAG_TRUNCATED;
#endif
    return avcodec_open2(m_context, h264, nullptr) == 0;
}

void H264PacketDecoder::decode(const MediaRecord *record, void (*deliver)(void *, Picture *), void *context)
{
    if (!m_context)
        return;
    const std::int32_t length = mediaDataLength(record);
    if (length <= 0)
        return;
    // The record's buffer keeps zeroed padding past its end; the decoder copies
    // the packet, which holds no reference of its own.
    m_packet->data = record->buffer + record->bodyStart;
    m_packet->size = length;
    const std::int64_t timestamp = mediaTimestamp(record);
    m_packet->pts = m_packet->dts = timestamp;
    int sent = avcodec_send_packet(m_context, m_packet);
    if (sent == AVERROR(EAGAIN)) {
        receive(timestamp, deliver, context);
        sent = avcodec_send_packet(m_context, m_packet);
    }
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent == 0)
        receive(timestamp, deliver, context);
}

// Every picture the decoder has ready.
void H264PacketDecoder::receive(std::int64_t timestamp, void (*deliver)(void *, Picture *), void *context)
{
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
        Picture *picture = m_converter.convert(m_frame, timestamp);
        av_frame_unref(m_frame);
        if (picture)
            deliver(context, picture);
    }
}

} // namespace qlink
