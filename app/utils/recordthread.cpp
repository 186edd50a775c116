/*
 * Records RGB24 pictures to a video file on a thread of its own. A feeder copies one picture into
 * a single shared buffer and raises m_hasData; the thread turns its arrival time into a frame
 * slot, converts it, encodes it and writes the packets. m_mutex guards the buffer and its flag,
 * m_resultMutex the results that other threads read. run sets the encoder up, loops until it is
 * stopped and the buffer is empty, and tears everything down even after a failed setup. The
 * setters take no lock, so they belong before startRecording. Pictures arriving while the buffer
 * is full are refused, not queued.
 */
#include "recordthread.h"

#include "settingsmanager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

Q_LOGGING_CATEGORY(lcRecord, "tessaview.record", QtInfoMsg)

namespace ORVIK {
namespace UTILS {

namespace {

// Largest distance between key frames, for the first attempt and for the retry. At 25 fps, 10
// frames mean a key frame at least every 0.4 s and 20 frames every 0.8 s.
constexpr int kGop = 10;
constexpr int kRetryGop = 20;
constexpr int kStreamTicks = 90000; // 1/90000 s when the frame rate divides it

// Monotonic milliseconds from an arbitrary start, so a change of the system time during a
// recording cannot move frames. Just differences between two readings mean something.
int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString errorText(int code)
{
    char text[256] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Compares the names of the two hardware encoders the constructor lists. The answer decides
// whether FFmpeg's log is muted during the open and which encoder the retry takes, so a new
// hardware candidate has to be added here too.
bool isHardwareEncoder(const AVCodec *codec)
{
    return qstrcmp(codec->name, "h264_nvenc") == 0 || qstrcmp(codec->name, "h264_qsv") == 0;
}

} // namespace

// What one recording holds in FFmpeg objects. It lives on the stack of run and may be only partly
// filled; tearDown frees what is there. codec points to FFmpeg's static data and is not freed.
struct RecordThread::Encoder
{
    const AVCodec *codec = nullptr;
    AVCodecContext *ctx = nullptr;
    AVFormatContext *fmt = nullptr;
    AVStream *stream = nullptr;
    SwsContext *sws = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    // The two flags tell tearDown how far setup came: a trailer may follow only a written header,
    // and the file is closed only if this code opened it.
    bool fileOpen = false;
    bool headerWritten = false;
    int64_t slot = -1; // frame slot last encoded (encoder time base 1 / fps)
};

RecordThread::RecordThread(int width, int height, const QString &fileName, QObject *parent)
    : QThread(parent),
      m_width(width),
      m_height(height),
      m_fileName(fileName),
      m_clock(steadyMs),
      m_candidates{QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv")}
{
    const auto settings = GLOBAL::SettingsManager::instance();
    m_bitRate = settings->bitrate;
    // The minimum is taken while the value is still unsigned, so a huge setting becomes 1000
    // rather than a negative int. At 1000 fps a slot lasts one millisecond, the resolution of the
    // clock. Zero passes here and is refused in run.
    m_fps = static_cast<int>(std::min<unsigned int>(settings->fps, 1000));
}

RecordThread::~RecordThread()
{
    // A thread that was never started counts as finished, so destroying an unused recorder does
    // not wait.
    if (!stopRecording())
        qWarning() << "RecordThread destroyed while still encoding";
}

void RecordThread::setClock(SteadyClock clock)
{
    // An empty function restores the steady clock, so encodeLoop can call m_clock unchecked. The
    // clock is called on the recording thread.
    m_clock = clock ? std::move(clock) : SteadyClock(steadyMs);
}

void RecordThread::setEncoderCandidates(const QStringList &names)
{
    // Order is preference: setUpEncoder takes the first name FFmpeg knows. An empty list leads
    // straight to the default H.264 encoder.
    m_candidates = names;
}

QStringList RecordThread::encoderCandidates() const
{
    return m_candidates;
}

void RecordThread::setLiveFrameRate(double fps)
{
    // run writes this value to the log; the timing of the frames uses m_fps.
    m_liveFps = fps;
}

void RecordThread::setBitRate(int64_t bitsPerSecond)
{
    m_bitRate = bitsPerSecond;
}

void RecordThread::setFrameRate(int fps)
{
    // Not limited as in the constructor; zero and negative values are refused when run starts.
    m_fps = fps;
}

// Returns an empty string when nothing speaks against the name, otherwise a message for the user.
// It opens nothing, so opening the file can still fail later.
QString RecordThread::targetProblem(const QString &fileName)
{
    const QFileInfo file(fileName);
    // A path that ends in a slash has an empty file name and is caught here as well.
    if (fileName.isEmpty() || file.fileName().isEmpty())
        return QObject::tr("No file name was given.");
    if (!av_guess_format(nullptr, QFile::encodeName(file.fileName()).constData(), nullptr))
        return QObject::tr("No video format is known for the file name \"%1\"; "
                           "name it with an extension such as \".mp4\".")
            .arg(file.fileName());
    // absolutePath resolves a relative name against the current directory, so a bare "clip.mp4" is
    // checked there.
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QObject::tr("The folder \"%1\" does not exist.").arg(folder.filePath());
    if (!folder.isWritable())
        return QObject::tr("The folder \"%1\" cannot be written.").arg(folder.filePath());
    // An existing file is no obstacle as long as it can be written; the recording replaces it.
    if (file.exists() && !file.isWritable())
        return QObject::tr("The file \"%1\" cannot be written.").arg(file.filePath());
    return QString();
}

bool RecordThread::startRecording()
{
    // Both tests are needed: near its end run clears m_running while the thread is still alive,
    // for instance while it emits failed, and start() would do nothing then.
    if (isRunning() || m_running.load())
        return false;
    // Set before the thread exists, so a stop right after this still ends it.
    m_running = true;
    start();
    return true;
}

// Returns whether the thread has ended within the timeout. On false it is still finishing its
// work, and the call can be repeated. A picture already in the buffer is encoded before the loop
// ends.
bool RecordThread::stopRecording(unsigned long timeoutMs)
{
    {
        // The flag changes under the mutex, so the thread cannot test it, miss the wake and then
        // go to sleep. The lock is released before wait, because the thread needs it to finish.
        QMutexLocker lock(&m_mutex);
        m_running = false;
        m_dataReady.wakeAll();
    }
    return wait(timeoutMs);
}

bool RecordThread::canTakeFrame() const
{
    QMutexLocker lock(&m_mutex);
    // The buffer exists from late in setUpEncoder until tearDown. The answer is a snapshot that
    // saves a feeder useless work; the feed methods test again under the lock.
    return m_buffer && !m_hasData;
}

// Copies the picture, so the caller may reuse its memory on return. False means the picture was
// not taken: wrong size or stride, no buffer yet or no longer, or the previous picture still
// waiting. It waits for the mutex but not for room.
bool RecordThread::feedFrame(const unsigned char *rgb24, int width, int height, int stride)
{
    if (!rgb24 || width != m_width || height != m_height)
        return false;
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    // A stride of zero or less means tightly packed rows. For a width of 1280 a row has 3840
    // bytes; a stride of 3844 is copied row by row without the 4 padding bytes, and one of 3800 is
    // refused.
    const size_t srcStride = stride > 0 ? static_cast<size_t>(stride) : rowBytes;
    if (srcStride < rowBytes)
        return false;
    QMutexLocker lock(&m_mutex);
    if (!m_buffer || m_hasData)
        return false;
    if (srcStride == rowBytes) {
        std::memcpy(m_buffer.get(), rgb24, rowBytes * static_cast<size_t>(m_height));
    } else {
        for (int y = 0; y < m_height; ++y)
            std::memcpy(m_buffer.get() + rowBytes * y, rgb24 + srcStride * y, rowBytes);
    }
    m_hasData = true;
    m_dataReady.wakeOne();
    return true;
}

bool RecordThread::feedImage(const QImage &image)
{
    if (image.isNull() || image.width() != m_width || image.height() != m_height)
        return false;
    // Conversion happens before the lock is taken, so the encoder thread is not held up by it. The
    // price is that it is wasted when the buffer turns out to be full.
    const QImage rgb = image.format() == QImage::Format_RGB888
                           ? image
                           : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    QMutexLocker lock(&m_mutex);
    if (!m_buffer || m_hasData)
        return false;
    // QImage pads its lines to a multiple of 4 bytes: at width 642 a line takes 1928 bytes of
    // which 1926 are pixels. The buffer is packed, so rows are copied singly.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_buffer.get() + rowBytes * y, rgb.constScanLine(y), rowBytes);
    m_hasData = true;
    m_dataReady.wakeOne();
    return true;
}

QString RecordThread::encoderName() const
{
    // The name and the GOP size are those of the last encoder that opened successfully, not of one
    // merely tried.
    QMutexLocker lock(&m_resultMutex);
    return m_encoderName;
}

int RecordThread::gopSize() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_gop;
}

QString RecordThread::failure() const
{
    QMutexLocker lock(&m_resultMutex);
    return m_failure;
}

void RecordThread::setFailure(const QString &reason)
{
    // The first failure is the cause; what follows from it is not news.
    QMutexLocker lock(&m_resultMutex);
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    qWarning().noquote() << "record:" << reason;
}

// Makes one attempt to open an encoder and the muxer for the file name. codecPtr is an AVCodec.
// With defaultFormat the pixel format is forced to YUV420P and the codec id to H.264; otherwise
// the codec's first listed format is taken. On failure the partial objects stay in enc for the
// next attempt or for tearDown.
bool RecordThread::openEncoder(Encoder &enc, const void *codecPtr, int gop, bool defaultFormat)
{
    const auto *codec = static_cast<const AVCodec *>(codecPtr);
    // Clears what a failed first attempt left behind. avformat_free_context does not reset the
    // pointer, hence the assignment.
    avcodec_free_context(&enc.ctx);
    avformat_free_context(enc.fmt);
    enc.fmt = nullptr;
    enc.codec = codec;

    enc.ctx = avcodec_alloc_context3(codec);
    if (!enc.ctx) {
        qDebug() << "init record avcodec_alloc_context3 failed";
        return false;
    }
    AVCodecContext *c = enc.ctx;
    c->bit_rate = m_bitRate;
    qDebug() << "bit_rate:" << c->bit_rate;
    c->width = m_width;
    c->height = m_height;
    // One tick is one frame period, so a frame's timestamp is simply its slot number.
    c->time_base = AVRational{1, m_fps};
    c->framerate = AVRational{m_fps, 1};
    c->gop_size = gop;
    // Without B-frames packets leave in display order, so nothing has to be reordered between
    // encoder and file.
    c->max_b_frames = 0;
    if (defaultFormat)
        c->pix_fmt = AV_PIX_FMT_YUV420P;
    else
        c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    c->codec_id = defaultFormat ? AV_CODEC_ID_H264 : codec->id;
    c->thread_count = 1;
    // Puts the stream headers into the context's extradata instead of before the key frames;
    // containers such as MP4 store them once in their own header.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = nullptr;
    if (c->codec_id == AV_CODEC_ID_H264) {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "profile", "baseline", 0);
        av_dict_set(&options, "crf", "29", 0);
    }

    const QByteArray file = m_fileName.toLocal8Bit();
    // The muxer follows from the file name's extension. After this failure enc.fmt is null, which
    // tells setUpEncoder that a second encoder would not help.
    if (avformat_alloc_output_context2(&enc.fmt, nullptr, nullptr, file.constData()) < 0 || !enc.fmt) {
        av_dict_free(&options);
        qDebug() << "init record avformat_alloc_output_context2 failed";
        setFailure(tr("No video format is known for the file \"%1\".").arg(m_fileName));
        return false;
    }

    // Sizes the pixel format cannot subsample (odd sizes in 4:2:0) are refused
    // here: some encoders leak when their open fails on them.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(c->pix_fmt);
    // In YUV420P both shifts are 1, so width and height must divide by 2: 1280 x 720 passes, while
    // 641 x 480 leaves a remainder of 1 and is answered with EINVAL without opening the codec.
    const bool sizeFits = desc && m_width > 0 && m_height > 0
                          && m_width % (1 << desc->log2_chroma_w) == 0
                          && m_height % (1 << desc->log2_chroma_h) == 0;
    // A hardware encoder without its device is expected to fail: its option
    // and device errors stay out of the log, the failure is the one line below.
    const bool quiet = isHardwareEncoder(codec);
    // The log level is global to the process, so it is put back straight after the open; FFmpeg
    // messages from other threads are muted for that time too.
    const int logLevel = av_log_get_level();
    if (quiet)
        av_log_set_level(AV_LOG_QUIET);
    const int ret = sizeFits ? avcodec_open2(c, codec, &options) : AVERROR(EINVAL);
    if (quiet)
        av_log_set_level(logLevel);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (ret < 0) {
        qDebug().noquote() << QStringLiteral("init record avcodec_open2 failed %1 (%2: %3), %4 x %5 at %6 fps")
                                  .arg(ret)
                                  .arg(QString::fromLatin1(codec->name), errorText(ret))
                                  .arg(m_width)
                                  .arg(m_height)
                                  .arg(m_fps);
        return false;
    }
    QMutexLocker lock(&m_resultMutex);
    m_encoderName = QString::fromLatin1(codec->name);
    m_gop = gop;
    return true;
}

// Builds everything encodeLoop needs and returns false at the first step that fails. Some steps
// leave a specific reason through setFailure, the others rely on the general one run adds. Nothing
// is freed here; tearDown does that in both cases.
bool RecordThread::setUpEncoder(Encoder &enc)
{
    const AVCodec *codec = nullptr;
    for (const QString &name : qAsConst(m_candidates)) {
        // Finding a name shows that FFmpeg was built with the encoder, not that its device is
        // present; that comes out when it is opened.
        codec = avcodec_find_encoder_by_name(name.toLatin1().constData());
        if (codec)
            break;
    }
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    const QString noEncoder = tr("No H.264 encoder takes %1 x %2 frames at %3 frames a second.")
                                  .arg(m_width)
                                  .arg(m_height)
                                  .arg(m_fps);
    if (!codec) {
        qDebug() << "init record avcodec_find_encoder failed";
        setFailure(noEncoder);
        return false;
    }

    bool opened = openEncoder(enc, codec, kGop, false);
    qDebug().noquote() << QStringLiteral("codec_namecodec:") + QString::fromLatin1(codec->name);
    if (!opened) {
        // Without a context or a muxer a different encoder changes nothing. The retry is for the
        // case where both exist and just the open failed.
        if (!enc.ctx || !enc.fmt)
            return false;
        // A hardware encoder gives way to the default H.264 encoder; a software encoder gets a
        // second try itself, now with YUV420P and the longer GOP.
        const AVCodec *retry = isHardwareEncoder(codec) ? avcodec_find_encoder(AV_CODEC_ID_H264) : codec;
        if (!retry) {
            setFailure(noEncoder);
            return false;
        }
        qDebug().noquote() << QStringLiteral("codec_namecodec:") + QString::fromLatin1(retry->name);
        opened = openEncoder(enc, retry, kRetryGop, true);
        qDebug() << "retretretretretretret:" << opened;
        if (!opened) {
            setFailure(noEncoder);
            return false;
        }
    }

    enc.stream = avformat_new_stream(enc.fmt, nullptr);
    if (!enc.stream) {
        qDebug() << "init record avformat_new_stream failed";
        return false;
    }
    enc.stream->id = 0;
    // At 25 fps 90000 divides evenly and a frame lasts 3600 ticks. At 7 fps a remainder of 1 is
    // left, so the base becomes 1/7 and a frame lasts exactly one tick. The division needs m_fps
    // above zero, which run has checked.
    enc.stream->time_base = AVRational{1, kStreamTicks % m_fps == 0 ? kStreamTicks : m_fps};
    enc.stream->avg_frame_rate = AVRational{m_fps, 1};
    enc.stream->r_frame_rate = AVRational{m_fps, 1};
    // Has to follow the open, which fills in the extradata the container needs.
    if (avcodec_parameters_from_context(enc.stream->codecpar, enc.ctx) < 0) {
        qDebug() << "init record avcodec_parameters_from_context failed";
        return false;
    }
    av_dump_format(enc.fmt, 0, m_fileName.toLocal8Bit().constData(), 1);

    // Source and target have the same size: the scaler is here to convert RGB24 to the encoder's
    // pixel format.
    enc.sws = sws_getContext(m_width, m_height, AV_PIX_FMT_RGB24, m_width, m_height,
                             enc.ctx->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!enc.sws) {
        qDebug() << "init record sws_getContext failed";
        return false;
    }

    enc.frame = av_frame_alloc();
    enc.packet = av_packet_alloc();
    if (!enc.frame || !enc.packet) {
        qDebug() << "init record av_frame_alloc failed";
        return false;
    }
    // av_frame_get_buffer works out the plane sizes from these three fields, so they are set
    // first.
    enc.frame->format = enc.ctx->pix_fmt;
    enc.frame->width = m_width;
    enc.frame->height = m_height;
    if (av_frame_get_buffer(enc.frame, 32) < 0) {
        qDebug() << "init record av_frame_get_buffer failed";
        return false;
    }
    try {
        // Allocated before the lock is taken. Once m_buffer is set the feed methods accept a
        // picture, even though the file is not open yet; it waits for encodeLoop, or is discarded
        // by tearDown if a later step fails.
        auto buffer = std::make_unique<unsigned char[]>(static_cast<size_t>(m_width) * m_height * 3);
        QMutexLocker lock(&m_mutex);
        m_buffer = std::move(buffer);
        m_hasData = false;
    } catch (const std::bad_alloc &) {
        qDebug() << "init record frame buffer allocation failed";
        return false;
    }

    // Formats with AVFMT_NOFILE do their own input and output and must not be given a file handle.
    if (!(enc.fmt->oformat->flags & AVFMT_NOFILE)) {
        const int opened = avio_open(&enc.fmt->pb, m_fileName.toLocal8Bit().constData(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            qDebug() << "init record avio_open failed";
            setFailure(tr("The file \"%1\" cannot be opened for writing (%2).")
                           .arg(m_fileName, errorText(opened)));
            return false;
        }
        enc.fileOpen = true;
    }
    // May replace the stream's time base with one the container prefers, which is why writePackets
    // reads it from the stream for every packet.
    const int header = avformat_write_header(enc.fmt, nullptr);
    if (header < 0) {
        qDebug() << "init record avformat_write_header failed";
        setFailure(tr("The file \"%1\" cannot be written (%2).").arg(m_fileName, errorText(header)));
        return false;
    }
    enc.headerWritten = true;
    return true;
}

namespace {

// What writePackets met: nothing, an encoder error or a file error (code).
struct WriteResult
{
    int encoderError = 0;
    int fileError = 0;
    bool ok() const { return encoderError == 0 && fileError == 0; }
};

// Takes every packet the encoder has ready, in the stream's time base (the
// muxer may have changed it at the header), until the encoder needs more
// input or is drained, or an error ends it.
WriteResult writePackets(AVCodecContext *ctx, AVFormatContext *fmt, AVStream *stream, AVPacket *pkt,
                         std::atomic<int> &written)
{
    WriteResult result;
    for (;;) {
        const int ret = avcodec_receive_packet(ctx, pkt);
        // Both codes are normal ends: EAGAIN asks for another frame, EOF comes once a drained
        // encoder is empty.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return result;
        if (ret < 0) {
            qDebug() << "receive frame error:" << ret;
            result.encoderError = ret;
            return result;
        }
        pkt->stream_index = stream->index;
        pkt->duration = 1; // one frame period
        // Converts from frame slots to stream ticks. At 25 fps with a base of 1/90000, slot 10
        // becomes 36000 and the duration of 1 becomes 3600.
        av_packet_rescale_ts(pkt, ctx->time_base, stream->time_base);
        const int wrote = av_interleaved_write_frame(fmt, pkt);
        av_packet_unref(pkt);
        if (wrote < 0) {
            qDebug() << "write frame error";
            result.fileError = wrote;
            return result;
        }
        ++written;
    }
}

} // namespace

// Gives each picture the slot nearest to its arrival time, so playback keeps real time even if the
// source is uneven: surplus pictures are dropped and gaps filled with the previous one. Returns
// false after an encoder or file error, with the reason stored by setFailure.
bool RecordThread::encodeLoop(Encoder &enc)
{
    int frameNumber = 0;
    // Limits how long a silent source is bridged with repeated pictures, so a long pause does not
    // cause an endless burst of encoding.
    const int64_t maxRepeats = int64_t(kMaxRepeatSeconds) * m_fps;
    auto fail = [&](const WriteResult &result) {
        if (result.fileError)
            setFailure(tr("Writing the file \"%1\" failed (%2).")
                           .arg(m_fileName, errorText(result.fileError)));
        else
            setFailure(tr("The video encoder failed (%1).").arg(errorText(result.encoderError)));
        return false;
    };
    // Encodes whatever picture enc.frame holds at the given slot and writes the packets that are
    // ready. Slots must rise from call to call, since they are the timestamps.
    auto encodeSlot = [&](int64_t slot) {
        enc.frame->pts = slot;
        enc.slot = slot;
        qCDebug(lcRecord) << "frame number:" << ++frameNumber;
        const int ret = avcodec_send_frame(enc.ctx, enc.frame);
        if (ret < 0) {
            qDebug().noquote() << QStringLiteral("frame error:") + errorText(ret);
            WriteResult result;
            result.encoderError = ret;
            return fail(result);
        }
        ++m_framesEncoded;
        const WriteResult result = writePackets(enc.ctx, enc.fmt, enc.stream, enc.packet, m_packetsWritten);
        return result.ok() || fail(result);
    };

    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            // The wait is repeated because it can end by timeout or without a cause; both
            // conditions are tested anew under the mutex. A stop alone does not skip a picture
            // that is already waiting.
            while (m_running.load() && !m_hasData)
                m_dataReady.wait(&m_mutex, kFrameWaitMs);
            if (!m_hasData)
                break; // stopped with nothing pending
        }
        // The buffer stays the feeder's to leave alone until the flag clears.
        const int64_t now = m_clock();
        // The first picture defines time zero, so the time spent on setup does not appear in the
        // video.
        if (enc.slot < 0)
            m_firstFrameMs = now;
        // Rounds to the nearest slot: at 25 fps a picture 130 ms after the first gives 3.25 and
        // lands in slot 3.
        const int64_t slot =
            enc.slot < 0 ? 0 : std::llround(double(now - m_firstFrameMs) * m_fps / 1000.0);
        // At 25 fps a picture 15 ms after the first gives 0.375, hence slot 0 again, and is
        // dropped. Clearing the flag lets the feeder deliver the next one.
        if (slot <= enc.slot) {
            QMutexLocker lock(&m_mutex);
            m_hasData = false; // its slot is filled already
            continue;
        }
        // This comes before the conversion because enc.frame still holds the previous picture. If
        // slot 3 was last and slot 7 is due, 4 to 6 are repeated. Beyond maxRepeats the timestamps
        // simply jump to the new slot.
        if (enc.slot >= 0) {
            // Slots the source skipped show the previous picture.
            const int64_t last = std::min(slot - 1, enc.slot + maxRepeats);
            for (int64_t repeat = enc.slot + 1; repeat <= last; ++repeat) {
                if (!encodeSlot(repeat))
                    return false;
            }
        }
        bool converted = false;
        {
            QMutexLocker lock(&m_mutex);
            // The encoder may still hold a reference to the frame's data; this gives the frame a
            // buffer of its own before it is overwritten, so a picture already sent does not
            // change.
            if (av_frame_make_writable(enc.frame) >= 0) {
                const uint8_t *src[1] = {m_buffer.get()};
                const int srcStride[1] = {m_width * 3};
                sws_scale(enc.sws, src, srcStride, 0, m_height, enc.frame->data,
                          enc.frame->linesize);
                converted = true;
            }
            // Cleared even when the conversion did not happen: that picture is lost, its slot
            // stays open and the next picture's repeats cover it.
            m_hasData = false;
        }
        if (converted && !encodeSlot(slot))
            return false;
    }

    // Drain: frames the encoder still holds end up in the file.
    if (avcodec_send_frame(enc.ctx, nullptr) >= 0) {
        const WriteResult result = writePackets(enc.ctx, enc.fmt, enc.stream, enc.packet, m_packetsWritten);
        if (!result.ok())
            return fail(result);
    }
    return true;
}

// Also handles an Encoder that setup left half built: the flags guard the file steps and the free
// functions accept null. The order is fixed: the trailer needs the open file, and closing needs
// enc.fmt, which does not close the file when freed.
void RecordThread::tearDown(Encoder &enc)
{
    if (enc.headerWritten) {
        const int ret = av_write_trailer(enc.fmt);
        if (ret < 0)
            setFailure(tr("Finishing the file \"%1\" failed (%2).").arg(m_fileName, errorText(ret)));
    }
    if (enc.fileOpen) {
        // Closing flushes buffered data, so a write error such as a full disk may show up only
        // here.
        const int ret = avio_closep(&enc.fmt->pb);
        if (ret < 0)
            setFailure(tr("Closing the file \"%1\" failed (%2).").arg(m_fileName, errorText(ret)));
    }
    avformat_free_context(enc.fmt);
    enc.fmt = nullptr;
    avcodec_free_context(&enc.ctx);
    sws_freeContext(enc.sws);
    enc.sws = nullptr;
    av_frame_free(&enc.frame);
    av_packet_free(&enc.packet);
    // With the buffer gone the feed methods return false again, and a picture still waiting after
    // an error is discarded.
    QMutexLocker lock(&m_mutex);
    m_buffer.reset();
    m_hasData = false;
}

void RecordThread::run()
{
    qDebug() << "init record  RecordThread::run :" << m_liveFps;
    // Refused before setup, because the frame rate serves as a divisor there.
    if (m_fps <= 0) {
        qDebug() << "init record invalid frame rate" << m_fps;
        setFailure(tr("The frame rate %1 cannot be recorded.").arg(m_fps));
    } else {
        Encoder enc;
        if (setUpEncoder(enc)) {
            m_setUp = true;
            // The result is not needed: a failed loop has already stored its reason, and tearDown
            // follows either way.
            encodeLoop(enc);
        } else {
            // Takes effect when setup left no reason of its own, since setFailure keeps the first
            // one.
            setFailure(tr("The video encoder could not be set up."));
        }
        // The file is closed with what it holds before anyone hears of a failure.
        tearDown(enc);
    }
    {
        // Feeders see the end at once; a stop after this returns at once.
        QMutexLocker lock(&m_mutex);
        m_running = false;
    }
    // Read after tearDown, so errors from finishing and closing the file are reported too. The
    // signal is emitted on this thread; with the default connection type, receivers that live in
    // another thread get it through their event loop.
    const QString why = failure();
    if (!why.isEmpty())
        emit failed(why);
}

} // namespace UTILS
} // namespace ORVIK
