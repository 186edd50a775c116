#pragma once

// The simulated GigE camera: a register model (parameters, notified values,
// name) behind its "XW" front on UDP sockets, run on its own thread.
// Discovery ('B') and broadcast commands ('P', codes 0 and 1) on the discovery
// port, sessions ('O'/'C'), commands ('P'/'G') and acknowledgements on the
// command port; it sends events and notifications on request. Every datagram
// it receives is logged. Faults are public knobs (README.md lists them).

#include "simgigedescription.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>
#include <vector>

namespace simgige {

struct Knobs {
    std::uint32_t dropEvery = 0;    // every n-th command on the command port is lost (0: none)
    double lossRate = 0;            // seeded random loss of commands, 0..1
    std::uint32_t lossSeed = 1;
    std::uint32_t burst = 0;        // after a lost command, this many more are lost
    bool silentCommands = false;    // no answers on the command port
    bool silentDiscovery = false;   // no discovery or broadcast replies
    bool busy = false;              // an open is answered "busy"
    bool wrongSequence = false;     // responses carry the sequence number + 1
    bool shortReplies = false;      // responses of 8 bytes
    bool duplicateReplies = false;  // every response twice
};

struct Received {
    std::int64_t atMs = 0;  // Win::Clock
    char channel = 'C';     // 'D' discovery port, 'C' command port
    Bytes bytes;
};

class SimGigeCamera
{
public:
    // Binds the discovery port (0: any free) and the description's command
    // port (0: any free, written back into the description) on bindIp.
    SimGigeCamera(SimDescription description, const std::string &bindIp = "127.0.0.1",
                  std::uint16_t discoveryPort = 59018);
    ~SimGigeCamera();
    SimGigeCamera(const SimGigeCamera &) = delete;
    SimGigeCamera &operator=(const SimGigeCamera &) = delete;

    bool isValid() const { return m_discovery >= 0 && m_command >= 0; }
    std::uint16_t discoveryPort() const { return m_discoveryPort; }
    std::uint16_t commandPort() const { return m_description.commandPort; }

    void setKnobs(const Knobs &knobs);
    Knobs knobs() const;
    // The name later discovery replies carry.
    void rename(const std::string &name);
    std::uint32_t parameter(std::uint32_t code) const;
    void setParameter(std::uint32_t code, std::uint32_t value);
    Bytes lastData(std::uint32_t code) const;

    // To the open session's host; false without a session.
    bool sendEvent(std::uint32_t code, std::int32_t value);
    bool sendNotify(std::uint32_t code, std::uint32_t value);
    std::uint8_t sessionId() const { return m_sessionId.load(); }

    std::vector<Received> received() const;
    void clearReceived();

private:
    void run();
    void onDiscovery(const std::uint8_t *data, std::size_t n, const sockaddr_in &from);
    void onCommand(const std::uint8_t *data, std::size_t n, const sockaddr_in &from);
    bool loseCommand();
    bool sendToSession(std::uint8_t kind, std::size_t size, std::uint32_t code, std::uint32_t value);
    void reply(int socket, const Bytes &datagram, const sockaddr_in &to);

    SimDescription m_description;
    int m_discovery = -1;
    int m_command = -1;
    int m_stop = -1;
    std::uint16_t m_discoveryPort = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    Knobs m_knobs;
    std::uint32_t m_commandCount = 0;
    std::uint32_t m_burstLeft = 0;
    std::uint32_t m_random = 1;
    std::uint32_t m_lastSequence = 0;
    bool m_seenSequence = false;
    std::map<std::uint32_t, std::uint32_t> m_parameters;
    std::map<std::uint32_t, Bytes> m_data;
    std::vector<Received> m_received;
    std::atomic<std::uint8_t> m_sessionId{0};
    sockaddr_in m_sessionPeer{};
};

} // namespace simgige
