/*
 * Serves named H.264 streams to RTSP clients from one event loop, sending media inside the TCP
 * connection or over a pair of UDP sockets. Input passes from onAccept through onReadable and
 * handleInput to handleRequest; replies pass through queueBytes and flush, which may close and
 * free the connection. Frames enter through PushFrame, wait in a queue under m_pushLock, and are
 * sent by drainPushes and deliver. Connections, sessions and client counts have no lock of their
 * own, so code that touches them must run on the loop, through invoke, post or a callback.
 */
#include "rtspserver.h"

#include "eventloop.h"
#include "rtp_packet.h"
#include "rtsp_packet.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xop {

namespace {

using Clock = std::chrono::steady_clock;

// Frames that may wait for the loop; beyond this PushFrame refuses.
constexpr std::size_t kMaxPushQueue = 32;

// Reads errno, so it must come right after the failed call and before a close that could change
// it.
std::string errnoText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string addressText(const sockaddr_in &a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// NTP time (seconds since 1900 in the upper 32 bits) of the wall clock.
uint64_t ntpNow()
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // 2,208,988,800 seconds lie between 1900 and 1970, where the system clock starts.
    const uint64_t seconds = static_cast<uint64_t>(us / 1000000) + 2208988800ull;
    // The fraction counts units of 2^-32 seconds: 500,000 microseconds become 2^31. The shifted
    // value stays below 2^52 and fits.
    const uint64_t fraction = (static_cast<uint64_t>(us % 1000000) << 32) / 1000000;
    return (seconds << 32) | fraction;
}

} // namespace

// One client from accept to close, kept in m_connections under its TCP socket. The struct does not
// close its sockets itself; closeConnection does that for all three.
struct RtspServer::Connection {
    int fd = -1;
    sockaddr_in peer{};
    sockaddr_in local{};
    std::string input;
    // Bytes the socket has not taken yet. Replies and interleaved media share this one queue, so
    // neither can land in the middle of the other.
    std::string output;
    Clock::time_point lastActivity = Clock::now();
    // No further request is handled, and the connection closes once output is empty.
    bool closeAfterFlush = false;

    uint32_t sessionId = 0; // media session joined (counted), 0 before
    std::string rtspSession;
    bool setUp = false;
    bool playing = false;
    // While set, pictures are skipped until a key frame, since others could not be decoded on
    // their own.
    bool waitingKey = true;

    bool tcp = false;
    uint8_t rtpChannel = 0;
    uint8_t rtcpChannel = 1;
    int rtpFd = -1;
    int rtcpFd = -1;
    uint16_t clientRtpPort = 0;
    uint16_t clientRtcpPort = 0;
    // RTCP uses the next port up.
    uint16_t serverRtpPort = 0;

    // This, the first sequence number and the timestamp offset are drawn at random in onAccept.
    uint32_t ssrc = 0;
    uint16_t sequence = 0;
    uint32_t timestampOffset = 0;
    // Includes timestampOffset, so reports use the same clock as the packets sent.
    uint32_t lastRtpTime = 0;
    uint32_t packetCount = 0;
    // Payload bytes without RTP headers, as a sender report counts them.
    uint32_t octetCount = 0;
    // Holds back sender reports until lastRtpTime has a value.
    bool sentMedia = false;
};

std::shared_ptr<RtspServer> RtspServer::Create(EventLoop *loop)
{
    return std::shared_ptr<RtspServer>(new RtspServer(loop));
}

RtspServer::RtspServer(EventLoop *loop) : m_loop(loop), m_random(std::random_device{}()) {}

RtspServer::~RtspServer()
{
    Stop();
    // Sessions go only after Stop has closed the connections, because closeConnection still
    // notifies them. The loop must outlive the server.
    m_loop->invoke([this] { m_sessions.clear(); });
}

bool RtspServer::Start(const std::string &address, uint16_t port)
{
    // Starting again first drops the running listener and all its clients.
    Stop();
    m_error.clear();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        m_error = "not an IPv4 address: " + address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errnoText("socket");
        return false;
    }
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        m_error = errnoText("bind");
        ::close(fd);
        return false;
    }
    if (::listen(fd, 16) != 0) {
        m_error = errnoText("listen");
        ::close(fd);
        return false;
    }
    // Port 0 lets the system choose, so the port really bound is read back.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length);
    m_port = ntohs(bound.sin_port);
    m_listenFd = fd;
    m_loop->invoke([this, fd] {
        m_loop->watch(fd, POLLIN, [this](short) { onAccept(); });
        // A quarter of the timeout, held between 10 and 1,000 ms: a timeout of 60,000 ms is
        // checked every second, one of 20 ms every 10 ms.
        const int check = std::max(10, std::min(1000, m_timeoutMs / 4));
        m_idleTimer = m_loop->addTimer(check, [this] { expireIdle(); });
        m_reportTimer = m_loop->addTimer(m_reportMs, [this] { sendReports(); });
    });
    return true;
}

void RtspServer::Stop()
{
    m_loop->invoke([this] {
        if (m_listenFd >= 0) {
            // Unwatched before it is closed, because the system may give the same number to the
            // next socket opened.
            m_loop->unwatch(m_listenFd);
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        m_loop->removeTimer(m_idleTimer);
        m_loop->removeTimer(m_reportTimer);
        // Cleared so that a repeated Stop does not name timers that are gone.
        m_idleTimer = m_reportTimer = 0;
        closeAll();
    });
}

uint32_t RtspServer::AddSession(std::unique_ptr<MediaSession> session)
{
    // 0 means no session, here as in Connection::sessionId.
    if (!session)
        return 0;
    uint32_t id = 0;
    // The lambda fills id by reference and id is returned right after, so this relies on invoke
    // having run it before coming back.
    m_loop->invoke([&] {
        id = m_nextSession++;
        m_sessions[id] = std::move(session);
        m_clientCounts[id] = 0;
    });
    return id;
}

void RtspServer::RemoveSession(uint32_t sessionId)
{
    m_loop->invoke([&] {
        // Collected first, because closeConnection erases from the map being walked.
        std::vector<int> fds;
        for (const auto &c : m_connections)
            if (c.second->sessionId == sessionId)
                fds.push_back(c.first);
        for (int fd : fds)
            closeConnection(fd);
        // Erased after its connections are closed, so that the session still gets their leave
        // notifications.
        m_sessions.erase(sessionId);
        m_clientCounts.erase(sessionId);
    });
}

// True means the frame is queued, not that a client received it.
bool RtspServer::PushFrame(uint32_t sessionId, int channel, AVFrame frame)
{
    if (channel != 0 || !frame.buffer || frame.size == 0)
        return false;
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        if (m_pushes.size() >= kMaxPushQueue) {
            // This frame is lost, and later pictures may refer to it; the flag tells drainPushes
            // to make clients wait for a key frame.
            m_pushOverflow = true;
            return false;
        }
        // Only the push that finds the queue empty posts a drain, which takes everything queued
        // until it runs. The post comes after the lock is released, so the drain need not wait for
        // it.
        wasEmpty = m_pushes.empty();
        m_pushes.push_back({sessionId, std::move(frame)});
    }
    if (wasEmpty)
        m_loop->post([this] { drainPushes(); });
    return true;
}

void RtspServer::drainPushes()
{
    std::deque<Pushed> pushes;
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(m_pushLock);
        // Takes the whole queue in one step, so PushFrame is not held up while packets are sent.
        pushes.swap(m_pushes);
        overflow = m_pushOverflow;
        m_pushOverflow = false;
    }
    if (overflow)
        for (auto &c : m_connections)
            c.second->waitingKey = true;
    for (const Pushed &p : pushes)
        deliver(p.sessionId, p.frame);
}

// Null once the connection is closed. Code that calls something able to close it keeps the number
// and looks it up again instead of keeping the pointer.
RtspServer::Connection *RtspServer::find(int fd)
{
    auto it = m_connections.find(fd);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void RtspServer::onAccept()
{
    // The listener is non-blocking: the loop takes the clients already waiting and ends when
    // accept4 fails, normally because none is left.
    while (true) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // At the limit a newcomer gets one attempt at a 503 and is closed without entering the
        // map.
        if (m_connections.size() >= m_maxConnections) {
            const std::string busy = buildResponse(503, std::string(), std::string());
            (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        // Sends small packets at once instead of letting Nagle's algorithm hold them back.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = peer;
        // The address the client reached; it goes into the SDP and is what the UDP sockets bind
        // to.
        length = sizeof c->local;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&c->local), &length);
        c->ssrc = m_random();
        c->sequence = static_cast<uint16_t>(m_random());
        c->timestampOffset = m_random();
        // 16 hex digits and the closing zero.
        char id[17];
        std::snprintf(id, sizeof id, "%08X%08X", static_cast<unsigned>(m_random()),
                      static_cast<unsigned>(m_random()));
        c->rtspSession = id;
        m_connections[fd] = std::move(c);
        // Captures the number, not the Connection: if onWritable closes it, onReadable finds
        // nothing and returns.
        m_loop->watch(fd, POLLIN, [this, fd](short revents) {
            if (revents & (POLLERR | POLLNVAL)) {
                closeConnection(fd);
                return;
            }
            if (revents & POLLOUT)
                onWritable(fd);
            // A hang-up is handled as a read, so bytes still waiting are taken before recv reports
            // the end.
            if (revents & (POLLIN | POLLHUP))
                onReadable(fd);
        });
    }
}

void RtspServer::onReadable(int fd)
{
    Connection *c = find(fd);
    if (!c)
        return;
    char buffer[16384];
    // Bounded: at most a few reads per wake-up, so one peer cannot starve
    // the loop.
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer has closed its side; the errors left out only mean there is nothing to
        // read now.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closeConnection(fd);
            return;
        }
        if (n < 0)
            break;
        c->lastActivity = Clock::now();
        // Once the connection is closing, input is still drained from the socket but thrown away.
        if (!c->closeAfterFlush)
            c->input.append(buffer, static_cast<std::size_t>(n));
        handleInput(*c);
        // handleInput may have freed the connection, so the old pointer must not be used for the
        // next round.
        c = find(fd);
        if (!c)
            return;
    }
}

void RtspServer::handleInput(Connection &c)
{
    // Kept apart from c, which may be gone once handleRequest returns.
    const int fd = c.fd;
    // One read can hold several requests and interleaved packets; they are taken in the order they
    // came.
    while (!c.input.empty() && !c.closeAfterFlush) {
        if (c.input[0] == '$') {
            // Interleaved data from the client (RTCP receiver reports):
            // read by its length and dropped.
            if (c.input.size() < 4)
                return;
            // Bytes 2 and 3 hold the length, high byte first: 0x00 0x1C is 28, so 32 bytes are
            // dropped with the prefix. The casts keep bytes above 127 from turning negative.
            const std::size_t length = (static_cast<uint8_t>(c.input[2]) << 8) |
                                       static_cast<uint8_t>(c.input[3]);
            if (c.input.size() < 4 + length)
                return;
            c.input.erase(0, 4 + length);
            continue;
        }
        RtspRequest request;
        std::size_t consumed = 0;
        const ParseStatus status = parseRequest(c.input.data(), c.input.size(), request, consumed);
        // The partial request stays in c.input, and the next read appends to it.
        if (status == ParseStatus::Incomplete)
            return;
        if (status == ParseStatus::Malformed) {
            c.input.clear();
            // Set before queueBytes, so that flush closes the connection as soon as the reply is
            // out. c may be freed by then, hence the return.
            c.closeAfterFlush = true;
            queueBytes(c, buildResponse(400, std::string(), "Connection: close\r\n"));
            return;
        }
        // Removed before the request is handled, because c may not exist afterwards.
        c.input.erase(0, consumed);
        handleRequest(c, request);
        if (!find(fd))
            return;
    }
}

void RtspServer::handleRequest(Connection &c, const RtspRequest &request)
{
    // Each normal reply repeats the CSeq so that the client can match it; a request without one
    // gets 400 and the connection ends.
    const std::string cseq = request.header("CSeq");
    if (cseq.empty()) {
        c.closeAfterFlush = true;
        queueBytes(c, buildResponse(400, std::string(), "Connection: close\r\n"));
        return;
    }
    const std::string &method = request.method;
    // The timeout is announced in whole seconds: 60,000 ms becomes 60.
    const std::string sessionHeader =
        "Session: " + c.rtspSession + ";timeout=" + std::to_string(m_timeoutMs / 1000) + "\r\n";
    auto reply = [&](int status, const std::string &headers = std::string(),
                     const std::string &body = std::string()) {
        queueBytes(c, buildResponse(status, cseq, headers, body));
    };
    // The request's Session, when given, must be this connection's.
    if (request.hasHeader("Session")) {
        std::string id = request.header("Session");
        // Some clients send the ";timeout=" part back; only the id before it counts.
        id = id.substr(0, id.find(';'));
        // Before SETUP no id is valid, not even the one this connection will get.
        if (!c.setUp || id != c.rtspSession) {
            reply(454);
            return;
        }
    }

    if (method == "OPTIONS") {
        reply(200, "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER\r\n");
        return;
    }
    // Works as a keep-alive: its bytes have already refreshed lastActivity in onReadable.
    // Parameters in the body are not answered.
    if (method == "GET_PARAMETER") {
        reply(200, c.setUp ? sessionHeader : std::string());
        return;
    }
    // Comes before the URL lookup, so an unknown method gets 501 even on an unknown path.
    if (method != "DESCRIBE" && method != "SETUP" && method != "PLAY" && method != "TEARDOWN") {
        reply(501);
        return;
    }

    // Which session and track the URL names.
    const std::string path = urlPath(request.url);
    uint32_t sessionId = 0;
    bool track = false;
    // The whole path must match: for a session named "live", "live" names the session and
    // "live/track0" its track.
    for (const auto &s : m_sessions) {
        const std::string &name = s.second->GetName();
        if (path == name) {
            sessionId = s.first;
        } else if (path == name + "/track0") {
            sessionId = s.first;
            track = true;
        }
        if (sessionId)
            break;
    }
    // A connection stays with the first session it joined; a URL of another one gets 404.
    if (!sessionId || (c.sessionId && c.sessionId != sessionId)) {
        reply(404);
        return;
    }
    MediaSession &session = *m_sessions[sessionId];
    // Counts a connection once, whether DESCRIBE or SETUP comes first. closeConnection takes the
    // count back.
    auto join = [&] {
        if (c.sessionId)
            return;
        c.sessionId = sessionId;
        const uint32_t count = ++m_clientCounts[sessionId];
        session.notifyClients(sessionId, count);
    };

    if (method == "DESCRIBE") {
        join();
        // The base must end in '/', so that the client resolves the relative control "track0" to
        // <url>/track0.
        std::string base = request.url;
        if (base.empty() || base.back() != '/')
            base += '/';
        reply(200,
              "Content-Type: application/sdp\r\nContent-Base: " + base + "\r\n",
              session.GetSdp(addressText(c.local), static_cast<uint64_t>(m_random())));
        return;
    }
    if (method == "SETUP") {
        // The transport cannot be changed while pictures are being sent over it.
        if (c.playing) {
            reply(455);
            return;
        }
        TransportRequest transport;
        if (!request.hasHeader("Transport") ||
            !parseTransport(request.header("Transport"), transport)) {
            reply(461);
            return;
        }
        char ssrc[9];
        std::snprintf(ssrc, sizeof ssrc, "%08X", static_cast<unsigned>(c.ssrc));
        std::string transportReply;
        if (transport.kind == TransportRequest::Tcp) {
            c.tcp = true;
            c.rtpChannel = transport.rtpChannel;
            c.rtcpChannel = transport.rtcpChannel;
            transportReply = "Transport: RTP/AVP/TCP;unicast;interleaved=" +
                             std::to_string(c.rtpChannel) + "-" + std::to_string(c.rtcpChannel) +
                             ";ssrc=" + ssrc + "\r\n";
        } else {
            if (!setupUdp(c, transport.clientRtpPort, transport.clientRtcpPort)) {
                reply(500);
                return;
            }
            transportReply = "Transport: RTP/AVP;unicast;client_port=" +
                             std::to_string(c.clientRtpPort) + "-" +
                             std::to_string(c.clientRtcpPort) +
                             ";server_port=" + std::to_string(c.serverRtpPort) + "-" +
                             std::to_string(c.serverRtpPort + 1) + ";ssrc=" + ssrc + "\r\n";
        }
        // Only after the transport is accepted, so a failed SETUP does not count as a client
        // joining.
        join();
        c.setUp = true;
        reply(200, transportReply + sessionHeader);
        return;
    }
    if (method == "PLAY") {
        if (!c.setUp) {
            reply(455);
            return;
        }
        const bool wasPlaying = c.playing;
        c.playing = true;
        // Finds the stream URL for RTP-Info: ".../live/track0" loses its last part and ".../live/"
        // its slash, so both lead to ".../live/track0" in the reply.
        std::string base = request.url;
        if (track)
            base = base.substr(0, base.rfind('/'));
        while (!base.empty() && base.back() == '/')
            base.pop_back();
        // seq is the number the next packet will carry, as deliver increments it after use.
        reply(200, "Range: npt=0.000-\r\n" + sessionHeader + "RTP-Info: url=" + base +
                       "/track0;seq=" + std::to_string(c.sequence) + "\r\n");
        if (!wasPlaying) {
            c.waitingKey = true;
            session.notifyPlay(sessionId);
        }
        return;
    }
    // TEARDOWN
    c.playing = false;
    // Set before the reply so that flush closes the connection once it is sent; closeConnection
    // then lowers the client count.
    c.closeAfterFlush = true;
    reply(200, sessionHeader);
}

bool RtspServer::setupUdp(Connection &c, uint16_t rtpPort, uint16_t rtcpPort)
{
    // A repeated SETUP keeps the open sockets if it names the same client ports; other ports are
    // refused.
    if (c.rtpFd >= 0)
        return c.clientRtpPort == rtpPort && c.clientRtcpPort == rtcpPort;
    for (int attempt = 0; attempt < 32; ++attempt) {
        // An even port from 49152 to 65532, so that the next one is free to serve RTCP and stays
        // in range. A pair already in use leads to another try.
        const uint16_t port = static_cast<uint16_t>(49152 + 2 * (m_random() % 8191));
        int fds[2] = {-1, -1};
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i) {
            fds[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in local = c.local;
            local.sin_port = htons(static_cast<uint16_t>(port + i));
            sockaddr_in remote = c.peer;
            remote.sin_port = htons(i == 0 ? rtpPort : rtcpPort);
            // Connecting fixes the peer: later sends need no address, and the kernel drops
            // datagrams from other senders.
            ok = fds[i] >= 0 &&
                 ::bind(fds[i], reinterpret_cast<sockaddr *>(&local), sizeof local) == 0 &&
                 ::connect(fds[i], reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
        }
        // Both sockets are needed, so one that did open is closed before the next try.
        if (!ok) {
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
            continue;
        }
        // Stored only when the pair is complete; failed tries leave rtpFd at -1, and a later SETUP
        // can start afresh.
        c.rtpFd = fds[0];
        c.rtcpFd = fds[1];
        c.serverRtpPort = port;
        c.clientRtpPort = rtpPort;
        c.clientRtcpPort = rtcpPort;
        const int owner = c.fd;
        // Datagrams from the client count as activity, which keeps a UDP client alive while it is
        // silent on TCP. The owner is looked up by number, as in onAccept.
        for (int fd : fds)
            m_loop->watch(fd, POLLIN, [this, owner, fd](short) {
                onRtcp(fd);
                if (Connection *conn = find(owner))
                    conn->lastActivity = Clock::now();
            });
        return true;
    }
    return false;
}

void RtspServer::onRtcp(int fd)
{
    // Receiver reports and anything else sent to the server's ports are
    // read and dropped.
    char buffer[2048];
    // At most 16 datagrams per wake-up; the rest wait for the next one. An empty datagram returns
    // 0 and does not end the loop.
    for (int i = 0; i < 16; ++i)
        if (::recv(fd, buffer, sizeof buffer, 0) < 0)
            break;
}

void RtspServer::queueBytes(Connection &c, const std::string &bytes)
{
    c.output += bytes;
    // New bytes go behind those still waiting, so order is kept. The call may free c.
    flush(c);
}

void RtspServer::flush(Connection &c)
{
    while (!c.output.empty()) {
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            closeConnection(c.fd);
            return;
        }
        // send may take only part; the rest stays at the front for the next call.
        c.output.erase(0, static_cast<std::size_t>(n));
    }
    // Reached only when everything is out, so the last reply is handed to the socket before the
    // close.
    if (c.output.empty() && c.closeAfterFlush) {
        closeConnection(c.fd);
        return;
    }
    // POLLOUT is asked for only while bytes remain; otherwise a writable socket would wake the
    // loop without pause.
    m_loop->setEvents(c.fd, static_cast<short>(POLLIN | (c.output.empty() ? 0 : POLLOUT)));
}

void RtspServer::onWritable(int fd)
{
    if (Connection *c = find(fd))
        flush(*c);
}

void RtspServer::closeConnection(int fd)
{
    auto it = m_connections.find(fd);
    // A number already closed is ignored, so lists of sockets gathered earlier may hold stale
    // ones.
    if (it == m_connections.end())
        return;
    // Out of the map before the notification below, so a callback no longer finds this connection,
    // while c keeps its data until the end.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    m_loop->unwatch(fd);
    ::close(fd);
    for (int udp : {c->rtpFd, c->rtcpFd}) {
        if (udp >= 0) {
            m_loop->unwatch(udp);
            ::close(udp);
        }
    }
    if (c->sessionId) {
        auto count = m_clientCounts.find(c->sessionId);
        auto session = m_sessions.find(c->sessionId);
        // The client count is lowered first, so the callback gets the number of clients left.
        if (count != m_clientCounts.end() && session != m_sessions.end()) {
            if (count->second > 0)
                --count->second;
            session->second->notifyClients(c->sessionId, count->second);
        }
    }
}

void RtspServer::closeAll()
{
    // Takes the first entry anew each time, because closing erases it and would invalidate an
    // iterator.
    while (!m_connections.empty())
        closeConnection(m_connections.begin()->first);
}

void RtspServer::deliver(uint32_t sessionId, const AVFrame &frame)
{
    std::vector<RtpPayload> payloads;
    bool packetized = false;
    std::vector<int> pending;
    for (auto &entry : m_connections) {
        Connection &c = *entry.second;
        if (c.sessionId != sessionId || !c.playing || c.closeAfterFlush)
            continue;
        // A key frame ends the wait and is itself the first picture sent.
        if (c.waitingKey) {
            if (frame.type != kKeyFrame)
                continue;
            c.waitingKey = false;
        }
        // Done once, for the first client that can take the picture, and shared by the rest; with
        // no such client the work is saved.
        if (!packetized) {
            payloads = packetizeH264(frame.buffer.get(), frame.size);
            packetized = true;
        }
        if (payloads.empty())
            return;
        // The sum wraps modulo 2^32, as RTP timestamps do.
        const uint32_t timestamp = frame.timestamp + c.timestampOffset;
        // Adds the RTP header and the 4-byte interleaved prefix to each payload: a full one takes
        // 1,400 + 12 + 4 = 1,416 bytes.
        std::size_t total = 0;
        for (const RtpPayload &p : payloads)
            total += p.bytes.size() + kRtpHeaderSize + 4;
        // Decided for the whole picture before any byte is queued, so a slow client does not get
        // half of one.
        if (c.tcp && c.output.size() + total > m_sendLimit) {
            // Behind: skip this picture and everything up to a key frame.
            c.waitingKey = true;
            continue;
        }
        uint8_t header[kRtpHeaderSize];
        for (const RtpPayload &p : payloads) {
            RtpHeader h;
            h.marker = p.last;
            // The payload type keeps its default of 96, the number named in the SDP.
            h.sequence = c.sequence++;
            h.timestamp = timestamp;
            h.ssrc = c.ssrc;
            writeRtpHeader(h, header);
            if (c.tcp) {
                const std::size_t length = kRtpHeaderSize + p.bytes.size();
                // '$', the channel and the length, high byte first: 1,412 bytes give 0x05 0x84.
                // Payloads are at most 1,400 bytes, so two bytes are enough.
                const char prefix[4] = {'$', static_cast<char>(c.rtpChannel),
                                        static_cast<char>(length >> 8),
                                        static_cast<char>(length & 0xff)};
                c.output.append(prefix, 4);
                c.output.append(reinterpret_cast<const char *>(header), kRtpHeaderSize);
                c.output.append(reinterpret_cast<const char *>(p.bytes.data()), p.bytes.size());
            } else {
                // Two buffers leave as one datagram without a copy; sendmsg only reads them, which
                // is why the const can be cast away.
                iovec parts[2] = {{header, kRtpHeaderSize},
                                  {const_cast<uint8_t *>(p.bytes.data()), p.bytes.size()}};
                msghdr message{};
                message.msg_iov = parts;
                message.msg_iovlen = 2;
                // ECONNREFUSED reports that an earlier datagram found no listener, so sending goes
                // on. After another error, such as a full socket buffer, the rest of the picture
                // is dropped; the sequence number already used shows as a gap.
                if (::sendmsg(c.rtpFd, &message, MSG_NOSIGNAL) < 0 && errno != ECONNREFUSED) {
                    c.waitingKey = true;
                    break;
                }
            }
            ++c.packetCount;
            c.octetCount += static_cast<uint32_t>(p.bytes.size());
        }
        c.lastRtpTime = timestamp;
        c.sentMedia = true;
        if (c.tcp)
            pending.push_back(c.fd);
    }
    // Flushing may close a connection; do it after the walk.
    for (int fd : pending)
        if (Connection *c = find(fd))
            flush(*c);
}

void RtspServer::sendReports()
{
    const uint64_t ntp = ntpNow();
    std::vector<int> tcpFds;
    for (auto &entry : m_connections) {
        Connection &c = *entry.second;
        if (!c.playing || !c.sentMedia)
            continue;
        const std::vector<uint8_t> report =
            buildSenderReport(c.ssrc, ntp, c.lastRtpTime, c.packetCount, c.octetCount);
        if (c.tcp) {
            // A report that does not fit is skipped; the counts are running totals, so the next
            // one makes up for it.
            if (c.output.size() + report.size() + 4 > m_sendLimit)
                continue;
            // The report has 28 bytes, so the high length byte is 0.
            const char prefix[4] = {'$', static_cast<char>(c.rtcpChannel), 0,
                                    static_cast<char>(report.size())};
            c.output.append(prefix, 4);
            c.output.append(reinterpret_cast<const char *>(report.data()), report.size());
            tcpFds.push_back(c.fd);
        } else {
            (void)!::send(c.rtcpFd, report.data(), report.size(), MSG_NOSIGNAL);
        }
    }
    // flush may close a connection and erase it from the map, so it waits until the walk is over.
    for (int fd : tcpFds)
        if (Connection *c = find(fd))
            flush(*c);
}

void RtspServer::expireIdle()
{
    const auto now = Clock::now();
    std::vector<int> idle;
    // Only bytes received on the TCP or UDP sockets count as activity; media sent to a client does
    // not extend its time.
    for (const auto &entry : m_connections)
        if (now - entry.second->lastActivity > std::chrono::milliseconds(m_timeoutMs))
            idle.push_back(entry.first);
    for (int fd : idle)
        closeConnection(fd);
}

} // namespace xop
