/*
 * Answers packet-service calls in memory: a datagram is logged, handed to the simulated cameras it
 * would reach, and their answers are wrapped as whole network frames in one queue that the receive
 * calls drain. Stream records take a second queue with a condition variable, so a reader can wait
 * for one. A successful init must come before sending or receiving; it empties the frame queue but
 * keeps the send log and the stream records. One mutex guards the queues, the logs, the camera
 * list and the running flag. Status 0 means success, 15 not running and 6 nothing to deliver.
 */
#include "simpacketservice.h"

#include "winclock.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

bool sameSubnet(const Gvcp::Ip4 &a, const Gvcp::Ip4 &b, const Gvcp::Ip4 &mask)
{
    for (int i = 0; i < 4; ++i)
        if ((a[i] & mask[i]) != (b[i] & mask[i]))
            return false;
    return true;
}

Gvcp::Ip4 parse(const std::string &text)
{
    Gvcp::Ip4 a{};
    ::inet_pton(AF_INET, text.c_str(), a.data());
    return a;
}

std::uint32_t word(const Gvcp::Ip4 &a)
{
    std::uint32_t v;
    std::memcpy(&v, a.data(), 4);
    return v;
}

} // namespace

SimPacketService::SimPacketService(std::vector<GvcpAdapter> adapters) : m_adapters(std::move(adapters)) {}

void SimPacketService::addCamera(simgige::SimGvcpModel *camera)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cameras.push_back(camera);
}

void SimPacketService::queueFrame(const std::vector<std::uint8_t> &frame)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_queue.push_back(frame);
}

std::vector<SentDatagram> SimPacketService::sent() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sent;
}

void SimPacketService::clearSent()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sent.clear();
}

std::vector<Win::IpAdapter> SimPacketService::ipAdapters() const
{
    std::vector<Win::IpAdapter> out;
    // No lock is needed here, because the adapter list is set in the constructor and not changed
    // afterwards.
    for (const GvcpAdapter &a : m_adapters) {
        Win::IpAdapter ip;
        ip.name = "sim";
        ip.up = ip.ethernet = true;
        ip.ipv4 = word(a.address);
        ip.ipv4Mask = word(a.mask);
        out.push_back(ip);
    }
    return out;
}

std::uint32_t SimPacketService::init(char *errorText, std::uint32_t size)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ++initCount;
    if (errorText && size)
        errorText[0] = '\0';
    // A nonzero initResult leaves the service stopped, so later sends and receives return 15.
    // Frames queued before init are dropped either way.
    m_running = initResult == 0;
    m_queue.clear();
    return initResult;
}

std::uint32_t SimPacketService::uninit()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = false;
    return 0;
}

std::uint32_t SimPacketService::setQueueNumMax(std::uint32_t bound)
{
    return bound < 2 ? 11 : 0;
}

std::uint32_t SimPacketService::addFilterIp(const std::uint8_t *address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Gvcp::Ip4 a;
    std::copy_n(address, 4, a.begin());
    // The address is recorded even when filterResult reports a failure, and it has no effect on
    // which frames are delivered.
    filtered.push_back(a);
    return filterResult;
}

std::uint32_t SimPacketService::sendData(const std::uint8_t *address, std::uint16_t destinationPort,
                                         std::uint16_t sourcePort, std::uint32_t length, const std::uint8_t *data)
{
    SentDatagram d;
    std::copy_n(address, 4, d.destination.begin());
    d.destinationPort = destinationPort;
    d.sourcePort = sourcePort;
    d.bytes.assign(data, data + length);
    return send(d);
}

std::uint32_t SimPacketService::sendDataByAdapter(const std::uint8_t *address, std::uint16_t destinationPort,
                                                  std::uint16_t sourcePort, std::uint32_t length,
                                                  const std::uint8_t *data, const char *localAddress)
{
    SentDatagram d;
    std::copy_n(address, 4, d.destination.begin());
    d.destinationPort = destinationPort;
    d.sourcePort = sourcePort;
    // A null local address becomes the empty string, which send() treats as unbound: a broadcast
    // then leaves through all adapters.
    d.localAddress = localAddress ? localAddress : "";
    d.bytes.assign(data, data + length);
    return send(d);
}

std::uint32_t SimPacketService::send(const SentDatagram &d)
{
    // The hook runs before the mutex is taken, so it can call queueFrame() or sent(); the mutex is
    // not recursive and would deadlock otherwise. It also runs for sends that are then refused
    // with 15.
    if (onSend)
        onSend(d);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    // Logged before the sendsFail check, so a send that fails with 7 still shows in sent(), though
    // no camera sees it.
    m_sent.push_back(d);
    if (sendsFail)
        return 7;
    const Gvcp::Ip4 broadcast{255, 255, 255, 255};
    for (simgige::SimGvcpModel *camera : m_cameras) {
        const Gvcp::Ip4 ip = camera->ip();
        // The local addresses the datagram reaches the camera from: one for
        // a unicast, every matching adapter for a broadcast.
        std::vector<Gvcp::Ip4> arrivals;
        if (d.destination == ip) {
            // The first adapter in the camera's subnet wins. Without a match the first adapter
            // stands in, and with no adapters at all 127.0.0.1.
            Gvcp::Ip4 local = m_adapters.empty() ? Gvcp::Ip4{127, 0, 0, 1} : m_adapters[0].address;
            for (const GvcpAdapter &a : m_adapters)
                if (sameSubnet(ip, a.address, a.mask)) {
                    local = a.address;
                    break;
                }
            arrivals.push_back(local);
        } else {
            for (const GvcpAdapter &a : m_adapters) {
                if (!d.localAddress.empty() && parse(d.localAddress) != a.address)
                    continue;
                Gvcp::Ip4 directed;
                for (int i = 0; i < 4; ++i)
                    directed[i] = std::uint8_t(a.address[i] | ~a.mask[i]);
                if (d.destination == broadcast || (d.destination == directed && sameSubnet(ip, a.address, a.mask)))
                    arrivals.push_back(a.address);
            }
        }
        for (const Gvcp::Ip4 &local : arrivals) {
            // The camera handles the datagram once per arrival, so a broadcast over two adapters
            // is processed twice and each answer is addressed to its own adapter.
            const auto answers = camera->handle(d.bytes.data(), d.bytes.size());
            for (const auto &answer : answers) {
                Gvcp::FrameView header;
                header.sourceMac = camera->mac();
                header.sourceIp = camera->ip();
                header.destinationIp = local;
                header.sourcePort = Gvcp::kPort;
                header.destinationPort = d.sourcePort;
                m_queue.push_back(Gvcp::encodeFrame(header, answer.data(), answer.size()));
            }
        }
    }
    return 0;
}

std::uint32_t SimPacketService::receiveData(std::uint8_t *frame)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    if (m_queue.empty())
        return 6;
    std::copy(m_queue.front().begin(), m_queue.front().end(), frame);
    m_queue.pop_front();
    return 0;
}

std::uint32_t SimPacketService::receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port,
                                                    std::uint8_t *frame)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        std::uint16_t destinationPort;
        if (it->size() < Gvcp::kFrameUdpOffset)
            continue;
        // Offset 36 holds the UDP destination port in host byte order, and offset 26 the sender's
        // IPv4 address. Frames that do not match stay queued in their order.
        std::memcpy(&destinationPort, it->data() + 36, 2);
        if (std::equal(address, address + 4, it->data() + 26) && destinationPort == port) {
            std::copy(it->begin(), it->end(), frame);
            m_queue.erase(it);
            return 0;
        }
    }
    return 6;
}

std::uint32_t SimPacketService::removePacketByIp(const std::uint8_t *address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                 [&](const std::vector<std::uint8_t> &f) {
                                     // The sender's address fills bytes 26 to 29, so 30 bytes are
                                     // enough to compare; shorter frames are kept.
                                     return f.size() >= 30 && std::equal(address, address + 4, f.data() + 26);
                                 }),
                  m_queue.end());
    return 0;
}

std::uint32_t SimPacketService::setStreamBufferSize(std::uint32_t frameSize)
{
    // The recorded size can grow but not shrink: 1000000 gives 1131072, and a smaller frame size
    // later leaves that value.
    kernelBuffer = std::max(kernelBuffer, frameSize + 131072);
    return 0;
}

void SimPacketService::queueStreamRecord(const std::vector<std::uint8_t> &record)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_records.push_back(record);
    }
    // Notified after the lock is released, so a woken reader can take the mutex at once. All
    // waiters are woken because each may be waiting for another camera's address.
    m_recordQueued.notify_all();
}

std::vector<Gvcp::Ip4> SimPacketService::streamResets() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_resets;
}

std::uint32_t SimPacketService::resetStream(const std::uint8_t *address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    Gvcp::Ip4 ip{};
    std::copy(address, address + 4, ip.begin());
    m_resets.push_back(ip);
    return 0;
}

std::uint32_t SimPacketService::readStreamFrame(const std::uint8_t *address, std::uint8_t *buffer,
                                                std::uint32_t *size)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto mine = [&] {
        return std::find_if(m_records.begin(), m_records.end(), [&](const std::vector<std::uint8_t> &r) {
            return r.size() >= 12 && std::equal(address, address + 4, r.data() + 8);
        });
    };
    // A record for another address wakes the wait but does not end it; a timeout gives 6.
    if (!Win::Clock::waitFor(m_recordQueued, lock, 100, [&] { return mine() != m_records.end(); }))
        return 6;
    const auto it = mine();
    // A record longer than the caller's buffer is cut and the rest is lost with it: 100 bytes into
    // a *size of 64 delivers 64, and the other 36 are erased.
    const std::uint32_t bytes = std::uint32_t(std::min<std::size_t>(it->size(), *size));
    std::copy(it->begin(), it->begin() + bytes, buffer);
    *size = bytes;
    m_records.erase(it);
    return 0;
}
