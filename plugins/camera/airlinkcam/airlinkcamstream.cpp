// Live frames, stills and the worker threads.

#include "airlinkcamplugin.h"
#include "airlinkcamthreads.h"

#include "airlinkrequest.h"
#include "airlinkstill.h"
#include "framecopy.h"
#include "kxdata.h"
#include "q_link.h"

#include <QDebug>
#include <QTimerEvent>

#include <atomic>
#include <new>

namespace ORVIK {
namespace PLUGIN {

namespace {

using ORVIK::GENERAL::KxData;

// Longest side accepted for a live picture, and also the side the shared live frame is created
// with.
constexpr int kLiveSide = 10000;
constexpr int kRgb888 = 3;
// Stills are requested with stream index 64 but recognised in the listener by sub code 65; the two
// numbers are not interchangeable.
constexpr int kStillSubCode = 65;
// Process-wide: the one live frame (made on the first picture, never freed)
// and the pending still request.
KxData *g_liveFrame = nullptr;
// Set by Capture and cleared once a still has been handed over, so several Captures before that
// count as one request.
std::atomic<bool> g_stillRequested{false};

// Index 0 is used for the live stream and 64 for stills; the channel is 0 in both cases.
QByteArray streamRequest(const char *command, int index)
{
    AirlinkObject params;
    params.add("chnn", 0).add("idx", index);
    return AirlinkRequest::command(QString::fromLatin1(command), &params);
}

// One decoded picture into the live frame and to the host.
void deliverPicture(AirlinkDevice *record, const q_link_picture &picture)
{
    // The stride must equal width * 3, because the copy below treats the rows as one unbroken
    // block. A 1920-pixel row must be 5760 bytes; a padded row of 5888 is skipped.
    if (picture.format != kRgb888 || picture.width <= 0 || picture.height <= 0 || picture.width > kLiveSide
        || picture.height > kLiveSide || picture.planes[0].stride != picture.width * 3) {
        qWarning("AirlinkcamPlugin: skipped a picture of %dx%d, format %d", picture.width, picture.height,
                 picture.format);
        return;
    }
    // If this allocation throws, the pointer stays null and the next picture tries again.
    if (!g_liveFrame)
        g_liveFrame = new KxData(kLiveSide, kLiveSide, ORVIK::GENERAL::IMAGE_RGB24);
    const size_t bytes = size_t(picture.width) * size_t(picture.height) * 3;
    if (!copyRgbIntoFrame(g_liveFrame, picture.planes[0].data, bytes, picture.width, picture.height))
        return;
    // The host gets the same frame object each time, on the decode thread, and the next picture
    // overwrites it. It must copy what it wants to keep and must not delete the frame.
    if (record->frameCallback)
        record->frameCallback(record->frameContext, g_liveFrame);
}

} // namespace

void Decode_Thread::run()
{
    while (running.load()) {
        q_link_picture *picture = nullptr;
        const int status = q_link_dec_get_md_data(AirlinkcamPlugin::kDecoderKey, &picture);
        if (status == Q_LINK_OK && !picture) {
            qDebug("get null image");
        } else if (status == Q_LINK_OK) {
            // Catching here lets the picture still be returned to the link below and keeps the
            // thread running.
            try {
                deliverPicture(m_record, *picture);
            } catch (const std::bad_alloc &) {
                qWarning("AirlinkcamPlugin: no memory for the live frame; the picture is dropped");
            }
            q_link_dec_free_md_data(picture);
        }
        QThread::msleep(kPollMs);
    }
}

void GetMicroscopeInfoThread::run()
{
    while (running.load()) {
        // The info callback is therefore called on this thread, not on the one that called Play.
        if (m_plugin)
            m_plugin->QueryMicroscopeInfo(m_record->handle);
        QThread::msleep(kPollMs);
    }
}

bool AirlinkcamPlugin::Play(DeviceHandle handle)
{
    AirlinkDevice *record = device(handle);
    if (!record)
        return false;
    if (AirlinkRequest::exchange(int(handle), streamRequest("open_stream", 0)) != Q_LINK_OK)
        return false;
    // A second Play sends open_stream again but keeps the running threads and timer.
    if (!record->decodeThread) {
        record->decodeThread = new Decode_Thread(record);
        record->decodeThread->start();
    }
    record->status = 2;
    record->handle = handle;
    // The single keep-alive timer follows the device played last. Qt requires it to be started and
    // killed in the plug-in object's own thread.
    m_keepAliveHandle = handle;
    if (!m_keepAliveTimer)
        m_keepAliveTimer = startTimer(kKeepAliveMs);
    if (!record->infoThread) {
        record->infoThread = new GetMicroscopeInfoThread(this, record);
        record->infoThread->start();
    }
    return true;
}

// Clears each thread's flag, then waits for its loop to end before deleting it. It must not be
// called from the live or info callback, which run on the very threads it waits for. The
// keep-alive timer goes on, so a stopped device's session is still watched.
void AirlinkcamPlugin::Stop(DeviceHandle handle)
{
    AirlinkDevice *record = device(handle);
    if (!record)
        return;
    if (record->decodeThread) {
        record->decodeThread->running.store(false);
        record->decodeThread->wait();
        delete record->decodeThread;
        record->decodeThread = nullptr;
    }
    if (record->infoThread) {
        record->infoThread->running.store(false);
        record->infoThread->wait();
        delete record->infoThread;
        record->infoThread = nullptr;
    }
    record->status = 3;
    AirlinkRequest::exchange(int(handle), streamRequest("close_stream", 0));
}

void AirlinkcamPlugin::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_keepAliveTimer) {
        CameraPlugin::timerEvent(event);
        return;
    }
    const DeviceHandle handle = m_keepAliveHandle;
    AirlinkDevice *record = device(handle);
    if (!record) {
        killTimer(m_keepAliveTimer);
        m_keepAliveTimer = 0;
        return;
    }
    const QString key = QString::number(handle);
    // Sent with id 0 rather than the handle; the handle travels as text in the list. For handle 7
    // the answer is looked up under "7".
    const QByteArray request = "{\"cmd\":\"status_connect\",\"status_connect\":[" + AirlinkRequest::quoted(key) + "]}";
    QByteArray reply;
    // A failed request does not count as a lost session; the next tick, 2 seconds later, asks
    // again. Only the answer "none" does, so a missing entry is ignored too.
    if (AirlinkRequest::exchange(0, request, &reply) != Q_LINK_OK)
        return;
    const QString status = AirlinkRequest::replyMember(reply, QStringLiteral("status_connect")).value(key).toString();
    if (status != QLatin1String("none"))
        return;
    qWarning("AirlinkcamPlugin: the camera session %llu is lost", static_cast<unsigned long long>(handle));
    // Ended before the host is told, so an event loop run inside its callback cannot report the
    // same loss twice.
    killTimer(m_keepAliveTimer);
    m_keepAliveTimer = 0;
    Stop(handle);
    // Comes after Stop, so no live frame can follow the null one, and before Close, which deletes
    // the record.
    if (record->frameCallback)
        record->frameCallback(record->frameContext, nullptr);
    Close(handle);
}

ORVIK::GENERAL::KxData *AirlinkcamPlugin::Capture(DeviceHandle handle, int)
{
    // Set before the request goes out, so a still that arrives at once already finds it pending.
    g_stillRequested.store(true);
    AirlinkRequest::exchange(int(handle), streamRequest("open_stream", 64));
    return nullptr;
}

bool AirlinkcamPlugin::stillRequested()
{
    return g_stillRequested.load();
}

int AirlinkcamPlugin::stillListener(void *context, int, int id, int, int, int, q_link_media_record *media)
{
    auto *record = static_cast<AirlinkDevice *>(context);
    if (!record || !media || media->flag != 1)
        return 0;
    const int subCode = media->media_header[2];
    if (subCode == 0) {
        qDebug("get null image");
        return 0;
    }
    if (subCode == 255) {
        qDebug("get end image");
        return 0;
    }
    if (subCode != kStillSubCode)
        return 0;
    try {
        // Comes before the pending check, so the still stream is closed even when nobody waits for
        // the picture.
        AirlinkRequest::exchange(id, streamRequest("close_stream", 64));
        if (!g_stillRequested.load())
            return 0;
        // The picture lies between body_start and end: 64 and 1064 give 1000 bytes. The bounds are
        // checked before the buffer is read.
        const int length = media->end - media->body_start;
        if (!media->buffer || length <= 0 || media->body_start < 0 || media->end > media->capacity)
            return 0;
        KxData *still = airlinkStillFrame(media->buffer + media->body_start, length,
                                          QSize(record->stillWidth, record->stillHeight));
        if (!still) {
            // The request stays pending for the next still.
            qWarning("AirlinkcamPlugin: a still picture did not decode; skipped");
            return 0;
        }
        // Unlike the live frame, each still is a new object. It passes to the callback, which
        // takes over freeing it; without a callback it is freed here.
        if (record->stillCallback)
            record->stillCallback(record->stillContext, still);
        else
            delete still;
        g_stillRequested.store(false);
    } catch (const std::bad_alloc &) {
        qWarning("AirlinkcamPlugin: no memory for a still picture; it is dropped");
    } catch (...) {
        qWarning("AirlinkcamPlugin: a still picture failed; it is dropped");
    }
    return 0;
}

} // namespace PLUGIN
} // namespace ORVIK
