/*
 * Drives device enumeration, raw sends and receives, the combined exchange and the forced IP
 * through a GvcpClient whose packets end in an in-process service, where a test can read what was
 * sent and decide what comes back. A Rig joins one service, two cameras and a client; tests that
 * address a camera enumerate first and only then use its IP or MAC. Reply buffers start out as
 * 0xAA, so bytes a call leaves alone stand out from zeros it writes. Waits are measured on
 * Win::Clock, which runs scaled for the whole class.
 */
#include "testkit.h"

#include "gigeaddress.h"
#include "gvcp_transport.h"
#include "simpacketservice.h"
#include "winclock.h"

#include <cstring>
#include <memory>

// The GigE part of the enumeration and the address-based operations over
// simulated cameras behind the in-process packet service.

namespace {

const Gvcp::Ip4 kCameraA{127, 0, 0, 10};
const Gvcp::Ip4 kCameraB{127, 0, 0, 11};
const Gvcp::Mac kMacA{0x00, 0x11, 0x1C, 0x02, 0x03, 0x04};
const Gvcp::Mac kMacB{0x02, 0x54, 0x56, 0x47, 0x56, 0x0B};

// Writes a 32-byte text field as eight big-endian registers, padded with zeros. "X IMX183" becomes
// 0x5820494D, 0x58313833 and six zero words. A text of 32 characters or more fills the field and
// leaves no terminator.
void setText(simgige::SimGvcpModel &camera, std::uint32_t address, const char *text)
{
    char field[32] = {};
    std::strncpy(field, text, sizeof field);
    for (std::uint32_t i = 0; i < sizeof field; i += 4)
        camera.setRegister(address + i, Gvcp::readBe32(reinterpret_cast<const std::uint8_t *>(field) + i));
}

struct Rig {
    // The client keeps a pointer to the service and a lambda holding this, so a Rig must stay
    // where it was built. The client is declared last and is therefore destroyed first, while the
    // service and cameras still exist.
    Rig() : a(kMacA, kCameraA), b(kMacB, kCameraB), client(&service, [this] { return service.ipAdapters(); })
    {
        service.addCamera(&a);
        service.addCamera(&b);
    }
    SimPacketService service;
    simgige::SimGvcpModel a, b;
    GvcpClient client;
};

struct OwnedList {
    ZrDeviceList list{};
    // Walks the whole array and not just count entries, so a record placed past count is freed
    // too; unused slots are null, which delete accepts.
    ~OwnedList()
    {
        for (ZrDeviceInfo *p : list.devices)
            delete p;
    }
};

// Hides the answers from the polls until the clock reaches readyAt.
class LateService : public SimPacketService
{
public:
    // Returns 1 without touching the frame while the answers are hidden. Such polls are counted as
    // well. With readyAt at 0 the service behaves like its base, which lets the enumeration run
    // normally.
    std::uint32_t receiveDataByIpPort(const std::uint8_t *address, std::uint16_t port, std::uint8_t *frame) override
    {
        ++polls;
        if (Win::Clock::nowMs() < readyAt)
            return 1;
        return SimPacketService::receiveDataByIpPort(address, port, frame);
    }
    std::int64_t readyAt = 0;
    int polls = 0;
};

} // namespace

class TstZrGigeAddress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Win::Clock::setScale(0.02); }
    void cleanupTestCase() { Win::Clock::setScale(1); }
    void enumerationAppends();
    void emptyDiscoveryKeepsTheList();
    void sendAndReceive();
    void sendRecvWaits();
    void sendRecvTakesTheLastPoll();
    void forceIpFixedMaskAndGateway();
};

void TstZrGigeAddress::enumerationAppends()
{
    Rig rig;
    setText(rig.a, 0x0088, "X IMX183");
    OwnedList owned;
    // The list already holds one USB record, so the two cameras must land in slots 1 and 2 and
    // leave slot 0 alone.
    owned.list.count = 1;
    owned.list.devices[0] = new ZrDeviceInfo{};
    owned.list.devices[0]->transport = ZR_TRANSPORT_USB;
    owned.list.devices[1] = new ZrDeviceInfo{}; // a stale record in the next slot is replaced
    QCOMPARE(EnumGigeDevices(rig.client, &owned.list), 0u);
    QCOMPARE(owned.list.count, 3u);
    QCOMPARE(owned.list.devices[0]->transport, std::uint32_t(ZR_TRANSPORT_USB));
    const ZrDeviceInfo *a = nullptr;
    for (std::uint32_t i = 1; i < 3; ++i) {
        QCOMPARE(owned.list.devices[i]->transport, std::uint32_t(ZR_TRANSPORT_GIGE));
        // The test does not rely on the order of the two cameras, so A is found by its address:
        // 0x7F00000A is 127.0.0.10.
        if (owned.list.devices[i]->currentIp == 0x7F00000A)
            a = owned.list.devices[i];
    }
    QVERIFY(a);
    // The MAC is split into two 24-bit halves: 00:11:1C goes to macHigh and 02:03:04 to macLow.
    QCOMPARE(a->macHigh, 0x00111Cu);
    QCOMPARE(a->macLow, 0x020304u);
    QCOMPARE(a->localAdapterIp, 0x7F000001u);
    QCOMPARE(QByteArray(a->gigeDeviceVersion), QByteArray("X IMX183"));
    QCOMPARE(a->vendorId, std::uint16_t(0));
    QCOMPARE(a->usable, 0u);
}

void TstZrGigeAddress::emptyDiscoveryKeepsTheList()
{
    SimPacketService service;
    GvcpClient client(&service, [&] { return service.ipAdapters(); });
    OwnedList owned;
    owned.list.count = 1;
    owned.list.devices[0] = new ZrDeviceInfo{};
    // A discovery that nobody answers is a success: status 0 with the count unchanged.
    QCOMPARE(EnumGigeDevices(client, &owned.list), 0u);
    QCOMPARE(owned.list.count, 1u);
    QVERIFY(!owned.list.devices[1]);
    // No adapter can send: the discovery's status, nothing added.
    SimPacketService none(std::vector<GvcpAdapter>{});
    GvcpClient noClient(&none, [&] { return none.ipAdapters(); });
    QCOMPARE(EnumGigeDevices(noClient, &owned.list), kGvcpSendFailed);
    QCOMPARE(owned.list.count, 1u);
}

void TstZrGigeAddress::sendAndReceive()
{
    Rig rig;
    OwnedList owned;
    QCOMPARE(EnumGigeDevices(rig.client, &owned.list), 0u);
    std::uint32_t index = 9;
    QCOMPARE(rig.client.DeviceIndex(kCameraB, &index), 0u);

    // A raw READREG from 56910 + the device index; its answer waits there.
    const auto readReg = Gvcp::encodeReadReg(7, 0x0938);
    rig.service.clearSent();
    QCOMPARE(GigeSendData(rig.client, kCameraB, 3956, 0, std::uint32_t(readReg.size()), readReg.data()), 0u);
    const auto sent = rig.service.sent();
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(sent[0].sourcePort, std::uint16_t(56910 + index));
    std::uint8_t reply[1024];
    std::memset(reply, 0xAA, sizeof reply);
    QCOMPARE(GigeRecvData(rig.client, kCameraB, 56910 + index, reply), 0u);
    // 0x0081 is the acknowledgement of READREG 0x0080, and bytes 6 and 7 return the request id 7
    // given to encodeReadReg.
    QCOMPARE(Gvcp::readBe16(reply + 2), std::uint16_t(0x0081));
    QCOMPARE(Gvcp::readBe16(reply + 6), std::uint16_t(7));
    // Nothing waiting: all zero.
    std::memset(reply, 0xAA, sizeof reply);
    QCOMPARE(GigeRecvData(rig.client, kCameraB, 56910 + index, reply), 0u);
    // An empty port still returns 0 and clears all 1024 bytes, so a caller must look at the
    // content to tell an answer from none.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), 1024), QByteArray(1024, '\0'));
    // A refused send is reported.
    rig.service.sendsFail = true;
    QCOMPARE(GigeSendData(rig.client, kCameraB, 3956, 0, std::uint32_t(readReg.size()), readReg.data()),
             kGvcpSendFailed);
}

void TstZrGigeAddress::sendRecvWaits()
{
    Rig rig;
    OwnedList owned;
    QCOMPARE(EnumGigeDevices(rig.client, &owned.list), 0u);
    const auto readReg = Gvcp::encodeReadReg(11, 0x0938);
    std::uint8_t reply[1024];
    std::memset(reply, 0xAA, sizeof reply);
    // Both port arguments are 0 here, unlike the 3956 of the raw send above, and the request still
    // gets its answer.
    QCOMPARE(GigeSendRecvData(rig.client, kCameraA, 0, 0, std::uint32_t(readReg.size()), readReg.data(), reply), 0u);
    QCOMPARE(Gvcp::readBe16(reply + 6), std::uint16_t(11));
    QCOMPARE(Gvcp::readBe32(reply + 8), 3000u);

    // A silent camera: 0x100004 after the 2000 ms window, output zero.
    simgige::GvcpKnobs silent;
    silent.silent = true;
    rig.a.setKnobs(silent);
    std::memset(reply, 0xAA, sizeof reply);
    const std::int64_t start = Win::Clock::nowMs();
    QCOMPARE(GigeSendRecvData(rig.client, kCameraA, 0, 0, std::uint32_t(readReg.size()), readReg.data(), reply),
             kGvcpNack);
    QVERIFY(Win::Clock::nowMs() - start >= 2000);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), 1024), QByteArray(1024, '\0'));
    // The camera is still silent, so this also shows that a refused send is reported as such and
    // not as the missing answer.
    rig.service.sendsFail = true;
    QCOMPARE(GigeSendRecvData(rig.client, kCameraA, 0, 0, std::uint32_t(readReg.size()), readReg.data(), reply),
             kGvcpSendFailed);
}

// An answer that shows only as the 2000 ms window closes is returned: the
// poll that ends the window still counts.
void TstZrGigeAddress::sendRecvTakesTheLastPoll()
{
    LateService service;
    simgige::SimGvcpModel camera(kMacA, kCameraA);
    service.addCamera(&camera);
    GvcpClient client(&service, [&service] { return service.ipAdapters(); });
    OwnedList owned;
    QCOMPARE(EnumGigeDevices(client, &owned.list), 0u);
    const auto readReg = Gvcp::encodeReadReg(12, 0x0938);
    std::uint8_t reply[1024];
    std::memset(reply, 0xAA, sizeof reply);
    // Set only after the enumeration, whose own polls go through the same service and would
    // otherwise find no camera.
    service.readyAt = Win::Clock::nowMs() + 2000; // the window starts after this
    QCOMPARE(GigeSendRecvData(client, kCameraA, 0, 0, std::uint32_t(readReg.size()), readReg.data(), reply), 0u);
    QVERIFY(service.polls > 1);
    QVERIFY(Win::Clock::nowMs() >= service.readyAt);
    QCOMPARE(Gvcp::readBe16(reply + 6), std::uint16_t(12));
    QCOMPARE(Gvcp::readBe32(reply + 8), 3000u);
    // Hidden past the window: nothing, the reply zero.
    service.readyAt = Win::Clock::nowMs() + 1000000;
    QCOMPARE(GigeSendRecvData(client, kCameraA, 0, 0, std::uint32_t(readReg.size()), readReg.data(), reply),
             kGvcpNack);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(reply), 1024), QByteArray(1024, '\0'));
}

void TstZrGigeAddress::forceIpFixedMaskAndGateway()
{
    Rig rig;
    OwnedList owned;
    QCOMPARE(EnumGigeDevices(rig.client, &owned.list), 0u);
    rig.service.clearSent();
    const Gvcp::Ip4 moved{127, 0, 0, 20};
    // The camera is named by its MAC, since the IP is the very thing being changed.
    QCOMPARE(GigeForceIpByMac(rig.client, kMacB, moved), 0u);
    const auto sent = rig.service.sent();
    QVERIFY(!sent.empty());
    const std::vector<std::uint8_t> &bytes = sent.front().bytes;
    QCOMPARE(sent.front().command(), std::uint16_t(Gvcp::kForceIpCmd));
    // The payload follows an 8-byte header; the size is checked before the fixed offsets below are
    // read.
    QVERIFY(bytes.size() >= 8 + 56);
    // Payload: MAC at 2, IP at 20, mask at 36, gateway at 52.
    QCOMPARE(Gvcp::readBe32(&bytes[8 + 36]), 0xFFFFFF00u);
    QCOMPARE(Gvcp::readBe32(&bytes[8 + 52]), 0u);
    QCOMPARE(Gvcp::readBe32(&bytes[8 + 20]), 0x7F000014u);
}

QTEST_APPLESS_MAIN(TstZrGigeAddress)
#include "tst_zr_gige_address.moc"
