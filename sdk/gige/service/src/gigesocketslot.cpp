/*
 * Sends datagrams through cached port sockets, one slot per destination address. A send looks up
 * its slot under the table lock, lets that lock go, then rebuilds the socket if needed and
 * transmits under the slot's lock, so slow sends to different slots do not hold each other up.
 * Slots live on the heap, so a reference from the lookup survives growth of the vector.
 */
#include "gigesocketslot.h"

#include "gigedebugtext.h"
#include "gigeservice_config.h"

#include "gigedriver.h"

#include <cstring>

namespace GigeService {

GigeSocketSlot::~GigeSocketSlot() { closeSocket(); }

void GigeSocketSlot::closeSocket()
{
    Pkt::gigeReleasePort(socket);
    socket = nullptr;
}

GigeSocketSlot &GigeSocketTable::slotFor(const std::uint8_t *ip)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &slot : m_slots)
        if (std::memcmp(slot->key, ip, 4) == 0)
            return *slot;
    if (m_slots.size() < std::size_t(kMaxSocketSlots)) {
        m_slots.push_back(std::make_unique<GigeSocketSlot>());
        std::memcpy(m_slots.back()->key, ip, 4);
        return *m_slots.back();
    }
    return *m_slots.front();
}

int GigeSocketTable::send(const std::uint8_t *ip, std::uint16_t destinationPort, std::uint16_t sourcePort,
                          const std::uint8_t *data, int length)
{
    GigeSocketSlot &slot = slotFor(ip);
    std::lock_guard<std::mutex> lock(slot.mutex);
    std::memcpy(slot.key, ip, 4);
    if (!slot.socket || slot.destinationPort != destinationPort || slot.sourcePort != sourcePort) {
        slot.closeSocket();
        slot.destinationPort = destinationPort;
        slot.sourcePort = sourcePort;
        int error = 0;
        slot.socket = Pkt::gigeAcquirePort(sourcePort, error);
        if (!slot.socket) {
            DebugText("bindErr = %d", error);
            // The ports are ints so that -1 can equal no 16-bit port, which makes the next send
            // take the rebuild branch.
            slot.destinationPort = slot.sourcePort = -1;
            return 7;
        }
        if (ip[3] == 255)
            Pkt::gigeSetBroadcast(slot.socket, error);
    }
    std::uint32_t address;
    std::memcpy(&address, ip, 4);
    int error = 0;
    const long sent = Pkt::gigeSendTo(slot.socket, address, destinationPort, data, std::size_t(length), error);
    // A short send counts as a failure too. The socket stays in the slot until the next send
    // closes and replaces it.
    if (sent != length) {
        DebugText("sockSrv Send Num %d,Ack Num %d Err=%d", length, int(sent), error);
        slot.destinationPort = slot.sourcePort = -1;
        return 7;
    }
    return 0;
}

std::size_t GigeSocketTable::slotCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_slots.size();
}

int GigeSocketTable::sourcePortOf(std::size_t slot) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slot >= m_slots.size())
        return -2;
    // The table lock is taken before the slot lock. Code that already holds a slot lock must not
    // ask for the table lock, or the two could deadlock.
    std::lock_guard<std::mutex> slotLock(m_slots[slot]->mutex);
    return m_slots[slot]->sourcePort;
}

void GigeSocketTable::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots.clear();
}

} // namespace GigeService
