#pragma once

// An in-process packet service over simulated GVCP cameras: a datagram to a
// camera's address, to 255.255.255.255 or to the directed broadcast of the
// local address it is sent from reaches the model, and each answer is
// queued as the frame the real service would deliver (source: the camera's
// MAC, address and port 3956; destination: the local address and the
// request's source port). Every send is logged. Single process, no sockets.

#include "gvcp_transport.h"
#include "packetservice.h"
#include "simgvcpmodel.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

struct SentDatagram {
    Gvcp::Ip4 destination{};
    std::uint16_t destinationPort = 0;
    std::uint16_t sourcePort = 0;
    std::string localAddress; // empty for the unbound send
    std::vector<std::uint8_t> bytes;
    std::uint16_t command() const { return bytes.size() >= 4 ? Gvcp::readBe16(&bytes[2]) : 0; }
    std::uint16_t id() const { return bytes.size() >= 8 ? Gvcp::readBe16(&bytes[6]) : 0; }
};

class SimPacketService : public PacketService
{
public:
    // Local adapters (address, mask) the cameras' answers arrive on.
    explicit SimPacketService(std::vector<GvcpAdapter> adapters = {{{127, 0, 0, 1}, {255, 0, 0, 0}}});

    void addCamera(simgige::SimGvcpModel *camera);
    // Frames queued as they are, e.g. malformed or foreign ones.
    void queueFrame(const std::vector<std::uint8_t> &frame);
    std::vector<SentDatagram> sent() const;
    void clearSent();
    // Win::IpAdapter list of the adapters, for the client.
    std::vector<Win::IpAdapter> ipAdapters() const;

    std::uint32_t initResult = 0;
    std::uint32_t filterResult = 0;
    bool sendsFail = false;
    std::uint32_t initCount = 0;
    std::vector<Gvcp::Ip4> filtered;
    std::uint32_t kernelBuffer = 0;
    // Stream records read back per camera (address at offset 8), and the
    // addresses of every stream reset.
    void queueStreamRecord(const std::vector<std::uint8_t> &record);
    std::vector<Gvcp::Ip4> streamResets() const;
    // Runs on every send, under the client's device lock.
    std::function<void(const SentDatagram &)> onSend;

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
    std::uint32_t readStreamFrame(const std::uint8_t *address, std::uint8_t *buffer, std::uint32_t *size) override;

private:
    std::uint32_t send(const SentDatagram &datagram);

    mutable std::mutex m_mutex;
    std::vector<GvcpAdapter> m_adapters;
    std::vector<simgige::SimGvcpModel *> m_cameras;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::vector<SentDatagram> m_sent;
    std::deque<std::vector<std::uint8_t>> m_records;
    std::vector<Gvcp::Ip4> m_resets;
    std::condition_variable m_recordQueued;
    bool m_running = false;
};
