/*
 * Drives the packet device through its open, control and read calls and checks which UDP datagrams
 * it delivers and in what form. init() gives each test its own system root, lists one adapter and
 * starts the service that opening depends on; cleanup() undoes this. Two tests send real datagrams
 * over loopback from fixed ports, and the simulated backend gets its records injected. A record is
 * a two-byte length, low byte first, then 42 bytes of Ethernet, IPv4 and UDP headers, then the
 * payload.
 */
#include "testkit.h"

#include "gigedriver.h"
#include "ipadapters.h"
#include "manualresetevent.h"
#include "pktlane.h"
#include "services.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// The ORVIKGIGE device stand-in: opening, the delivery rule and the records
// on both backends. Runs inside a private network namespace (loopback only).

namespace {

constexpr std::uint16_t kServicePort = 47110;
constexpr std::uint16_t kPeerPort = 47111;

std::uint16_t be16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Sends a control code with a 32-bit input and no output. The error code is dropped, so callers
// learn only whether it worked.
bool control32(Pkt::GigeDevice *device, std::uint32_t code, std::uint32_t value)
{
    std::uint32_t error = 0;
    return Pkt::gigeControl(device, code, &value, 4, nullptr, 0, error);
}

// A UDP socket bound to a fixed loopback port, so that the source port of its datagrams is known.
// The object owns the descriptor and closes it when it goes out of scope, which frees the port.
struct Peer {
    int fd = -1;
    explicit Peer(std::uint16_t port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = htons(port);
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        // Bounds a receive to five seconds, so a lost datagram fails the test and doesn't hang it.
        timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Peer() { ::close(fd); }
    void sendTo(std::uint16_t port, const QByteArray &data)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd, data.constData(), std::size_t(data.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
};

// The next record of the device within the bound (ms of Win::Clock).
QByteArray nextRecord(Pkt::GigeDevice *device, Win::ManualResetEvent &event, int ms = 5000)
{
    // A timeout and a failed read both return an empty array, which the callers' size or content
    // checks then reject. The event isn't reset here; that is left to the device.
    if (!event.wait(ms))
        return {};
    std::vector<std::uint8_t> buffer(Pkt::kGigeReadSize);
    std::uint32_t n = 0, error = 0;
    if (!Pkt::gigeRead(device, buffer.data(), buffer.size(), n, error))
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), int(n));
}

} // namespace

class TstGigeDriver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void opensOnlyWhileTheServiceRunsForListedAdapters();
    void udpDatagramsFollowTheDeliveryRule();
    void senderAndDevicesShareThePortSocket();
    void simStoreIsBoundedByTheBufferSize();

private:
    // Directory that TV_SYSROOT points to. It is new for each test and must exist until cleanup()
    // has run.
    QTemporaryDir *m_root = nullptr;
};

void TstGigeDriver::init()
{
    m_root = new QTemporaryDir;
    ::setenv("TV_SYSROOT", m_root->path().toUtf8().constData(), 1);
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    ::unsetenv("TV_PACKET_BACKEND");
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    Setup::SC_HANDLE service = Setup::CreateServiceA(manager, "orvikgige", "orvikgige", 0, Setup::SERVICE_KERNEL_DRIVER,
                                                     Setup::SERVICE_DEMAND_START, Setup::SERVICE_ERROR_IGNORE, "x.sys");
    QVERIFY(service && Setup::StartServiceA(service));
    // Closing the handles doesn't stop the service; it must go on running for the tests to open
    // the device.
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
}

void TstGigeDriver::cleanup()
{
    Pkt::GigeSim::reset();
    ::unsetenv("TV_SYSROOT");
    ::unsetenv("TV_GIGE_ADAPTERS");
    ::unsetenv("TV_PACKET_BACKEND");
    delete m_root;
}

void TstGigeDriver::opensOnlyWhileTheServiceRunsForListedAdapters()
{
    std::uint32_t error = 0;
    Pkt::GigeDevice *device = Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_tv-loopback", error);
    QVERIFY(device);
    Pkt::gigeClose(device);
    QVERIFY(!Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_eth9", error));
    QCOMPARE(error, Pkt::kGigeErrorFileNotFound);
    QVERIFY(!Pkt::gigeOpen("\\\\.\\Global\\OTHER_tv-loopback", error));
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    // The service was created in lower case, so this also shows that the lookup ignores case.
    Setup::SC_HANDLE service = Setup::OpenServiceA(manager, "ORVIKGIGE", 0);
    Setup::SERVICE_STATUS status;
    QVERIFY(Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status));
    Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
    // Cleared so that the code checked below must come from the next open and not from the earlier
    // refusals. The name is the one that worked at the start, which leaves the stopped service as
    // the reason.
    error = 0;
    QVERIFY(!Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_tv-loopback", error));
    QCOMPARE(error, Pkt::kGigeErrorFileNotFound);
}

void TstGigeDriver::udpDatagramsFollowTheDeliveryRule()
{
    std::uint32_t error = 0;
    Pkt::GigeDevice *device = Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_tv-loopback", error);
    QVERIFY(device);
    Win::ManualResetEvent event;
    // The device takes the event as a 64-bit number holding its address. The event must therefore
    // stay alive until the device is closed.
    const std::uint64_t handle = std::uint64_t(reinterpret_cast<std::uintptr_t>(&event));
    QVERIFY(Pkt::gigeControl(device, Pkt::kGigeSetReadEvent, &handle, 8, nullptr, 0, error));
    QVERIFY(control32(device, Pkt::kGigeSetMode, 3 | 3 << 8));
    // Lets datagrams to this port reach the device although no sender has acquired the port. It is
    // paired with the unwatch call at the end.
    Pkt::gigeWatchPort(kServicePort);
    {
        Peer peer(kPeerPort);
        Peer discovery(Pkt::kGvcpPort);
        // No source filter is set yet, so this datagram must be dropped. If it were delivered, its
        // 15-byte payload would make the first record 59 bytes long instead of 52.
        peer.sendTo(kServicePort, "unlisted source");
        // A datagram from the discovery port is delivered even without a source filter. The length
        // is given because the text contains zero bytes.
        discovery.sendTo(kServicePort, QByteArray("\x00\x00\x00\x03\x00\x00\x00\x01", 8));
        const QByteArray ack = nextRecord(device, event);
        QCOMPARE(ack.size(), 2 + 42 + 8);
        const auto *f = reinterpret_cast<const std::uint8_t *>(ack.constData()) + 2;
        // The UDP header follows 14 bytes of Ethernet and 20 of IPv4, so the source port is at
        // offset 34.
        QCOMPARE(be16(f + 34), Pkt::kGvcpPort);
        QCOMPARE(f[42 + 3], std::uint8_t(3));

        // The filter takes the address as a number in host order, here the loopback address. The
        // peer that was ignored before is now admitted.
        QVERIFY(control32(device, Pkt::kGigeAddSourceFilter, 0x7F000001));
        peer.sendTo(kServicePort, "admitted");
        const QByteArray record = nextRecord(device, event);
        QCOMPARE(record.size(), 2 + 42 + 8);
        // The prefix counts the frame without itself: 50, stored as the bytes 50 and 0.
        QCOMPARE(int(std::uint8_t(record[0]) | std::uint8_t(record[1]) << 8), 42 + 8);
        f = reinterpret_cast<const std::uint8_t *>(record.constData()) + 2;
        QCOMPARE(be16(f + 12), std::uint16_t(0x0800));
        // 0x45 means IP version 4 with a header of five 32-bit words, the 20 bytes that the later
        // offsets rely on.
        QCOMPARE(f[14], std::uint8_t(0x45));
        QCOMPARE(be16(f + 16), std::uint16_t(20 + 8 + 8));
        // Summed over a header that includes its own correct checksum, the result is zero.
        QCOMPARE(Pkt::ipv4Checksum(f + 14, 20), std::uint16_t(0));
        const std::uint8_t loopback[4] = {127, 0, 0, 1};
        QVERIFY(std::memcmp(f + 26, loopback, 4) == 0);
        QVERIFY(std::memcmp(f + 30, loopback, 4) == 0);
        QCOMPARE(be16(f + 34), kPeerPort);
        QCOMPARE(be16(f + 36), kServicePort);
        // The UDP length covers its 8-byte header and the 8 bytes of payload.
        QCOMPARE(be16(f + 38), std::uint16_t(16));
        QCOMPARE(record.mid(44), QByteArray("admitted"));
        // nextRecord() doesn't reset the event, so this shows that the device clears it once its
        // last record has been read.
        QVERIFY(!event.isSet());
    }
    Pkt::gigeUnwatchPort(kServicePort);
    Pkt::gigeClose(device);
}

void TstGigeDriver::senderAndDevicesShareThePortSocket()
{
    std::uint32_t error = 0;
    Pkt::GigeDevice *device = Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_tv-loopback", error);
    Win::ManualResetEvent event;
    const std::uint64_t handle = std::uint64_t(reinterpret_cast<std::uintptr_t>(&event));
    QVERIFY(Pkt::gigeControl(device, Pkt::kGigeSetReadEvent, &handle, 8, nullptr, 0, error));
    QVERIFY(control32(device, Pkt::kGigeSetMode, 3 | 3 << 8));
    QVERIFY(control32(device, Pkt::kGigeAddSourceFilter, 0x7F000001));
    int socketError = 0;
    Pkt::GigePort *a = Pkt::gigeAcquirePort(kServicePort, socketError);
    Pkt::GigePort *b = Pkt::gigeAcquirePort(kServicePort, socketError);
    // Acquiring the same port twice gives the same object, and each acquisition needs its own
    // release.
    QVERIFY(a && a == b);
    Peer peer(kPeerPort);
    QCOMPARE(Pkt::gigeSendTo(a, htonl(INADDR_LOOPBACK), kPeerPort, "ping", 4, socketError), 4L);
    char reply[16];
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    QCOMPARE(::recvfrom(peer.fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&from), &fromSize), ssize_t(4));
    // The reply address is the service port, so the datagram went out through the shared socket
    // and not through one with a port of its own.
    QCOMPARE(ntohs(from.sin_port), kServicePort);
    // No watch is set in this test; holding the port is enough for its incoming datagrams to reach
    // the device.
    peer.sendTo(kServicePort, "pong");
    QCOMPARE(nextRecord(device, event).mid(44), QByteArray("pong"));
    Pkt::gigeReleasePort(a);
    Pkt::gigeReleasePort(b);
    Pkt::gigeClose(device);
    // The port is free again once its last user is gone.
    Peer again(kServicePort);
    // A socket whose bind failed has no port and would report 0, so this comparison checks the
    // bind in the constructor.
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(again.fd, reinterpret_cast<sockaddr *>(&bound), &boundSize);
    QCOMPARE(ntohs(bound.sin_port), kServicePort);
}

void TstGigeDriver::simStoreIsBoundedByTheBufferSize()
{
    ::setenv("TV_PACKET_BACKEND", "sim", 1);
    std::uint32_t error = 0;
    Pkt::GigeDevice *device = Pkt::gigeOpen("\\\\.\\Global\\ORVIKGIGE_tv-loopback", error);
    QVERIFY(device);
    QVERIFY(control32(device, Pkt::kGigeSetMode, 3 | 3 << 8));
    // A record here takes 2 + 42 + 100 = 144 bytes. Two make 288 and fit into 300; a third would
    // make 432 and is dropped.
    QVERIFY(control32(device, Pkt::kGigeSetBuffer, 300));
    QVERIFY(control32(device, Pkt::kGigeAddSourceFilter, 0xC0000202));
    const std::uint8_t mac[6] = {};
    const std::vector<std::uint8_t> payload(100, 1);
    // The record builder takes addresses in network order, while the filter above takes the same
    // address in host order.
    const auto record = Pkt::gigeDatagramRecord(mac, htonl(0xC0000202), 3956, htonl(0x7F000001), 1, payload.data(),
                                                payload.size());
    QCOMPARE(Pkt::GigeSim::injectDatagram("tv-loopback", record), 1);
    QCOMPARE(Pkt::GigeSim::injectDatagram("tv-loopback", record), 1);
    QCOMPARE(Pkt::GigeSim::injectDatagram("tv-loopback", record), 0);
    std::vector<std::uint8_t> buffer(Pkt::kGigeReadSize);
    std::uint32_t n = 0;
    // A buffer that is too small fails the read but doesn't use up the record: both stored ones
    // are still read below.
    QVERIFY(!Pkt::gigeRead(device, buffer.data(), 10, n, error));
    QCOMPARE(error, 122u);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(Pkt::gigeRead(device, buffer.data(), buffer.size(), n, error));
        QCOMPARE(n, std::uint32_t(record.size()));
    }
    // Reading an empty store succeeds with a length of 0, so callers must look at n and not only
    // at the result.
    QVERIFY(Pkt::gigeRead(device, buffer.data(), buffer.size(), n, error));
    QCOMPARE(n, 0u);
    QVERIFY(!control32(device, Pkt::kGigeSetMode, 9));
    // The refused control still appears in the simulator's log, which therefore lists attempts and
    // not just successes.
    QCOMPARE(Pkt::GigeSim::controls("tv-loopback").back(), Pkt::kGigeSetMode);
    Pkt::gigeClose(device);
}

QTEST_APPLESS_MAIN(TstGigeDriver)
#include "tst_gigedriver.moc"
