#pragma once

// The packet service operations the GVCP client calls (the library's own
// build of the GigE packet service stands behind this in the library; tests
// put a simulated one). Addresses are 4 bytes in network order; results are
// the service's statuses: 0 success, 6 nothing queued, 9 filter refused,
// 11 bad bound, 15 not initialised, others failure.
//
// Received frames are whole Ethernet frames (see gvcp_packet.h) copied into
// a caller's buffer of Gvcp::kFrameBufferBytes.

#include <cstdint>

class PacketService
{
public:
    virtual ~PacketService() = default;

    // Starts the service on every adapter; errorText gets the adapters' list.
    virtual std::uint32_t init(char *errorText, std::uint32_t size) = 0;
    virtual std::uint32_t uninit() = 0;
    virtual std::uint32_t setQueueNumMax(std::uint32_t bound) = 0;
    // Queue packets from this source from now on.
    virtual std::uint32_t addFilterIp(const std::uint8_t *address) = 0;
    virtual std::uint32_t sendData(const std::uint8_t *address, std::uint16_t destinationPort,
                                   std::uint16_t sourcePort, std::uint32_t length, const std::uint8_t *data) = 0;
    // As sendData from a socket bound to localAddress ("%d.%d.%d.%d").
    virtual std::uint32_t sendDataByAdapter(const std::uint8_t *address, std::uint16_t destinationPort,
                                            std::uint16_t sourcePort, std::uint32_t length,
                                            const std::uint8_t *data, const char *localAddress) = 0;
    // The oldest packet of the first non-empty queue.
    virtual std::uint32_t receiveData(std::uint8_t *frame) = 0;
    // The first queued packet from address to local port.
    virtual std::uint32_t receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port,
                                              std::uint8_t *frame) = 0;
    virtual std::uint32_t removePacketByIp(const std::uint8_t *address) = 0;
    // Stream buffer of every adapter at least frameSize + 128 KiB (it only
    // grows); 15 when a stream handle refuses.
    virtual std::uint32_t setStreamBufferSize(std::uint32_t frameSize) = 0;
    // Drops the camera's open frames in the stream driver; 0 in every case.
    virtual std::uint32_t resetStream(const std::uint8_t *address) = 0;
    // One frame record of this camera (waits up to 100 ms): 0 with *size the
    // bytes read (at most *size on entry), 6 when there is none.
    virtual std::uint32_t readStreamFrame(const std::uint8_t *address, std::uint8_t *buffer, std::uint32_t *size) = 0;
};
