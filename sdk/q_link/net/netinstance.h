#pragma once

// Net instance: the TCP connections of one purpose on a socket driver,
// keyed by the caller's id, each with its WLPP protocol state (media
// protocol key 20, upgrade protocol key 65556), an event queue, a media
// queue, a close list and a once-a-second sweep that fails idle connections
// (4 after more than 20000 ms) and sends keep-alives.
//
// Lock order: instance lock, then the event, media, driver or a
// connection's send-side lock.

#include "bufferrecord.h"
#include "list.h"
#include "orderedmap.h"

#include <cstdint>
#include <mutex>

namespace qlink {

struct HostObject;
class SocketDriver;

struct ConnectionEvent {
    std::int32_t protocolKey;
    std::int32_t id;
    std::int32_t code;
    BufferRecord text; // code 0: the text, NUL-terminated behind its end
};

struct MediaEvent {
    std::int32_t protocolKey;
    std::int32_t id;
    HostObject *media; // an l_buf object; the popper owns it
};

class NetInstance
{
public:
    static constexpr int kNoHandlers = 256;
    static constexpr int kConnectFailed = 2;
    static constexpr int kIdInUse = 7;

    explicit NetInstance(SocketDriver *driver);
    // Removes the sweep and every connection from the driver in step with
    // its thread, then frees queued events and media.
    ~NetInstance();
    NetInstance(const NetInstance &) = delete;
    NetInstance &operator=(const NetInstance &) = delete;

    // 0 opened (event 3584 queued), 256 unknown protocol key, 2 no socket or
    // an immediate failure, 7 id already open.
    int connect(std::int32_t protocolKey, std::int32_t id, const char *address, int port);
    // Carried out by the next sweep; 0.
    int close(std::int32_t id);
    // The text buffer is consumed; -1 when the id is not open.
    int sendText(std::int32_t id, BufferRecord *text);
    // The l_buf objects of the list are consumed; -1 (list untouched) when the id is not open.
    int sendMedia(std::int32_t id, List *buffers);
    bool popEvent(ConnectionEvent *event);
    bool popMedia(MediaEvent *event);

    // Frees an event's text.
    static void releaseEvent(ConnectionEvent *event);

private:
    struct Connection;
    friend struct Connection;
    static void sweep(void *instance, std::uint32_t tick);
    void queueEvent(std::int32_t protocolKey, std::int32_t id, std::int32_t code, BufferRecord text);
    void queueMedia(std::int32_t protocolKey, std::int32_t id, HostObject *media);
    void closeConnection(MapEntry *entry);
    Connection *find(std::int32_t id);

    SocketDriver *m_driver;
    std::mutex m_lock;
    OrderedMap *m_connections;
    List m_closeList;
    std::mutex m_eventLock;
    List m_events;
    std::mutex m_mediaLock;
    List m_media;
};

} // namespace qlink
