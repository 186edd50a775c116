#pragma once

#include "avframe.h"
#include "mediasession.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace xop {

class EventLoop;

// RTSP 1.0 server for the media sessions added to it: OPTIONS, DESCRIBE,
// SETUP (UDP unicast or TCP interleaved), PLAY, TEARDOWN, GET_PARAMETER;
// no authentication. Connections are served on the event loop's thread;
// the public functions may be called from any other thread (they hand over
// to the loop and wait, except PushFrame, which only queues).
class RtspServer
{
public:
    static std::shared_ptr<RtspServer> Create(EventLoop *loop);
    ~RtspServer();
    RtspServer(const RtspServer &) = delete;
    RtspServer &operator=(const RtspServer &) = delete;

    // Listens on the IPv4 address (dotted) and TCP port; port 0 picks a free
    // one (see port()). False with lastError() when it cannot.
    bool Start(const std::string &address, uint16_t port);
    // Ends listening and closes every connection.
    void Stop();
    uint16_t port() const { return m_port; }
    std::string lastError() const { return m_error; }

    // Takes the session; returns its id (never 0), or 0 when null.
    uint32_t AddSession(std::unique_ptr<MediaSession> session);
    // Closes the session's connections and deletes it.
    void RemoveSession(uint32_t sessionId);

    // Queues one picture for the playing clients of the session. A client
    // gets nothing until a key frame pushed after it started playing; one
    // that falls behind skips to the next key frame. False when dropped.
    bool PushFrame(uint32_t sessionId, int channel, AVFrame frame);

    // Knobs, set before Start: idle time after which a connection is closed
    // (default 60 s, announced in the Session header), the most connections
    // at a time (32), the bytes a connection may have waiting (4 MiB), the
    // time between RTCP sender reports (5 s).
    void SetSessionTimeout(int ms) { m_timeoutMs = ms; }
    void SetMaxConnections(std::size_t n) { m_maxConnections = n; }
    void SetSendQueueLimit(std::size_t bytes) { m_sendLimit = bytes; }
    void SetReportInterval(int ms) { m_reportMs = ms; }

private:
    struct Connection;
    struct Pushed {
        uint32_t sessionId;
        AVFrame frame;
    };

    explicit RtspServer(EventLoop *loop);
    void onAccept();
    void onReadable(int fd);
    void onWritable(int fd);
    void onRtcp(int fd);
    void handleInput(Connection &c);
    void handleRequest(Connection &c, const struct RtspRequest &request);
    bool setupUdp(Connection &c, uint16_t rtpPort, uint16_t rtcpPort);
    void queueBytes(Connection &c, const std::string &bytes);
    void flush(Connection &c);
    void closeConnection(int fd);
    void closeAll();
    void drainPushes();
    void deliver(uint32_t sessionId, const AVFrame &frame);
    void sendReports();
    void expireIdle();
    Connection *find(int fd);

    EventLoop *m_loop;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::string m_error;
    int m_timeoutMs = 60000;
    std::size_t m_maxConnections = 32;
    std::size_t m_sendLimit = 4u << 20;
    int m_reportMs = 5000;
    uint64_t m_idleTimer = 0;
    uint64_t m_reportTimer = 0;

    // Loop thread only, after Start.
    std::map<int, std::unique_ptr<Connection>> m_connections;
    std::map<uint32_t, std::unique_ptr<MediaSession>> m_sessions;
    std::map<uint32_t, uint32_t> m_clientCounts;
    uint32_t m_nextSession = 1;
    std::mt19937 m_random;

    std::mutex m_pushLock;
    std::deque<Pushed> m_pushes;
    bool m_pushOverflow = false;
};

} // namespace xop
