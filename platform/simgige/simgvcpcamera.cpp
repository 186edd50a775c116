/*
 * Runs a simulated GigE Vision camera on real UDP sockets with two threads. The control thread
 * receives commands, hands them to the register model for answers, and acts on the writes that
 * concern the stream. The stream thread reads its settings from the same model and sends frames
 * while acquisition is on or single frames are pending. Sent frames are kept in a short list under
 * its own mutex, from which the control thread serves resends. An eventfd ends the control thread
 * and a flag ends the stream thread; both are joined before the shared sockets close.
 */
#include "simgvcpcamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace simgige {

namespace {

// Returns a bound socket or -1, leaving nothing open on failure. The address is expected in
// network order but the port in host order; port 0 lets the kernel pick a free one.
int udpSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Address reuse has to be set before bind, or the wildcard and own-address sockets could not
    // share one port.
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
    // The threads start last, when the sockets they use exist; if one is missing neither starts,
    // and the destructor copes through joinable().
    if (isValid() && m_stop >= 0) {
        m_thread = std::thread([this] { run(); });
        m_streamThread = std::thread([this] { runStream(); });
    }
}

SimGvcpCamera::~SimGvcpCamera()
{
    // The counter is not read back, so the eventfd stays readable and the control thread sees it
    // even if it was busy when this was written.
    if (m_stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    {
        // Setting the flag under the mutex keeps the stream thread from missing it between its
        // check and its wait.
        std::lock_guard<std::mutex> guard(m_streamMutex);
        m_streamStop = true;
    }
    m_streamWake.notify_all();
    if (m_streamThread.joinable())
        m_streamThread.join();
    for (int fd : {m_wildcard, m_own, m_stop})
        if (fd >= 0)
            ::close(fd);
}

// Opens the new socket before closing the old one, so a failed bind returns false and the camera
// goes on answering from its former address.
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
        // Built anew each round because bindOwn() may have replaced m_own.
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
            // FORCEIP changes the address inside handle(), so it is compared before and after. The
            // new socket is bound before the answers go out, which makes the acknowledge leave
            // from the new address.
            const Gvcp::Ip4 before = m_model.ip();
            const auto answers = m_model.handle(buffer, std::size_t(n));
            // Has to follow handle(): it resets or counts up registers after the write itself has
            // been stored.
            noteStreamWriter(buffer, std::size_t(n), from.sin_addr.s_addr);
            serveResend(buffer, std::size_t(n));
            const Gvcp::Ip4 after = m_model.ip();
            if (after != before)
                bindOwn(after);
            for (const auto &answer : answers)
                ::sendto(m_own, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }
}

// Looks through the address and value pairs of a WRITEREG, 8 bytes each, for registers with a side
// effect. The written value plays no part here, and any WRITEREG wakes the stream thread.
void SimGvcpCamera::noteStreamWriter(const std::uint8_t *udp, std::size_t size, std::uint32_t from)
{
    Gvcp::CommandView c;
    if (!Gvcp::decodeCommand(udp, size, c) || c.command != Gvcp::kWriteRegCmd)
        return;
    for (std::size_t at = 0; at + 8 <= c.length; at += 8) {
        const std::uint32_t reg = Gvcp::readBe32(c.payload + at);
        if (reg == kRegStreamPort)
            m_streamWriter = from;
        if (reg == kRegAcquisitionStop) {
            m_model.setRegister(kRegAcquisition, 0);
            m_model.setRegister(kRegAcquisitionStop, 0);
        }
        if (reg == kRegSoftTrigger) {
            std::uint32_t pending = 0;
            m_model.readRegister(kRegSendFrames, pending);
            m_model.setRegister(kRegSendFrames, pending + 1);
        }
    }
    m_streamWake.notify_all();
}

void SimGvcpCamera::serveResend(const std::uint8_t *udp, std::size_t size)
{
    // 42 00 00 40 00 0C id: channel, block id, first and last packet id (24 bits each).
    if (size < 20 || udp[0] != Gvcp::kKey || Gvcp::readBe16(udp + 2) != 0x0040 || m_model.knobs().silent)
        return;
    // Counted before the knob is checked, so ignored requests show up here but not in
    // m_resendsServed.
    ++m_resendRequests;
    if (m_model.knobs().ignoreResends)
        return;
    const std::uint16_t blockId = Gvcp::readBe16(udp + 10);
    const std::uint32_t first = Gvcp::readBe32(udp + 12) & 0x00FFFFFF;
    const std::uint32_t last = Gvcp::readBe32(udp + 16) & 0x00FFFFFF;
    // Held while sending too, so closeStreamSocket() cannot close r.fd in the middle.
    std::lock_guard<std::mutex> guard(m_recentMutex);
    for (const Recent &r : m_recent) {
        if (r.blockId != blockId)
            continue;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(r.port);
        peer.sin_addr.s_addr = r.to;
        for (const auto &p : r.packets) {
            // Bytes 5 to 7 carry the packet id and the low half of byte 4 the packet format, 3
            // being payload. A request for 2 to 4 resends those three; leader and trailer are left
            // out.
            const std::uint32_t id = std::uint32_t(p[5]) << 16 | std::uint32_t(p[6]) << 8 | p[7];
            if ((p[4] & 0x0F) == 3 && id >= first && id <= last)
                ::sendto(r.fd >= 0 ? r.fd : m_own, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
        }
        ++m_resendsServed;
        return;
    }
}

std::vector<std::uint16_t> SimGvcpCamera::lossyBlocks()
{
    std::lock_guard<std::mutex> guard(m_recentMutex);
    return m_lossyBlocks;
}

void SimGvcpCamera::sendFrame(int fd, std::uint32_t to, std::uint16_t port)
{
    std::uint32_t width = 0, height = 0, format = 0, packetSize = 0;
    m_model.readRegister(kRegWidth, width);
    m_model.readRegister(kRegHeight, height);
    m_model.readRegister(kRegPixelFormat, format);
    m_model.readRegister(kRegPacketSize, packetSize);
    GvspFrame frame;
    frame.blockId = m_blockId;
    frame.width = width;
    frame.height = height;
    frame.pixelFormat = format;
    m_model.readRegister(kRegOffsetX, frame.offsetX);
    m_model.readRegister(kRegOffsetY, frame.offsetY);
    // The 36 bytes are the IP, UDP and GVSP headers (20 + 8 + 8): a packet size of 1500 gives 1464
    // data bytes. The mask drops the flag bits above the size, and the floor leaves at least 4
    // bytes.
    frame.dataBytes = std::max<std::uint32_t>(packetSize & 0xFFFF, 36 + 4) - 36;
    frame.timestamp = m_framesSent * 1000;
    // Block id 0 is skipped on wrap: 65535 is followed by 1.
    m_blockId = m_blockId == 0xFFFF ? 1 : std::uint16_t(m_blockId + 1);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = to;
    const GvcpKnobs knobs = m_model.knobs();
    // Reseeded only when the seed changes, so the random sequence runs on from frame to frame.
    if (knobs.gvspLossSeed != m_lossSeed) {
        m_lossSeed = knobs.gvspLossSeed;
        m_loss.seed(m_lossSeed);
    }
    bool lossy = false;
    for (const auto &p : gvspPackets(frame, knobs.gvspFaults)) {
        if (knobs.gvspLossPerMille && (p[4] & 0x0F) == 3 && m_loss() % 1000 < knobs.gvspLossPerMille) {
            lossy = true;
            ++m_packetsLost;
            continue;
        }
        ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
    }
    {
        std::lock_guard<std::mutex> guard(m_recentMutex);
        if (lossy)
            m_lossyBlocks.push_back(frame.blockId);
        // The packets are built again without the faults, so a resend can supply those that were
        // lost or spoiled above.
        m_recent.push_back({frame.blockId, to, port, gvspPackets(frame), fd});
        if (m_recent.size() > kRecentFrames)
            m_recent.pop_front();
    }
    ++m_framesSent;
}

void SimGvcpCamera::runStream()
{
    int fd = -1;
    Gvcp::Ip4 boundTo{};
    std::unique_lock<std::mutex> lock(m_streamMutex);
    while (!m_streamStop) {
        std::uint32_t port = 0, destination = 0, acquisition = 0, interval = 0, pending = 0;
        m_model.readRegister(kRegStreamPort, port);
        m_model.readRegister(kRegStreamDestination, destination);
        m_model.readRegister(kRegAcquisition, acquisition);
        m_model.readRegister(kRegFrameInterval, interval);
        m_model.readRegister(kRegSendFrames, pending);
        // The register holds a host-order number and is converted; m_streamWriter is already in
        // network order.
        const std::uint32_t to = destination ? htonl(destination) : m_streamWriter.load();
        // The short time-out matters because registers set directly through model() wake nobody.
        if ((port & 0xFFFF) == 0 || to == 0 || (!acquisition && !pending)) {
            m_streamWake.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        if (pending)
            m_model.setRegister(kRegSendFrames, pending - 1);
        const Gvcp::Ip4 own = m_model.ip();
        if (fd < 0 || own != boundTo) {
            if (fd >= 0)
                closeStreamSocket(fd);
            fd = udpSocket(networkOrder(own), 0);
            boundTo = own;
            if (fd < 0) {
                m_streamWake.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
            const int buffer = 8 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        }
        // Released while sending, so the destructor can set the stop flag without waiting for a
        // whole frame.
        lock.unlock();
        sendFrame(fd, to, std::uint16_t(port));
        lock.lock();
        // Pending frames go out back to back. The predicate ignores wake-ups from ordinary
        // register writes, so only a stop cuts the interval short.
        if (!pending && interval)
            m_streamWake.wait_for(lock, std::chrono::milliseconds(interval), [this] { return m_streamStop; });
    }
    if (fd >= 0)
        closeStreamSocket(fd);
}

// Marks the kept frames and closes the socket under one lock, so serveResend() falls back to m_own
// rather than use a closed descriptor or a number reused since.
void SimGvcpCamera::closeStreamSocket(int fd)
{
    std::lock_guard<std::mutex> guard(m_recentMutex);
    for (Recent &r : m_recent)
        if (r.fd == fd)
            r.fd = -1;
    ::close(fd);
}

} // namespace simgige
