#pragma once

// The per-camera GVSP stream channel: its receive thread reads whole frame
// records from the packet service's stream handle, hands the leader and the
// converted payload to a waiting frame request, asks the camera to resend an
// incomplete frame and reports a frame still incomplete after three resends
// as lost (never delivered).
//
// Frame record (one stream read): camera address at 8, frame status (LE u32,
// 1 = complete) at 12, the leader packet's GVSP header at 106, the leader's
// payload type (BE u16) at 116; image payload at 150 (record = frame size +
// 166 bytes), raw payload at 134 (frame size + 146). A 64-byte record is a
// status record; shorter than 134 bytes carries nothing used here.
//
// Ownership: the client's slot table holds channels by shared pointer, so a
// frame wait keeps its channel alive through a concurrent close; the
// destructor stops and joins the thread.

#include "gvcp_packet.h"
#include "gvsp_packet.h"
#include "manualresetevent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PacketService;
namespace Win {
class Thread;
}

// The requester's record the receive thread fills: the part named by the
// payload type is written (host order), the other keeps what it held.
struct GvspLeaderInfo {
    std::uint16_t payloadType = 0;
    std::uint8_t unused[2] = {};
    Gvsp::Leader image{};
    Gvsp::RawLeader raw{};
};

constexpr std::uint32_t kGvspRecordSlack = 0x20000;
constexpr std::uint32_t kGvspImageRecordExtra = 166;
constexpr std::uint32_t kGvspRawRecordExtra = 146;
constexpr std::uint32_t kGvspStatusRecordBytes = 64;
constexpr std::uint32_t kGvspMinRecordBytes = 134;
constexpr std::uint32_t kGvspMaxResends = 3;
constexpr std::size_t kGvspResendBytes = 20;

// PACKETRESEND for the whole of one block: stream channel 0, packets 0 to
// 0x00FFFFFF, reserved bytes 0, request id 0, no acknowledgement.
std::array<std::uint8_t, kGvspResendBytes> GvspResendRequest(std::uint16_t blockId);

// Image payload types (with or without extended chunks).
bool GvspIsImagePayload(std::uint16_t type);

// The leader part named by leader->payloadType, from wire to host order;
// other payload types are left alone.
void GvspSwapLeader(GvspLeaderInfo *leader);

class GvspChannel
{
public:
    // service may be null for a channel that is only fed by handleRecord().
    GvspChannel(PacketService *service, const Gvcp::Ip4 &device, unsigned slot, std::uint16_t hostPort);
    virtual ~GvspChannel();
    GvspChannel(const GvspChannel &) = delete;
    GvspChannel &operator=(const GvspChannel &) = delete;

    const Gvcp::Ip4 &deviceAddress() const { return m_device; }
    unsigned slot() const { return m_slot; }
    std::uint16_t hostPort() const { return m_hostPort; }

    // Payload bytes of one image; set before start().
    void setFrameSize(std::uint32_t bytes) { m_frameSize = bytes; }
    std::uint32_t frameSize() const { return m_frameSize; }

    // Starts the receive thread (normal priority); false when it cannot.
    virtual bool start();
    // Clears the run flag and joins the thread (it ends within one stream read).
    void stop();
    bool ended() const { return m_ended.load(); }

    void setResend(std::uint32_t on);
    std::uint32_t resend();
    // Sends the resend request for blockId from the host port: 0, or -1.
    int sendResend(std::uint16_t blockId);

    // One record through the receive steps (the thread's body per read).
    void handleRecord(const std::uint8_t *record, std::uint32_t length);

    // A frame request: destination null asks for the leader only; capacity
    // bounds what is written there. 0 when answered (lost tells whether the
    // frame was lost: destination then holds an earlier frame), else
    // 0x100005 after timeoutMs.
    std::uint32_t request(GvspLeaderInfo *leader, std::uint8_t *destination, std::uint32_t capacity,
                          std::uint32_t mode, std::int64_t timeoutMs, std::uint8_t *lost);
    // request() in its two halves: place it, then wait for it and withdraw it.
    void placeRequest(GvspLeaderInfo *leader, std::uint8_t *destination, std::uint32_t capacity,
                      std::uint32_t mode);
    std::uint32_t awaitRequest(std::int64_t timeoutMs, std::uint8_t *lost);

    // Under the frame lock, for tests.
    bool requestWaiting();
    std::uint32_t resendCount();
    bool lostFlag();

private:
    void receiveLoop();
    bool deliverLocked(const std::uint8_t *record, std::uint32_t length, std::uint16_t type);

    PacketService *m_service;
    Gvcp::Ip4 m_device;
    unsigned m_slot;
    std::uint16_t m_hostPort;
    std::uint32_t m_frameSize = 0;

    std::atomic<bool> m_run{true};
    std::atomic<bool> m_ended{true};
    std::unique_ptr<Win::Thread> m_thread;

    std::mutex m_lock;
    Win::ManualResetEvent m_frameEvent;
    // Under m_lock:
    GvspLeaderInfo *m_leader = nullptr;
    std::uint8_t *m_destination = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_mode = 0;
    std::uint32_t m_wanted = 0;
    std::uint32_t m_resendCount = 0;
    std::uint32_t m_resend = 0;
    std::uint8_t m_lost = 0;
    std::uint8_t m_answerLost = 0;
};
