/*
 * Turns a camera's datagrams into whole frames and hands them to a waiting grab. The receive loop
 * has the source fill a buffer lent by the collector, then lets the collector judge it; a complete
 * frame goes through the sink to AssembleFrame on that same thread. The collector takes no lock,
 * as its state belongs to the thread running the loop. The receiver's lock guards the one request
 * that grab posts and AssembleFrame fulfils.
 */
#include "gigestreamreceiver.h"

#include "gigeunpack.h"
#include "winclock.h"

#include <cstring>

namespace GigeControl {

namespace {
constexpr int kIdlePauseMs = 1;
constexpr std::size_t kDataOffset = 42 + Gvsp::kHeaderBytes; // a payload's data in its frame
}

GvspFrameCollector::GvspFrameCollector(Sink sink) : m_sink(std::move(sink)), m_single(kSlotBytes) {}

std::uint8_t *GvspFrameCollector::buffer()
{
    // Until a payload has sized the store, datagrams land in m_single; after that they go straight
    // to the next free slot. A packet that is not kept leaves m_stored alone, so the next one
    // overwrites it. m_stored grows by one at a time, so one new slot is enough.
    if (!m_haveStore)
        return m_single.data();
    if (m_slots.size() <= m_stored)
        m_slots.emplace_back(kSlotBytes);
    return m_slots[m_stored].data();
}

void GvspFrameCollector::reset()
{
    // A reset between frames is not counted as an abandoned frame.
    if (m_inFrame)
        ++m_abandoned;
    m_inFrame = false;
    m_haveStore = false;
    m_stored = 0;
}

void GvspFrameCollector::accept()
{
    Gvsp::PacketView packet;
    if (!Gvsp::decodePacket(buffer(), kSlotBytes, packet))
        return; // not a GVSP datagram
    if (packet.status != 0) {
        reset();
        return;
    }
    if (!m_inFrame) {
        if (packet.format() == Gvsp::kFormatLeader && packet.udpLength == Gvsp::kLeaderUdpLength) {
            m_leader = Gvsp::swapLeader(packet.udp);
            m_inFrame = true;
        }
        m_stored = 0;
        m_haveStore = false;
        return;
    }
    if (packet.format() == Gvsp::kFormatPayload)
        payload(packet);
    else if (packet.format() == Gvsp::kFormatTrailer)
        trailer(packet);
}

void GvspFrameCollector::payload(const Gvsp::PacketView &packet)
{
    if (packet.blockId != m_leader.blockId) {
        reset();
        return;
    }
    if (!m_haveStore) {
        // The frame's first payload packet sizes the store.
        m_expected = Gvsp::expectedSize(m_leader);
        if (packet.dataBytes == 0 || m_expected == 0 || m_expected > kMaxExpectedBytes) {
            reset();
            return;
        }
        // With 1000000 expected bytes and a first payload of 1400, N is 714 + 10 = 724, so ids 1
        // to 723 are taken.
        const std::uint64_t n = m_expected / packet.dataBytes + kSparePackets;
        if (n > kMaxPackets) {
            reset();
            return;
        }
        m_capacity = std::size_t(n);
        // Clears the previous frame's ids. m_lengths may keep old values, as it is read only
        // through slots found in this map.
        m_map.assign(m_capacity, -1);
        if (m_lengths.size() < m_capacity)
            m_lengths.resize(m_capacity);
        if (m_slots.empty())
            m_slots.emplace_back(kSlotBytes);
        // Swapping moves the packet without a copy and gives m_single a buffer of the same size in
        // return.
        m_slots[0].swap(m_single); // the packet is now store position 0
        m_haveStore = true;
        m_stored = 0;
    }
    // N is at least kSparePackets, so the subtraction cannot wrap.
    if (packet.packetId < 1 || packet.packetId > m_capacity - 1) {
        reset();
        return;
    }
    // A repeated id points to the newer copy; the older one still uses up a slot.
    m_map[packet.packetId - 1] = std::int32_t(m_stored);
    m_lengths[m_stored] = packet.dataBytes;
    // Stopping at N keeps a slot free for the trailer, which therefore never overwrites a stored
    // payload.
    if (++m_stored == m_capacity)
        reset();
}

void GvspFrameCollector::trailer(const Gvsp::PacketView &packet)
{
    const std::uint32_t last = packet.packetId; // T: payload ids 1 .. T-1
    if (packet.blockId != m_leader.blockId || !m_haveStore || last < 2 || last > m_capacity) {
        reset();
        return;
    }
    m_spans.clear();
    std::uint64_t total = 0;
    for (std::uint32_t p = 1; p < last; ++p) {
        const std::int32_t slot = m_map[p - 1];
        if (slot < 0) {
            reset();
            return;
        }
        const std::size_t bytes = m_lengths[std::size_t(slot)];
        m_spans.push_back({m_slots[std::size_t(slot)].data() + kDataOffset, bytes});
        total += bytes;
    }
    // AssembleFrame copies without a length check of its own, so this equality is what ties the
    // copied bytes to the leader's size.
    if (total != m_expected) {
        reset();
        return;
    }
    ++m_delivered;
    // The spans point into slots that the next frame reuses, so the sink must finish with them
    // before it returns.
    m_sink(m_leader, m_spans);
    m_inFrame = false;
    m_haveStore = false;
    m_stored = 0;
}

GigeStreamReceiver::GigeStreamReceiver(const std::uint8_t *ip, int hostPort, int slot, StreamSource source)
    : m_hostPort(hostPort), m_slot(slot), m_source(std::move(source)),
      m_collector([this](const Gvsp::Leader &leader, const std::vector<GvspFrameCollector::Span> &data) {
          AssembleFrame(leader, data);
      })
{
    std::memcpy(m_ip, ip, 4);
}

GigeStreamReceiver::~GigeStreamReceiver()
{
    stop();
}

bool GigeStreamReceiver::start()
{
    if (m_thread.joinable())
        return true;
    // Set before the thread exists; otherwise the loop could see false and end at once.
    m_run = true;
    try {
        m_thread = std::thread([this] { StreamReceiveThread(); });
    } catch (const std::system_error &) {
        m_run = false;
        return false;
    }
    return true;
}

void GigeStreamReceiver::stop()
{
    m_run = false;
    // Joined before m_lock is taken, because the thread may be in AssembleFrame waiting for that
    // lock.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    // Never cleared again, so grabs after a stop fail at once.
    m_stopped = true;
    m_armed = false;
    m_done.notify_all();
}

bool GigeStreamReceiver::isArmed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_armed;
}

bool GigeStreamReceiver::isFor(const std::uint8_t *ip) const
{
    return std::memcmp(m_ip, ip, 4) == 0;
}

void GigeStreamReceiver::StreamReceiveThread()
{
    // Datagrams left from before this start are thrown away first.
    if (m_source.dropQueued)
        m_source.dropQueued();
    while (m_run) {
        if (m_source.receive(m_collector.buffer()))
            m_collector.accept();
        else
            Win::Clock::sleepMs(kIdlePauseMs);
    }
}

void GigeStreamReceiver::AssembleFrame(const Gvsp::Leader &leader, const std::vector<GvspFrameCollector::Span> &data)
{
    // Held through the copy, so a grab that times out meanwhile cannot return while its buffers
    // are being written.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_armed)
        return; // nobody asked: the frame is dropped
    m_armed = false;
    std::memcpy(m_info, &leader, sizeof leader);
    if (m_image) {
        const unsigned b = Gvsp::bitsPerPixel(leader.pixelFormat);
        if (b == 8 || b == 16) {
            std::uint8_t *at = m_image;
            for (const GvspFrameCollector::Span &s : data) {
                std::memcpy(at, s.data, s.bytes);
                at += s.bytes;
            }
        } else if (b == 12) {
            // Packets are joined first because a 3-byte group may straddle two of them: 1400 bytes
            // are 466 groups and 2 bytes over.
            m_packed.clear();
            for (const GvspFrameCollector::Span &s : data)
                m_packed.insert(m_packed.end(), s.data, s.data + s.bytes);
            if (Gvsp::isMono10Packed(leader.pixelFormat))
                UnpackMono10Packed(m_packed.data(), m_packed.size(), m_image);
            else
                UnpackMono12Packed(m_packed.data(), m_packed.size(), m_image);
        }
    }
    m_delivered = true;
    m_done.notify_all();
}

bool GigeStreamReceiver::grab(std::uint8_t *image, void *info, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stopped)
        return false;
    m_image = image;
    m_info = info;
    m_armed = true;
    m_delivered = false;
    // The wait gives up m_lock so that AssembleFrame can run. Testing m_delivered afterwards tells
    // a frame from a stop.
    const bool got = Win::Clock::waitFor(m_done, lock, timeoutMs < 0 ? 0 : timeoutMs,
                                         [this] { return m_delivered || m_stopped; }) &&
                     m_delivered;
    // Withdrawn either way: no later frame writes these buffers.
    m_armed = false;
    m_delivered = false;
    m_image = nullptr;
    m_info = nullptr;
    return got;
}

} // namespace GigeControl
