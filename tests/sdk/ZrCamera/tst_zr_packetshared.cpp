#include "testkit.h"

#include "ZrCamera.h"
#include "gigedriver.h"
#include "gigedriverservice.h"
#include "gvspassembler.h"
#include "ipadapters.h"
#include "simgvcpmodel.h"
#include "simgvsp.h"

#include <QTemporaryDir>

#include <arpa/inet.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

// libZrCamera.so and this test share the packet driver stand-in (one shared
// library): on the sim backend the library's sends are in the test's log, and
// the datagrams and frame records the test injects reach the library's reads.
// A bridge plays the camera: it answers the library's GVCP sends from a
// simulated camera model and, while the stream runs, injects whole frame
// records the stand-in's assembler made of the camera's GVSP packets.

namespace {

const char *const kAdapter = "tv-sim0";
const std::uint8_t kCameraIp[4] = {192, 0, 2, 10};
const Gvcp::Mac kMac{0x00, 0x11, 0x1C, 0x02, 0x03, 0x04};

std::uint32_t networkOrder(const std::uint8_t ip[4])
{
    std::uint32_t v;
    std::memcpy(&v, ip, 4);
    return v;
}

struct Bridge {
    simgige::SimGvcpModel camera{kMac, {kCameraIp[0], kCameraIp[1], kCameraIp[2], kCameraIp[3]}};
    std::atomic<bool> run{true};
    std::atomic<bool> streaming{false};
    std::atomic<int> answered{0};
    std::atomic<std::uint16_t> blockId{0};
    std::thread thread;

    void start()
    {
        thread = std::thread([this] { loop(); });
    }
    ~Bridge()
    {
        run = false;
        if (thread.joinable())
            thread.join();
    }

    void loop()
    {
        const std::uint32_t host = htonl(0xC0000201u); // 192.0.2.1
        std::size_t seen = 0;
        Pkt::GvspAssembler assembler(networkOrder(kCameraIp), 1 << 20);
        // Bounded: at most 60 s of 2 ms rounds.
        for (int round = 0; run && round < 30000; ++round) {
            const std::vector<Pkt::GigeSim::Send> sends = Pkt::GigeSim::sends();
            for (; seen < sends.size(); ++seen) {
                const Pkt::GigeSim::Send &s = sends[seen];
                // To the camera, or a broadcast (limited or directed).
                if (s.port != 3956 || (s.address != networkOrder(kCameraIp) && (ntohl(s.address) & 0xFF) != 0xFF))
                    continue;
                for (const auto &answer : camera.handle(s.data.data(), s.data.size())) {
                    const auto record = Pkt::gigeDatagramRecord(kMac.data(), networkOrder(kCameraIp), 3956, host,
                                                                s.sourcePort, answer.data(), answer.size());
                    answered += Pkt::GigeSim::injectDatagram(kAdapter, record);
                }
            }
            if (streaming && round % 10 == 0) {
                simgige::GvspFrame frame;
                frame.blockId = ++blockId;
                std::vector<std::vector<std::uint8_t>> records;
                for (const auto &packet : simgige::gvspPackets(frame))
                    assembler.add(packet.data(), packet.size(), records);
                for (const auto &record : records)
                    Pkt::GigeSim::injectStreamRecord(kAdapter, record);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

Win::IpAdapter simAdapter()
{
    Win::IpAdapter a;
    a.name = kAdapter;
    a.friendlyName = kAdapter;
    a.index = 101;
    a.mtu = 1500;
    a.up = true;
    a.ethernet = true;
    a.mac = {0x02, 0x10, 0x00, 0x00, 0x00, 0x01};
    a.ipv4 = htonl(0xC0000201u);
    a.ipv4Mask = htonl(0xFFFFFF00u);
    a.broadcastIpv4 = 0xFFFFFFFFu;
    a.linkSpeed = 1000000000;
    return a;
}

} // namespace

class TstZrPacketShared : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void libraryReadsWhatTheTestInjects();

private:
    QTemporaryDir m_root;
};

void TstZrPacketShared::initTestCase()
{
    ::setenv("TV_SYSROOT", m_root.path().toUtf8().constData(), 1);
    ::setenv("TV_PACKET_BACKEND", "sim", 1);
    Win::setTestIpAdapters({simAdapter()});
    Pkt::GigeSim::reset();
    QVERIFY(GigeTest::installDriverService(true));
}

void TstZrPacketShared::cleanupTestCase()
{
    Win::clearTestIpAdapters();
    ::unsetenv("TV_PACKET_BACKEND");
}

void TstZrPacketShared::libraryReadsWhatTheTestInjects()
{
    Bridge bridge;
    bridge.camera.setRegister(0x4448, 0x01080001); // Mono8
    bridge.camera.setRegister(0x14010, 64);
    bridge.camera.setRegister(0x14014, 48);
    bridge.start();

    // The discovery: its broadcast is in the test's log, the injected answer in the library's list.
    static ZrDeviceList list;
    std::uint32_t rc = 1;
    for (int attempt = 0; attempt < 10 && (rc != 0 || list.count != 1); ++attempt)
        rc = ZR_CC_EnumDevices(2, &list);
    QCOMPARE(rc, 0u);
    QCOMPARE(list.count, 1u);
    QCOMPARE(list.devices[0]->currentIp, 0xC000020Au);
    QVERIFY(bridge.answered > 0);

    ZrHandle handle = nullptr;
    QCOMPARE(ZR_CC_CreateHandle(&handle, list.devices[0]), 0u);
    // The open's exchanges wait 20 ms for each answer: repeated (bounded) on a busy machine.
    const auto repeated = [](auto operation) {
        std::uint32_t result = 1;
        for (int attempt = 0; attempt < 10 && result != 0; ++attempt)
            result = operation();
        return result;
    };
    QCOMPARE(repeated([&] { return ZR_CC_OpenDevice(handle); }), 0u);
    std::uint32_t value = 0;
    QVERIFY(bridge.camera.readRegister(0x4424, value));
    QCOMPARE(value, 1u);

    // Frame records queued on the test's side of the stream device reach the library's grab.
    QCOMPARE(ZR_CC_StartGrabbing(handle), 0u);
    bridge.streaming = true;
    int whole = 0;
    for (int i = 0; i < 20 && whole < 3; ++i) {
        std::uint8_t *data = nullptr;
        ZrFrameInfo info{};
        if (ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 3000) != 0 || info.incompleteFrames || !data)
            continue;
        simgige::GvspFrame sent;
        sent.blockId = std::uint16_t(info.frameNumber);
        const auto image = simgige::gvspImage(sent);
        QCOMPARE(info.width, std::uint16_t(64));
        QCOMPARE(info.height, std::uint16_t(48));
        QVERIFY(std::equal(image.begin(), image.end(), data));
        ++whole;
    }
    bridge.streaming = false;
    QCOMPARE(whole, 3);
    QCOMPARE(ZR_CC_StopGrabbing(handle), 0u);
    QCOMPARE(repeated([&] { return ZR_CC_CloseDevice(handle); }), 0u);
    QCOMPARE(ZR_CC_DestroyHandle(handle), 0u);
}

QTEST_APPLESS_MAIN(TstZrPacketShared)
#include "tst_zr_packetshared.moc"
