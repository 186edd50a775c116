/*
 * Queues outgoing frames for one connection and writes them when its socket can take more, while
 * incoming data goes straight to a WlppReader. Senders copy their payload into whole frames on a
 * text or a media queue and raise kWantsWrite; onWritable drains the queues and lowers the flag
 * once both are empty. Both queues and the partly sent frame are shared between threads under
 * m_sendLock. The reader is used without that lock.
 */
#include "wlpp_transport.h"

#include "hostobject.h"
#include "socketobject.h"
#include "ticks.h"

#include <new>

namespace qlink {

namespace {

void freeFrame(BufferRecord *frame)
{
    if (frame) {
        bufferRelease(frame);
        delete frame;
    }
}

void freeQueue(List *queue)
{
    while (void *frame = listTakeFirst(queue))
        freeFrame(static_cast<BufferRecord *>(frame));
}

} // namespace

WlppConnection::WlppConnection(bool upgrade, SocketObject *socket, std::uint32_t tick)
    : m_upgrade(upgrade), m_socket(socket), m_lastKeepAlive(tick), m_reader(upgrade)
{
}

// Frames not yet sent are discarded. The socket is left open, since this class does not own it.
WlppConnection::~WlppConnection()
{
    freeQueue(&m_textQueue);
    freeQueue(&m_mediaQueue);
    freeFrame(m_sending);
}

// Atomic bit operations leave other bits of flags alone. Callers hold m_sendLock, so the flag
// cannot fall out of step with the queues.
void WlppConnection::wantWrite(bool wants)
{
    if (!m_socket)
        return;
    if (wants)
        m_socket->flags.fetch_or(kWantsWrite);
    else
        m_socket->flags.fetch_and(~kWantsWrite);
}

// Expects m_sendLock to be held. The body is copied into the frame, so the caller may release its
// own buffer right after. On failure the frame is freed, whether or not it was built.
bool WlppConnection::queueFrame(List *queue, std::uint8_t type, const void *body, std::size_t n)
{
    auto *frame = new (std::nothrow) BufferRecord;
    if (!frame)
        return false;
    if (!buildWlppFrame(frame, type, subProtocol(), body, n) || !listAppend(queue, frame)) {
        freeFrame(frame);
        return false;
    }
    return true;
}

int WlppConnection::sendText(BufferRecord *text)
{
    if (!text)
        return -1;
    const bool valid = text->data && text->start >= 0 && text->end >= text->start && text->end <= text->capacity;
    std::lock_guard<std::mutex> guard(m_sendLock);
    const bool queued = valid
                        && queueFrame(&m_textQueue, kBodyText, text->data + text->start,
                                      std::size_t(text->end - text->start));
    // The caller's buffer is released whether or not the frame was queued, so it must not be sent
    // again after a -1.
    bufferRelease(text);
    if (!queued)
        return -1;
    wantWrite(true);
    return 0;
}

int WlppConnection::sendMedia(List *buffers)
{
    if (!buffers)
        return 0;
    std::lock_guard<std::mutex> guard(m_sendLock);
    bool queued = false;
    while (auto *object = static_cast<HostObject *>(listTakeFirst(buffers))) {
        const BufferRecord *buffer = bufferOf(object);
        // An object without a usable buffer is skipped, but it is still released below, as the
        // list is always emptied.
        if (buffer && buffer->data && buffer->start >= 0 && buffer->end >= buffer->start
            && buffer->end <= buffer->capacity)
            queued = queueFrame(&m_mediaQueue, kBodyMedia, buffer->data + buffer->start,
                                std::size_t(buffer->end - buffer->start))
                     || queued;
        object->release(object);
    }
    if (queued)
        wantWrite(true);
    return 0;
}

int WlppConnection::onReadable(ByteSource &source, FrameSink &sink, long *consumed)
{
    return m_reader.readPass(source, sink, consumed);
}

int WlppConnection::onWritable(ByteDrain &drain, long *sent)
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    long total = 0;
    bool first = true;
    int result = 0;
    for (;;) {
        if (!m_sending) {
            // Text frames go before media, between whole frames.
            void *next = listTakeFirst(&m_textQueue);
            m_sendingText = next != nullptr;
            if (!next)
                next = listTakeFirst(&m_mediaQueue);
            m_sending = static_cast<BufferRecord *>(next);
            m_sentOfFrame = 0;
            if (!m_sending)
                break;
        }
        // A partly written frame stays in m_sending with its position, and the next call goes on
        // from there. Text queued meanwhile waits for that frame to end, as mixing the two would
        // break the framing.
        const long n = drain.write(m_sending->data + m_sentOfFrame, std::size_t(m_sending->end - m_sentOfFrame));
        if (n <= 0) {
            // Failure is reported only when nothing was written in this call; otherwise the bytes
            // count and the result stays 0.
            if (first && n == 0)
                result = kEventClosed;
            else if (first && n == ByteDrain::kWriteError)
                result = kEventError;
            break;
        }
        first = false;
        total += n;
        m_sentOfFrame += std::int32_t(n);
        if (m_sentOfFrame == m_sending->end) {
            freeFrame(m_sending);
            m_sending = nullptr;
        }
    }
    // Tested and cleared under the lock, so a frame queued by another thread cannot slip in
    // between and be left without its write flag.
    if (!m_sending && m_textQueue.count == 0 && m_mediaQueue.count == 0)
        wantWrite(false);
    if (sent)
        *sent = total;
    return result;
}

void WlppConnection::periodic(std::uint32_t tick)
{
    // The unsigned tick difference survives the wrap: from 0xFFFFFF00 to 0x00002700 is 0x2800, or
    // 10240 ms, so a keep-alive is due. The first one comes 10 seconds after the tick given to the
    // constructor.
    if (ticksSince(tick, m_lastKeepAlive) < 10000u)
        return;
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_lastKeepAlive = tick;
    // Placed in the text queue, the keep-alive goes ahead of waiting media.
    if (queueFrame(&m_textQueue, kBodyKeepAlive, nullptr, 0))
        wantWrite(true);
}

bool WlppConnection::hasPendingWrites()
{
    std::lock_guard<std::mutex> guard(m_sendLock);
    return m_sending || m_textQueue.count > 0 || m_mediaQueue.count > 0;
}

} // namespace qlink
