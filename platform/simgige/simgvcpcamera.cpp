#include "simgvcpcamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace simgige {

namespace {

int udpSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint32_t networkOrder(const Gvcp::Ip4 &ip)
{
    std::uint32_t v;
    std::memcpy(&v, ip.data(), 4);
    return v;
}

} // namespace

SimGvcpCamera::SimGvcpCamera(const Gvcp::Mac &mac, const Gvcp::Ip4 &ip, std::uint16_t port)
    : m_model(mac, ip), m_port(port)
{
    m_wildcard = udpSocket(htonl(INADDR_ANY), port);
    bindOwn(ip);
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (isValid() && m_stop >= 0)
        m_thread = std::thread([this] { run(); });
}

SimGvcpCamera::~SimGvcpCamera()
{
    if (m_stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_wildcard, m_own, m_stop})
        if (fd >= 0)
            ::close(fd);
}

bool SimGvcpCamera::bindOwn(const Gvcp::Ip4 &ip)
{
    const int fd = udpSocket(networkOrder(ip), m_port);
    if (fd < 0)
        return false;
    if (m_own >= 0)
        ::close(m_own);
    m_own = fd;
    return true;
}

void SimGvcpCamera::run()
{
    std::uint8_t buffer[2048];
    for (;;) {
        pollfd fds[3] = {{m_wildcard, POLLIN, 0}, {m_own, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                continue;
            const Gvcp::Ip4 before = m_model.ip();
            const auto answers = m_model.handle(buffer, std::size_t(n));
            const Gvcp::Ip4 after = m_model.ip();
            if (after != before)
                bindOwn(after);
            for (const auto &answer : answers)
                ::sendto(m_own, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }
}

} // namespace simgige
