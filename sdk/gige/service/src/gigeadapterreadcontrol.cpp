/*
 * A reader thread drains driver records, parses each into a packet, finds or adds the slot of its
 * source address, and then hands the packet to a port callback or appends it to that source's
 * linked list. Receive and remove calls come in on the callers' threads: they turn an address into
 * a slot, lock that one source, and copy out or unlink nodes. The lists own their packets as raw
 * pointers from append to UnlinkPacket. ClassifyPacket adds slots and reassigns none, so a slot
 * number stays right after the table lock is released.
 */
#include "gigeadapterreadcontrol.h"

#include "gigeadapterbinding.h"
#include "gigedebugtext.h"
#include "gigeportcallbacks.h"

#include "gigedriver.h"
#include "manualresetevent.h"
#include "winclock.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace GigeService {

namespace {

std::uint32_t addressOf(const std::uint8_t *ip)
{
    std::uint32_t address;
    std::memcpy(&address, ip, 4);
    return address;
}

} // namespace

CGigeAdapterReadControl::CGigeAdapterReadControl(GigePortCallbacks *callbacks, int slot)
    : m_callbacks(callbacks), m_slot(slot)
{
    DebugText("New CGigeAdapterReadControl");
}

CGigeAdapterReadControl::~CGigeAdapterReadControl()
{
    StopRead();
    for (Source &source : m_sources) {
        std::lock_guard<std::mutex> lock(source.mutex);
        clear(source);
    }
    DebugText("Delete CGigeAdapterReadControl");
}

int CGigeAdapterReadControl::StartRead(GigeAdapterRecord *record)
{
    // Joining an earlier thread first matters: assigning to a std::thread that is still joinable
    // ends the process, and m_record must not change under a running reader.
    StopRead();
    m_stop = false;
    m_record = record;
    try {
        m_thread = std::thread([this] { ThreadAdapterRead(); });
    } catch (const std::exception &) {
        DebugText("ThreadAdapterRead Start Fail");
        return 0;
    }
    DebugText("ThreadAdapterRead Start Succeed");
    return 1;
}

// With no thread running this only sets the flag. The thread tests the flag after each wait and
// read, so the join lasts about one 15 ms wait or the read in hand.
void CGigeAdapterReadControl::StopRead()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CGigeAdapterReadControl::ThreadAdapterRead()
{
    DebugText("ThreadAdapterRead Start");
    std::vector<std::uint8_t> buffer(Pkt::kGigeReadSize);
    while (!m_stop) {
        if (!m_record || !m_record->device || !m_record->readEvent) {
            DebugText("ReadFile Break");
            break;
        }
        if (!m_record->readEvent->wait(kReadWaitMs))
            continue;
        // One wake may stand for several records, so reads go on until one fails or returns no
        // bytes.
        while (!m_stop) {
            std::uint32_t bytesRead = 0, error = 0;
            if (!Pkt::gigeRead(m_record->device, buffer.data(), buffer.size(), bytesRead, error) || bytesRead == 0)
                break;
            ClassifyPacket(buffer.data(), bytesRead, std::uint64_t(Win::Clock::nowMs()));
        }
    }
    DebugText("ThreadAdapterRead End");
}

void CGigeAdapterReadControl::ClassifyPacket(const std::uint8_t *record, std::size_t bytesRead, std::uint64_t tick)
{
    std::unique_ptr<GigePacket> packet = packetFromRecord(record, bytesRead, tick);
    if (!packet)
        return;
    const std::uint32_t address = packet->sourceAddress();
    int count;
    int bound;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        count = m_sourceCount;
        bound = m_bound;
    }
    int slot = -1;
    for (int i = 0; i < count && slot < 0; ++i)
        if (m_addresses[std::size_t(i)].load(std::memory_order_acquire) == address)
            slot = i;
    if (slot < 0) {
        // With all 16 slots used, a packet from a new address is dropped here, ahead of dispatch,
        // so it reaches no callback either. Offset 26 is the 14-byte Ethernet header plus 12,
        // where the IPv4 source address begins.
        if (count >= kMaxSources) {
            const auto *b = packet->frame.get() + 26;
            DebugText("Recv:%d.%d.%d.%d,Pass", b[0], b[1], b[2], b[3]);
            return;
        }
        // Only this thread adds sources: the address is in place before the count shows it.
        m_addresses[std::size_t(count)].store(address, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(m_tableMutex);
            slot = m_sourceCount++;
            bound = m_bound;
        }
        // The partner gets the same slot and a count one higher: the first source is sent as slot
        // 0, count 1.
        if (m_partner)
            m_partner->mirrorSource(slot, address, slot + 1);
    }
    if (m_callbacks && m_callbacks->dispatch(packet))
        return;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    // Making room first keeps the list within the bound: with 64 queued and a bound of 64, the
    // head goes and the new packet brings the count back to 64.
    if (source.count >= bound && source.head)
        UnlinkPacket(source, source.head);
    append(source, std::move(packet));
}

void CGigeAdapterReadControl::append(Source &source, std::unique_ptr<GigePacket> packet)
{
    GigePacket *p = packet.release();
    p->prev = source.tail;
    p->next = nullptr;
    if (source.tail)
        source.tail->next = p;
    else
        source.head = p;
    source.tail = p;
    ++source.count;
}

// Works at any position and frees the node, so callers copy its bytes or read its next pointer
// beforehand. A missing neighbour means that end of the list, where head or tail moves instead;
// removing the only node leaves both null.
void CGigeAdapterReadControl::UnlinkPacket(Source &source, GigePacket *packet)
{
    if (packet->prev)
        packet->prev->next = packet->next;
    else
        source.head = packet->next;
    if (packet->next)
        packet->next->prev = packet->prev;
    else
        source.tail = packet->prev;
    delete packet;
    --source.count;
}

void CGigeAdapterReadControl::clear(Source &source)
{
    while (source.head)
        UnlinkPacket(source, source.head);
}

// Arrival order puts the oldest tick at the head, so the loop ends at the first packet young
// enough: an age of 10000 ms stays, 10001 ms goes.
void CGigeAdapterReadControl::age(Source &source)
{
    const std::int64_t now = Win::Clock::nowMs();
    while (source.head && now - std::int64_t(source.head->tick) > kPacketMaxAgeMs)
        UnlinkPacket(source, source.head);
}

// Runs on the partner's reader thread. The address is stored before the count covers it, so a
// lookup that sees the new count finds the address too.
void CGigeAdapterReadControl::mirrorSource(int slot, std::uint32_t address, int count)
{
    if (slot < 0 || slot >= kMaxSources)
        return;
    std::lock_guard<std::mutex> lock(m_tableMutex);
    m_addresses[std::size_t(slot)].store(address, std::memory_order_release);
    m_sourceCount = count;
}

// Scans without the table lock: entries below the count were stored before the count rose, and
// later ones are not looked at.
int CGigeAdapterReadControl::findSource(const std::uint8_t *ip) const
{
    const std::uint32_t address = addressOf(ip);
    const int count = sourceCount();
    for (int i = 0; i < count; ++i)
        if (m_addresses[std::size_t(i)].load(std::memory_order_acquire) == address)
            return i;
    return -1;
}

int CGigeAdapterReadControl::sourceCount() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_sourceCount;
}

int CGigeAdapterReadControl::queueBound() const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    return m_bound;
}

// Serves the lowest slot that holds a packet, so order of arrival holds within a source but not
// across sources.
int CGigeAdapterReadControl::ReceiveData(std::uint8_t *frame)
{
    const int count = sourceCount();
    for (int i = 0; i < count; ++i) {
        Source &source = m_sources[std::size_t(i)];
        std::lock_guard<std::mutex> lock(source.mutex);
        if (source.head) {
            std::memcpy(frame, source.head->frame.get(), source.head->copyLength());
            UnlinkPacket(source, source.head);
            return 0;
        }
    }
    return 6;
}

int CGigeAdapterReadControl::ReceiveDataByIP(const std::uint8_t *ip, std::uint8_t *frame)
{
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    if (!source.head)
        return 6;
    std::memcpy(frame, source.head->frame.get(), source.head->copyLength());
    UnlinkPacket(source, source.head);
    return 0;
}

int CGigeAdapterReadControl::takeByPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame, int start,
                                        const std::uint8_t *pattern, int patternLength)
{
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    for (GigePacket *p = source.head; p; p = p->next) {
        if (p->destinationPort() != port || (pattern && !p->payloadMatches(start, pattern, patternLength)))
            continue;
        std::memcpy(frame, p->frame.get(), p->copyLength());
        UnlinkPacket(source, p);
        // The take comes before ageing, so the packet handed out may itself be older than the
        // limit.
        age(source);
        return 0;
    }
    return 6;
}

int CGigeAdapterReadControl::ReceiveDataByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame)
{
    return takeByPort(ip, port, frame, 0, nullptr, 0);
}

int CGigeAdapterReadControl::ReceiveSpecialDataByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint8_t *frame,
                                                        int start, const std::uint8_t *pattern, int patternLength)
{
    // takeByPort reads a null pattern as no pattern, so without this test any packet for the port
    // would be handed out.
    if (!pattern || start < 0 || patternLength < 1)
        return 6;
    return takeByPort(ip, port, frame, start, pattern, patternLength);
}

// Sums the payloads, then copies and unlinks, all under one hold of the source lock, so no packet
// can arrive in between and outgrow the buffer. Payloads of 100, 200 and 50 bytes give 350, copied
// to offsets 0, 100 and 300.
int CGigeAdapterReadControl::GetAllPackSizeByIPPort(const std::uint8_t *ip, std::uint16_t port, std::uint32_t &size,
                                                    std::uint8_t *&data)
{
    size = 0;
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    std::size_t sum = 0;
    for (GigePacket *p = source.head; p; p = p->next)
        if (p->destinationPort() == port)
            sum += p->payloadLength();
    if (sum == 0)
        return 6;
    auto *buffer = static_cast<std::uint8_t *>(std::malloc(sum));
    // Nothing is unlinked yet, so a failed allocation leaves the queue whole.
    if (!buffer)
        return 12;
    std::size_t at = 0;
    for (GigePacket *p = source.head; p;) {
        GigePacket *next = p->next;
        if (p->destinationPort() == port) {
            std::memcpy(buffer + at, p->payload(), p->payloadLength());
            at += p->payloadLength();
            UnlinkPacket(source, p);
        }
        p = next;
    }
    data = buffer;
    size = std::uint32_t(sum);
    return 0;
}

int CGigeAdapterReadControl::RemoveAllPacket()
{
    const int count = sourceCount();
    for (int i = 0; i < count; ++i) {
        Source &source = m_sources[std::size_t(i)];
        std::lock_guard<std::mutex> lock(source.mutex);
        clear(source);
    }
    return count;
}

int CGigeAdapterReadControl::RemovePacketByIP(const std::uint8_t *ip)
{
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    clear(source);
    return 0;
}

int CGigeAdapterReadControl::RemovePacketByIPPort(const std::uint8_t *ip, std::uint16_t port)
{
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    for (GigePacket *p = source.head; p;) {
        GigePacket *next = p->next;
        if (p->destinationPort() == port)
            UnlinkPacket(source, p);
        p = next;
    }
    return 0;
}

int CGigeAdapterReadControl::GetPacketNumByIP(const std::uint8_t *ip, int &count)
{
    count = 0;
    const int slot = findSource(ip);
    if (slot < 0)
        return 6;
    Source &source = m_sources[std::size_t(slot)];
    std::lock_guard<std::mutex> lock(source.mutex);
    count = source.count;
    return 0;
}

// The new bound is stored before trimming, then the oldest packets go: 30 queued and a bound of 10
// frees the first 20.
int CGigeAdapterReadControl::SetQueueNumMax(int bound)
{
    int count;
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        m_bound = bound;
        count = m_sourceCount;
    }
    for (int i = 0; i < count; ++i) {
        Source &source = m_sources[std::size_t(i)];
        std::lock_guard<std::mutex> lock(source.mutex);
        while (source.count > bound && source.head)
            UnlinkPacket(source, source.head);
    }
    return 0;
}

} // namespace GigeService
