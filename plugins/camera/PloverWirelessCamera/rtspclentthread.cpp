/*
 * Runs one RTSP video session on its own thread, from opening the URL to handing RGB24 pictures to
 * the callbacks in the camera's record. run counts the thread and calls stream, which owns the
 * FFmpeg objects, reads packets and passes each decoded picture to handlePicture. The scaler and
 * the live frame sit in one library-wide object that is used without a lock, so two threads must
 * not stream at the same time. Clearing m_running stops the read loop, a blocked network call and
 * further deliveries; the delivery mutex lets requestEnd wait for a callback that is under way.
 */
#include "rtspclentthread.h"

#include "kxdata.h"
#include "plovercameraparam.h"

#include <QDebug>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace ORVIK {
namespace PLUGIN {

using ORVIK::GENERAL::KxData;

const QSize RtspClentThread::kFrameSize(1920, 1080);
std::atomic<int> RtspClentThread::s_running{0};
std::atomic<int> RtspClentThread::s_peak{0};

namespace {

// Shared by the threads of this library, one thread at a time; freed when
// the library is unloaded.
struct LibraryStream
{
    // Runs when the library is unloaded; both calls accept null, so it also works when no picture
    // ever arrived.
    ~LibraryStream()
    {
        sws_freeContext(scaler);
        delete live;
    }
    SwsContext *scaler = nullptr;
    // The picture size and format the scaler was last made for, and the
    // colour matrix and range it was set to (-1: not yet).
    QSize source;
    int sourceFormat = -1;
    int colorspace = -1;
    int colorRange = -1;
    KxData *live = nullptr; // made at kFrameSize by the first picture
};

// The stream's own YUV matrix and range (BT.709 for HD streams), as ffmpeg
// converts them; unspecified streams take swscale's default (BT.601).
void applyColorDetails(LibraryStream &lib, const AVFrame *picture)
{
    // The setup is skipped while matrix and range stay the same. handlePicture puts -1 in both
    // fields when size or format changes; no real value is -1, so the next picture is set up
    // again.
    if (picture->colorspace == lib.colorspace && picture->color_range == lib.colorRange)
        return;
    int colorspace = SWS_CS_DEFAULT;
    // For the listed values FFmpeg's colour space numbers are also the indexes sws_getCoefficients
    // takes, so the number passes straight through. Any other value, such as RGB or unspecified,
    // keeps the default.
    switch (picture->colorspace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_FCC:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_SMPTE240M:
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
    case AVCOL_SPC_BT470BG:
        colorspace = int(picture->colorspace);
        break;
    default:
        break;
    }
    const AVPixelFormat format = AVPixelFormat(picture->format);
    // The YUVJ formats mean full range by themselves, even when the picture leaves color_range
    // unspecified.
    const int fullRange = picture->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                          format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    int *inverse = nullptr;
    int *table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // Read first so that brightness, contrast and saturation can be handed back unchanged, because
    // the setter takes all values at once. The 1 passed as the target range asks for full-range
    // RGB.
    if (sws_getColorspaceDetails(lib.scaler, &inverse, &srcRange, &table, &dstRange, &brightness,
                                 &contrast, &saturation) >= 0) {
        const int *coefficients = sws_getCoefficients(colorspace);
        sws_setColorspaceDetails(lib.scaler, coefficients, fullRange, coefficients, 1, brightness,
                                 contrast, saturation);
    }
    // Stored even when swscale refuses the query, so that a refusal is not repeated for every
    // picture.
    lib.colorspace = picture->colorspace;
    lib.colorRange = picture->color_range;
}

LibraryStream &library()
{
    static LibraryStream stream;
    return stream;
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// What FFmpeg ends a stream with, owned here.
struct StreamResources
{
    // Each of these calls accepts a pointer that is still null, so stream can return at any step
    // and whatever was made by then is released.
    ~StreamResources()
    {
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    AVFrame *picture = nullptr;
    AVPacket *packet = nullptr;
};

} // namespace

RtspClentThread::RtspClentThread(PloverCameraParam *record, AVFrame *conversion,
                                 const QString &playUrl, const QSize &streamSize, QObject *parent)
    : QThread(parent)
    , m_record(record)
    , m_conversion(conversion)
    , m_playUrl(playUrl)
    , m_streamSize(streamSize)
{
}

// The thread must have ended before this runs: it uses m_record until its last delivery, and Qt
// does not allow a running QThread to be destroyed.
RtspClentThread::~RtspClentThread()
{
    if (m_ownsRecord)
        delete m_record;
}

// FFmpeg polls this during blocking network calls; a result of 1 makes the call give up with an
// error.
int RtspClentThread::interruptCallback(void *opaque)
{
    return static_cast<RtspClentThread *>(opaque)->m_running.load() ? 0 : 1;
}

void RtspClentThread::requestEnd()
{
    // The flag is cleared before the lock is taken. handlePicture tests the flag under the same
    // lock, so a delivery either sees false or is finished before the lock is granted here.
    // Calling this from inside a callback would deadlock, since the stream thread then holds the
    // mutex.
    m_running = false;
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
}

bool RtspClentThread::endAndWait(int boundMs)
{
    requestEnd();
    // False means the time ran out and the thread is still running, so neither this object nor
    // what it uses may be freed yet.
    return wait(boundMs);
}

void RtspClentThread::run()
{
    const int running = ++s_running;
    int peak = s_peak.load();
    // Raises the peak without a lock: a failed exchange reloads peak, and the loop ends once the
    // stored value is at least running. With running 2 and peak 1 it stores 2; with peak 3 it does
    // nothing.
    while (running > peak && !s_peak.compare_exchange_weak(peak, running)) {
    }
    // Counts the thread down in a destructor, so the count is right however run is left.
    struct Leave
    {
        ~Leave() { --s_running; }
    } leave;
    stream();
    qDebug("RtspClentThread close");
}

void RtspClentThread::stream()
{
    StreamResources r;
    r.format = avformat_alloc_context();
    if (!r.format) {
        qWarning("RtspClentThread: no format context");
        return;
    }
    // Set before opening, so a thread blocked in the network ends as soon as
    // running is cleared.
    r.format->interrupt_callback.callback = &RtspClentThread::interruptCallback;
    r.format->interrupt_callback.opaque = this;

    AVDictionary *options = nullptr;
    // TCP carries the video inside the RTSP connection. max_delay is in microseconds, so 200 is
    // 0.2 ms, and probesize is in bytes; small values keep the start short.
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "max_delay", "200", 0);
    av_dict_set(&options, "probesize", "2048", 0);
    av_dict_set(&options, "max_analyze_duration", "10", 0);
    const QByteArray url = m_playUrl.toUtf8();
    // On failure this frees the context and sets r.format to null, so the destructor has nothing
    // left to close.
    const int opened = avformat_open_input(&r.format, url.constData(), nullptr, &options);
    const AVDictionaryEntry *left = nullptr;
    // avformat_open_input takes the options it knows out of the dictionary, so the loop logs the
    // remaining ones. The entries belong to the dictionary, which is why it is freed only
    // afterwards.
    while ((left = av_dict_get(options, "", left, AV_DICT_IGNORE_SUFFIX)))
        qDebug("RtspClentThread: option %s=%s not taken by FFmpeg", left->key, left->value);
    av_dict_free(&options);
    if (opened < 0) {
        qDebug() << "can't open the rtsp url " << m_playUrl << avError(opened);
        return;
    }
    if (avformat_find_stream_info(r.format, nullptr) < 0) {
        qDebug("Could't find stream infomation.");
        return;
    }
    int videoIndex = -1;
    // There is no break, so the last video stream is used when there are several.
    for (unsigned i = 0; i < r.format->nb_streams; ++i) {
        if (r.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            videoIndex = int(i);
    }
    if (videoIndex < 0) {
        qDebug("Didn't find a video stream");
        return;
    }
    const AVCodecParameters *parameters = r.format->streams[videoIndex]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        qDebug("Codec not found");
        return;
    }
    r.decoder = avcodec_alloc_context3(codec);
    if (!r.decoder || avcodec_parameters_to_context(r.decoder, parameters) < 0) {
        qDebug("Could not open codec");
        return;
    }
    r.decoder->bit_rate = 0;
    r.decoder->time_base = AVRational{1, 10};
    if (avcodec_open2(r.decoder, codec, nullptr) < 0) {
        qDebug("Could not open codec");
        return;
    }
    r.picture = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (!r.picture || !r.packet) {
        qWarning("RtspClentThread: out of memory");
        return;
    }
    LibraryStream &lib = library();
    // An invalid size matches no picture, so the first picture of this thread resets the colour
    // fields. Without that, settings noted for an earlier thread's scaler could be taken as valid
    // for a new one.
    lib.source = QSize();
    if (r.decoder->width > 0 && r.decoder->height > 0 && r.decoder->pix_fmt != AV_PIX_FMT_NONE) {
        // Prepares the scaler before the first picture if the stream's parameters are already
        // known. The call may free the scaler passed in, so its result must replace the old
        // pointer.
        lib.scaler = sws_getCachedContext(lib.scaler, r.decoder->width, r.decoder->height,
                                          r.decoder->pix_fmt, r.decoder->width, r.decoder->height,
                                          AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    }

    // Pacing: at most one picture per kPacketPauseMs. Only what is left of
    // the pause since the previous picture is slept, so decoding and scaling
    // time does not add up to a stream that falls behind the camera.
    auto lastPicture = std::chrono::steady_clock::now() - std::chrono::milliseconds(kPacketPauseMs);
    while (m_running) {
        const int read = av_read_frame(r.format, r.packet);
        if (read < 0) {
            // A read interrupted by requestEnd also fails; it ends the loop here without a log
            // line or a retry pause.
            if (!m_running)
                break;
            qDebug("Could not open av_read_frame");
            msleep(kRetryPauseMs);
            continue;
        }
        bool delivered = false;
        bool ended = false;
        if (r.packet->stream_index == videoIndex) {
            int sent = avcodec_send_packet(r.decoder, r.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                qDebug("decode error.\n");
                ended = true;
            }
            // One packet can yield no picture, one or several. EAGAIN means the decoder needs
            // another packet before it can give more.
            while (!ended) {
                const int received = avcodec_receive_frame(r.decoder, r.picture);
                if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                    break;
                if (received < 0) {
                    qDebug("decode error.\n");
                    ended = true;
                    break;
                }
                ended = !handlePicture(r.picture);
                av_frame_unref(r.picture);
                delivered = true;
            }
        }
        // Releases the packet on every path, including packets of other streams, and before the
        // break below.
        av_packet_unref(r.packet);
        if (ended)
            break;
        // If the last picture was 12 ms ago, 18 ms are slept; after 45 ms nothing is slept.
        // lastPicture is then set to the actual time, so a late picture is not followed by a burst
        // to catch up.
        if (delivered) {
            const auto due = lastPicture + std::chrono::milliseconds(kPacketPauseMs);
            const auto now = std::chrono::steady_clock::now();
            if (now < due)
                std::this_thread::sleep_for(due - now);
            lastPicture = std::chrono::steady_clock::now();
        }
    }
}

// Converts outside the delivery lock, so requestEnd waits for a callback at most and not for the
// scaling. True also covers a picture that was not delivered because of a stop or a lack of memory
// for a still.
bool RtspClentThread::handlePicture(AVFrame *picture)
{
    const int width = m_streamSize.width();
    const int height = m_streamSize.height();
    // Past this check source and target have the same size, so the scaler changes only the pixel
    // format.
    if (picture->width != width || picture->height != height) {
        qDebug("stream_width !=  pFrame->width");
        return false;
    }
    LibraryStream &lib = library();
    lib.scaler = sws_getCachedContext(lib.scaler, picture->width, picture->height,
                                      AVPixelFormat(picture->format), width, height,
                                      AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!lib.scaler) {
        qWarning("RtspClentThread: no scaler from pixel format %d", picture->format);
        return false;
    }
    if (lib.source != QSize(picture->width, picture->height) || lib.sourceFormat != picture->format) {
        // A new scaler from sws_getCachedContext has swscale's colour defaults.
        lib.source = QSize(picture->width, picture->height);
        lib.sourceFormat = picture->format;
        lib.colorspace = -1;
        lib.colorRange = -1;
    }
    // Must follow both the scaler call and the reset above, because it writes into the current
    // scaler and relies on the two colour fields.
    applyColorDetails(lib, picture);
    // Made once and kept for later threads, which refill the same object.
    if (!lib.live) {
        try {
            lib.live = new KxData(kFrameSize.width(), kFrameSize.height(),
                                  ORVIK::GENERAL::IMAGE_RGB24);
        } catch (const std::bad_alloc &) {
            qWarning("RtspClentThread: the live frame cannot be allocated");
            return false;
        }
    }
    KxData *live = lib.live;
    if ((live->m_width != width || live->m_height != height) && !live->Resize(width, height)) {
        qWarning("RtspClentThread: a %d x %d picture does not fit the live frame", width, height);
        return false;
    }

    // Alignment 1 packs the rows without padding: 1920 x 1080 needs 1920 x 1080 x 3 = 6220800
    // bytes.
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1);
    auto *rgb = static_cast<uint8_t *>(av_malloc(size_t(bytes)));
    if (!rgb) {
        qWarning("RtspClentThread: no RGB buffer of %d bytes", bytes);
        return false;
    }
    // Only points the plug-in's picture at rgb; the buffer itself still belongs to this method.
    av_image_fill_arrays(m_conversion->data, m_conversion->linesize, rgb, AV_PIX_FMT_RGB24, width,
                         height, 1);
    sws_scale(lib.scaler, picture->data, picture->linesize, 0, height, m_conversion->data,
              m_conversion->linesize);
    // The count is the live frame's own, so after Resize its m_len must not exceed the bytes
    // allocated for rgb.
    std::memcpy(live->GetData(), rgb, size_t(live->m_len));
    av_free(rgb);
    // The plug-in's picture outlives this buffer and must not keep a pointer to freed memory.
    m_conversion->data[0] = nullptr;

    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    // Tested under the lock, so no callback starts once requestEnd has returned.
    if (!m_running)
        return true;
    // The exchange takes and clears the request in one step, so one request gives one still. That
    // picture goes out as the still only; the live callback gets the next one.
    if (m_record->stillRequest.exchange(false)) {
        KxData *still = nullptr;
        try {
            still = new KxData(*live);
        } catch (const std::bad_alloc &) {
            qWarning("RtspClentThread: no memory for a still; the request stays");
            m_record->stillRequest = true;
            return true;
        }
        if (!m_record->stillCallback.call(still))
            delete still; // no receiver: nobody else would free it
    } else {
        // The same object goes out each time and the next picture overwrites it, so a receiver
        // that needs the pixels later has to copy them before it returns.
        m_record->liveCallback.call(live);
    }
    return true;
}

} // namespace PLUGIN
} // namespace ORVIK
