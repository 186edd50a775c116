#pragma once

// The per-connection side of WLPP over TCP: the protocol state of one
// connection with its reader, send queues and keep-alive, and the handler
// operations a net instance runs on it. The media protocol (key 20) and the
// upgrade protocol (key 65556) differ only in the reader's checks and in how
// media is sent. Reading and writing run on the socket-driver thread; the
// send operations on any thread, under the state's lock.

#include "list.h"
#include "wlpp_packet.h"

#include <cstdint>
#include <mutex>

namespace qlink {

class SocketObject;

// Where the writer puts bytes: > 0 bytes taken, 0 none (the peer is gone),
// kWouldBlock no room now, kWriteError an error.
class ByteDrain
{
public:
    static constexpr long kWouldBlock = -1;
    static constexpr long kWriteError = -2;
    virtual ~ByteDrain() = default;
    virtual long write(const std::uint8_t *bytes, std::size_t n) = 0;
};

class WlppConnection
{
public:
    // socket may be null (no want-write flag to set); tick is the creation time.
    WlppConnection(bool upgrade, SocketObject *socket, std::uint32_t tick);
    ~WlppConnection(); // frees both queues, the frame in progress and the reader's buffers
    WlppConnection(const WlppConnection &) = delete;
    WlppConnection &operator=(const WlppConnection &) = delete;

    // Queues one text frame of the text's bytes [start, end); the caller's
    // buffer is consumed. 0, or -1 when the frame cannot be built.
    int sendText(BufferRecord *text);
    // Upgrade protocol: one type-1 frame per plain l_buf object (start to
    // end), each object released once copied. Media protocol: the same
    // framing with sub-protocol 0. 0.
    int sendMedia(List *buffers);
    // The reader over the source; 0 or the event code that failed it, the
    // bytes consumed in *consumed.
    int onReadable(ByteSource &source, FrameSink &sink, long *consumed);
    // The writer into the drain; 0 or the event code; bytes sent in *sent.
    int onWritable(ByteDrain &drain, long *sent);
    // Queues a keep-alive when 10000 ms have passed since the last one.
    void periodic(std::uint32_t tick);

    bool hasPendingWrites();
    std::uint16_t subProtocol() const { return m_upgrade ? kSubUpgrade : kSubMedia; }

private:
    void wantWrite(bool wants);
    bool queueFrame(List *queue, std::uint8_t type, const void *body, std::size_t n);

    bool m_upgrade;
    SocketObject *m_socket;
    std::uint32_t m_lastKeepAlive;
    WlppReader m_reader;
    std::mutex m_sendLock;
    List m_textQueue;        // of BufferRecord*: finished frames
    List m_mediaQueue;       // of BufferRecord*
    BufferRecord *m_sending = nullptr; // the frame in progress
    bool m_sendingText = false;
    std::int32_t m_sentOfFrame = 0;
};

} // namespace qlink
