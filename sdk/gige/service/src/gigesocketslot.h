#pragma once

// The datagram sender: up to 64 socket slots keyed by destination address
// (the 65th destination takes over slot 0). A slot keeps the socket of its
// last source port and destination port and is rebuilt when either changes;
// a failed bind or send leaves its ports unset so the next send rebuilds it.
// Sockets are the packet driver layer's port sockets, so the port's replies
// reach the readers. The table lock is held only to find a slot; a send runs
// under the slot's own lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Pkt {
struct GigePort;
}

namespace GigeService {

struct GigeSocketSlot {
    std::mutex mutex;
    std::uint8_t key[4] = {};
    int destinationPort = -1;
    int sourcePort = -1;
    Pkt::GigePort *socket = nullptr;

    ~GigeSocketSlot();
    void closeSocket();
};

class GigeSocketTable
{
public:
    // One attempt: 0 or 7.
    int send(const std::uint8_t *ip, std::uint16_t destinationPort, std::uint16_t sourcePort, const std::uint8_t *data,
             int length);
    std::size_t slotCount() const;
    // The slot's source port (-1 unset) for tests; -2 when there is no such slot.
    int sourcePortOf(std::size_t slot) const;
    void clear();

private:
    GigeSocketSlot &slotFor(const std::uint8_t *ip);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<GigeSocketSlot>> m_slots;
};

} // namespace GigeService
