#include "simgigecamera.h"

#include "winclock.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace simgige {

namespace {

std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

int bindUdp(const std::string &ip, std::uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(local.sin_port);
    return fd;
}

Bytes header(std::uint8_t sid, std::uint8_t kind, std::size_t size)
{
    Bytes b(size, 0);
    b[0] = 'X';
    b[1] = 'W';
    b[2] = sid;
    b[3] = kind;
    return b;
}

} // namespace

SimGigeCamera::SimGigeCamera(SimDescription description, const std::string &bindIp, std::uint16_t discoveryPort)
    : m_description(std::move(description)), m_discoveryPort(discoveryPort)
{
    m_discovery = bindUdp(bindIp, m_discoveryPort);
    std::uint16_t commandPort = m_description.commandPort;
    m_command = bindUdp(bindIp, commandPort);
    m_description.commandPort = commandPort;
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (isValid() && m_stop >= 0)
        m_thread = std::thread([this] { run(); });
}

SimGigeCamera::~SimGigeCamera()
{
    if (m_stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_discovery, m_command, m_stop})
        if (fd >= 0)
            ::close(fd);
}

void SimGigeCamera::setKnobs(const Knobs &knobs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs = knobs;
    m_random = knobs.lossSeed ? knobs.lossSeed : 1;
}

Knobs SimGigeCamera::knobs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_knobs;
}

void SimGigeCamera::rename(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_description.name = name;
}

std::uint32_t SimGigeCamera::parameter(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_parameters.find(code);
    return it == m_parameters.end() ? 0 : it->second;
}

void SimGigeCamera::setParameter(std::uint32_t code, std::uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parameters[code] = value;
}

Bytes SimGigeCamera::lastData(std::uint32_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_data.find(code);
    return it == m_data.end() ? Bytes{} : it->second;
}

std::vector<Received> SimGigeCamera::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void SimGigeCamera::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

bool SimGigeCamera::sendToSession(std::uint8_t kind, std::size_t size, std::uint32_t code, std::uint32_t value)
{
    const std::uint8_t sid = m_sessionId.load();
    if (!sid)
        return false;
    Bytes b = header(sid, kind, size);
    put32(b, 8, code);
    put32(b, 12, value);
    std::lock_guard<std::mutex> lock(m_mutex);
    reply(m_command, b, m_sessionPeer);
    return true;
}

bool SimGigeCamera::sendEvent(std::uint32_t code, std::int32_t value)
{
    return sendToSession('E', 16, code, std::uint32_t(value));
}

bool SimGigeCamera::sendNotify(std::uint32_t code, std::uint32_t value)
{
    return sendToSession('N', 28, code, value);
}

void SimGigeCamera::reply(int socket, const Bytes &datagram, const sockaddr_in &to)
{
    ::sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
             sizeof to);
}

void SimGigeCamera::run()
{
    pollfd fds[3] = {{m_discovery, POLLIN, 0}, {m_command, POLLIN, 0}, {m_stop, POLLIN, 0}};
    std::uint8_t buffer[65536];
    for (;;) {
        if (::poll(fds, 3, 100) < 0)
            continue;
        if (fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back({Win::Clock::nowMs(), i == 0 ? 'D' : 'C', Bytes(buffer, buffer + n)});
            }
            if (n < 4 || buffer[0] != 'X' || buffer[1] != 'W')
                continue;
            if (i == 0)
                onDiscovery(buffer, std::size_t(n), from);
            else
                onCommand(buffer, std::size_t(n), from);
        }
    }
}

void SimGigeCamera::onDiscovery(const std::uint8_t *data, std::size_t n, const sockaddr_in &from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_knobs.silentDiscovery)
        return;
    if (data[3] == 'B') {
        reply(m_discovery, m_description.discoveryReply(), from);
        return;
    }
    if (data[3] != 'P' || n < 40 || std::memcmp(data + 12, m_description.mac.data(), 6) != 0)
        return;
    if (loseCommand())
        return;
    const std::uint32_t code = u32(data + 8);
    Bytes answer = header(0, 'R', code == 1 ? 40 : 24);
    put32(answer, 4, u32(data + 4));
    std::memcpy(&answer[12], data + 18, 6);
    if (code == 1)
        std::memcpy(&answer[24], data + 24, 16);
    else
        m_data[code].assign(data + 40, data + n);
    reply(m_discovery, answer, from);
}

bool SimGigeCamera::loseCommand()
{
    ++m_commandCount;
    if (m_burstLeft) {
        --m_burstLeft;
        return true;
    }
    bool lost = m_knobs.dropEvery && m_commandCount % m_knobs.dropEvery == 0;
    if (!lost && m_knobs.lossRate > 0) {
        m_random = m_random * 1103515245u + 12345u;
        lost = double((m_random >> 8) & 0xFFFF) / 65536.0 < m_knobs.lossRate;
    }
    if (lost)
        m_burstLeft = m_knobs.burst;
    return lost;
}

void SimGigeCamera::onCommand(const std::uint8_t *data, std::size_t n, const sockaddr_in &from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint8_t kind = data[3];
    const std::uint8_t sid = data[2];
    if (kind == 'A')
        return;
    if (kind == 'O' || kind == 'C') {
        if (m_knobs.silentCommands || loseCommand())
            return;
        if (kind == 'O' && m_knobs.busy) {
            // Busy: a response to the open's sequence number whose data starts 'B'.
            Bytes busy = header(sid, 'R', 16);
            put32(busy, 4, m_seenSequence ? m_lastSequence + 1 : 0);
            busy[12] = 'B';
            reply(m_command, busy, from);
            return;
        }
        // Answers go to the session's command socket, whichever socket sent.
        const sockaddr_in to = kind == 'O' || !m_sessionId.load() ? from : m_sessionPeer;
        if (kind == 'O') {
            m_sessionId = sid;
            m_sessionPeer = from;
        } else {
            m_sessionId = 0;
        }
        reply(m_command, header(sid, kind, 4), to);
        return;
    }
    if ((kind != 'P' && kind != 'G') || n < 12)
        return;
    const std::uint32_t sequence = u32(data + 4);
    const std::uint32_t code = u32(data + 8);
    if (kind == 'P' && code == 62 && sequence == 0)
        return; // heartbeat: no answer
    m_lastSequence = sequence;
    m_seenSequence = true;
    if (m_knobs.silentCommands || loseCommand())
        return;
    Bytes answer = header(sid, 'R', 28);
    if (kind == 'P') {
        // A put without data is 28 bytes, padded to 30 on the wire.
        if (n <= 30)
            m_parameters[code] = u32(data + 12);
        else
            m_data[code].assign(data + 12, data + n);
    } else if (code == 2 || code == 58 || code == 59) {
        answer.assign(12 + 1288, 0);
        answer[0] = 'X';
        answer[1] = 'W';
        answer[2] = sid;
        answer[3] = 'R';
        const std::string text = code == 2 ? m_description.name : m_description.model;
        answer[12 + 8] = std::uint8_t(std::min<std::size_t>(text.size(), 127));
        std::memcpy(&answer[12 + 9], text.data(), answer[12 + 8]);
    } else {
        const auto it = m_parameters.find(code);
        put32(answer, 12, it == m_parameters.end() ? 0 : it->second);
    }
    put32(answer, 4, m_knobs.wrongSequence ? sequence + 1 : sequence);
    if (m_knobs.shortReplies)
        answer.resize(8);
    const sockaddr_in &to = m_sessionId.load() ? m_sessionPeer : from;
    reply(m_command, answer, to);
    if (m_knobs.duplicateReplies)
        reply(m_command, answer, to);
}

} // namespace simgige
