#pragma once

// A packet service over plain UDP sockets, for tests and tools that talk to
// real GVCP peers on loopback or inside a private network namespace (the
// simulated camera program, Aravis's fake camera). One socket per local
// port (bound to the given local address for adapter sends), one receive
// thread, one queue; a caller asking for one port's packets also reads that
// port's socket itself. Frames carry the datagram's source address and ports
// and the local address it arrived on (IP_PKTINFO); sockets have no
// Ethernet header, so a discovery answer's own MAC field stands for the
// frame's source MAC, any other frame's is 0.

#include "packetservice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class UdpPacketService : public PacketService
{
public:
    UdpPacketService() = default;
    ~UdpPacketService() override;

    std::uint32_t init(char *errorText, std::uint32_t size) override;
    std::uint32_t uninit() override;
    std::uint32_t setQueueNumMax(std::uint32_t bound) override;
    std::uint32_t addFilterIp(const std::uint8_t *address) override;
    std::uint32_t sendData(const std::uint8_t *address, std::uint16_t destinationPort, std::uint16_t sourcePort,
                           std::uint32_t length, const std::uint8_t *data) override;
    std::uint32_t sendDataByAdapter(const std::uint8_t *address, std::uint16_t destinationPort,
                                    std::uint16_t sourcePort, std::uint32_t length, const std::uint8_t *data,
                                    const char *localAddress) override;
    std::uint32_t receiveData(std::uint8_t *frame) override;
    std::uint32_t receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port, std::uint8_t *frame) override;
    std::uint32_t removePacketByIp(const std::uint8_t *address) override;
    std::uint32_t setStreamBufferSize(std::uint32_t frameSize) override;
    std::uint32_t resetStream(const std::uint8_t *address) override;
    // No stream assembly here: waits 100 ms, then 6.
    std::uint32_t readStreamFrame(const std::uint8_t *address, std::uint8_t *buffer, std::uint32_t *size) override;

private:
    int socketFor(std::uint16_t port, std::uint32_t localAddress);
    // One datagram of the socket as a frame; empty when none is waiting.
    static std::vector<std::uint8_t> readFrame(int fd, std::uint16_t port);
    void enqueueLocked(std::vector<std::uint8_t> frame);
    void run();

    std::mutex m_mutex;
    bool m_running = false;
    std::size_t m_bound = 1000;
    std::map<std::uint16_t, int> m_sockets; // local port -> socket
    std::deque<std::vector<std::uint8_t>> m_queue;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
