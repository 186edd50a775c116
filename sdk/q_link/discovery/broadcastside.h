#pragma once

// One side of the discovery service: the client side sends probes and
// keeps the answers, the server side answers probes with its answer text.
// Records are UDP sockets (SO_BROADCAST, bound to any address and the port)
// keyed by (broadcast id, index) and registered with the service's socket
// driver, whose thread runs their read and write handlers and the side's
// close-request pass. Module calls come from the command thread; the side
// lock guards the map, the requests, the messages, the answer text and the
// records' queues and buffers.

#include "bufferrecord.h"
#include "list.h"
#include "orderedmap.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qlink {

class SocketDriver;
struct BroadcastRecord;

struct ReceivedMessage {
    std::int32_t protocol = 0;
    std::int32_t broadcastId = 0;
    std::int32_t status = 0;
    BufferRecord body; // NUL-terminated copy
    std::uint32_t code = 0;
    sockaddr_in sender{};
};

class BroadcastSide
{
public:
    enum Role : std::int32_t { kServer = 0, kClient = 1 };

    // Adds the side's close-request pass to the driver's periodic callbacks.
    BroadcastSide(Role role, SocketDriver *driver);
    // Removes the pass and frees the records, queued frames and messages;
    // their sockets stay with the driver.
    ~BroadcastSide();
    BroadcastSide(const BroadcastSide &) = delete;
    BroadcastSide &operator=(const BroadcastSide &) = delete;

    Role role() const { return m_role; }

    // False when the key is in use or the socket cannot be made.
    bool open(std::int32_t broadcastId, std::int32_t index, const char *address, int port);
    void close(std::int32_t broadcastId, std::int32_t index);
    void closeAll(std::int32_t broadcastId);
    // A probe on every record of the id; false when none matched.
    bool discover(std::int32_t broadcastId);
    // A data frame (code 3 client, 4 server) on every record of the id; false
    // for an empty text, one over 1340 bytes, or no match.
    bool send(std::int32_t broadcastId, const char *text, std::size_t n);
    // The oldest message (ownership of its body passes); false when none.
    bool takeMessage(ReceivedMessage *message);
    // Server side: the answer to probes (1 to 1340 bytes).
    bool setRespond(const char *text, std::size_t n);

    // The close-request pass (a periodic callback of the driver).
    static void closePass(void *side, std::uint32_t tick);

private:
    friend struct BroadcastRecord;
    // Queues a frame on every record of the id; the number that got it.
    int queueFrame(std::int32_t broadcastId, std::uint32_t code, const char *text, std::size_t n);
    void frameArrived(BroadcastRecord *record, std::uint32_t code, const std::uint8_t *body, std::size_t n,
                      const sockaddr_in &sender);
    void keepMessage(BroadcastRecord *record, std::uint32_t code, const std::uint8_t *body, std::size_t n,
                     const sockaddr_in &sender);
    void freeRecord(BroadcastRecord *record);

    Role m_role;
    SocketDriver *m_driver;
    std::mutex m_lock;
    OrderedMap *m_records;
    List m_closeRequests;
    List m_messages;
    BufferRecord m_answer;
};

} // namespace qlink
