/*
 * Opens UDP sockets on demand as callers send, and turns each datagram that comes back into a
 * frame that callers fetch by polling. A send finds or creates the socket for its source port. The
 * receive thread polls those sockets and queues what arrives, and the receive calls take frames
 * from that queue. One mutex guards the running flag, the socket map, the queue and its bound,
 * while an eventfd interrupts the thread's poll when a socket is added or the service stops. Calls
 * made before init or after uninit mostly answer 15.
 */
#include "udppacketservice.h"

#include "gvcp_packet.h"
#include "winclock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

UdpPacketService::~UdpPacketService()
{
    uninit();
}

// A second init restarts the service: uninit drops the old thread, sockets and queue, or returns
// at once when nothing runs. The text buffer is just set to an empty string; failure shows in the
// return value.
std::uint32_t UdpPacketService::init(char *errorText, std::uint32_t size)
{
    uninit();
    if (errorText && size)
        errorText[0] = '\0';
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return 1;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_running = true;
    // uninit leaves this true, so without the reset a restarted thread would leave its loop at
    // once.
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return 0;
}

// Clearing m_running under the lock makes later sends and receives answer 15 while teardown goes
// on. The lock is released before the join because run() takes the same mutex, and joining while
// holding it could deadlock.
std::uint32_t UdpPacketService::uninit()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_running)
            return 0;
        m_running = false;
    }
    m_stop = true;
    const std::uint64_t one = 1;
    // Ends a poll in progress now; otherwise the join could wait out the 200 ms timeout.
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    // Descriptors are closed after the join, so the thread cannot poll or read a number that has
    // been closed or reused.
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto &entry : m_sockets)
        ::close(entry.second);
    m_sockets.clear();
    m_queue.clear();
    ::close(m_wake);
    m_wake = -1;
    return 0;
}

// The range is checked before the running state, so a bound of 1 gives 11 even on a stopped
// service. Frames already queued are not trimmed here.
std::uint32_t UdpPacketService::setQueueNumMax(std::uint32_t bound)
{
    if (bound < 2)
        return 11;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    m_bound = bound;
    return 0;
}

std::uint32_t UdpPacketService::addFilterIp(const std::uint8_t *)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_running ? 0 : 15;
}

// The caller must hold m_mutex. localAddress is in network byte order and matters just when the
// port is first opened: later sends from that port reuse the socket whatever address they name.
int UdpPacketService::socketFor(std::uint16_t port, std::uint32_t localAddress)
{
    const auto it = m_sockets.find(port);
    if (it != m_sockets.end())
        return it->second;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // SO_BROADCAST permits sends to broadcast addresses; IP_PKTINFO makes recvmsg report the local
    // address readFrame puts in the frame.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = localAddress;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    m_sockets[port] = fd;
    const std::uint64_t wake = 1;
    // The thread polls a snapshot of the map, so it is woken to rebuild it with this socket.
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &wake, sizeof wake);
    return fd;
}

std::uint32_t UdpPacketService::sendDataByAdapter(const std::uint8_t *address, std::uint16_t destinationPort,
                                                  std::uint16_t sourcePort, std::uint32_t length,
                                                  const std::uint8_t *data, const char *localAddress)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    in_addr local{};
    if (localAddress && ::inet_pton(AF_INET, localAddress, &local) != 1)
        return 7;
    const int fd = socketFor(sourcePort, localAddress ? local.s_addr : htonl(INADDR_ANY));
    if (fd < 0)
        return 7;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(destinationPort);
    // The address is four bytes already in network order and is copied as is, while both ports
    // come in host order.
    std::memcpy(&to.sin_addr.s_addr, address, 4);
    const ssize_t sent = ::sendto(fd, data, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    return sent == ssize_t(length) ? 0 : 7;
}

std::uint32_t UdpPacketService::sendData(const std::uint8_t *address, std::uint16_t destinationPort,
                                         std::uint16_t sourcePort, std::uint32_t length, const std::uint8_t *data)
{
    return sendDataByAdapter(address, destinationPort, sourcePort, length, data, nullptr);
}

// Runs without the mutex on the receive thread and under it on a caller's thread, hence the
// thread_local buffer. A datagram longer than 9000 bytes is cut to that size.
std::vector<std::uint8_t> UdpPacketService::readFrame(int fd, std::uint16_t port)
{
    thread_local std::vector<std::uint8_t> datagram(9000);
    sockaddr_in from{};
    char control[64];
    iovec io{datagram.data(), datagram.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, 0);
    if (n < 0)
        return {};
    Gvcp::FrameView header;
    std::memcpy(header.sourceIp.data(), &from.sin_addr.s_addr, 4);
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            const auto *info = reinterpret_cast<const in_pktinfo *>(CMSG_DATA(c));
            std::memcpy(header.destinationIp.data(), &info->ipi_addr.s_addr, 4);
        }
    header.sourcePort = ntohs(from.sin_port);
    header.destinationPort = port;
    Gvcp::Ack ack;
    // The length test precedes the copy of the six MAC bytes at payload offset 10.
    if (Gvcp::decodeAck(datagram.data(), std::size_t(n), ack) && ack.code == Gvcp::kDiscoveryAck &&
        ack.length >= Gvcp::kDiscoveryPayloadBytes)
        std::memcpy(header.sourceMac.data(), ack.payload + 10, 6);
    return Gvcp::encodeFrame(header, datagram.data(), std::size_t(n));
}

// The caller must hold m_mutex. A full queue loses its oldest frame: at the default bound of 1000,
// the 1001st pushes out the first.
void UdpPacketService::enqueueLocked(std::vector<std::uint8_t> frame)
{
    if (m_queue.size() >= m_bound)
        m_queue.pop_front();
    m_queue.push_back(std::move(frame));
}

void UdpPacketService::run()
{
    while (!m_stop) {
        std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
        // The 0 pairs with the wake descriptor, so ports[i] belongs to fds[i] throughout.
        std::vector<std::uint16_t> ports{0};
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            for (const auto &[port, fd] : m_sockets) {
                fds.push_back({fd, POLLIN, 0});
                ports.push_back(port);
            }
        }
        // Polls without the mutex, so senders and receivers are not held up while the thread
        // waits.
        if (::poll(fds.data(), fds.size(), 200) <= 0)
            continue;
        if (fds[0].revents) {
            std::uint64_t count;
            // Resets the eventfd counter; left set, it would make each later poll return
            // immediately.
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            // The sockets do not block: a datagram a waiting caller took first leaves nothing here.
            std::vector<std::uint8_t> frame = readFrame(fds[i].fd, ports[i]);
            if (frame.empty())
                continue;
            std::lock_guard<std::mutex> guard(m_mutex);
            enqueueLocked(std::move(frame));
        }
    }
}

// Does not wait: an empty queue answers 6. No size is passed, so the caller's buffer must hold the
// largest frame.
std::uint32_t UdpPacketService::receiveData(std::uint8_t *frame)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    if (m_queue.empty())
        return 6;
    std::memcpy(frame, m_queue.front().data(), m_queue.front().size());
    m_queue.pop_front();
    return 0;
}

std::uint32_t UdpPacketService::receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port,
                                                    std::uint8_t *frame)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_running)
        return 15;
    // Compares the source address at offset 26 (14 Ethernet + 12 IP bytes) and the destination
    // port at 36 (14 + 20 + 2). The port is copied out without a byte swap.
    const auto matches = [&](const std::vector<std::uint8_t> &f) {
        std::uint16_t destinationPort;
        std::memcpy(&destinationPort, f.data() + 36, 2);
        return std::memcmp(f.data() + 26, address, 4) == 0 && destinationPort == port;
    };
    // The queue is searched before the socket, since what it holds was received earlier.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if (matches(*it)) {
            std::memcpy(frame, it->data(), it->size());
            m_queue.erase(it);
            return 0;
        }
    // A caller polling for its answer reads the port's socket itself rather
    // than wait for the receive thread's hand-over; others' datagrams queue.
    const auto socket = m_sockets.find(port);
    if (socket == m_sockets.end())
        return 6;
    for (std::vector<std::uint8_t> f = readFrame(socket->second, port); !f.empty(); f = readFrame(socket->second, port)) {
        if (matches(f)) {
            std::memcpy(frame, f.data(), f.size());
            return 0;
        }
        enqueueLocked(std::move(f));
    }
    return 6;
}

// Erases every queued frame from that source address; erase returns the next iterator, so the walk
// stays valid.
std::uint32_t UdpPacketService::removePacketByIp(const std::uint8_t *address)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end();)
        it = std::memcmp(it->data() + 26, address, 4) == 0 ? m_queue.erase(it) : it + 1;
    return m_running ? 0 : 15;
}

std::uint32_t UdpPacketService::resetStream(const std::uint8_t *)
{
    return 0;
}

// The sleep keeps a caller that polls in a loop from spinning; the mutex is not held meanwhile.
std::uint32_t UdpPacketService::readStreamFrame(const std::uint8_t *, std::uint8_t *, std::uint32_t *)
{
    Win::Clock::sleepMs(100);
    return 6;
}

std::uint32_t UdpPacketService::setStreamBufferSize(std::uint32_t)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_running ? 0 : 15;
}
