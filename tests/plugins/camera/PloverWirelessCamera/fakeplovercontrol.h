#pragma once

// The camera's control side for tests: a QTcpServer on 127.0.0.1 (port 0)
// that records every byte it receives, exactly, and sends scripted replies
// (whole, coalesced, split, oversized or not JSON) and closes on demand.
// Runs on the test's thread; waits spin its event loop with a bound.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;

namespace TvTest {

class FakePloverControl : public QObject
{
    Q_OBJECT

public:
    FakePloverControl();
    ~FakePloverControl() override;

    bool isListening() const;
    quint16 port() const;

    // Every byte received, over all connections, in order.
    QByteArray received() const { return m_received; }
    // received() cut at CR LF (an unfinished tail is left out).
    QList<QByteArray> lines() const;
    int connectionCount() const { return m_connections; }

    // Bytes to send to every later connection (probes included) right after
    // it is accepted.
    void setGreeting(const QByteArray &bytes) { m_greeting = bytes; }
    // Sends to the control connection (the latest that has sent bytes) and
    // flushes; false without one.
    bool send(const QByteArray &bytes);
    void closeClient();
    void clearReceived() { m_received.clear(); }

    bool waitForConnections(int count, int boundMs = 5000);
    bool waitForLines(int count, int boundMs = 5000);

private:
    void onNewConnection();

    QTcpServer *m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_received;
    QByteArray m_greeting;
    int m_connections = 0;
};

} // namespace TvTest
