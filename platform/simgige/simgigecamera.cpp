/*
 * Serves a simulated camera on three UDP sockets, for discovery, commands and the stream, from one
 * thread that waits in poll. A datagram starts with 'X', 'W', a session byte and a kind byte;
 * run() logs it and passes it to the handler of its socket, which answers, mostly with data from
 * the model. An 'O' command opens the session whose peer gets the later answers, and 'S' on the
 * stream socket starts timed frames. The mutex guards the knobs, the log and the loss state, which
 * other threads reach through the public methods.
 */
#include "simgigecamera.h"

#include "simscope.h"

#include "winclock.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace simgige {

namespace {

// Little-endian, built bytewise so that host order and alignment do not matter. Each byte is
// widened before its shift, since a promoted int could overflow at << 24. The caller must have
// checked that four bytes are there.
std::uint32_t u32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t u16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

// The reverse of u32: 0x11223344 at offset 4 becomes 44 33 22 11 in bytes 4 to 7. It does not grow
// b, which must already hold at + 4 bytes.
void put32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Returns a non-blocking socket, or -1 with port unchanged. On success port receives the number
// really bound, so passing 0 yields the kernel's choice.
int bindUdp(const std::string &ip, std::uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // No SO_REUSEADDR: a port already taken fails the camera instead of sharing its datagrams.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // 4 MiB, because a frame leaves as one run of packets and a non-blocking send fails when the
    // buffer is full.
    const int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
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

// size is the length of the whole header, at least 4; the bytes after the prefix stay zero until
// put32 fills them.
Bytes header(std::uint8_t sid, std::uint8_t kind, std::size_t size)
{
    Bytes b(size, 0);
    b[0] = 'X';
    b[1] = 'W';
    b[2] = sid;
    b[3] = kind;
    return b;
}

// The parameters and data a command's form carries (camera side of the forms).
void readForm(const std::uint8_t *d, std::size_t n, std::uint8_t kind, std::uint32_t code,
              std::array<std::uint32_t, 4> &p, Bytes &data)
{
    // The caller's array is uninitialised, so parameters that a form lacks must be zeroed here.
    p = {};
    data.clear();
    // Reads words from byte 12 on and stops before one that would pass n: with n = 18 only word 0
    // is read, as word 1 ends at 20.
    const auto words = [&](int count) {
        for (int i = 0; i < count && 12 + 4 * std::size_t(i) + 4 <= n; ++i)
            p[std::size_t(i)] = u32(d + 12 + 4 * i);
    };
    // Clamped to the datagram: from(20, 1024) on 120 bytes gives the 100 that are left, and a
    // start at or past n gives none.
    const auto from = [&](std::size_t at, std::size_t length) {
        if (at < n)
            data.assign(d + at, d + std::min(n, at + length));
    };
    if (kind == 'P' && (code == 2 || code == 58 || code == 59) && n >= 21) {
        // Byte 20 holds the length of the data from 21 on, hence the n >= 21 condition; from()
        // cuts a length larger than what arrived.
        words(2);
        from(21, d[20]);
    } else if (kind == 'P' && (code == 0x4008 || code == 0x4011)) {
        words(2);
        from(20, code == 0x4011 ? 1024 : 1280);
    } else if (code == 5) {
        words(1);
        from(16, 1024);
    } else if ((code & 0xFF00FFFFu) == 0x4005) {
        // The mask ignores bits 16 to 23, so 0x4005 and 0x14005 share this form.
        words(2);
        from(20, 1024);
    } else if (kind == 'P' && code == 50) {
        from(12, 18); // colour matrix: nine 16-bit values
    } else if (kind == 'P' && code == 8303) {
        from(12, n - 12); // UART bytes, with the send padding of short ones
    } else if (n <= 30) {
        words(4); // 28 bytes, padded to 30 on the wire
    } else {
        from(12, n - 12);
    }
}

} // namespace

// Binds the sockets and starts the thread last, since run() reads the descriptors without a lock.
// If a bind fails no thread runs, so callers check isValid() first.
SimGigeCamera::SimGigeCamera(SimDescription description, const std::string &bindIp, std::uint16_t discoveryPort,
                             std::uint32_t seed)
    : m_model(description, seed), m_discoveryPort(discoveryPort), m_commandPort(description.commandPort),
      m_streamPort(description.streamPort)
{
    m_discovery = bindUdp(bindIp, m_discoveryPort);
    m_command = bindUdp(bindIp, m_commandPort);
    m_stream = bindUdp(bindIp, m_streamPort);
    // The model is told the bound ports, which differ from the description's where that asked for
    // 0.
    m_model.setCommandPort(m_commandPort);
    m_model.setStreamPort(m_streamPort);
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (isValid() && m_stop >= 0)
        m_thread = std::thread([this] { run(); });
}

// The write wakes poll, the join waits for the thread, and only then are the descriptors closed;
// closed earlier, their numbers could be reused while the thread still polls them.
SimGigeCamera::~SimGigeCamera()
{
    if (m_stop >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_discovery, m_command, m_stream, m_stop})
        if (fd >= 0)
            ::close(fd);
}

// Without a thread the flag can never be set, so this fails at once instead of using up the
// timeout. The predicate also covers a thread that was serving before the wait began.
bool SimGigeCamera::waitServing(int realMs) const
{
    if (!m_thread.joinable())
        return false;
    std::unique_lock<std::mutex> lock(m_servingMutex);
    return m_servingChanged.wait_for(lock, std::chrono::milliseconds(realMs), [this] { return m_serving; });
}

// Tells, without waiting, whether the command socket is empty and the thread is between batches.
// This holds only for the moment of the call, as a sender may add a datagram right after.
bool SimGigeCamera::commandsTaken() const
{
    if (m_handling.load())
        return false;
    pollfd fd{m_command, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0)
        return false;
    // A datagram taken between the two looks is being handled.
    return !m_handling.load();
}

void SimGigeCamera::setKnobs(const Knobs &knobs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs = knobs;
    // Restarting the sequence makes losses repeatable for the same seed and traffic; a seed of 0
    // counts as 1.
    m_random = knobs.lossSeed ? knobs.lossSeed : 1;
}

Knobs SimGigeCamera::knobs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_knobs;
}

// Returns a copy, because the thread may append to the log as soon as the lock is released.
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

std::vector<std::pair<std::uint32_t, std::uint32_t>> SimGigeCamera::lostPackets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lostPackets;
}

// Sends a datagram that answers no request, with the code at byte 8 and the value at 12, so size
// must be at least 16. Session id 0 stands for no session and gives false.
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

// The result of sendto is dropped, so a failed send looks like a lost datagram. Callers hold
// m_mutex, which must therefore not be locked here.
void SimGigeCamera::reply(int socket, const Bytes &datagram, const sockaddr_in &to)
{
    ::sendto(socket, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
             sizeof to);
}

// Waits for a datagram, the stop event or the next frame's time, takes at most one datagram from
// each socket, then sends a frame if one is due. Heavy command traffic thus cannot hold up the
// stream for long.
void SimGigeCamera::run()
{
    pollfd fds[4] = {{m_discovery, POLLIN, 0}, {m_command, POLLIN, 0}, {m_stream, POLLIN, 0}, {m_stop, POLLIN, 0}};
    static const char kChannels[] = {'D', 'C', 'S'};
    // More than the largest UDP payload, so recvfrom cuts nothing off.
    std::vector<std::uint8_t> buffer(65536);
    {
        std::lock_guard<std::mutex> lock(m_servingMutex);
        m_serving = true;
    }
    m_servingChanged.notify_all();
    for (;;) {
        int timeoutMs = 100;
        if (m_streaming.load()) {
            // Frame times are on Win::Clock but poll waits in real time, so the rest is converted.
            // It is raised to at least 1 ms, as a timeout of 0 would spin until the frame is due.
            const std::int64_t wait = m_nextFrameAt - Win::Clock::nowMs();
            timeoutMs = wait <= 0 ? 0 : int(std::max<std::int64_t>(1, Win::Clock::realDuration(wait).count() / 1000));
        }
        if (::poll(fds, 4, timeoutMs) < 0)
            continue;
        // Checked before the sockets, so queued datagrams do not delay the end.
        if (fds[3].revents)
            return;
        // Set before any datagram is taken off a socket.
        m_handling = true;
        for (int i = 0; i < 3; ++i) {
            if (!fds[i].revents)
                continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back({Win::Clock::nowMs(), kChannels[i], Bytes(buffer.data(), buffer.data() + n)});
            }
            // The handlers rely on this check when they read the kind at byte 3. Malformed
            // datagrams are already in the log.
            if (n < 4 || buffer[0] != 'X' || buffer[1] != 'W')
                continue;
            if (i == 0)
                onDiscovery(buffer.data(), std::size_t(n), from);
            else if (i == 1)
                onCommand(buffer.data(), std::size_t(n), from);
            else
                onStream(buffer.data(), std::size_t(n), from);
        }
        m_handling = false;
        if (m_streaming.load() && Win::Clock::nowMs() >= m_nextFrameAt)
            sendFrame();
    }
}

// Decides whether one packet is lost: a running burst first, then the every-nth rule, then chance.
// A loss also takes the next burst packets: every = 10 with burst = 2 loses 10, 11 and 12.
// Commands and stream packets bring their own counters but share m_random, so the caller must hold
// m_mutex.
bool SimGigeCamera::lose(std::uint32_t every, double rate, std::uint32_t burst, std::uint32_t &count,
                         std::uint32_t &burstLeft)
{
    ++count;
    if (burstLeft) {
        --burstLeft;
        return true;
    }
    bool lost = every && count % every == 0;
    if (!lost && rate > 0) {
        // The low bits of this generator repeat quickly, so bits 8 to 23 are used. Scaled, they
        // stay below 1, so a rate of 1 loses every packet.
        m_random = m_random * 1103515245u + 12345u;
        lost = double((m_random >> 8) & 0xFFFF) / 65536.0 < rate;
    }
    if (lost)
        burstLeft = burst;
    return lost;
}

// Answers 'B' with the model's description, outside the loss rules. A 'P' counts only if bytes 12
// to 17 hold this camera's MAC, since several cameras may receive the same broadcast.
void SimGigeCamera::onDiscovery(const std::uint8_t *data, std::size_t n, const sockaddr_in &from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_knobs.silentDiscovery)
        return;
    if (data[3] == 'B') {
        reply(m_discovery, m_model.discoveryReply(), from);
        return;
    }
    const auto mac = m_model.description().mac;
    if (data[3] != 'P' || n < 40 || std::memcmp(data + 12, mac.data(), 6) != 0)
        return;
    if (lose(m_knobs.dropEvery, m_knobs.lossRate, m_knobs.burst, m_commandCount, m_burstLeft))
        return;
    const std::uint32_t code = u32(data + 8);
    // Code 1 needs 40 bytes to echo the 16-byte record at 24; other answers end before it.
    Bytes answer = header(0, 'R', code == 1 ? 40 : 24);
    put32(answer, 4, u32(data + 4));
    std::memcpy(&answer[12], data + 18, 6);
    if (code == 1) {
        std::array<std::uint8_t, 16> record;
        std::copy_n(data + 24, 16, record.begin());
        m_model.setIpConfig(record);
        std::memcpy(&answer[24], data + 24, 16);
    } else {
        m_model.handle('P', code, {}, Bytes(data + 40, data + n));
    }
    reply(m_discovery, answer, from);
}

// 'O' and 'C' open and close the session, while 'P' and 'G' go to the model and are answered with
// 'R'. The lock is held throughout, so the knobs cannot change halfway.
void SimGigeCamera::onCommand(const std::uint8_t *data, std::size_t n, const sockaddr_in &from)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint8_t kind = data[3];
    const std::uint8_t sid = data[2];
    if (kind == 'A')
        return;
    if (kind == 'O' || kind == 'C') {
        if (m_knobs.silentCommands || lose(m_knobs.dropEvery, m_knobs.lossRate, m_knobs.burst, m_commandCount, m_burstLeft))
            return;
        if (kind == 'O' && m_knobs.busy) {
            // Busy: a response to the open's sequence number whose data starts 'B'.
            Bytes busy = header(sid, 'R', 16);
            // No sequence number is read from an open, so the next one is assumed: 42 after
            // command 41, or 0 if no command was seen.
            put32(busy, 4, m_seenSequence ? m_lastSequence + 1 : 0);
            busy[12] = 'B';
            reply(m_command, busy, from);
            return;
        }
        // Answers go to the session's command socket, whichever socket sent.
        const sockaddr_in to = kind == 'O' || !m_sessionId.load() ? from : m_sessionPeer;
        // The target was copied above, so a close is still answered to the session's peer after
        // the id is cleared.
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
    // Noted before the loss check, so a dropped command still moves the number used by the busy
    // answer. The model does not see such a command, and a repeat takes effect just once.
    m_lastSequence = sequence;
    m_seenSequence = true;
    if (m_knobs.silentCommands || lose(m_knobs.dropEvery, m_knobs.lossRate, m_knobs.burst, m_commandCount, m_burstLeft))
        return;
    std::array<std::uint32_t, 4> params;
    Bytes carried;
    readForm(data, n, kind, code, params, carried);
    const Bytes responseData = m_model.handle(kind, code, params, carried);
    Bytes answer = header(sid, 'R', 12);
    answer.insert(answer.end(), responseData.begin(), responseData.end());
    put32(answer, 4, m_knobs.wrongSequence ? sequence + 1 : sequence);
    put32(answer, 8, code);
    if (m_knobs.shortReplies)
        answer.resize(8);
    // An open session's peer gets the answer even if another socket sent the command.
    const sockaddr_in &to = m_sessionId.load() ? m_sessionPeer : from;
    reply(m_command, answer, to);
    if (m_knobs.duplicateReplies)
        reply(m_command, answer, to);
}

// 'S' sets up and starts the stream, 'T' ends it and 'L' asks for packets again. The lock is taken
// only for 'L', which reads the knobs and sends.
void SimGigeCamera::onStream(const std::uint8_t *data, std::size_t n, const sockaddr_in &from)
{
    const std::uint8_t kind = data[3];
    if ((kind == 'S' || kind == 'T') && n >= 16) {
        if (kind == 'T') {
            m_streaming = false;
            m_history.clear();
            return;
        }
        const SimDescription d = m_model.description();
        // An index past the list takes the last entry, and an empty list a built-in resolution. A
        // width or height of 0 in the request keeps the resolution's own.
        const std::size_t res = std::min<std::size_t>(data[4], d.resolutions.empty() ? 0 : d.resolutions.size() - 1);
        const SimResolution r = d.resolutions.empty() ? SimResolution(64, 32, 30) : d.resolutions[res];
        const std::uint16_t w = u16(data + 12), h = u16(data + 14);
        m_width = w ? w : r.width;
        m_height = h ? h : r.height;
        m_highDepth = data[5] != 0;
        m_payload = data[6] == 1 ? 1408 : data[6] == 2 ? 4000 : 8000;
        // Whole milliseconds: a rate of 30 gives 33. The max avoids a division by zero.
        m_intervalMs = 1000 / std::max<std::uint32_t>(r.frameRate, 1);
        m_streamSession = data[2];
        m_streamPeer = from;
        // Due at once: run() checks for frames after the sockets, so the first one leaves in the
        // same pass.
        m_nextFrameAt = Win::Clock::nowMs();
        m_streaming = true;
        return;
    }
    if (!m_streaming.load() || n < 16)
        return;
    if (kind == 'L') {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_knobs.noResend || m_knobs.silentStream)
            return;
        // last is inclusive but limited to the frame's packets: 5 to 9 of an 8-packet frame
        // resends 5, 6 and 7. Frames no longer in the history are skipped, and resends bypass the
        // loss rules.
        const std::uint32_t frame = u32(data + 4), first = u32(data + 8), last = u32(data + 12);
        for (const Frame &f : m_history)
            if (f.number == frame)
                for (std::uint32_t p = first; p <= last && p < f.packets.size(); ++p) {
                    reply(m_stream, f.packets[p], m_streamPeer);
                    ++m_packetsResent;
                }
    }
}

// Builds the packets without sending them, so that sendFrame can drop or reorder them and keep the
// same bytes for resends.
SimGigeCamera::Frame SimGigeCamera::buildFrame(std::uint32_t number) const
{
    const SimDescription d = m_model.description();
    // Kind 1 puts two zero bytes before the 16-byte header, so h below is 2 instead of 0.
    const std::size_t headerSize = d.headerKind == 1 ? 18 : 16;
    const std::size_t bytes = m_model.frameBytes(m_width, m_height, m_highDepth);
    // Rounded up: 10000 bytes at 4000 a packet make 3 packets, the last with 2000.
    const std::uint32_t count = std::uint32_t((bytes + m_payload - 1) / m_payload);
    Frame f;
    f.number = number;
    // The simulated microscope's picture (exposure parameter 11 in us,
    // gain 12 in %), else the seeded slices; the trailer stays seeded.
    Bytes picture;
    if (SimScope::specimenScene()) {
        SimScope::Frame s;
        s.width = int(m_width);
        s.height = int(m_height);
        s.bits = m_highDepth ? 12 : 8;
        s.layout = d.bayer ? SimScope::Layout::RGGB : SimScope::Layout::Mono;
        s.pixelSizeUm = d.pixelWidth > 0 ? double(d.pixelWidth) : 2.4;
        const std::uint32_t us = m_model.parameter(11), gain = m_model.parameter(12);
        // A zero parameter falls back to 10000 us or 100 %, which together give 0.5.
        s.exposure = double(us ? us : 10000) * double(gain ? gain : 100) / 100.0 / 20000.0;
        s.seed = 1;
        s.frameNumber = number;
        picture.assign(SimScope::rowBytes(s) * std::size_t(s.height), 0);
        SimScope::render(s, picture.data(), SimScope::rowBytes(s));
    }
    for (std::uint32_t p = 0; p < count; ++p) {
        const std::size_t offset = std::size_t(p) * m_payload;
        const std::size_t length = std::min<std::size_t>(m_payload, bytes - offset);
        Bytes payload = m_model.frameSlice(number, offset, length);
        // Only bytes that the picture covers are replaced; with no scene it is empty and the
        // model's data stays.
        for (std::size_t i = 0; i < length && offset + i < picture.size(); ++i)
            payload[i] = picture[offset + i];
        Bytes packet(headerSize, 0);
        const std::size_t h = headerSize - 16;
        packet[h] = 'X';
        packet[h + 1] = 'W';
        packet[h + 2] = m_streamSession;
        put32(packet, h + 4, number);
        put32(packet, h + 8, p);
        put32(packet, h + 12, count);
        packet.insert(packet.end(), payload.begin(), payload.end());
        f.packets.push_back(std::move(packet));
    }
    return f;
}

// Sends the packets with the chosen faults, then an 'A' status, then the packets held back as
// late. Once the history is full, a 'D' names the oldest frame, which is then dropped.
void SimGigeCamera::sendFrame()
{
    // A camera exposes one frame a period: a front whose thread ran late
    // sends the next at least half a period after this one, never a burst of
    // frames to catch up.
    m_nextFrameAt = std::max<std::int64_t>(m_nextFrameAt + m_intervalMs, Win::Clock::nowMs() + m_intervalMs / 2);
    // Built before locking, so that rendering does not block other callers. The number is used up
    // even if silentStream then suppresses the frame.
    Frame frame = buildFrame(m_nextFrame++);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_knobs.silentStream)
        return;
    std::vector<Bytes> late;
    const Knobs k = m_knobs;
    for (std::size_t i = 0; i < frame.packets.size(); ++i) {
        // lose() below raises m_packetCount by one, so this is the number the packet will have.
        const std::uint32_t count = m_packetCount + 1;
        // With burstEveryFrames 5 and burstPackets 3, frame 10 of 20 packets loses packets 10, 11
        // and 12.
        const bool inBurst = k.burstEveryFrames && frame.number % k.burstEveryFrames == 0
            && i >= frame.packets.size() / 2 && i < frame.packets.size() / 2 + k.burstPackets;
        if (lose(k.streamDropEvery, k.streamLossRate, k.streamBurst, m_packetCount, m_packetBurstLeft) || inBurst) {
            ++m_packetsLost;
            // The packet stays in the frame and so in the history, from which an 'L' can still
            // fetch it.
            m_lostPackets.push_back({frame.number, std::uint32_t(i)});
            continue;
        }
        // A copy, so the padding of an oversized packet does not reach the history.
        Bytes packet = frame.packets[i];
        if (k.oversizeEvery && count % k.oversizeEvery == 0)
            packet.resize(packet.size() + 64, 0xEE);
        if (k.lateEvery && count % k.lateEvery == 0) {
            late.push_back(packet);
            continue;
        }
        if (k.reorderEvery && count % k.reorderEvery == 0 && i + 1 < frame.packets.size()) {
            reply(m_stream, frame.packets[i + 1], m_streamPeer);
            reply(m_stream, packet, m_streamPeer);
            // The next packet has just gone out, so it is skipped and counted here, since lose()
            // will not see it.
            ++i;
            ++m_packetCount;
            continue;
        }
        reply(m_stream, packet, m_streamPeer);
        if (k.duplicateEvery && count % k.duplicateEvery == 0)
            reply(m_stream, packet, m_streamPeer);
    }
    Bytes status = header(m_streamSession, 'A', 8);
    put32(status, 4, frame.number);
    reply(m_stream, status, m_streamPeer);
    for (const Bytes &packet : late)
        reply(m_stream, packet, m_streamPeer);
    m_history.push_back(std::move(frame));
    if (m_history.size() > kResendHistory) {
        Bytes drop = header(m_streamSession, 'D', 8);
        put32(drop, 4, m_history.front().number);
        reply(m_stream, drop, m_streamPeer);
        m_history.pop_front();
    }
    ++m_framesSent;
}

} // namespace simgige
