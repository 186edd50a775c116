#pragma once

// The test RTSP server (rtsp_server.py, GStreamer's RTSP server) as a child
// process on 127.0.0.1 (the kit's PeerProcess). It is run by /usr/bin/python3,
// whose python3-gi has the GStreamer bindings (an earlier python3 on PATH may
// lack them), and ended by its own pid only.

#include "peerprocess.h"

#include <QString>

namespace TvTest {

class RtspServerPeer
{
public:
    // Empty when the server can run here, else why it cannot (for QSKIP).
    static QString unavailableReason();

    RtspServerPeer() = default;
    RtspServerPeer(const RtspServerPeer &) = delete;
    RtspServerPeer &operator=(const RtspServerPeer &) = delete;

    // Starts variant ("h264-1080p", "h264-720p", "audio-first", "two-video")
    // on port (0: a free one) and waits at most 10 s for "ready".
    bool start(const QString &variant, quint16 port = 0, QString *why = nullptr);
    // SIGKILL to the server's pid, then waits for it.
    void stop() { m_peer.stop(); }
    bool suspend() { return m_peer.suspend(); } // SIGSTOP
    bool resume() { return m_peer.resume(); }   // SIGCONT

    bool isRunning() const { return m_peer.isRunning(); }
    quint16 port() const { return m_peer.port(); }
    qint64 pid() const { return m_peer.pid(); }
    QString url() const;

private:
    PeerProcess m_peer;
};

} // namespace TvTest
