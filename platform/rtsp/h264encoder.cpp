/*
 * Pictures pass through one reused frame: Encode() scales the BGRA input into it, stamps it with
 * the next number, sends it to the codec and copies the resulting packet out. Open() builds the
 * codec context, frame and packet and saves the parameter sets; the scaler is created by the first
 * Encode(), when the input size is known. Close() undoes all of this and also serves as the
 * cleanup for a half-finished Open().
 */
#include "h264encoder.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ffmpeg {

struct H264Encoder::Private {
    AVCodecContext *context = nullptr;
    SwsContext *scaler = nullptr;
    AVFrame *picture = nullptr;
    AVPacket *packet = nullptr;
    // Counts pictures, not time; the time base of one frame period gives it meaning.
    int64_t nextPts = 0;
    std::vector<uint8_t> header;
    std::string error;

    void fail(const std::string &text)
    {
        error = text;
        std::fprintf(stderr, "H264Encoder: %s\n", text.c_str());
    }
};

namespace {

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

H264Encoder::H264Encoder() : d(new Private) {}

H264Encoder::~H264Encoder()
{
    Close();
}

bool H264Encoder::isOpen() const
{
    return d->context != nullptr;
}

bool H264Encoder::Open(uint32_t width, uint32_t height, uint32_t bitRate, uint32_t frameRate,
                       uint32_t gop, PixelFormat)
{
    Close();
    d->error.clear();
    // The dimensions must be even because 4:2:0 stores one chroma sample per 2x2 block of pixels.
    if (width == 0 || height == 0 || width % 2 || height % 2 || width > 8192 || height > 8192 ||
        frameRate == 0 || bitRate == 0) {
        d->fail("unusable picture size, frame rate or bit rate");
        return false;
    }
    // x264 writes its settings at every opening; keep warnings and errors.
    if (av_log_get_level() > AV_LOG_WARNING)
        av_log_set_level(AV_LOG_WARNING);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        d->fail("no H.264 encoder");
        return false;
    }
    AVCodecContext *c = avcodec_alloc_context3(codec);
    if (!c) {
        d->fail("out of memory");
        return false;
    }
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(height);
    // One tick is one picture: at 25 frames per second, picture 50 is shown at 2 s.
    c->time_base = AVRational{1, static_cast<int>(frameRate)};
    c->framerate = AVRational{static_cast<int>(frameRate), 1};
    c->gop_size = static_cast<int>(gop);
    c->max_b_frames = 0;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->bit_rate = bitRate;
    // Equal minimum and maximum hold the rate constant, and the buffer spans one second of it:
    // 4000000 bits at 4 Mbit/s.
    c->rc_min_rate = bitRate;
    c->rc_max_rate = bitRate;
    c->rc_buffer_size = static_cast<int>(bitRate);
    // Puts SPS and PPS into extradata, from where they are copied for GetHeader(), instead of in
    // front of the key pictures.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    // Turns off the encoder's lookahead and frame delay, so a picture sent can come back as a
    // packet in the same Encode() call. Such options have to be set before avcodec_open2().
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // A picture sent as type I becomes an IDR picture.
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) {
        // The context is not yet stored in d, so Close() would not free it.
        avcodec_free_context(&c);
        d->fail(std::string("the H.264 encoder does not open: ") + avError(opened));
        return false;
    }
    d->context = c;
    d->picture = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->picture || !d->packet) {
        Close();
        d->fail("out of memory");
        return false;
    }
    // av_frame_get_buffer() sizes its planes from these three fields, so they are set first.
    d->picture->format = c->pix_fmt;
    d->picture->width = c->width;
    d->picture->height = c->height;
    if (av_frame_get_buffer(d->picture, 0) < 0) {
        Close();
        d->fail("out of memory");
        return false;
    }
    if (c->extradata && c->extradata_size > 0)
        d->header.assign(c->extradata, c->extradata + c->extradata_size);
    d->nextPts = 0;
    return true;
}

// Works on a partly opened or already closed encoder, since the free functions accept null. The
// error text is kept, so it can still be read after a failed opening.
void H264Encoder::Close()
{
    if (d->context)
        avcodec_free_context(&d->context);
    sws_freeContext(d->scaler);
    // sws_freeContext() does not clear the pointer, and sws_getCachedContext() would otherwise
    // reuse the freed scaler.
    d->scaler = nullptr;
    av_frame_free(&d->picture);
    av_packet_free(&d->packet);
    d->header.clear();
    d->nextPts = 0;
}

std::vector<uint8_t> H264Encoder::Encode(const uint8_t *bgra, uint32_t width, uint32_t height,
                                         int64_t, bool forceKey)
{
    std::vector<uint8_t> out;
    if (!d->context || !bgra || width == 0 || height == 0 || width > 16384 || height > 16384)
        return out;
    // Rebuilt only when the input size changes; the output size stays.
    d->scaler = sws_getCachedContext(d->scaler, static_cast<int>(width), static_cast<int>(height),
                                     AV_PIX_FMT_BGRA, d->context->width, d->context->height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!d->scaler) {
        d->fail("no scaler for this picture size");
        return out;
    }
    // The encoder may still hold a reference to the last picture's planes; in that case this gives
    // the frame its own copy before it is overwritten.
    if (av_frame_make_writable(d->picture) < 0) {
        d->fail("picture not writable");
        return out;
    }
    const uint8_t *source[1] = {bgra};
    // Rows must follow each other without padding: a width of 1920 means 7680 bytes per row.
    const int stride[1] = {static_cast<int>(width * 4)};
    sws_scale(d->scaler, source, stride, 0, static_cast<int>(height), d->picture->data,
              d->picture->linesize);
    d->picture->pts = d->nextPts++;
    // The frame is reused, so the type is set each time; otherwise one forced key picture would
    // make the following ones key pictures too.
    d->picture->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int result = avcodec_send_frame(d->context, d->picture);
    if (result < 0) {
        d->fail("encoding failed: " + avError(result));
        return out;
    }
    result = avcodec_receive_packet(d->context, d->packet);
    // The encoder has taken the picture but has no packet yet, which is not recorded as an error.
    if (result == AVERROR(EAGAIN))
        return out;
    if (result < 0) {
        d->fail("encoding failed: " + avError(result));
        return out;
    }
    // x264 may open a picture with a 3-byte start code (its SEI); callers
    // read the first NAL header at byte 4.
    const uint8_t *data = d->packet->data;
    const int size = d->packet->size;
    // 00 00 01 becomes 00 00 00 01; a 4-byte start code has 0 as its third byte and passes
    // unchanged.
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        out.push_back(0);
    out.insert(out.end(), data, data + size);
    av_packet_unref(d->packet);
    return out;
}

// The reference lasts as long as the encoder object, but Open() and Close() change what it refers
// to.
const std::vector<uint8_t> &H264Encoder::GetHeader() const
{
    return d->header;
}

// When closed, names the encoder that Open() would pick, or returns an empty string if there is
// none.
std::string H264Encoder::codecName() const
{
    if (d->context && d->context->codec)
        return d->context->codec->name;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    return codec ? codec->name : std::string();
}

// Holds the latest failure until the next Open(); a later successful Encode() does not clear it.
std::string H264Encoder::error() const
{
    return d->error;
}

} // namespace ffmpeg
