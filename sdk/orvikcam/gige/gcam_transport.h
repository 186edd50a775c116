#pragma once

// GCam: one discovered GigE camera's command channel. Callers queue commands
// and wait on their own GRes; the manager thread alone sends, receives, owns
// the command in flight, sequence numbers, retries and ticks (32-bit
// milliseconds; ages are unsigned differences). Sequence numbers start at 0,
// responses are matched by sequence number only, and commands and heartbeats
// go on the broadcast socket (the open request on the command socket).

#include "gige_packet.h"
#include "gige_socket_transport.h"
#include "gigecamerainfo.h"
#include "hresult.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvikcam {
struct ModelRecord;
}

namespace gige {

constexpr HRESULT kHrTimeout = RPC_E_TIMEOUT;
constexpr HRESULT kHrBusy = HR_DEVICE_BUSY;
constexpr HRESULT kHrMoreData = HR_BUFFER_TOO_SMALL;

// A caller's waiter: the replying thread stores the data under the mutex, then signals.
struct GRes {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Bytes data;
    // Waits at most timeoutMs of Win::Clock; true when answered.
    bool wait(std::uint32_t timeoutMs);
    void answer(const Bytes *data);
};

struct GCmd {
    std::uint32_t code = 0;
    std::array<std::uint32_t, 4> params{};
    std::uint8_t kind = kKindPut;
    std::uint8_t sessionId = 0;
    std::uint16_t timeout = 0;
    bool hasData = false;
    Bytes data;
    std::shared_ptr<GRes> waiter;
};

// A broadcast command (codes 0 and 1), carried by the manager.
struct BCmd {
    std::uint32_t code = 0;
    std::array<std::uint8_t, 16> params{};
    std::array<std::uint8_t, 6> cameraMac{};
    std::array<std::uint8_t, 6> adapterMac{};
    std::uint16_t timeout = 0;
    bool hasData = false;
    Bytes data;
    std::shared_ptr<GRes> waiter;
};

class GCam;
class GEng;

// What a camera needs from its manager.
class GCamHost
{
public:
    virtual ~GCamHost() = default;
    virtual void wake() = 0;
    // 1..255, never 0.
    virtual std::uint8_t nextSessionId() = 0;
    virtual HRESULT enqueueBroadcast(const std::shared_ptr<BCmd> &command, const GCam &camera, bool wait) = 0;
    virtual std::uint32_t tick() = 0;
};

bool isIdempotentCode(std::uint32_t code);
bool isNotifiedCode(std::uint32_t code);

class GCam
{
public:
    using EventFunction = std::function<void(std::uint32_t code, std::int32_t value)>;
    using FrameFunction = std::function<void(const void *packets, std::size_t count)>;

    static constexpr std::uint32_t kOpenTimeoutMs = 90;
    static constexpr std::uint32_t kHeartbeatMs = 500;
    static constexpr std::uint32_t kSilentMs = 3000;
    static constexpr std::uint32_t kStallMs = 1500;
    static constexpr std::uint32_t kStallEvent = 0x81;

    GCam(GCamHost &host, std::shared_ptr<GigeAdapter> adapter, std::size_t headerSize, std::uint32_t payloadSize,
         const GigeCameraInfo &info, const orvikcam::ModelRecord *record);
    ~GCam();
    GCam(const GCam &) = delete;
    GCam &operator=(const GCam &) = delete;

    // Device side, any thread.
    HRESULT open(FrameFunction frame, EventFunction event);
    // Ends the session: close and queue-clear without waiting, waits (bounded)
    // for event calls in progress, drops the functions.
    void closeSession();
    // The stream engine: 1 when one runs, 0 when started, else why it could not be built.
    int neweng(std::uint8_t resolution, bool highDepth, const std::array<std::uint32_t, 4> &region);
    // false when an engine was stopped, true when there was none.
    bool deleng();
    // The running stream engine, shared so that a concurrent stop cannot free it; null when none runs.
    std::shared_ptr<GEng> engine() const;
    // Engine thread: a complete frame (GPkt pointers), and a fatal code as the session's event.
    void deliverFrame(const void *packets, std::size_t count);
    void raiseEngineEvent(std::uint32_t code) { raiseEvent(code, 0); }
    HRESULT put(std::uint32_t code, std::uint32_t value, std::uint16_t timeout, bool wait);
    HRESULT putRecord(std::uint32_t code, const std::uint8_t *params16, std::uint16_t timeout, bool wait);
    // params: the form's parameter words (address, length) for a block sent whole.
    HRESULT putData(std::uint32_t code, const std::uint8_t *data, std::size_t length, std::uint16_t timeout, bool wait,
                    const std::array<std::uint32_t, 4> *params = nullptr);
    HRESULT get(std::uint32_t code, const std::uint8_t *params16, Bytes &result, std::uint16_t timeout);
    HRESULT getValue(std::uint32_t code, std::uint32_t &value, std::uint32_t parameter = 0);
    int stat(char letter, void *buffer, std::size_t size) const;

    // Manager thread.
    void triggerreq(std::uint32_t now);
    bool idempotent();
    void req(std::uint32_t now);
    void onread(std::uint32_t now);
    bool check(std::uint32_t now);
    void heard(std::uint32_t now) { m_lastHeard = now; }

    int commandSocket() const { return m_commandSocket; }
    const std::shared_ptr<GigeAdapter> &adapter() const { return m_adapter; }
    const GigeCameraInfo &info() const { return m_info; }
    const orvikcam::ModelRecord *record() const { return m_record; }
    std::uint32_t payloadSize() const { return m_payloadSize; }
    std::size_t headerSize() const { return m_headerSize; }
    // Under the manager's mutex: the name the camera reported, and the shown name.
    const std::string &name() const { return m_info.name; }
    void rename(const std::string &name);
    // A defect-pixel table kept for later opens of this camera; empty clears it.
    void keepDefects(Bytes table);
    Bytes defects() const;
    const std::u16string &displayName() const { return m_displayName; }
    std::u16string id() const;
    std::uint8_t sessionId() const { return m_sessionId.load(); }

private:
    HRESULT enqueue(const std::shared_ptr<GCmd> &command, bool wait);
    HRESULT waitFor(const std::shared_ptr<GRes> &waiter, std::uint16_t timeout) const;
    void raiseEvent(std::uint32_t code, std::int32_t value);
    void storeNotify(std::uint32_t code, std::uint32_t value);
    void onResponse(const std::uint8_t *data, std::size_t length, std::uint32_t now);
    void sendCommandSocket(const Bytes &datagram);
    void updateDisplayName();

    GCamHost &m_host;
    std::shared_ptr<GigeAdapter> m_adapter;
    std::size_t m_headerSize;
    std::uint32_t m_payloadSize;
    const orvikcam::ModelRecord *m_record;
    std::u16string m_displayName;
    GigeCameraInfo m_info;
    int m_commandSocket = -1;
    int m_broadcastSocket = -1;

    mutable std::mutex m_mutex;
    std::map<std::uint32_t, std::uint32_t> m_notified;
    std::deque<std::shared_ptr<GCmd>> m_queue;
    std::shared_ptr<GCmd> m_inFlight;
    Bytes m_defects;

    std::uint32_t m_lastHeard = 0;
    std::uint32_t m_lastSend = 0;
    std::uint32_t m_lastHeartbeat = 0;
    std::uint32_t m_firstSend = 0;
    std::uint32_t m_sequence = 0;
    std::uint32_t m_nextSequence = 0;
    std::uint32_t m_retries = 0;
    std::uint32_t m_streamSample = 0;
    std::uint32_t m_streamSampleTick = 0;
    bool m_stallReported = false;
    std::shared_ptr<GEng> m_engine;
    // Stopped from its own thread (an event or frame call): joined by the next start, stop or the camera's end.
    std::shared_ptr<GEng> m_retired;
    mutable std::mutex m_engineMutex;

    std::atomic<std::uint8_t> m_sessionId{0};
    Bytes m_heartbeat;
    std::atomic<std::uint8_t> m_heartbeatSession{0};
    std::atomic<std::int32_t> m_callbackGuard{0};
    FrameFunction m_frame;
    EventFunction m_event;
    std::mutex m_functionsMutex;
};

} // namespace gige
