/*
 * Stands in for the camera's control end over loopback TCP. New connections are counted and
 * greeted; any bytes they send go into one shared buffer, and the sender becomes the client that
 * send() and closeClient() act on. The wait methods spin the event loop until the connection count
 * or the number of finished lines reaches a target, so the socket handlers can run meanwhile.
 */
#include "fakeplovercontrol.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace TvTest {

FakePloverControl::FakePloverControl()
    : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &FakePloverControl::onNewConnection);
}

FakePloverControl::~FakePloverControl()
{
    closeClient();
}

bool FakePloverControl::isListening() const
{
    return m_server->isListening();
}

quint16 FakePloverControl::port() const
{
    return m_server->serverPort();
}

void FakePloverControl::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        // Probe connections close without a byte; the control channel is the
        // latest connection that has sent something.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
            m_received.append(socket->readAll());
            m_client = socket;
        });
        // m_client is a QPointer, so it turns null when its socket is deleted here.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!m_greeting.isEmpty()) {
            socket->write(m_greeting);
            socket->flush();
        }
    }
}

QList<QByteArray> FakePloverControl::lines() const
{
    QList<QByteArray> out;
    int from = 0;
    for (;;) {
        // With "A\r\nB\r\nC" received, the result is A and B; C waits for its own CR LF.
        const int end = m_received.indexOf("\r\n", from);
        if (end < 0)
            break;
        out.append(m_received.mid(from, end - from));
        from = end + 2;
    }
    return out;
}

bool FakePloverControl::send(const QByteArray &bytes)
{
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return false;
    m_client->write(bytes);
    // flush() is false also when there was nothing left to write, which still counts as sent.
    return m_client->flush() || m_client->bytesToWrite() == 0;
}

void FakePloverControl::closeClient()
{
    if (m_client)
        m_client->abort();
}

bool FakePloverControl::waitForConnections(int count, int boundMs)
{
    return QTest::qWaitFor([&]() { return m_connections >= count; }, boundMs);
}

bool FakePloverControl::waitForLines(int count, int boundMs)
{
    return QTest::qWaitFor([&]() { return lines().size() >= count; }, boundMs);
}

} // namespace TvTest
