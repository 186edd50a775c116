#include "testkit.h"

#include "gigedriverservice.h"
#include "packetservice.h"
#include "processclient.h"
#include "simgvcpcamera.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

// The library's one GVCP client over the library's own packet service (the
// stream build, the driver stand-in's udp backend), inside the test kit's
// private network namespace with the simulated camera at 127.0.0.10.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};

// Polls the service for a packet of the camera to a local port (bounded).
bool receive(PacketService &service, std::uint16_t port, std::vector<std::uint8_t> &frame, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (service.receiveDataByIpPort(kCamera.data(), port, frame.data()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace

class TstZrProcessClient : public QObject
{
    Q_OBJECT
private slots:
    void clearSourcePackets();
};

void TstZrProcessClient::clearSourcePackets()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
    QTemporaryDir sysroot;
    ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
    ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
    ::unsetenv("TV_PACKET_BACKEND");
    QVERIFY(GigeTest::installDriverService(true));
    simgige::SimGvcpCamera camera({0x02, 0x54, 0x56, 0x47, 0x56, 0x0A}, kCamera);
    QVERIFY(camera.isValid());
    GvcpDeviceList list{};
    for (int attempt = 0; attempt < 10 && list.count == 0; ++attempt)
        QCOMPARE(GvcpDiscover(&list, 300), 0u);
    QCOMPARE(list.count, 1u);
    PacketService &service = *processGvcpClient().service();
    std::vector<std::uint8_t> frame(Gvcp::kFrameBufferBytes);
    // Answers to two local ports: the first one's is sent before the second's.
    const auto request = [&](std::uint16_t id, std::uint16_t port) {
        const std::vector<std::uint8_t> readReg = Gvcp::encodeReadReg(id, 0x938);
        return service.sendData(kCamera.data(), Gvcp::kPort, port, std::uint32_t(readReg.size()), readReg.data());
    };
    // The service hears a local port once asked for its packets.
    for (std::uint16_t port : {56990, 56991})
        QVERIFY(!receive(service, port, frame, 1));
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(request(std::uint16_t(2 * round + 1), 56990), 0u);
        QCOMPARE(request(std::uint16_t(2 * round + 2), 56991), 0u);
        QVERIFY(receive(service, 56991, frame, 2500));
        // Settle: the earlier answer is queued by now (it left before the one just read).
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (round == 0) {
            // Not cleared: the first port's answer waits in the queue.
            QVERIFY(receive(service, 56990, frame, 1));
        } else {
            GvcpClearSourcePackets(kCamera);
            QVERIFY(!receive(service, 56990, frame, 50));
        }
    }
}

QTEST_APPLESS_MAIN(TstZrProcessClient)
#include "tst_zr_processclient.moc"
