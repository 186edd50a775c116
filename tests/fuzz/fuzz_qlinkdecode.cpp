// Media records of a camera's H.264 stream through the SDK's decoder and
// picture conversion: lying data lengths are held to the body, garbage gives
// no picture or a whole one, and every picture's planes lie inside its buffer
// with the timestamp of the record that completed it.
//
// Input: byte 0 picks the output format; then up to 64 records, each a
// 7-byte head (u8 key-frame flag, u32 claimed data length, u16 body bytes)
// followed by its body bytes (fewer when the input ends).

#include "fuzzkit.h"

#include "h264encoder.h"

#include "decoderbacklog.h"
#include "h264packetdecoder.h"
#include "mediarecord.h"
#include "qlinkpicture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <cstring>
#include <deque>

using namespace qlink;

namespace {

constexpr int kFormats[] = {kPictureYuv420pSeparate, kPictureRgb888, kPictureArgb8888, kPictureBgra8888};
constexpr std::size_t kHead = 7; // key flag, u32 claimed length, u16 body bytes

struct Delivery {
    std::int64_t timestamp = 0;
    int format = 0;
    std::deque<Picture *> pictures;
};

void checkPicture(void *context, Picture *picture)
{
    auto *delivery = static_cast<Delivery *>(context);
    TV_FUZZ_CHECK(picture->format == delivery->format && picture->timestamp == delivery->timestamp);
    TV_FUZZ_CHECK(picture->width > 0 && picture->height > 0 && picture->buffer && picture->capacity > 0);
    const std::uint8_t *begin = picture->buffer;
    const std::uint8_t *end = begin + picture->capacity;
    const int planes = picture->format == kPictureYuv420pSeparate ? 3 : 1;
    for (int p = 0; p < 3; ++p) {
        const PicturePlane &plane = picture->planes[p];
        if (p >= planes) {
            TV_FUZZ_CHECK(!plane.data && plane.stride == 0);
            continue;
        }
        const int rows = p == 0 ? picture->height : picture->height / 2;
        TV_FUZZ_CHECK(plane.data >= begin && plane.stride > 0);
        TV_FUZZ_CHECK(plane.data + std::size_t(plane.stride) * std::size_t(rows) <= end);
    }
    // Touch the last byte: the buffer is as large as it claims.
    volatile std::uint8_t last = end[-1];
    (void)last;
    delivery->pictures.push_back(picture);
}

MediaRecord *recordFrom(const uint8_t *head, const uint8_t *body, std::size_t size, std::int64_t timestamp)
{
    const int end = kMediaHeaderBytes + int(size);
    auto *buffer = static_cast<std::uint8_t *>(std::calloc(1, std::size_t(end + kMediaPadding)));
    TV_FUZZ_CHECK(buffer);
    buffer[3] = head[0] & 1;
    std::memcpy(buffer + 4, head + 1, 4);
    std::memcpy(buffer + 16, &timestamp, 8);
    if (size)
        std::memcpy(buffer + kMediaHeaderBytes, body, size);
    return createMediaRecord(buffer, end, end);
}

QByteArray record(bool key, std::uint32_t claimed, const QByteArray &body)
{
    QByteArray head(int(kHead), '\0');
    head[0] = key ? 1 : 0;
    std::memcpy(head.data() + 1, &claimed, 4);
    const std::uint16_t size = std::uint16_t(body.size());
    std::memcpy(head.data() + 5, &size, 2);
    return head + body;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    // A short stream of the fake camera's encoder: parameter sets before the
    // IDR picture, then two pictures of a moving pattern.
    ffmpeg::H264Encoder encoder;
    QByteArray clip, lying;
    if (encoder.Open(32, 16, 200000, 25, 25)) {
        std::vector<std::uint8_t> bgra(32 * 16 * 4);
        for (int n = 0; n < 3; ++n) {
            for (std::size_t i = 0; i < bgra.size(); ++i)
                bgra[i] = std::uint8_t(i * 7 + n * 40);
            std::vector<std::uint8_t> unit = encoder.Encode(bgra.data(), 32, 16, n, n == 0);
            if (n == 0)
                unit.insert(unit.begin(), encoder.GetHeader().begin(), encoder.GetHeader().end());
            const QByteArray body(reinterpret_cast<const char *>(unit.data()), int(unit.size()));
            clip += record(n == 0, quint32(body.size()), body);
            lying += record(n == 0, n == 0 ? 0xffffffffu : quint32(body.size() / 2), body);
        }
    }
    TvFuzz::writeSeed(seeds, QStringLiteral("clip"), QByteArray(1, '\0') + clip);
    TvFuzz::writeSeed(seeds, QStringLiteral("rgb-lying"), QByteArray(1, '\1') + lying);
    TvFuzz::writeSeed(seeds, QStringLiteral("garbage"),
                      QByteArray(1, '\2') + record(true, 12, QByteArray("\0\0\1\x67\xff\xff\0\0\1\x65\x88\x80", 12)));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size == 0)
        return;
    Delivery delivery;
    delivery.format = kFormats[data[0] % 4];
    H264PacketDecoder decoder(delivery.format);
    TV_FUZZ_CHECK(decoder.open());
    std::size_t at = 1;
    for (std::int64_t n = 1; at + kHead <= size && n <= 64; ++n) {
        std::uint16_t body;
        std::memcpy(&body, data + at + 5, 2);
        const std::size_t take = std::min<std::size_t>(body, size - at - kHead);
        MediaRecord *media = recordFrom(data + at, data + at + kHead, take, n * 40000);
        TV_FUZZ_CHECK(media && mediaDataLength(media) <= std::int32_t(take));
        delivery.timestamp = n * 40000;
        decoder.decode(media, &checkPicture, &delivery);
        releaseMediaRecord(media);
        at += kHead + take;
        // The queue as a decoder keeps it: bounded by the trims.
        std::deque<MediaRecord *> none;
        bool wait = false;
        controlBacklog(none, delivery.pictures, wait);
    }
    for (Picture *picture : delivery.pictures)
        freePicture(picture);
}

TV_FUZZ_TARGET
