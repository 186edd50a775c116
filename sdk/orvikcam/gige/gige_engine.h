#pragma once

// GEng: the stream engine of one streaming GigE camera. Its own thread asks
// the camera to send, receives image packets into buffers allocated once,
// gathers each frame in one of four baskets, asks again for lost packets
// (backward when a later packet arrives, forward on the camera's status 'A')
// and hands complete frames in frame-number order to the camera's frame
// function as tables of packet pointers. Caller threads only set the wait
// percent, flush and pause flags and read counters.

#include <array>
#include <cstddef>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <thread>
#include <vector>

namespace Pkt {
struct Device;
}
namespace Win {
class AutoResetEvent;
}

namespace gige {

class GCam;

// One packet buffer, laid out as the packet driver fills it; a delivered
// frame is a table of these in packet-number order.
struct GPkt {
    GPkt *next = nullptr;                  // pool link
    void *previous = nullptr;
    const std::uint8_t *header = nullptr;  // the image header ("XW" ...)
    void *reserved = nullptr;
    const std::uint8_t *payload = nullptr; // datagram + stream header size
    std::uint32_t length = 0;              // payload bytes
    // The datagram starts at byte 44, inside the buffer that holds this record.
    std::uint8_t *datagram() { return reinterpret_cast<std::uint8_t *>(this) + 44; }
};
static_assert(offsetof(GPkt, header) == 16 && offsetof(GPkt, payload) == 32 && offsetof(GPkt, length) == 40,
              "packet buffer layout shared with the packet driver");

struct GEngStats {
    std::uint64_t received = 0;
    std::uint64_t requested = 0;
    std::uint32_t delivered = 0;
    std::uint32_t discarded = 0;
    std::uint32_t control = 0;
    std::uint64_t oversize = 0;
};

class GEng
{
public:
    static constexpr std::uint64_t kMaxBufferBytes = 1ull << 30;
    static constexpr int kReceiveBuffer = 0x1000000;

    // region: left, top, right, bottom.
    GEng(GCam &camera, std::uint8_t resolution, bool highDepth, const std::array<std::uint32_t, 4> &region);
    ~GEng();
    GEng(const GEng &) = delete;
    GEng &operator=(const GEng &) = delete;

    // S_OK when the engine can run; else why construction ended early.
    int status() const { return m_status; }
    void start();
    void stop(); // state 0, joins the thread (from the engine's own thread: state 0 only)
    bool onEngineThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Caller threads.
    void setWaitPercent(std::uint32_t percent);
    void requestFlush() { m_flush = true; }
    void setPause(bool pause);
    GEngStats stats() const;
    std::uint32_t controlCount() const { return stats().control; }
    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t bufferSize() const { return m_bufferSize; }
    bool usesDriver() const { return m_driver != nullptr; }

    // The packet driver's bind record for this engine (120 bytes).
    std::array<std::uint8_t, 120> bindRecord() const;

    // How many packets one frame may have: (k·w·h + trailer) / payload + 35,
    // down to a multiple of 32; 0 when 4 baskets of it would pass kMaxBufferBytes.
    static std::uint32_t basketCapacity(std::uint64_t frameBytes, std::uint32_t trailer, std::uint32_t payload,
                                        std::uint32_t bufferSize);

private:
    struct Basket {
        std::uint32_t frame = 0; // 0: empty
        std::uint32_t held = 0;
        std::uint32_t count = 0;
        std::vector<GPkt *> table;
    };

    void engineThread();
    void loopsock();
    void loopdrv();
    void probeDriver();
    bool binddrv();
    void driverSet(std::uint32_t code, std::uint32_t value, const char *what);
    void onImage(GPkt *packet, std::uint32_t frame, std::uint32_t number, std::uint32_t count);
    void onControl(GPkt *packet, std::size_t length);
    void completeBasket(Basket &basket);
    bool check_frame(const Basket &basket) const;
    void scan_frame(Basket &basket);
    void discard_basket(Basket &basket);
    // Its buffers back to the pool, the basket empty.
    void release(Basket &basket);
    void discardOlder(std::uint32_t frame);
    void deliverReady();
    void fatal(std::uint32_t code);
    // Sends the acknowledgement; its frame number is the last delivered
    // frame's, 0 from a flush until the next delivery.
    void sendAck();
    void sendResend(std::uint32_t frame, std::uint32_t first, std::uint32_t last, const char *what);
    GPkt *take();
    void give(GPkt *packet);
    void sendRequest(bool start);

    GCam &m_camera;
    std::uint8_t m_resolution;
    bool m_highDepth;
    std::array<std::uint32_t, 4> m_region;
    std::uint32_t m_headerSize;
    std::uint32_t m_payloadSize;
    std::uint32_t m_bufferSize;
    std::uint32_t m_stride; // buffer size rounded up to 8 bytes
    std::uint8_t m_session;
    std::atomic<std::uint32_t> m_state{3};
    std::atomic<std::uint32_t> m_waitPercent{1};
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_flush{false};
    bool m_fatalReported = false;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_lastDelivered = 0;
    std::uint32_t m_ackFrame = 0;
    int m_socket = -1;
    int m_broadcastSocket = -1;
    sockaddr_in m_local{};
    int m_status = 0;

    std::uint64_t m_oversize = 0;
    std::atomic<std::uint64_t> m_received{0};
    std::atomic<std::uint64_t> m_requested{0};
    std::atomic<std::uint32_t> m_delivered{0};
    std::atomic<std::uint32_t> m_discarded{0};
    std::atomic<std::uint32_t> m_control{0};

    mutable std::mutex m_poolMutex;
    GPkt *m_pool = nullptr;
    std::thread m_thread;
    std::array<Basket, 4> m_baskets;
    std::unique_ptr<std::uint64_t[]> m_memory;
    std::size_t m_bufferCount = 0;
    GPkt *packetAt(std::size_t i) const
    {
        return reinterpret_cast<GPkt *>(reinterpret_cast<std::uint8_t *>(m_memory.get()) + i * m_stride);
    }
    Pkt::Device *m_driver = nullptr;
    std::unique_ptr<Win::AutoResetEvent> m_event;
};

} // namespace gige
