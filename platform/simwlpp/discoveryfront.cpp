/*
 * Listens for UDP probes on one port and replies to those of code 1 with a frame built from the
 * knobs. open() must succeed before run(), which loops on the caller's thread until the stop flag
 * is set. Received datagrams are logged before their code is examined, and sends are logged with
 * their result, so the log shows both directions.
 */
#include "discoveryfront.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace wlppcam {

namespace {

const char *faultName(BroadcastFault fault)
{
    switch (fault) {
    case BroadcastFault::Trailer: return "trailer";
    case BroadcastFault::Check: return "check";
    case BroadcastFault::Offset19: return "offset19";
    case BroadcastFault::Offset1369: return "offset1369";
    case BroadcastFault::None: break;
    }
    return "none";
}

// Takes host and port in host byte order, as the INADDR_ constants are; the conversion to network
// order happens only here.
sockaddr_in addressOf(std::uint32_t host, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    return address;
}

} // namespace

DiscoveryFront::~DiscoveryFront()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_sender >= 0)
        ::close(m_sender);
}

bool DiscoveryFront::open(std::string *why)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0 || m_sender < 0) {
        *why = std::strerror(errno);
        return false;
    }
    // The options have to be set before bind(): SO_REUSEADDR is what lets another socket that also
    // sets it share the port.
    const int on = 1;
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(m_sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in local = addressOf(m_knobs.unicast ? INADDR_LOOPBACK : INADDR_ANY, m_knobs.port);
    if (::bind(m_socket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        *why = "UDP port " + std::to_string(m_knobs.port) + ": " + std::strerror(errno);
        return false;
    }
    if (m_knobs.unicast) {
        // Connecting a UDP socket makes the kernel drop datagrams from other sources. Answers
        // leave m_sender from a port the kernel picks, so they don't match this peer and can't
        // land back on m_socket.
        const sockaddr_in peer = addressOf(INADDR_LOOPBACK, m_knobs.port);
        if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
            *why = std::strerror(errno);
            return false;
        }
    }
    return true;
}

void DiscoveryFront::answer()
{
    // The noise is part of the same datagram, so the logged byte count includes it.
    std::string frame = std::string(m_knobs.noise, '\x11') + encodeBroadcast(2, m_knobs.answer, m_knobs.fault);
    const sockaddr_in to = addressOf(m_knobs.unicast ? INADDR_LOOPBACK : INADDR_BROADCAST, m_knobs.port);
    const int copies = m_knobs.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        // A camera answers from the discovery port; the unicast front from its second socket.
        const ssize_t sent = ::sendto(m_knobs.unicast ? m_sender : m_socket, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                                      sizeof to);
        QJsonObject line{{"event", "answer"}, {"bytes", double(sent)}, {"fault", faultName(m_knobs.fault)}};
        if (sent < 0)
            line.insert("error", QString::fromLocal8Bit(std::strerror(errno)));
        m_log.line(line);
    }
}

void DiscoveryFront::run(const std::atomic<bool> &stop)
{
    std::chrono::steady_clock::time_point first;
    bool answered = false;
    std::string datagram(2048, '\0');
    while (!stop.load()) {
        pollfd fd{m_socket, POLLIN, 0};
        // The timeout bounds how long a quiet port can delay noticing stop.
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_socket, &datagram[0], datagram.size(), 0, reinterpret_cast<sockaddr *>(&from),
                                       &length);
        if (got < 0)
            continue;
        // The buffer keeps its full size for the next receive; only the received part is decoded.
        // Datagrams over 2048 bytes arrive cut to that size.
        const std::string bytes = datagram.substr(0, std::size_t(got));
        const std::uint32_t code = decodeBroadcastCode(bytes, nullptr);
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        m_log.line(QJsonObject{{"event", "datagram"},
                               {"code", double(code)},
                               {"bytes", double(got)},
                               {"from", QStringLiteral("%1:%2").arg(address).arg(ntohs(from.sin_port))},
                               {"hex", QString::fromStdString(toHex(bytes, 64))}});
        // In broadcast mode the front's own answers can come back to m_socket; they carry code 2,
        // so this test keeps it from answering itself.
        if (code != 1)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (!answered)
            first = now;
        answered = true;
        // The first probe starts the clock. With silentAfterMs 500, probes at 0 and 400 ms are
        // answered and one at 500 ms is not; with 0 even the first gets nothing.
        const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - first).count();
        if (m_knobs.silentAfterMs >= 0 && elapsed >= m_knobs.silentAfterMs)
            continue;
        answer();
    }
}

} // namespace wlppcam
