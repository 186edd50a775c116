#pragma once

// The simulated GigE camera's "XW" front on UDP sockets, over its model
// (SimGigeModel), run on its own thread. Discovery ('B') and broadcast
// commands ('P', codes 0 and 1) on the discovery port; sessions ('O'/'C'),
// commands ('P'/'G') and acknowledgements on the command port; stream
// requests ('S'/'T'), resend requests ('L') and acknowledgements ('A') on the
// stream port, where it sends image packets (header kind 0 or 1), a status
// 'A' after each frame and a drop notice 'D' for each frame that leaves its
// resend history. Every datagram it receives is logged. Faults are public
// knobs (README.md lists them).

#include "simgigemodel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace simgige {

struct Knobs {
    // Commands (command port and broadcast commands).
    std::uint32_t dropEvery = 0;    // every n-th command is lost (0: none)
    double lossRate = 0;            // seeded random loss, 0..1
    std::uint32_t lossSeed = 1;
    std::uint32_t burst = 0;        // after a lost one, this many more are lost
    bool silentCommands = false;    // nothing answered on the command port
    bool silentDiscovery = false;   // no discovery or broadcast replies
    bool busy = false;              // an open is answered "busy"
    bool wrongSequence = false;     // responses carry the sequence number + 1
    bool shortReplies = false;      // responses of 8 bytes
    bool duplicateReplies = false;  // every response twice
    // Stream packets (counted over all packets sent).
    std::uint32_t streamDropEvery = 0;
    double streamLossRate = 0;      // seeded with lossSeed
    std::uint32_t streamBurst = 0;
    std::uint32_t duplicateEvery = 0; // every n-th packet twice
    std::uint32_t reorderEvery = 0;   // every n-th packet swapped with the next
    std::uint32_t lateEvery = 0;      // every n-th packet sent after the frame's status
    std::uint32_t oversizeEvery = 0;  // every n-th packet 64 bytes longer than header + payload
    bool noResend = false;            // resend requests ignored
    std::uint32_t burstEveryFrames = 0; // every n-th frame loses burstPackets packets in a row
    std::uint32_t burstPackets = 0;     // from the frame's middle packet on
    bool silentStream = false;        // no packets, status or drop notices
};

struct Received {
    std::int64_t atMs = 0;  // Win::Clock
    char channel = 'C';     // 'D' discovery port, 'C' command port, 'S' stream port
    Bytes bytes;
};

class SimGigeCamera
{
public:
    static constexpr std::size_t kResendHistory = 8; // frames

    // Binds the discovery port (0: any free), and the description's command
    // and stream ports (0: any free, written back into the description) on bindIp.
    SimGigeCamera(SimDescription description, const std::string &bindIp = "127.0.0.1",
                  std::uint16_t discoveryPort = 59018, std::uint32_t seed = 1);
    ~SimGigeCamera();
    SimGigeCamera(const SimGigeCamera &) = delete;
    SimGigeCamera &operator=(const SimGigeCamera &) = delete;

    bool isValid() const { return m_discovery >= 0 && m_command >= 0 && m_stream >= 0; }
    // Until the camera's thread serves its ports, at most realMs of real time:
    // a loaded machine may start a new thread late. True when it serves.
    bool waitServing(int realMs) const;
    // True when every datagram sent to the command port so far has been
    // handled (and answered, where the camera answers).
    bool commandsTaken() const;
    std::uint16_t discoveryPort() const { return m_discoveryPort; }
    std::uint16_t commandPort() const { return m_commandPort; }
    std::uint16_t streamPort() const { return m_streamPort; }
    SimGigeModel &model() { return m_model; }

    void setKnobs(const Knobs &knobs);
    Knobs knobs() const;
    // The name later discovery replies carry.
    void rename(const std::string &name) { m_model.rename(name); }
    std::uint32_t parameter(std::uint32_t code) const { return m_model.parameter(code); }
    void setParameter(std::uint32_t code, std::uint32_t value) { m_model.setParameter(code, value); }
    Bytes lastData(std::uint32_t code) const { return m_model.data(code); }

    // To the open session's host; false without a session.
    bool sendEvent(std::uint32_t code, std::int32_t value);
    bool sendNotify(std::uint32_t code, std::uint32_t value);
    std::uint8_t sessionId() const { return m_sessionId.load(); }
    bool isStreaming() const { return m_streaming.load(); }
    std::uint32_t framesSent() const { return m_framesSent.load(); }
    // Stream packets the knobs lost, and packets sent again for resend requests.
    std::uint32_t packetsLost() const { return m_packetsLost.load(); }
    std::uint32_t packetsResent() const { return m_packetsResent.load(); }
    // Each packet the knobs lost: {frame number, packet number}, in sending order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lostPackets() const;

    std::vector<Received> received() const;
    void clearReceived();

private:
    struct Frame {
        std::uint32_t number = 0;
        std::vector<Bytes> packets;
    };

    void run();
    void onDiscovery(const std::uint8_t *data, std::size_t n, const sockaddr_in &from);
    void onCommand(const std::uint8_t *data, std::size_t n, const sockaddr_in &from);
    void onStream(const std::uint8_t *data, std::size_t n, const sockaddr_in &from);
    void sendFrame();
    Frame buildFrame(std::uint32_t number) const;
    bool lose(std::uint32_t every, double rate, std::uint32_t burst, std::uint32_t &count, std::uint32_t &burstLeft);
    bool sendToSession(std::uint8_t kind, std::size_t size, std::uint32_t code, std::uint32_t value);
    void reply(int socket, const Bytes &datagram, const sockaddr_in &to);

    SimGigeModel m_model;
    int m_discovery = -1;
    int m_command = -1;
    int m_stream = -1;
    int m_stop = -1;
    std::uint16_t m_discoveryPort = 0;
    std::uint16_t m_commandPort = 0;
    std::uint16_t m_streamPort = 0;
    std::thread m_thread;
    mutable std::mutex m_servingMutex;
    mutable std::condition_variable m_servingChanged;
    bool m_serving = false;
    std::atomic<bool> m_handling{false};

    mutable std::mutex m_mutex;
    Knobs m_knobs;
    std::uint32_t m_commandCount = 0;
    std::uint32_t m_burstLeft = 0;
    std::uint32_t m_packetCount = 0;
    std::uint32_t m_packetBurstLeft = 0;
    std::uint32_t m_random = 1;
    std::uint32_t m_lastSequence = 0;
    bool m_seenSequence = false;
    std::vector<Received> m_received;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_lostPackets;
    std::atomic<std::uint8_t> m_sessionId{0};
    sockaddr_in m_sessionPeer{};

    // Stream, on the front's thread.
    std::atomic<bool> m_streaming{false};
    std::atomic<std::uint32_t> m_framesSent{0};
    sockaddr_in m_streamPeer{};
    std::uint8_t m_streamSession = 0;
    std::uint32_t m_width = 0, m_height = 0, m_payload = 1408, m_intervalMs = 33;
    bool m_highDepth = false;
    std::uint32_t m_nextFrame = 1;
    std::atomic<std::uint32_t> m_packetsLost{0}, m_packetsResent{0};
    std::int64_t m_nextFrameAt = 0;
    std::deque<Frame> m_history;
};

} // namespace simgige
