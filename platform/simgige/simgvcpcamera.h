#pragma once

// The GigE Vision front of the simulated camera: GVCP on UDP port 3956 over
// a SimGvcpModel, run on its own thread. Discovery and FORCEIP are heard on
// 0.0.0.0:3956 (broadcasts), commands on the camera's own address; every
// answer leaves from the camera's own address, after FORCEIP from the new
// one. Several cameras on one host share the wildcard port (SO_REUSEADDR).
// Only for loopback or a private network namespace.
//
// The stream (GVSP, from the camera's own address) goes to the port in
// 0x0D00, at the address in 0x0D18 or else to whoever last wrote 0x0D00,
// in packets of 0x0D04 bytes (IP size: data = size - 36). Frames follow
// width 0x14010, height 0x14014 and pixel format 0x4448: continuously
// while 0x14020 is non-zero (a write to 0x14030 clears it), 0x14024 ms apart, and n frames at once for
// each write of n to 0x1402C; one frame for each software trigger (a write
// to 0x0010440C). Block ids run 1 .. 65535, the data seeded (simgvsp.h).
// PACKETRESEND (0x0040) is served by block id from the last kRecentFrames
// frames: their payload packets in the asked range, whole (no faults).

#include "simgvcpmodel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cstdint>
#include <random>
#include <thread>

namespace simgige {

class SimGvcpCamera
{
public:
    SimGvcpCamera(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, std::uint16_t port = Gvcp::kPort);
    ~SimGvcpCamera();
    SimGvcpCamera(const SimGvcpCamera &) = delete;
    SimGvcpCamera &operator=(const SimGvcpCamera &) = delete;

    bool isValid() const { return m_wildcard >= 0 && m_own >= 0; }
    SimGvcpModel &model() { return m_model; }
    // Frames sent so far, whole or faulty.
    std::uint64_t framesSent() const { return m_framesSent; }

    static constexpr std::uint32_t kRegStreamPort = 0x0D00;
    static constexpr std::uint32_t kRegPacketSize = 0x0D04;
    static constexpr std::uint32_t kRegStreamDestination = 0x0D18;
    static constexpr std::uint32_t kRegWidth = 0x14010;
    static constexpr std::uint32_t kRegHeight = 0x14014;
    static constexpr std::uint32_t kRegOffsetX = 0x14008;
    static constexpr std::uint32_t kRegOffsetY = 0x1400C;
    static constexpr std::uint32_t kRegPixelFormat = 0x4448;
    static constexpr std::uint32_t kRegAcquisition = 0x14020;
    static constexpr std::uint32_t kRegFrameInterval = 0x14024;
    static constexpr std::uint32_t kRegSendFrames = 0x1402C;
    static constexpr std::uint32_t kRegSoftTrigger = 0x0010440C;
    static constexpr std::uint32_t kRegAcquisitionStop = 0x14030; // a write stops the acquisition
    static constexpr std::size_t kRecentFrames = 8;
    // PACKETRESEND requests served so far.
    std::uint64_t resendsServed() const { return m_resendsServed; }
    // PACKETRESEND requests received, served or not.
    std::uint64_t resendRequests() const { return m_resendRequests; }
    // Block ids of the frames the seeded loss took a packet from, and the packets it took.
    std::vector<std::uint16_t> lossyBlocks();
    std::uint64_t packetsLost() const { return m_packetsLost; }

private:
    void run();
    void runStream();
    void noteStreamWriter(const std::uint8_t *udp, std::size_t size, std::uint32_t from);
    void sendFrame(int fd, std::uint32_t to, std::uint16_t port);
    void serveResend(const std::uint8_t *udp, std::size_t size);
    void closeStreamSocket(int fd);
    bool bindOwn(const Gvcp::Ip4 &ip);

    SimGvcpModel m_model;
    std::uint16_t m_port;
    int m_wildcard = -1;
    int m_own = -1;
    int m_stop = -1;
    std::thread m_thread;

    std::mutex m_streamMutex;
    std::condition_variable m_streamWake;
    bool m_streamStop = false;
    std::atomic<std::uint32_t> m_streamWriter{0}; // network order
    std::uint16_t m_blockId = 1;
    std::atomic<std::uint64_t> m_framesSent{0};
    std::atomic<std::uint64_t> m_resendsServed{0};
    std::atomic<std::uint64_t> m_resendRequests{0};
    std::atomic<std::uint64_t> m_packetsLost{0};
    // The last frames' whole packets with where they went, by block id.
    struct Recent {
        std::uint16_t blockId;
        std::uint32_t to;
        std::uint16_t port;
        std::vector<std::vector<std::uint8_t>> packets;
        int fd; // the stream socket it went out on (resends go out there too), -1 once closed
    };
    std::mutex m_recentMutex;
    std::deque<Recent> m_recent;
    std::vector<std::uint16_t> m_lossyBlocks; // under m_recentMutex
    std::mt19937 m_loss;                      // stream thread only
    std::uint32_t m_lossSeed = 0;
    std::thread m_streamThread;
};

} // namespace simgige
