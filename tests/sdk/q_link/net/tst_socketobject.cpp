// Socket objects on 127.0.0.1: listen, accept, connect and its time-out
// form, sends and receives, datagrams, and the loopback-only dialling of
// simulated runs.

#include "socketobject.h"
#include "winsock.h"

#include "testkit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

using namespace qlink;

namespace {

// The listener's accept does not block, so the poll supplies the waiting. Null stands for both a
// time-out and a failed accept; the caller closes the object it gets.
SocketObject *acceptWithin(SocketObject *listener, int ms)
{
    pollfd fd{listener->handle, POLLIN, 0};
    if (::poll(&fd, 1, ms) != 1)
        return nullptr;
    SocketObject *accepted = nullptr;
    return listener->accept(&accepted) == 0 ? accepted : nullptr;
}

// Sets or removes one environment variable for a scope and restores it afterwards, also when a
// failed check leaves the test early. The name is kept as a pointer, so it must outlive the
// object; the callers pass literals.
class EnvValue
{
public:
    EnvValue(const char *name, const char *value) : m_name(name)
    {
        // The old value is copied before setenv, because a later change of the environment may
        // invalidate the pointer from getenv.
        if (const char *old = std::getenv(name))
            m_old = old, m_had = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvValue()
    {
        if (m_had)
            setenv(m_name, m_old.constData(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    // Tells a variable that was unset from one that was set but empty, which m_old alone cannot.
    bool m_had = false;
};

} // namespace

class TestSocketObject : public QObject
{
    Q_OBJECT

private slots:
    void listenAcceptAndTalk()
    {
        SocketObject *listener = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
        QVERIFY(listener);
        QCOMPARE(listener->role, std::int32_t(kRoleCreated));
        // Port 0 lets the kernel choose, so the real port has to be read back with localPort.
        QCOMPARE(listener->listen(0, 4), 0);
        QCOMPARE(listener->role, std::int32_t(kRoleListening));
        QCOMPARE(QByteArray(listener->address), QByteArray("127.0.0.1"));
        const int port = listener->localPort();
        QVERIFY(port > 0);

        // A deliberately non-null start value: only if accept writes null itself can the compare
        // below pass. The pointer is never followed.
        SocketObject *none = reinterpret_cast<SocketObject *>(this);
        QCOMPARE(listener->accept(&none), -1); // nothing pending
        QCOMPARE(none, nullptr);
        QCOMPARE(Win::WSAGetLastError(), Win::kWsaWouldBlock);

        SocketObject *client = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
        QVERIFY(client);
        // The client reports kRoleConnected before the listener has accepted it, as the handshake
        // completes in the listen queue.
        QCOMPARE(client->connect("127.0.0.1", port), 0);
        QCOMPARE(client->role, std::int32_t(kRoleConnected));
        QCOMPARE(client->port, port);
        // A second connect on the same object does not fail; it waits until the socket is up, or
        // returns at once if it already is.
        QCOMPARE(client->connectWithTimeout("127.0.0.1", port, 10000), 0); // already connected or up now

        SocketObject *server = acceptWithin(listener, 10000);
        QVERIFY(server);
        QCOMPARE(server->role, std::int32_t(kRoleConnected));
        // An accepted object stores the port of the other end, which is the client's own local
        // port.
        QCOMPARE(server->port, client->localPort());
        QCOMPARE(QByteArray(server->address), QByteArray("127.0.0.1"));

        QCOMPARE(client->send("ping", 4), 4L);
        char buffer[16] = {};
        // The sockets do not block, so without this poll the receive could run before the bytes
        // have arrived.
        pollfd fd{server->handle, POLLIN, 0};
        QCOMPARE(::poll(&fd, 1, 10000), 1);
        QCOMPARE(server->receive(buffer, sizeof buffer), 4L);
        QCOMPARE(QByteArray(buffer, 4), QByteArray("ping"));
        // The first receive took all four bytes, so an empty but open connection shows as -1 with
        // the would-block error, unlike the 0 of a closed one.
        QCOMPARE(server->receive(buffer, sizeof buffer), -1L); // non-blocking
        QCOMPARE(Win::WSAGetLastError(), Win::kWsaWouldBlock);

        server->close();
        fd = {client->handle, POLLIN, 0};
        // A close by the peer also makes the socket readable, so the same poll waits for it.
        QCOMPARE(::poll(&fd, 1, 10000), 1);
        QCOMPARE(client->receive(buffer, sizeof buffer), 0L); // closed by the peer
        QVERIFY(client->send("x", 1) >= -1);              // no SIGPIPE either way
        client->close();
        listener->close();
    }

    // With the accept queue full, Linux drops the SYN: the connect stays pending.
    void connectThatDoesNotComplete()
    {
        SocketObject *listener = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
        QVERIFY(listener);
        // Backlog 0 keeps the accept queue as small as it gets, so few fillers are needed.
        QCOMPARE(listener->listen(0, 0), 0);
        const int port = listener->localPort();
        // Connections complete until the queue is full; the next one stays pending.
        std::vector<SocketObject *> fillers;
        SocketObject *pending = nullptr;
        // The first socket that is not up within 5000 ms is taken as the pending one. The limit of
        // 8 makes the test fail instead of dialling on if the queue never fills.
        for (int i = 0; i < 8 && !pending; ++i) {
            SocketObject *socket = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
            QVERIFY(socket);
            if (socket->connectWithTimeout("127.0.0.1", port, 5000) == 0)
                fillers.push_back(socket);
            else
                pending = socket;
        }
        QVERIFY(pending);
        // At least one connect must have succeeded; otherwise the listener could simply be
        // unreachable rather than full.
        QVERIFY(!fillers.empty());
        QCOMPARE(pending->connectWithTimeout("127.0.0.1", port, 0), -1); // not writable, no wait
        // connect gives 0 here although the connection is not up, so its 0 means under way or
        // done. Only connectWithTimeout tells the two apart.
        QCOMPARE(pending->connect("127.0.0.1", port), 0);                // already connecting
        pending->close();
        for (SocketObject *filler : fillers)
            filler->close();
        listener->close();
    }

    // 70000 is above 65535 and would become 4464 if cut to 16 bits, so it has to be refused before
    // the conversion. A host name is refused as well: only numeric addresses are taken.
    void refusedConnects_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("not an address") << "camera.local" << 80;
        QTest::newRow("empty") << "" << 80;
        QTest::newRow("port out of range") << "127.0.0.1" << 70000;
    }

    void refusedConnects()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        SocketObject *socket = SocketObject::create(SOCK_STREAM, IPPROTO_TCP);
        QVERIFY(socket);
        QCOMPARE(socket->connect(address.toLatin1().constData(), port), -1);
        // Read straight after connect, before another call can replace the stored error.
        QCOMPARE(Win::WSAGetLastError(), Win::kWsaInvalidArgument);
        QCOMPARE(socket->connectWithTimeout(address.toLatin1().constData(), port, 100), -1);
        socket->close();
    }

    void datagrams()
    {
        SocketObject *receiver = SocketObject::create(SOCK_DGRAM, IPPROTO_UDP);
        SocketObject *sender = SocketObject::create(SOCK_DGRAM, IPPROTO_UDP);
        QVERIFY(receiver && sender);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bound through the raw handle with port 0; the same address structure, completed with the
        // port the kernel chose, then serves as the destination.
        QCOMPARE(::bind(receiver->handle, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
        local.sin_port = htons(std::uint16_t(receiver->localPort()));
        // The sender is never bound; the kernel gives it a local port on the first send.
        QCOMPARE(sender->sendTo("abc", 3, local), 3L);
        pollfd fd{receiver->handle, POLLIN, 0};
        QCOMPARE(::poll(&fd, 1, 10000), 1);
        char buffer[8];
        sockaddr_in from{};
        QCOMPARE(receiver->receiveFrom(buffer, sizeof buffer, &from), 3L);
        QCOMPARE(ntohl(from.sin_addr.s_addr), std::uint32_t(INADDR_LOOPBACK));
        receiver->close();
        sender->close();
    }

    // Checked on the rule alone: nothing here dials a non-loopback address.
    void dialRule_data()
    {
        // An empty value in the first two columns means that the variable is removed for that row.
        QTest::addColumn<QByteArray>("simulated");
        QTest::addColumn<QByteArray>("netns");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("simulated, loopback") << QByteArray("1") << QByteArray() << "127.0.0.1" << true;
        QTest::newRow("simulated, loopback range") << QByteArray("1") << QByteArray() << "127.3.2.1" << true;
        QTest::newRow("simulated, other") << QByteArray("1") << QByteArray() << "192.0.2.1" << false;
        QTest::newRow("simulated, camera default") << QByteArray("1") << QByteArray() << "192.168.43.1" << false;
        // The same address as in the refused row above; only the namespace variable differs, and
        // it lifts the restriction.
        QTest::newRow("simulated in the namespace") << QByteArray("1") << QByteArray("1") << "192.0.2.1" << true;
        QTest::newRow("not simulated") << QByteArray() << QByteArray() << "192.0.2.1" << true;
    }

    void dialRule()
    {
        QFETCH(QByteArray, simulated);
        QFETCH(QByteArray, netns);
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // Both variables are set or removed for every row, so values from the caller's environment
        // cannot decide the outcome.
        EnvValue simulatedValue("TV_SIMULATED_DEVICES", simulated.isEmpty() ? nullptr : simulated.constData());
        EnvValue netnsValue("TV_NETNS_RUN", netns.isEmpty() ? nullptr : netns.constData());
        in_addr parsed{};
        // inet_pton stores the address in network byte order, and that is the form isDialAllowed
        // is given.
        QCOMPARE(inet_pton(AF_INET, address.toLatin1().constData(), &parsed), 1);
        QCOMPARE(isDialAllowed(parsed.s_addr), allowed);
    }
};

TV_TEST_MAIN(TestSocketObject)
#include "tst_socketobject.moc"
