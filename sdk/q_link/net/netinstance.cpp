/*
 * Opens TCP connections and hands them to the socket driver, whose thread then moves their bytes
 * through the protocol state. Parsed text, failures and media go into two queues, which the caller
 * empties with popEvent and popMedia. Closing only notes the id; the sweep, also on the driver
 * thread, does the work. The error code in the socket is the shared stop sign: once it is nonzero
 * the driver and the sweep leave the connection alone, but its id stays taken until it is closed.
 */
#include "netinstance.h"

#include "hostobject.h"
#include "socketdriver.h"
#include "socketobject.h"
#include "ticks.h"
#include "wlpp_transport.h"

#include "winapi.h"
#include "winsock.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <new>

namespace qlink {

namespace {

constexpr std::int32_t kConnectionBuckets = 10000;
constexpr std::uint32_t kIdleMs = 20000;

class SocketSource : public ByteSource
{
public:
    explicit SocketSource(SocketObject *socket) : m_socket(socket) {}
    long read(std::uint8_t *into, std::size_t n) override
    {
        const long got = m_socket->receive(into, n);
        if (got >= 0)
            return got;
        // The error must be fetched directly after the failed receive, before another socket call
        // can replace it. A would-block is kept apart from a real error so that the protocol state
        // can tell waiting from failure.
        return Win::WSAGetLastError() == Win::kWsaWouldBlock ? kWouldBlock : kReadError;
    }

private:
    SocketObject *m_socket;
};

class SocketDrain : public ByteDrain
{
public:
    explicit SocketDrain(SocketObject *socket) : m_socket(socket) {}
    long write(const std::uint8_t *bytes, std::size_t n) override
    {
        const long sent = m_socket->send(bytes, n);
        if (sent >= 0)
            return sent;
        return Win::WSAGetLastError() == Win::kWsaWouldBlock ? kWouldBlock : kWriteError;
    }

private:
    SocketObject *m_socket;
};

// One queue operation under the queue's lock; false when out of memory.
template <typename Record>
bool pushRecord(std::mutex &lock, List &queue, const Record &record)
{
    // The copy is made before locking to keep the lock short. On failure only this copy is
    // deleted; whatever the record points to remains the caller's to release.
    auto *copy = new (std::nothrow) Record(record);
    std::lock_guard<std::mutex> guard(lock);
    if (copy && listAppend(&queue, copy))
        return true;
    delete copy;
    return false;
}

template <typename Record>
bool popRecord(std::mutex &lock, List &queue, Record *out)
{
    std::unique_lock<std::mutex> guard(lock);
    auto *queued = static_cast<Record *>(listTakeFirst(&queue));
    guard.unlock();
    if (!queued)
        return false;
    *out = *queued;
    delete queued;
    return true;
}

bool isKnownProtocol(std::int32_t key)
{
    return key == kKeyMedia || key == kKeyUpgrade;
}

} // namespace

// Stands between the driver and the protocol state: the driver calls readable or writable, the
// state works on the socket through a short-lived adapter and reports finished frames back through
// the sink methods. The byte count returned tells the driver whether there was activity, even when
// the call also failed.
struct NetInstance::Connection : DriverClient, FrameSink {
    Connection(NetInstance *instance, SocketObject *socketObject, std::int32_t connectionId, std::int32_t key,
               std::uint32_t tick)
        : owner(instance), socket(socketObject), id(connectionId), protocolKey(key),
          state(key == kKeyUpgrade, socketObject, tick)
    {
    }

    long readable(SocketObject *readySocket, std::uint32_t) override
    {
        SocketSource source(readySocket);
        long consumed = 0;
        if (const int code = state.onReadable(source, *this, &consumed))
            fail(code);
        return consumed;
    }

    long writable(SocketObject *readySocket, std::uint32_t) override
    {
        SocketDrain drain(readySocket);
        long sent = 0;
        if (const int code = state.onWritable(drain, &sent))
            fail(code);
        return sent;
    }

    void textArrived(BufferRecord text) override { owner->queueEvent(protocolKey, id, kEventText, text); }
    void mediaArrived(HostObject *media) override { owner->queueMedia(protocolKey, id, media); }

    void fail(int code)
    {
        // Setting the code first takes the socket out of polling and out of later sweeps, so a
        // failure is not reported again on each pass.
        socket->errorCode = code;
        owner->queueEvent(protocolKey, id, code, BufferRecord());
    }

    NetInstance *owner;
    SocketObject *socket; // owned by the driver's registration
    std::int32_t id;
    std::int32_t protocolKey;
    WlppConnection state;
};

NetInstance::NetInstance(SocketDriver *driver) : m_driver(driver), m_connections(mapCreate(kConnectionBuckets))
{
    if (m_driver)
        m_driver->addPeriodic(&NetInstance::sweep, this);
}

NetInstance::~NetInstance()
{
    // The driver runs its callbacks under the lock that removePeriodic takes, so a sweep in
    // progress on its thread ends before this returns and none starts afterwards.
    if (m_driver)
        m_driver->removePeriodic(this);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (MapEntry *entry = mapFirst(m_connections); entry; entry = entry->next) {
            auto *connection = static_cast<Connection *>(entry->value);
            // A nonzero code keeps the driver from polling the socket until the removal is carried
            // out; an earlier failure code is kept.
            if (connection->socket->errorCode == 0)
                connection->socket->errorCode = 1;
            m_driver->unregisterSocket(connection->id, 0);
        }
    }
    // No driver thread runs a client of ours once this returns.
    m_driver->settle();
    while (auto *connection = static_cast<Connection *>(mapTakeFirst(m_connections)))
        delete connection;
    mapDestroy(m_connections);
    while (void *id = listTakeFirst(&m_closeList))
        delete static_cast<std::int32_t *>(id);
    ConnectionEvent event;
    // Emptied last, because connections can add events and media for as long as the driver may
    // call them.
    while (popEvent(&event))
        releaseEvent(&event);
    MediaEvent media;
    while (popMedia(&media))
        media.media->release(media.media);
}

// Callers hold m_lock, which also keeps the result alive while they use it, since the sweep
// deletes connections under the same lock.
NetInstance::Connection *NetInstance::find(std::int32_t id)
{
    MapEntry *entry = mapFind(m_connections, &id, sizeof id);
    return entry ? static_cast<Connection *>(entry->value) : nullptr;
}

int NetInstance::connect(std::int32_t protocolKey, std::int32_t id, const char *address, int port)
{
    if (!isKnownProtocol(protocolKey))
        return kNoHandlers;
    // An id already open is refused before dialling, so the peer never sees
    // a connection that is closed at once; checked again below for a
    // concurrent connect with the same id.
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (find(id))
            return kIdInUse;
    }
    // Dialling happens without m_lock, so a slow connect does not hold up sends on other
    // connections or the sweep.
    SocketObject *socket = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
    if (!socket)
        return kConnectFailed;
    if (socket->connect(address, port) != 0) {
        socket->close();
        return kConnectFailed;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (find(id)) {
        socket->close();
        return kIdInUse;
    }
    auto *connection = new (std::nothrow) Connection(this, socket, id, protocolKey, Win::GetTickCount());
    if (!connection || mapInsert(m_connections, &connection->id, sizeof connection->id, connection) != 0) {
        delete connection;
        // Until registerSocket is called the socket belongs to this method, so each failure path
        // closes it here.
        socket->close();
        return kConnectFailed;
    }
    // Queued before the registration, so the connect event comes ahead of any text or failure
    // event that the driver thread produces for this id.
    queueEvent(protocolKey, id, kEventConnect, BufferRecord());
    m_driver->registerSocket(id, 0, connection, socket);
    return 0;
}

int NetInstance::close(std::int32_t id)
{
    auto *copy = new (std::nothrow) std::int32_t(id);
    std::lock_guard<std::mutex> guard(m_lock);
    if (copy && !listAppend(&m_closeList, copy))
        delete copy;
    return 0;
}

int NetInstance::sendText(std::int32_t id, BufferRecord *text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Connection *connection = find(id);
    if (!connection) {
        bufferRelease(text);
        return -1;
    }
    return connection->state.sendText(text);
}

int NetInstance::sendMedia(std::int32_t id, List *buffers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Connection *connection = find(id);
    if (!connection)
        return -1;
    return connection->state.sendMedia(buffers);
}

bool NetInstance::popEvent(ConnectionEvent *event)
{
    return popRecord(m_eventLock, m_events, event);
}

bool NetInstance::popMedia(MediaEvent *event)
{
    return popRecord(m_mediaLock, m_media, event);
}

void NetInstance::releaseEvent(ConnectionEvent *event)
{
    if (event)
        bufferRelease(&event->text);
}

void NetInstance::queueEvent(std::int32_t protocolKey, std::int32_t id, std::int32_t code, BufferRecord text)
{
    // The text was handed over by value, so when it cannot be queued this is the last place that
    // can release it.
    if (!pushRecord(m_eventLock, m_events, ConnectionEvent{protocolKey, id, code, text}))
        bufferRelease(&text);
}

void NetInstance::queueMedia(std::int32_t protocolKey, std::int32_t id, HostObject *media)
{
    if (!pushRecord(m_mediaLock, m_media, MediaEvent{protocolKey, id, media}))
        media->release(media);
}

void NetInstance::closeConnection(MapEntry *entry)
{
    auto *connection = static_cast<Connection *>(entry->value);
    if (connection->socket->errorCode == 0)
        connection->socket->errorCode = 1;
    m_driver->unregisterSocket(connection->id, 0);
    mapRemove(m_connections, entry);
    // On the driver thread, before its next poll pass: the registration
    // goes in the same loop turn, so no client call can reach it.
    delete connection;
}

void NetInstance::sweep(void *argument, std::uint32_t tick)
{
    auto *instance = static_cast<NetInstance *>(argument);
    std::lock_guard<std::mutex> guard(instance->m_lock);
    for (MapEntry *entry = mapFirst(instance->m_connections); entry; entry = entry->next) {
        auto *connection = static_cast<Connection *>(entry->value);
        if (connection->socket->errorCode != 0)
            continue;
        // Activity at tick 1000 still passes at 21000 and fails at 21001. An idle connection gets
        // no keep-alive in the same sweep.
        if (ticksSince(tick, connection->socket->lastActivity) > kIdleMs)
            connection->fail(kEventIdle);
        else
            connection->state.periodic(tick);
    }
    // Closes run after the walk above, because closeConnection removes map entries that the walk
    // would still step through. An id that is not open, or was listed twice, is simply dropped.
    while (auto *id = static_cast<std::int32_t *>(listTakeFirst(&instance->m_closeList))) {
        if (MapEntry *entry = mapFind(instance->m_connections, id, sizeof *id))
            instance->closeConnection(entry);
        delete id;
    }
}

} // namespace qlink
