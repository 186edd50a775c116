// Socket driver and net instance against a peer on 127.0.0.1: the connect
// results and events, text both ways, media, the peer closing, the close
// list, the idle time-out and the keep-alive on a sped-up clock, descriptors
// above 1024, and destroying an instance under a running driver.

#include "hostobject.h"
#include "mediarecord.h"
#include "netinstance.h"
#include "socketdriver.h"
#include "wlpp_packet.h"

#include "winclock.h"

#include "testkit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using namespace qlink;

namespace {

// A plain listening peer: accepts and reads and writes raw bytes.
class Peer
{
public:
    // The port is left at 0, so the kernel picks a free one and tests can run side by side. A
    // backlog of 0 gives the tiny accept queue that idleConnection needs.
    explicit Peer(int backlog = 4)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, backlog);
        // getsockname is the only source of the chosen port; it must come after bind, and the
        // value is in network byte order.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Peer()
    {
        if (client >= 0)
            ::close(client);
        ::close(m_listener);
    }
    // The listener is a blocking socket, so the poll is what bounds the wait. False means that
    // nothing connected within ms or that accept itself failed.
    bool accept(int ms = 10000)
    {
        pollfd fd{m_listener, POLLIN, 0};
        if (::poll(&fd, 1, ms) != 1)
            return false;
        client = ::accept(m_listener, nullptr, nullptr);
        return client >= 0;
    }
    // True only when the kernel took the whole array in one call. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return instead of a SIGPIPE that would end the test program.
    bool send(const QByteArray &bytes) { return ::send(client, bytes.constData(), bytes.size(), MSG_NOSIGNAL) == bytes.size(); }
    // Bytes that arrive within ms (stops early at n bytes).
    QByteArray receive(int n, int ms = 10000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Polling in slices of 50 ms lets the deadline be checked even when nothing arrives. The
        // last recv may bring more than n bytes, and they are all returned; a short result means
        // time ran out or the connection ended.
        while (out.size() < n && timer.elapsed() < ms) {
            pollfd fd{client, POLLIN, 0};
            if (::poll(&fd, 1, 50) == 1) {
                char buffer[4096];
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                out.append(buffer, int(got));
            }
        }
        return out;
    }
    void closeClient()
    {
        ::close(client);
        // With -1 here the destructor does not close the same number again, which by then could
        // belong to another socket.
        client = -1;
    }

    int port = 0;
    int client = -1;

private:
    int m_listener = -1;
};

// Wraps a body in a media-channel frame using the library's own builder. The raw bytes of that
// builder are pinned in tst_wlpp_reader.cpp, so an error in it does not go unnoticed here.
QByteArray frame(std::uint8_t type, const QByteArray &body)
{
    BufferRecord bytes;
    buildWlppFrame(&bytes, type, kSubMedia, body.constData(), std::size_t(body.size()));
    // The QByteArray copies the bytes, which is why the record can be released before returning.
    const QByteArray out(reinterpret_cast<char *>(bytes.data), bytes.end);
    bufferRelease(&bytes);
    return out;
}

// The next event within ms of real time; code -1 when none came.
ConnectionEvent nextEvent(NetInstance &instance, int ms = 10000)
{
    // The third field is the code; it stays -1 unless popEvent fills the event.
    ConnectionEvent event{0, 0, -1, BufferRecord()};
    QElapsedTimer timer;
    timer.start();
    // The queue is tried before the time is checked, so an event that is already waiting is
    // returned even for a very short ms. The wait is in real time and does not follow ClockScale.
    while (!instance.popEvent(&event) && timer.elapsed() < ms)
        QThread::msleep(1);
    return event;
}

// The length comes from strlen, so the terminating zero is not part of the text that goes on the
// wire. The tests hand the buffer to sendText and do not release it themselves.
BufferRecord textBuffer(const char *text)
{
    BufferRecord buffer;
    bufferInitText(&buffer, text, std::strlen(text));
    return buffer;
}

// Sets the clock scale for one test and puts it back to 1 on scope exit. A failing QCOMPARE
// returns from the test early, so a plain reset at the end would leave the next test on the fast
// clock.
class ClockScale
{
public:
    explicit ClockScale(double scale) { Win::Clock::setScale(scale); }
    ~ClockScale() { Win::Clock::setScale(1); }
};

} // namespace

// Each test starts its own driver and declares it before the instance, so the instance is
// destroyed first, while the driver still runs.
class TestNetInstance : public QObject
{
    Q_OBJECT

private slots:
    void connectTalkAndClose()
    {
        SocketDriver driver;
        QVERIFY(driver.start());
        NetInstance instance(&driver);
        Peer peer;
        QCOMPARE(instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port), 0);
        // The event comes before peer.accept() is called: the kernel completes the handshake while
        // the connection waits in the listen queue.
        ConnectionEvent event = nextEvent(instance);
        QCOMPARE(event.code, kEventConnect);
        QCOMPARE(event.protocolKey, kKeyMedia);
        QCOMPARE(event.id, 1);
        QCOMPARE(instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port), NetInstance::kIdInUse);
        // The key 20 + (2 << 16) is 131092, one that has no handlers. The three refused connects
        // report through their return value only: the next event read below is the text, so they
        // queued none.
        QCOMPARE(instance.connect(20 + (2 << 16), 2, "127.0.0.1", peer.port), NetInstance::kNoHandlers);
        QCOMPARE(instance.connect(kKeyMedia, 3, "not-an-address", peer.port), NetInstance::kConnectFailed);
        QVERIFY(peer.accept());

        // Both frames go out in one write of 31 bytes: 12 of header and 7 of text, then a bare
        // 12-byte keep-alive. The reader must split them, and the keep-alive must raise no event,
        // since the next one expected is the close.
        QVERIFY(peer.send(frame(kBodyText, "{\"a\":1}") + frame(kBodyKeepAlive, QByteArray())));
        event = nextEvent(instance);
        QCOMPARE(event.code, kEventText);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(event.text.data), event.text.end), QByteArray("{\"a\":1}"));
        // The text of a popped event belongs to the caller and has to be released.
        NetInstance::releaseEvent(&event);

        BufferRecord text = textBuffer("{}");
        QCOMPARE(instance.sendText(1, &text), 0);
        // 12 header bytes plus the 2 of the text. After the magic 5f5afa come 01 for the version,
        // 020000 for the length with its low byte first, 02 for the text type, and four zero
        // bytes.
        QCOMPARE(peer.receive(14).toHex(), QByteArray("5f5afa0102000002000000007b7d"));
        BufferRecord unknown = textBuffer("{}");
        QCOMPARE(instance.sendText(9, &unknown), -1);

        // A 32-byte media header followed by 100 data bytes. Byte 2 holds the sub code and bytes 4
        // to 7 the data length, low byte first, so 100 fits in byte 4 alone.
        QByteArray media(32 + 100, '\0');
        media[2] = 65;
        media[4] = 100;
        QVERIFY(peer.send(frame(kBodyMedia, media)));
        MediaEvent received{0, 0, nullptr};
        QElapsedTimer timer;
        timer.start();
        // Media has a queue of its own, apart from the events, so it needs its own wait loop.
        while (!instance.popMedia(&received) && timer.elapsed() < 10000)
            QThread::msleep(1);
        QVERIFY(received.media);
        QCOMPARE(received.id, 1);
        QCOMPARE(received.media->kind, kMediaKind);
        // The end counts the media header too: 132, not 100.
        QCOMPARE(static_cast<MediaRecord *>(received.media->payload)->end, media.size());
        // The popped object is the caller's and is freed through its own release function.
        received.media->release(received.media);

        peer.closeClient();
        event = nextEvent(instance);
        QCOMPARE(event.code, kEventClosed);
        QCOMPARE(nextEvent(instance, 200).code, -1); // failed connections stay silent

        // The close is carried out by the next sweep: until then the id is in use.
        QCOMPARE(instance.close(1), 0);
        // Closing an id that was never connected also gives 0, so the result does not tell whether
        // the id was known.
        QCOMPARE(instance.close(42), 0);
        QCOMPARE(instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port), NetInstance::kIdInUse);
        int reconnected = NetInstance::kIdInUse;
        timer.restart();
        // Only kIdInUse is retried; another error ends the loop at once and fails the compare
        // below. The peer's listener is still open, so the new connection can succeed.
        while (reconnected == NetInstance::kIdInUse && timer.elapsed() < 10000) {
            QThread::msleep(5);
            reconnected = instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port);
        }
        QCOMPARE(reconnected, 0);
    }

    // A listener whose accept queue is full drops the SYN: the connection
    // never comes up and the sweep fails it after 20000 ms of the clock.
    void idleConnection()
    {
        Peer peer(0);
        std::vector<int> fillers;
        // Four connects are more than a queue of backlog 0 holds. They are non-blocking because
        // those that find no room would otherwise hang the test.
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(peer.port));
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers.push_back(filler);
        }
        // Gives the fillers time to take their places; without it the instance could win the free
        // slot and connect after all.
        QThread::msleep(100);
        ClockScale fast(0.1);
        SocketDriver driver;
        QVERIFY(driver.start());
        NetInstance instance(&driver);
        // Taken before the connect, so the measured span cannot come out shorter than the time-out
        // itself.
        const std::int64_t start = Win::Clock::nowMs();
        QCOMPARE(instance.connect(kKeyMedia, 5, "127.0.0.1", peer.port), 0);
        // The connect event arrives although the handshake never completes, so it must not be read
        // as proof that the peer is reachable.
        QCOMPARE(nextEvent(instance).code, kEventConnect);
        const ConnectionEvent event = nextEvent(instance, 60000);
        const std::int64_t elapsed = Win::Clock::nowMs() - start;
        QCOMPARE(event.code, kEventIdle);
        QVERIFY2(elapsed > 20000, QByteArray::number(qlonglong(elapsed)).constData());
        // The sweep runs once a second of the clock; how much later this test
        // sees the event depends on the machine's load, so the bound is loose.
        QVERIFY2(elapsed < 60000, QByteArray::number(qlonglong(elapsed)).constData());
        // The fillers stay open until here because they are what keeps the queue full.
        for (int filler : fillers)
            ::close(filler);
    }

    // Nothing sent for 10 s of the clock: one keep-alive; a silent peer is
    // not idle-failed while the keep-alives go out.
    void keepAlive()
    {
        Peer peer;
        // Set before the driver starts, so that the driver and the instance run on the fast clock
        // from their first reading.
        ClockScale fast(0.1);
        SocketDriver driver;
        QVERIFY(driver.start());
        NetInstance instance(&driver);
        QCOMPARE(instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port), 0);
        const std::int64_t start = Win::Clock::nowMs();
        QVERIFY(peer.accept());
        // A keep-alive is a header without a body, hence 12 bytes. The 20000 is a limit in real
        // time, while the 10000 checked below is in time of the scaled clock.
        const QByteArray first = peer.receive(12, 20000);
        const std::int64_t at = Win::Clock::nowMs() - start;
        QCOMPARE(first.toHex(), QByteArray("5f5afa010000000e00000000"));
        QVERIFY2(at >= 10000, QByteArray::number(qlonglong(at)).constData());
        QVERIFY(peer.receive(1, 200).isEmpty()); // exactly one so far
        QCOMPARE(nextEvent(instance).code, kEventConnect);
        // The connect event was the only one queued: neither an idle nor a closed event came while
        // the peer stayed silent.
        QCOMPARE(nextEvent(instance, 100).code, -1);
    }

    void descriptorsAbove1024()
    {
        // An fd_set covers descriptors 0 to 1023 only, so a wait built on select could not handle
        // the sockets made here.
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        // 1300 leaves about 200 descriptors for the driver, the sockets and whatever the process
        // already has open, beyond the 1100 spares.
        if (limit.rlim_max < 1300)
            QSKIP("the descriptor limit is below 1300");
        const rlimit saved = limit;
        // Only the soft limit is raised, and not past the hard one, so no privilege is needed.
        limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        std::vector<int> spare;
        // open returns the lowest free number, so once the last spare is above 1024 all lower
        // numbers are taken and each new socket lands above it. A failed open gives -1 and is
        // caught by the check that follows.
        for (int i = 0; i < 1100; ++i)
            spare.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        QVERIFY(spare.back() > 1024);
        {
            // The inner scope destroys the instance and the driver before the spares are closed
            // and the old limit comes back.
            SocketDriver driver;
            QVERIFY(driver.start());
            NetInstance instance(&driver);
            Peer peer;
            QCOMPARE(instance.connect(kKeyMedia, 1, "127.0.0.1", peer.port), 0);
            QCOMPARE(nextEvent(instance).code, kEventConnect);
            QVERIFY(peer.accept());
            QVERIFY(peer.send(frame(kBodyText, "{\"high\":true}")));
            ConnectionEvent event = nextEvent(instance);
            QCOMPARE(event.code, kEventText);
            NetInstance::releaseEvent(&event);
        }
        for (int fd : spare)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }

    void destroyUnderRunningDriver()
    {
        SocketDriver driver;
        QVERIFY(driver.start());
        Peer peer;
        // Nothing waits between connect, send and delete, so over 20 rounds the deletion meets the
        // driver at different moments. The peer never accepts, so later rounds may also delete an
        // instance whose connection is still pending.
        for (int round = 0; round < 20; ++round) {
            auto *instance = new NetInstance(&driver);
            QCOMPARE(instance->connect(kKeyMedia, round, "127.0.0.1", peer.port), 0);
            BufferRecord text = textBuffer("{}");
            // The result is left unchecked: the test is about surviving the deletion, whether or
            // not the text was taken.
            instance->sendText(round, &text);
            delete instance;
        }
    }
};

TV_TEST_MAIN(TestNetInstance)
#include "tst_netinstance.moc"
