#pragma once

// A camera's stream channel on the host: GVSP datagrams from the camera to
// one local port, taken from the packet service by a receive thread and put
// together into frames.
//
// GvspFrameCollector is the thread's frame state, apart from any I/O: a
// leader of UDP length 52 starts a frame; payload packets of its block id
// are kept by packet id; a trailer with id T delivers the frame when
// packets 1 .. T-1 are all there and their data add up to the size the
// leader's format and size give. Anything else abandons the frame and the
// collector waits for the next leader: a non-zero status, another block id,
// a packet id outside 1 .. N-1 or more than N-1 packets (N = expected size /
// the first payload's data length + 10), an empty first payload, an
// expected size of 0 or above 1 GiB, N above 2^20, a trailer with a missing
// packet, a wrong total or an id above N, a trailer right after the leader.
// Datagrams land in reused slots of 1514 bytes (the service delivers at
// most that), so a frame is copied once: into the caller's image.

#include "gvsp_packet.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace GigeControl {

class GvspFrameCollector
{
public:
    static constexpr std::size_t kSlotBytes = 1514;
    static constexpr std::uint64_t kMaxExpectedBytes = std::uint64_t(1) << 30;
    static constexpr std::size_t kMaxPackets = std::size_t(1) << 20;
    static constexpr std::size_t kSparePackets = 10;

    struct Span {
        const std::uint8_t *data;
        std::size_t bytes;
    };
    // A whole frame: its leader (host order) and its packets' data in id order.
    using Sink = std::function<void(const Gvsp::Leader &leader, const std::vector<Span> &data)>;

    explicit GvspFrameCollector(Sink sink);

    // Where the next datagram goes (kSlotBytes).
    std::uint8_t *buffer();
    // Takes the datagram now in buffer().
    void accept();

    bool inFrame() const { return m_inFrame; }
    std::uint64_t framesDelivered() const { return m_delivered; }
    std::uint64_t framesAbandoned() const { return m_abandoned; }

private:
    void reset();
    void payload(const Gvsp::PacketView &packet);
    void trailer(const Gvsp::PacketView &packet);

    Sink m_sink;
    std::vector<std::uint8_t> m_single;
    std::vector<std::vector<std::uint8_t>> m_slots; // reused; grown as packets arrive
    std::vector<std::size_t> m_lengths;             // data bytes by slot
    std::vector<std::int32_t> m_map;                // packet id - 1 -> slot, -1 empty
    std::vector<Span> m_spans;
    Gvsp::Leader m_leader{};
    bool m_inFrame = false;
    bool m_haveStore = false;
    std::size_t m_stored = 0;
    std::size_t m_capacity = 0;
    std::uint64_t m_expected = 0;
    std::atomic<std::uint64_t> m_delivered{0}; // read by other threads
    std::atomic<std::uint64_t> m_abandoned{0};
};

// Where a receiver gets its datagrams: dropQueued empties what waits from
// the camera to the host port; receive copies the next into a frame buffer
// (true) or finds none (false).
struct StreamSource {
    std::function<void()> dropQueued;
    std::function<bool(std::uint8_t *frame)> receive;
};

class GigeStreamReceiver
{
public:
    GigeStreamReceiver(const std::uint8_t *ip, int hostPort, int slot, StreamSource source);
    ~GigeStreamReceiver();
    GigeStreamReceiver(const GigeStreamReceiver &) = delete;
    GigeStreamReceiver &operator=(const GigeStreamReceiver &) = delete;

    // True when the receive thread runs.
    bool start();
    // Ends the thread and waits for it; waiting grabs return false.
    void stop();

    // Arms a request for the next whole frame: its 44-byte information into
    // info, its image (when not null) into image, which holds 2 x width x
    // height bytes. False when none came within timeoutMs (Win::Clock); the
    // request is then withdrawn, so no later frame writes the buffers.
    bool grab(std::uint8_t *image, void *info, int timeoutMs);

    // Whether a grab waits for its frame.
    bool isArmed() const;
    bool isFor(const std::uint8_t *ip) const;
    int hostPort() const { return m_hostPort; }
    int slot() const { return m_slot; }
    const GvspFrameCollector &collector() const { return m_collector; }

    // The frame hand-over, also driven directly by tests.
    void AssembleFrame(const Gvsp::Leader &leader, const std::vector<GvspFrameCollector::Span> &data);
    // Runs the receive loop on the caller's thread until stop() (tests).
    void StreamReceiveThread();

private:
    std::uint8_t m_ip[4];
    int m_hostPort;
    int m_slot;
    StreamSource m_source;
    GvspFrameCollector m_collector;
    std::atomic<bool> m_run{false};
    std::thread m_thread;

    mutable std::mutex m_lock; // guards the request
    std::condition_variable m_done;
    bool m_armed = false;
    bool m_delivered = false;
    bool m_stopped = false;
    std::uint8_t *m_image = nullptr;
    void *m_info = nullptr;
    std::vector<std::uint8_t> m_packed; // joined 10/12-bit data
};

} // namespace GigeControl
