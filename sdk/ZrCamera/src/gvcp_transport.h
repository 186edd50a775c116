#pragma once

// The GVCP control client: discovery, peer keys and request ids, register
// and memory commands, FORCEIP, stream channel set-up and frame hand-over.
// Datagrams go through the packet service; answers are polled from its
// queues. Every wait runs on Win::Clock.
//
// Tables: 64 device addresses per process (device index = position), one
// peer key "a.b.c.d:port" per (address, port) with its 16-bit request id
// counter (1 .. 65535, then 1; 0 is never sent) and local port 56910 + key
// position. Locks: the global lock guards the tables and never waits for the
// network; each device's lock is held from a command's send to the check of
// its answer. The two are never held together.

#include "gvcp_packet.h"
#include "ipadapters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class GvspChannel;
struct GvspLeaderInfo;
class PacketService;

constexpr std::uint32_t kGvcpNotInitialised = 0x100001;
constexpr std::uint32_t kGvcpSendFailed = 0x100002;
constexpr std::uint32_t kGvcpFilterFailed = 0x100003;
constexpr std::uint32_t kGvcpNack = 0x100004;
constexpr std::uint32_t kGvcpTimeout = 0x100005;
constexpr std::uint32_t kGvcpParameter = 0x100006;
constexpr std::uint32_t kGvcpReceiversFull = 0x100008;
constexpr std::uint32_t kGvcpNoReceiver = 0x100009;
constexpr std::uint32_t kGvcpNotBlank = 0x10000C;

constexpr std::size_t kGvcpSlots = 64;

class GvcpClient;
// The client camera sets use unless given one: the library's, once it set
// itself (a client made over no service before that).
GvcpClient &defaultGvcpClient();
void setDefaultGvcpClient(GvcpClient *client);

struct GvcpDeviceList {
    std::uint32_t count;
    Gvcp::DeviceRecord records[kGvcpSlots];
};

struct GvcpAdapter {
    Gvcp::Ip4 address{};
    Gvcp::Ip4 mask{};
};

struct FirmwareProgress {
    std::uint32_t state = 0;
    std::uint32_t total = 0;
    std::uint32_t done = 0;
};

// Poll pauses of an answer wait (ms): while nothing is queued, after a
// packet that is not the answer, and once right after the send.
struct GvcpPauses {
    int idle = 10;
    int other = 10;
    int afterSend = 0;
};

class GvcpClient
{
public:
    using AdapterSource = std::function<std::vector<Win::IpAdapter>()>;
    using ReceiverFactory =
        std::function<std::shared_ptr<GvspChannel>(const Gvcp::Ip4 &device, unsigned slot, std::uint16_t hostPort)>;

    // Without a factory, stream channels read the service's stream handle.
    explicit GvcpClient(PacketService *service, AdapterSource adapters = Win::listIpAdapters,
                        ReceiverFactory receivers = {});
    ~GvcpClient();
    GvcpClient(const GvcpClient &) = delete;
    GvcpClient &operator=(const GvcpClient &) = delete;

    bool isInitialised() const { return m_initialised.load() != 0; }
    PacketService *service() const { return m_service; }

    std::vector<GvcpAdapter> ListAdapters() const;
    std::uint32_t Discover(GvcpDeviceList *list, std::uint32_t timeoutMs);

    // Request id for the next command to (address, port), its device index
    // and key index. 0x100006 when a 65th distinct address would be needed.
    std::uint32_t PeerLookup(const Gvcp::Ip4 &address, std::uint16_t port, std::uint16_t *id,
                             std::uint32_t *deviceIndex, std::uint32_t *keyIndex);
    std::uint32_t DeviceIndex(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex);

    std::uint32_t ReadReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t *value, std::uint32_t timeoutMs);
    std::uint32_t WriteReg(const Gvcp::Ip4 &address, std::uint32_t reg, std::uint32_t value, std::uint32_t timeoutMs);
    // count 4 .. 532, a multiple of 4; address a multiple of 4.
    std::uint32_t ReadMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count, std::uint8_t *buffer,
                          std::uint32_t timeoutMs);
    std::uint32_t WriteMem(const Gvcp::Ip4 &address, std::uint32_t start, std::uint32_t count,
                           const std::uint8_t *data, std::uint32_t timeoutMs);
    std::uint32_t ForceIp(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, const Gvcp::Ip4 &mask, const Gvcp::Ip4 &gateway,
                          std::uint32_t timeoutMs);

    // Frame bytes of a stream geometry: 0x100006 for a zero size, an unknown
    // bits-per-pixel field or more than 0xFFFFFFFF bytes.
    static std::uint32_t FrameBytes(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                                    std::uint32_t *bytes);
    std::uint32_t OpenStream(const Gvcp::Ip4 &address, std::uint16_t hostPort, std::uint32_t timeoutMs);
    std::uint32_t CloseStream(const Gvcp::Ip4 &address, std::uint32_t timeoutMs);
    // One frame of the camera's channel: the leader into *leader, the payload
    // converted by mode into destination (null: leader only), at most
    // capacity bytes. lost: the frame stayed incomplete after the resends.
    std::uint32_t GrabFrame(const Gvcp::Ip4 &address, GvspLeaderInfo *leader, std::uint8_t *destination,
                            std::uint32_t capacity, std::uint32_t mode, std::uint8_t *lost, std::uint32_t timeoutMs);
    std::uint32_t SetResend(const Gvcp::Ip4 &address, std::uint32_t on);
    // Drops the camera's open frames in the stream driver (before a software trigger).
    std::uint32_t ResetStream(const Gvcp::Ip4 &address);
    // Frame size of the camera's open stream channel; 0 without one.
    std::uint32_t StreamFrameSize(const Gvcp::Ip4 &address);
    void ClearSourcePackets(const Gvcp::Ip4 &address);

    // One request and its answer under the device's lock: sends datagram to
    // (destination, 3956) from the key's local port (broadcast: once per
    // adapter) and waits for the answer with that id from replyFrom. Only an
    // answer with an equal id ends the wait; ack is valid until the next
    // exchange of this thread.
    struct Exchange {
        Gvcp::Ip4 destination{};
        Gvcp::Ip4 replyFrom{};
        std::uint16_t id = 0;
        std::uint16_t localPort = 0;
        std::uint32_t deviceIndex = 0;
        bool broadcast = false;
    };
    // Peer lookup and device lock creation for a command to address.
    std::uint32_t prepare(const Gvcp::Ip4 &address, Exchange &exchange);
    // 0 with ack, or 0x100002 / 0x100005. Status and form are the caller's.
    std::uint32_t transact(const Exchange &exchange, const std::vector<std::uint8_t> &datagram,
                           std::uint32_t timeoutMs, const GvcpPauses &pauses, Gvcp::Ack &ack,
                           const std::function<void()> &beforeSend = {});

    std::mutex &deviceLock(std::uint32_t deviceIndex);

    // Firmware progress per device index, under its own lock: the update
    // writes a record only when it gets that lock at once (a reader holding
    // it makes it skip one), a reader never waits behind a network exchange.
    void SetFirmwareProgress(std::uint32_t deviceIndex, std::uint32_t state, std::uint32_t total, std::uint32_t done);
    FirmwareProgress firmwareProgress(std::uint32_t deviceIndex);
    // Called with every record written (tests follow the update by it).
    void setProgressObserver(std::function<void(std::uint32_t deviceIndex, const FirmwareProgress &)> observer);

    // Local port of a key position.
    static std::uint16_t localPortOf(std::uint32_t keyIndex);

private:
    // The command exchange: not initialised, peer lookup, send and wait, then
    // status 0 and check() or 0x100004.
    std::uint32_t command(const Gvcp::Ip4 &address, std::uint32_t timeoutMs, const GvcpPauses &pauses,
                          const std::function<std::vector<std::uint8_t>(std::uint16_t id)> &build,
                          const std::function<bool(const Gvcp::Ack &)> &check);
    std::uint32_t deviceIndexLocked(const Gvcp::Ip4 &address, std::uint32_t *deviceIndex);
    std::shared_ptr<GvspChannel> receiverFor(const Gvcp::Ip4 &address, bool *full);

    PacketService *m_service;
    AdapterSource m_adapters;
    ReceiverFactory m_receivers;
    std::atomic<std::uint32_t> m_initialised{0};

    std::mutex m_global;
    std::array<std::unique_ptr<std::mutex>, kGvcpSlots> m_deviceLocks;
    std::vector<std::string> m_peerKeys;
    std::vector<std::uint16_t> m_nextIds;
    std::vector<Gvcp::Ip4> m_devices;
    std::mutex m_progressLock;
    std::array<FirmwareProgress, kGvcpSlots> m_progress{};
    std::function<void(std::uint32_t, const FirmwareProgress &)> m_progressObserver;
    std::array<std::shared_ptr<GvspChannel>, kGvcpSlots> m_streams;
};
