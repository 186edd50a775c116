#pragma once

// FFmpeg's H.264 decoder over media records, one access unit per record, with
// the conversion to the output format. Synchronous: the decoding thread (and
// the fuzz target) owns one.

#include "pictureconverter.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace qlink {

struct MediaRecord;
struct Picture;

class H264PacketDecoder {
public:
    explicit H264PacketDecoder(int formatCode);
    ~H264PacketDecoder();
    H264PacketDecoder(const H264PacketDecoder &) = delete;
    H264PacketDecoder &operator=(const H264PacketDecoder &) = delete;

    // Opens the codec (without options); false when FFmpeg cannot.
    bool open();

    // Decodes the record's data (min(data length, end - start) bytes from the
    // body start, timestamp as presentation and decoding time) and hands
    // every picture it completes to deliver(context, picture), which owns it.
    // A rejected packet gives no picture.
    void decode(const MediaRecord *record, void (*deliver)(void *context, Picture *picture), void *context);

    int scalersMade() const { return m_converter.scalersMade(); }

private:
    void receive(std::int64_t timestamp, void (*deliver)(void *, Picture *), void *context);

    AVCodecContext *m_context = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    PictureConverter m_converter;
};

// Timestamp of a record's media header, in microseconds.
std::int64_t mediaTimestamp(const MediaRecord *record);

} // namespace qlink
