/*
 * Keeps the UDP sockets used for discovery, one record per broadcast id and index, and moves
 * frames between them and the caller. Outgoing frames wait in each record's queue until the driver
 * calls writable; incoming datagrams pass from readable through frameArrived into the message list
 * read by takeMessage. The role decides which codes are accepted and whether probes are answered.
 * m_lock guards the records, their queues, the messages, the answer and the close requests.
 * Closing is deferred: close and closeAll only leave requests, which closePass carries out when
 * the driver runs it.
 */
#include "broadcastside.h"

#include "broadcast_packet.h"
#include "socketdriver.h"
#include "socketobject.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qlink {

namespace {

constexpr std::int32_t kRecordBuckets = 10000;
constexpr std::int32_t kReceiveBytes = 6000;
constexpr std::uint32_t kAnswerSpacingMs = 1000;

// Serves as the map key by its raw bytes. Two 32-bit fields leave no padding, so equal ids always
// compare equal.
struct RecordKey {
    std::int32_t broadcastId;
    std::int32_t index;
};

bool sameSender(const sockaddr_in &a, const sockaddr_in &b)
{
    // Both sides are in network byte order, so they compare without conversion.
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

void freeFrame(BufferRecord *frame)
{
    bufferRelease(frame);
    delete frame;
}

void freeMessage(ReceivedMessage *message)
{
    bufferRelease(&message->body);
    delete message;
}

} // namespace

// One open socket with its buffers and outgoing frames. It owns the frames in queue and the one in
// sending; a frame moves from the first to the second when its turn comes.
struct BroadcastRecord : DriverClient {
    BroadcastSide *side = nullptr;
    RecordKey key{};
    std::int32_t protocol = kProtocolBroadcast;
    std::int32_t port = 0;
    sockaddr_in destination{};
    SocketObject *socket = nullptr; // the driver's once registered
    BufferRecord receive;
    BufferRecord datagram;
    BufferRecord *sending = nullptr;
    List queue; // of BufferRecord *
    std::uint32_t lastAnswerTick = 0;
    bool answered = false; // lastAnswerTick is set

    long readable(SocketObject *socket, std::uint32_t tick) override;
    long writable(SocketObject *socket, std::uint32_t tick) override;
};

// Takes one datagram per call and returns its size, or 0 when there was none. m_lock stays held
// through frameArrived, so the functions called from there must not lock again.
long BroadcastRecord::readable(SocketObject *ready, std::uint32_t)
{
    if (ready->errorCode != 0)
        return 0;
    std::lock_guard<std::mutex> guard(side->m_lock);
    sockaddr_in sender{};
    const long got = ready->receiveFrom(datagram.data, std::size_t(datagram.capacity), &sender);
    if (got <= 0)
        return 0;
    // Each datagram is taken alone: it replaces what the buffer held.
    std::memcpy(receive.data, datagram.data, std::size_t(got));
    receive.start = 0;
    receive.end = std::int32_t(got);
    // A datagram may hold several frames or junk before one. Each pass moves start past what
    // scanBroadcast is done with; a drop of 0 means nothing more can be found. For a lone 37-byte
    // frame the first pass drops 37 and the second, with 0 bytes left, ends the loop.
    for (;;) {
        BroadcastFrame frame;
        std::size_t drop = 0;
        const bool good = scanBroadcast(receive.data + receive.start, std::size_t(receive.end - receive.start),
                                        &frame, &drop);
        if (good)
            side->frameArrived(this, frame.code, frame.body, frame.bodyLength, sender);
        receive.start += std::int32_t(drop);
        if (drop == 0)
            break;
    }
    // An incomplete frame at the end is given up, since the next datagram would not continue it.
    receive.start = receive.end = 0;
    return got;
}

long BroadcastRecord::writable(SocketObject *ready, std::uint32_t tick)
{
    if (ready->errorCode != 0)
        return 0;
    std::lock_guard<std::mutex> guard(side->m_lock);
    if (!sending) {
        // Answers are sent at least a second apart, so many probes do not cause a burst. After an
        // answer at tick 5000, those queued at 5600 are discarded, while one at 6000 goes out.
        // Unsigned subtraction keeps this right when the tick wraps. Other frames in the queue are
        // untouched.
        if (answered && tick - lastAnswerTick < kAnswerSpacingMs) {
            for (ListNode *node = queue.first; node;) {
                // The next node is read first, as the removal may free this one.
                ListNode *next = node->next;
                auto *frame = static_cast<BufferRecord *>(node->data);
                if (broadcastFrameCode(*frame) == kBroadcastAnswer) {
                    listRemoveNode(&queue, node);
                    freeFrame(frame);
                }
                node = next;
            }
        }
        sending = static_cast<BufferRecord *>(listTakeFirst(&queue));
        if (sending && broadcastFrameCode(*sending) == kBroadcastAnswer) {
            lastAnswerTick = tick;
            answered = true;
        }
    }
    long sent = 0;
    if (sending) {
        sent = ready->sendTo(sending->data + sending->start, std::size_t(sending->end - sending->start), destination);
        // A datagram goes whole or not at all: a failed one is dropped
        // rather than retried on every pass.
        if (sent > 0)
            sending->start += std::int32_t(sent);
        if (sent < 0 || sending->start >= sending->end) {
            freeFrame(sending);
            sending = nullptr;
        }
    }
    // Cleared under the same lock under which queueFrame appends and sets the flag, so a frame
    // queued meanwhile cannot be left without a write request.
    if (!sending && queue.count == 0)
        ready->flags.fetch_and(~kWantsWrite);
    return sent > 0 ? sent : 0;
}

BroadcastSide::BroadcastSide(Role role, SocketDriver *driver)
    : m_role(role), m_driver(driver), m_records(mapCreate(kRecordBuckets))
{
    if (m_driver)
        m_driver->addPeriodic(&BroadcastSide::closePass, this);
}

BroadcastSide::~BroadcastSide()
{
    // closePass uses the map and lists freed below, so it is taken off the driver first.
    if (m_driver)
        m_driver->removePeriodic(this);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_records) {
        while (void *record = mapTakeFirst(m_records))
            freeRecord(static_cast<BroadcastRecord *>(record));
        mapDestroy(m_records);
    }
    while (void *request = listTakeFirst(&m_closeRequests))
        delete static_cast<RecordKey *>(request);
    while (void *message = listTakeFirst(&m_messages))
        freeMessage(static_cast<ReceivedMessage *>(message));
    bufferRelease(&m_answer);
}

// Also used by open on half-built records, so sending and the queue may be empty. The socket is
// not touched here: it is closed separately or belongs to the driver.
void BroadcastSide::freeRecord(BroadcastRecord *record)
{
    if (record->sending)
        freeFrame(record->sending);
    while (void *frame = listTakeFirst(&record->queue))
        freeFrame(static_cast<BufferRecord *>(frame));
    bufferRelease(&record->receive);
    bufferRelease(&record->datagram);
    delete record;
}

// Creates the record and its socket, and hands the socket to the driver as the last step, when
// nothing can fail any more. Ports from 0 to 65535 are accepted, and the address must be numeric
// IPv4. An id and index pair that is already open gives false, also while its close request is
// still waiting.
bool BroadcastSide::open(std::int32_t broadcastId, std::int32_t index, const char *address, int port)
{
    if (!address || port < 0 || port > 0xFFFF || !m_records || !m_driver)
        return false;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, address, &destination.sin_addr) != 1)
        return false;
    // Simulated runs reach only loopback peers: another address goes to 127.0.0.1.
    if (!isDialAllowed(destination.sin_addr.s_addr))
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::lock_guard<std::mutex> guard(m_lock);
    const RecordKey key{broadcastId, index};
    if (mapFind(m_records, &key, sizeof key))
        return false;
    auto *record = new (std::nothrow) BroadcastRecord;
    if (!record)
        return false;
    record->side = this;
    record->key = key;
    record->port = port;
    record->destination = destination;
    if (!bufferInit(&record->receive, kReceiveBytes, nullptr, 0)
        || !bufferInit(&record->datagram, std::int32_t(kBroadcastDatagram), nullptr, 0)) {
        freeRecord(record);
        return false;
    }
    SocketObject *socket = SocketObject::create(SOCK_DGRAM, 0);
    if (!socket) {
        freeRecord(record);
        return false;
    }
    // Without this option the system refuses to send to a broadcast address.
    const int on = 1;
    ::setsockopt(socket->handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(std::uint16_t(port));
    // A failed bind is not reported: the record then receives nothing.
    ::bind(socket->handle, reinterpret_cast<sockaddr *>(&any), sizeof any);
    socket->port = port;
    std::snprintf(socket->address, sizeof socket->address, "%s", address);
    if (mapInsert(m_records, &record->key, sizeof record->key, record) != 0) {
        // The driver does not have the socket yet, so it has to be closed here.
        socket->close();
        freeRecord(record);
        return false;
    }
    // Set before registration, because queueFrame uses the pointer of every matching record in the
    // map.
    record->socket = socket;
    m_driver->registerSocket(broadcastId, index, record, socket);
    return true;
}

// Only queues a request, so the record goes on sending and receiving until closePass runs. An
// unknown id is harmless: closePass finds no entry and just frees the request.
void BroadcastSide::close(std::int32_t broadcastId, std::int32_t index)
{
    auto *request = new (std::nothrow) RecordKey{broadcastId, index};
    std::lock_guard<std::mutex> guard(m_lock);
    if (request && !listAppend(&m_closeRequests, request))
        delete request;
}

void BroadcastSide::closeAll(std::int32_t broadcastId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (MapEntry *entry = mapFirst(m_records); entry; entry = entry->next) {
        const auto *record = static_cast<BroadcastRecord *>(entry->value);
        if (record->key.broadcastId != broadcastId)
            continue;
        // Copies the key, since the record may be gone by the time the request is handled. A
        // record requested twice is closed once.
        auto *request = new (std::nothrow) RecordKey(record->key);
        if (request && !listAppend(&m_closeRequests, request))
            delete request;
    }
}

// Puts a separate copy of the frame into each record with this id, whatever its index, and returns
// how many got one. The caller must hold m_lock. A record whose frame cannot be made is skipped,
// so discover and send report success when at least one was queued.
int BroadcastSide::queueFrame(std::int32_t broadcastId, std::uint32_t code, const char *text, std::size_t n)
{
    int matched = 0;
    for (MapEntry *entry = mapFirst(m_records); entry; entry = entry->next) {
        auto *record = static_cast<BroadcastRecord *>(entry->value);
        if (record->key.broadcastId != broadcastId)
            continue;
        auto *frame = new (std::nothrow) BufferRecord;
        if (!frame)
            continue;
        if (!buildBroadcastFrame(frame, code, text, n, std::uint8_t(std::rand())) || !listAppend(&record->queue, frame)) {
            freeFrame(frame);
            continue;
        }
        // Tells the driver to call writable; the frame would otherwise stay in the queue.
        record->socket->flags.fetch_or(kWantsWrite);
        ++matched;
    }
    return matched;
}

bool BroadcastSide::discover(std::int32_t broadcastId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return queueFrame(broadcastId, kBroadcastProbe, nullptr, 0) > 0;
}

bool BroadcastSide::send(std::int32_t broadcastId, const char *text, std::size_t n)
{
    if (!text || n == 0 || n > kBroadcastMaxText)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return queueFrame(broadcastId, m_role == kClient ? kBroadcastClientData : kBroadcastServerData, text, n) > 0;
}

bool BroadcastSide::takeMessage(ReceivedMessage *message)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto *taken = static_cast<ReceivedMessage *>(listTakeFirst(&m_messages));
    if (!taken)
        return false;
    *message = *taken;
    // Only the shell is deleted. The body buffer went over with the copy and is now the caller's
    // to release.
    delete taken;
    return true;
}

bool BroadcastSide::setRespond(const char *text, std::size_t n)
{
    if (!text || n == 0 || n > kBroadcastMaxText)
        return false;
    // The copy is made before the old answer is released, so a failed allocation leaves the old
    // one in use. Its buffer then passes to m_answer.
    BufferRecord copy;
    if (!bufferInitText(&copy, text, n))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    bufferRelease(&m_answer);
    m_answer = copy;
    return true;
}

// Runs under the lock taken in readable. A server answers probes only once setRespond has stored a
// text, and the answer goes to the destination of each record with that id, not to the probe's
// sender. Codes that do not fit the role are ignored, as are data frames and answers without a
// body.
void BroadcastSide::frameArrived(BroadcastRecord *record, std::uint32_t code, const std::uint8_t *body,
                                 std::size_t n, const sockaddr_in &sender)
{
    if (m_role == kServer) {
        if (code == kBroadcastProbe && m_answer.data && m_answer.end > 0)
            queueFrame(record->key.broadcastId, kBroadcastAnswer, reinterpret_cast<const char *>(m_answer.data),
                       std::size_t(m_answer.end));
        else if (code == kBroadcastClientData && n > 0)
            keepMessage(record, code, body, n, sender);
        return;
    }
    if ((code == kBroadcastAnswer || code == kBroadcastServerData) && n > 0)
        keepMessage(record, code, body, n, sender);
}

void BroadcastSide::keepMessage(BroadcastRecord *record, std::uint32_t code, const std::uint8_t *body, std::size_t n,
                                const sockaddr_in &sender)
{
    // An equal message still waiting (same ids, code, sender and length) is replaced.
    for (ListNode *node = m_messages.first; node;) {
        ListNode *next = node->next;
        auto *old = static_cast<ReceivedMessage *>(node->data);
        if (old->status == 0 && old->protocol == record->protocol && old->broadcastId == record->key.broadcastId
            && old->code == code && sameSender(old->sender, sender) && std::size_t(old->body.end) == n) {
            // The newer message goes to the end of the list, so a sender that repeats itself takes
            // one place instead of filling the list.
            listRemoveNode(&m_messages, node);
            freeMessage(old);
        }
        node = next;
    }
    auto *message = new (std::nothrow) ReceivedMessage;
    if (!message)
        return;
    message->protocol = record->protocol;
    message->broadcastId = record->key.broadcastId;
    message->code = code;
    message->sender = sender;
    if (!bufferInitText(&message->body, reinterpret_cast<const char *>(body), n) || !listAppend(&m_messages, message))
        freeMessage(message);
}

void BroadcastSide::closePass(void *user, std::uint32_t)
{
    auto *side = static_cast<BroadcastSide *>(user);
    std::lock_guard<std::mutex> guard(side->m_lock);
    while (auto *request = static_cast<RecordKey *>(listTakeFirst(&side->m_closeRequests))) {
        if (MapEntry *entry = mapFind(side->m_records, request, sizeof *request)) {
            auto *record = static_cast<BroadcastRecord *>(entry->value);
            // The map was given the address of the key inside the record, so the entry is removed
            // before the record is freed.
            mapRemove(side->m_records, entry);
            // Makes readable and writable return at once if they are called for this socket again.
            record->socket->errorCode = 1;
            side->m_driver->unregisterSocket(record->key.broadcastId, record->key.index);
            side->freeRecord(record);
        }
        delete request;
    }
}

} // namespace qlink
