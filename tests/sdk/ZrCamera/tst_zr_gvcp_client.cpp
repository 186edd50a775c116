/*
 * Runs a GvcpClient through discovery, register and memory commands, FORCEIP and streaming against
 * camera models in the same process. A typical test builds a Rig, calls discover() so that the
 * client initialises, issues commands, and then checks the returned status, the datagrams the
 * service recorded and the registers of the camera models. Stream tests get their receivers from a
 * factory in the Rig that keeps a second reference, so frames can be pushed in by hand. The clock
 * scale is shared by the whole process, so a test that changes it has to put it back before the
 * next one runs.
 */
#include "testkit.h"

#include "gvcp_transport.h"
#include "gvspchannel.h"
#include "gvsprecord.h"
#include "simpacketservice.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

// The GVCP client against simulated cameras behind an in-process packet
// service: ports and request ids, discovery records, command checks,
// misbehaving answers, FORCEIP and the stream channel with a scripted
// receiver. Each test uses a fresh client (a fresh process's tables).

namespace {

const Gvcp::Ip4 kCameraA{127, 0, 0, 10};
const Gvcp::Ip4 kCameraB{127, 0, 0, 11};
const Gvcp::Mac kMacA{0x02, 0x54, 0x56, 0x47, 0x56, 0x0A};
const Gvcp::Mac kMacB{0x02, 0x54, 0x56, 0x47, 0x56, 0x0B};

// A stream channel whose start() only reports a scripted result, so it gets its frames from a test
// calling handleRecord() and not from a started receiver.
class ScriptedReceiver : public GvspChannel
{
public:
    ScriptedReceiver(const Gvcp::Ip4 &device, unsigned slot, std::uint16_t port)
        : GvspChannel(nullptr, device, slot, port)
    {
    }
    bool start() override { return startResult; }
    bool startResult = true;
};

// The order of the members matters: the client is declared last, so it is built after the service,
// the cameras and the receiver list and destroyed before them. Both lambdas capture this, so a Rig
// has to stay where it was constructed.
struct Rig {
    explicit Rig(std::vector<GvcpAdapter> adapters = {{{127, 0, 0, 1}, {255, 0, 0, 0}}})
        : service(std::move(adapters)), a(kMacA, kCameraA), b(kMacB, kCameraB),
          client(
              &service, [this] { return service.ipAdapters(); },
              [this](const Gvcp::Ip4 &device, unsigned slot, std::uint16_t port) {
                  // The client and the list share ownership of the receiver. A test can therefore
                  // inspect it after the client lets go, but must drop its own references before
                  // it can tell whether the client has released the channel.
                  auto r = std::make_shared<ScriptedReceiver>(device, slot, port);
                  // Read when the channel is opened, so a test sets receiversStart before it calls
                  // OpenStream.
                  r->startResult = receiversStart;
                  receivers.push_back(r);
                  return r;
              })
    {
        service.addCamera(&a);
        service.addCamera(&b);
    }
    std::uint32_t discover(GvcpDeviceList *list = nullptr)
    {
        GvcpDeviceList local{};
        // 30 ms of real time at the test clock's scale: the answers are
        // queued at once, but reading them must fit the window.
        return client.Discover(list ? list : &local, 3000);
    }

    SimPacketService service;
    simgige::SimGvcpModel a, b;
    bool receiversStart = true;
    std::vector<std::shared_ptr<ScriptedReceiver>> receivers;
    GvcpClient client;
};

// Leaves the discovery requests out, so index 0 is the first real command however many adapters
// were searched before it. Order of sending is kept.
std::vector<SentDatagram> commandsSent(const SimPacketService &service)
{
    std::vector<SentDatagram> out;
    for (const SentDatagram &d : service.sent())
        if (d.command() != Gvcp::kDiscoveryCmd)
            out.push_back(d);
    return out;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and runs a test once for each
// row that its partner with the _data suffix adds.
class TstZrGvcpClient : public QObject
{
    Q_OBJECT

private slots:
    // At scale 0.01 a nominal time-out of 300 ms lasts about 3 ms of real time, which keeps the
    // tests that wait for silence short.
    void initTestCase() { Win::Clock::setScale(0.01); }
    void cleanupTestCase() { Win::Clock::setScale(1); }
    void portsAndIds();
    void forceIpFirstTakesTheFirstPort();
    void idsWrapToOne();
    void tablesHold64Addresses();
    void memoryCounts_data();
    void memoryCounts();
    void registersAndMemory();
    void misbehavingAnswers_data();
    void misbehavingAnswers();
    void discoveryRecords();
    void discoveryFailures();
    void frameBytes_data();
    void frameBytes();
    void streamChannel();
    void grabAndClose();
};

// A device gets its source port on first use, counted up from 56910, and has its own request ids
// starting at 1. Camera A sends ids 1 and 2 from 56910; camera B starts again at id 1 from 56911.
void TstZrGvcpClient::portsAndIds()
{
    Rig rig;
    std::uint32_t value = 0;
    // Before a discovery the client refuses the command by itself, and the empty list on the next
    // line proves that nothing went out.
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 300), kGvcpNotInitialised);
    QVERIFY(commandsSent(rig.service).empty());
    QCOMPARE(rig.discover(), 0u);
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 300), 0u);
    QCOMPARE(value, 3000u);
    QCOMPARE(rig.client.WriteReg(kCameraA, 0x14010, 0x280, 300), 0u);
    QCOMPARE(rig.client.ReadReg(kCameraB, 0x938, &value, 300), 0u);
    const auto sent = commandsSent(rig.service);
    QCOMPARE(int(sent.size()), 3);
    const struct {
        std::uint16_t id, port;
        Gvcp::Ip4 to;
    } expected[] = {{1, 56910, kCameraA}, {2, 56910, kCameraA}, {1, 56911, kCameraB}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(sent[std::size_t(i)].id(), expected[i].id);
        QCOMPARE(sent[std::size_t(i)].sourcePort, expected[i].port);
        QCOMPARE(sent[std::size_t(i)].destination, expected[i].to);
        QCOMPARE(sent[std::size_t(i)].destinationPort, Gvcp::kPort);
        // The second byte of a command holds its flags: 0x01 here, where discovery sends 0x19.
        QCOMPARE(int(sent[std::size_t(i)].bytes[1]), 0x01);
    }
    std::uint32_t width = 0;
    // Looks into the camera model itself, so the write is proved to have taken effect and not
    // merely to have been acknowledged.
    QVERIFY(rig.a.readRegister(0x14010, width));
    QCOMPARE(width, 0x280u);
}

// FORCEIP draws from the same port sequence as the other commands. Sent first, it takes 56910,
// which pushes camera A to 56911 and the moved camera B to 56912.
void TstZrGvcpClient::forceIpFirstTakesTheFirstPort()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    const Gvcp::Ip4 moved{127, 0, 0, 20};
    // The request is broadcast and names its target by MAC, so only camera B may move; the check
    // on camera A's address below covers the other half.
    QCOMPARE(rig.client.ForceIp(kMacB, moved, {255, 255, 255, 0}, {0, 0, 0, 0}, 300), 0u);
    QCOMPARE(rig.b.ip(), moved);
    QCOMPARE(rig.a.ip(), kCameraA);
    std::uint32_t value = 0;
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 300), 0u);
    QCOMPARE(rig.client.ReadReg(moved, 0x938, &value, 300), 0u);
    const auto sent = commandsSent(rig.service);
    QCOMPARE(int(sent.size()), 3);
    QCOMPARE(sent[0].command(), std::uint16_t(Gvcp::kForceIpCmd));
    QCOMPARE(sent[0].sourcePort, std::uint16_t(56910));
    QCOMPARE(sent[0].destination, (Gvcp::Ip4{255, 255, 255, 255}));
    QCOMPARE(QString::fromStdString(sent[0].localAddress), QString("127.0.0.1"));
    // 64 bytes are the 8 byte GVCP header and the 56 byte FORCEIP payload.
    QCOMPARE(int(sent[0].bytes.size()), 64);
    QCOMPARE(sent[1].sourcePort, std::uint16_t(56911));
    QCOMPARE(sent[2].sourcePort, std::uint16_t(56912));
    // The answer comes from the new address, which joined the source filter first.
    QVERIFY(std::find(rig.service.filtered.begin(), rig.service.filtered.end(), moved) != rig.service.filtered.end());
    // Nobody with that MAC: no answer.
    QCOMPARE(rig.client.ForceIp({2, 0, 0, 0, 0, 1}, {127, 0, 0, 30}, {255, 255, 255, 0}, {0, 0, 0, 0}, 300),
             kGvcpTimeout);
}

// Request id 0 is never handed out: 65535 is followed by 1.
void TstZrGvcpClient::idsWrapToOne()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    std::uint32_t value = 0;
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 300), 0u); // id 1
    // Each lookup uses up one id without sending anything. The 65533 rounds cover ids 2 to 65534,
    // so the next read carries 65535, and the count of three datagrams below confirms that the
    // lookups stayed silent.
    for (int id = 2; id <= 65534; ++id)
        QCOMPARE(rig.client.PeerLookup(kCameraA, Gvcp::kPort, nullptr, nullptr, nullptr), 0u);
    // A stale answer with id 65535 precedes the answer to id 1 after the wrap.
    simgige::GvcpKnobs knobs;
    knobs.staleAcks = 1;
    rig.a.setKnobs(knobs);
    // The nominal 600 s are 6 s of real time, ample for the client to read past the stale answer
    // to the right one.
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 600000), 0u); // id 65535
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 600000), 0u); // id 1
    const auto sent = commandsSent(rig.service);
    QCOMPARE(int(sent.size()), 3);
    QCOMPARE(sent[1].id(), std::uint16_t(65535));
    QCOMPARE(sent[2].id(), std::uint16_t(1));
}

// The 64 lookups fill the device table with addresses that no camera has. Camera A would be entry
// 65, so its read is refused as a bad parameter before a datagram is sent, although discovery
// found the camera.
void TstZrGvcpClient::tablesHold64Addresses()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    for (int i = 0; i < 64; ++i)
        QCOMPARE(rig.client.PeerLookup({127, 0, 1, std::uint8_t(i)}, Gvcp::kPort, nullptr, nullptr, nullptr), 0u);
    std::uint32_t value = 0;
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x938, &value, 300), kGvcpParameter);
    QVERIFY(commandsSent(rig.service).empty());
    std::uint32_t index = 0;
    // Entries are numbered from 0 in order of first use, so the last address that fitted has index
    // 63.
    QCOMPARE(rig.client.DeviceIndex({127, 0, 1, 63}, &index), 0u);
    QCOMPARE(index, 63u);
}

// A count has to be a multiple of 4 from 4 to 532, and the address a multiple of 4 too. 536 passes
// the multiple rule and fails only on size; 2 and the odd address fail only on alignment.
void TstZrGvcpClient::memoryCounts_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("result");
    QTest::newRow("532") << 0x0u << 532u << 0u;
    QTest::newRow("4") << 0x48u << 4u << 0u;
    QTest::newRow("0") << 0x0u << 0u << kGvcpParameter;
    QTest::newRow("2") << 0x0u << 2u << kGvcpParameter;
    QTest::newRow("536") << 0x0u << 536u << kGvcpParameter;
    QTest::newRow("600") << 0x0u << 600u << kGvcpParameter;
    QTest::newRow("odd address") << 0x49u << 4u << kGvcpParameter;
}

void TstZrGvcpClient::memoryCounts()
{
    QFETCH(uint, address);
    QFETCH(uint, count);
    QFETCH(uint, result);
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    // As large as the largest count in the table, so the buffer would hold even a count that was
    // accepted by mistake.
    std::vector<std::uint8_t> buffer(600);
    QCOMPARE(rig.client.ReadMem(kCameraA, address, count, buffer.data(), 300), result);
    // A refused count must be caught before sending. The tally runs on over both calls: one
    // datagram after the read and two after the write, or none at all.
    QCOMPARE(int(commandsSent(rig.service).size()), result == 0 ? 1 : 0);
    QCOMPARE(rig.client.WriteMem(kCameraA, 0x1000 + address, count, buffer.data(), 300), result);
    QCOMPARE(int(commandsSent(rig.service).size()), result == 0 ? 2 : 0);
    // A null buffer is refused even though the address and the count are valid.
    QCOMPARE(rig.client.ReadMem(kCameraA, 0, 4, nullptr, 300), kGvcpParameter);
}

// Register values travel with the high byte first. The bytes 5, 6, 7, 8 written to 0x2004 through
// WriteMem therefore come back from ReadReg as 0x05060708.
void TstZrGvcpClient::registersAndMemory()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    char vendor[32] = {};
    QCOMPARE(rig.client.ReadMem(kCameraA, 0x48, 32, reinterpret_cast<std::uint8_t *>(vendor), 300), 0u);
    QCOMPARE(QByteArray(vendor), QByteArray("Tessaview"));
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    QCOMPARE(rig.client.WriteMem(kCameraA, 0x2000, 8, data, 300), 0u);
    std::uint32_t word = 0;
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x2004, &word, 300), 0u);
    QCOMPARE(word, 0x05060708u);
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x7030, &word, 300), 0u);
    QCOMPARE(word, 64u);
    // The camera refuses a read-only register and an unknown one.
    QCOMPARE(rig.client.WriteReg(kCameraA, 0x0024, 1, 300), kGvcpNack);
    QCOMPARE(rig.client.ReadReg(kCameraA, 0x50000, &word, 300), kGvcpNack);
}

// The columns up to "silent" set the camera's knobs and "result" is what the client must return.
// An error status, a wrong answer code and a wrong length all end as kGvcpNack; only silence ends
// as kGvcpTimeout.
void TstZrGvcpClient::misbehavingAnswers_data()
{
    QTest::addColumn<uint>("stale");
    QTest::addColumn<uint>("status");
    QTest::addColumn<bool>("badCode");
    QTest::addColumn<bool>("badLength");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<uint>("result");
    QTest::newRow("stale answers skipped") << 3u << 0u << false << false << false << 0u;
    QTest::newRow("status 0x8001") << 0u << 0x8001u << false << false << false << kGvcpNack;
    QTest::newRow("status 0x8006 after stale") << 2u << 0x8006u << false << false << false << kGvcpNack;
    QTest::newRow("wrong code") << 0u << 0u << true << false << false << kGvcpNack;
    QTest::newRow("wrong length") << 0u << 0u << false << true << false << kGvcpNack;
    QTest::newRow("silence") << 0u << 0u << false << false << true << kGvcpTimeout;
}

void TstZrGvcpClient::misbehavingAnswers()
{
    QFETCH(uint, stale);
    QFETCH(uint, status);
    QFETCH(bool, badCode);
    QFETCH(bool, badLength);
    QFETCH(bool, silent);
    QFETCH(uint, result);
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    simgige::GvcpKnobs knobs;
    knobs.staleAcks = stale;
    knobs.badStatus = std::uint16_t(status);
    knobs.badCode = badCode;
    knobs.badLength = badLength;
    knobs.silent = silent;
    rig.a.setKnobs(knobs);
    // The silent row has to sit out its wait, so it gets 200 ms, or 2 ms of real time. The others
    // get a wait so long that an answer returned early is clearly told apart from one that ran to
    // the time-out.
    const std::uint32_t timeout = silent ? 200 : 1000000;
    std::uint32_t value = 0;
    // The same fault is tried on a register read, a register write and a memory read, because each
    // expects an answer of its own code and length.
    for (int command = 0; command < 3; ++command) {
        const std::int64_t start = Win::Clock::nowMs();
        std::uint8_t buffer[8];
        const std::uint32_t r = command == 0   ? rig.client.ReadReg(kCameraA, 0x938, &value, timeout)
                                : command == 1 ? rig.client.WriteReg(kCameraA, 0x14010, 1, timeout)
                                               : rig.client.ReadMem(kCameraA, 0x48, 8, buffer, timeout);
        QCOMPARE(r, result);
        // A failure answer ends the wait at once.
        if (!silent)
            QVERIFY(Win::Clock::nowMs() - start < std::int64_t(timeout));
    }
    // Three commands give exactly three datagrams: the client does not repeat a request, neither
    // after silence nor after a refusal.
    QCOMPARE(int(commandsSent(rig.service).size()), 3);
}

void TstZrGvcpClient::discoveryRecords()
{
    // Two adapters: camera A answers on both (one record); B shares A's
    // address under another MAC (a second record).
    Rig rig(std::vector<GvcpAdapter>{{{127, 0, 0, 1}, {255, 0, 0, 0}}, {{127, 0, 0, 2}, {255, 0, 0, 0}}});
    rig.b.setIp(kCameraA);
    // Bad answers arriving with the good ones are dropped.
    rig.service.onSend = [&](const SentDatagram &d) {
        if (d.command() != Gvcp::kDiscoveryCmd || d.sourcePort != 56000)
            return;
        std::vector<std::uint8_t> payload(248, 0);
        Gvcp::FrameView header;
        header.sourceIp = {127, 0, 0, 99};
        header.sourcePort = Gvcp::kPort;
        header.destinationPort = 56000;
        // Correct in every field. It is spoiled once by a wrong source port and later by a false
        // UDP length, so each bad frame differs from a valid answer in a single point.
        auto good = Gvcp::encodeAck(0, Gvcp::kDiscoveryAck, 0xFFFF, payload.data(), 248);
        header.sourcePort = 3957;
        rig.service.queueFrame(Gvcp::encodeFrame(header, good.data(), good.size()));
        header.sourcePort = Gvcp::kPort;
        auto shortOne = Gvcp::encodeAck(0, Gvcp::kDiscoveryAck, 0xFFFF, payload.data(), 240);
        rig.service.queueFrame(Gvcp::encodeFrame(header, shortOne.data(), shortOne.size()));
        auto failed = Gvcp::encodeAck(0x8001, Gvcp::kDiscoveryAck, 0xFFFF, payload.data(), 248);
        rig.service.queueFrame(Gvcp::encodeFrame(header, failed.data(), failed.size()));
        // A UDP length past the receive buffer.
        auto overlong = Gvcp::encodeFrame(header, good.data(), good.size());
        // The length field sits at offset 38: 14 bytes of Ethernet header, 20 of IP header and 4
        // into the UDP header. 0xFFFF reads the same in either byte order, so no swap is needed.
        const std::uint16_t length = 0xFFFF;
        std::memcpy(&overlong[38], &length, 2);
        rig.service.queueFrame(overlong);
    };
    GvcpDeviceList list{};
    QCOMPARE(rig.discover(&list), 0u);
    QCOMPARE(list.count, 2u);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(list.records[0].mac), 6),
             QByteArray(reinterpret_cast<const char *>(kMacA.data()), 6));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(list.records[1].mac), 6),
             QByteArray(reinterpret_cast<const char *>(kMacB.data()), 6));
    QCOMPARE(QByteArray(list.records[0].manufacturerName), QByteArray("Tessaview"));
    QCOMPARE(QByteArray(list.records[0].modelName), QByteArray("TV-GV10"));
    QCOMPARE(list.records[0].specVersion, 0x00010002u);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(list.records[0].localIp), 4), QByteArray::fromHex("7f000001"));
    // Directed broadcasts from 56000 + i, bound to each local address, 18 bytes, flags 0x19.
    const auto sent = rig.service.sent();
    QCOMPARE(int(sent.size()), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(sent[std::size_t(i)].sourcePort, std::uint16_t(56000 + i));
        QCOMPARE(sent[std::size_t(i)].destination, (Gvcp::Ip4{127, 255, 255, 255}));
        QCOMPARE(int(sent[std::size_t(i)].bytes.size()), 18);
        QCOMPARE(int(sent[std::size_t(i)].bytes[1]), 0x19);
        QCOMPARE(sent[std::size_t(i)].id(), std::uint16_t(0xFFFF));
    }
    QCOMPARE(QString::fromStdString(sent[1].localAddress), QString("127.0.0.2"));
    QCOMPARE(int(rig.service.filtered.size()), 2);

    // 65 cameras answering: the list keeps 64.
    Rig many;
    std::vector<std::unique_ptr<simgige::SimGvcpModel>> cameras;
    for (int i = 0; i < 65; ++i) {
        // These cameras come on top of the two that the rig adds itself.
        cameras.push_back(std::make_unique<simgige::SimGvcpModel>(Gvcp::Mac{2, 0, 0, 0, 1, std::uint8_t(i)},
                                                                  Gvcp::Ip4{127, 0, 2, std::uint8_t(i)}));
        many.service.addCamera(cameras.back().get());
    }
    // All 65 answers are queued at once; reading them must fit the window,
    // which the fast test clock makes 3 ms: this one runs at real speed.
    Win::Clock::setScale(1);
    // The status is kept and checked only after the scale is back. A failing QCOMPARE returns from
    // the test at once and would otherwise leave the later tests running at real speed.
    const std::uint32_t manyStatus = many.discover(&list);
    Win::Clock::setScale(0.01);
    QCOMPARE(manyStatus, 0u);
    QCOMPARE(list.count, 64u);

    // A mask of 255.255.255.255 makes the broadcast a unicast to the adapter's own address.
    Rig own(std::vector<GvcpAdapter>{{{127, 0, 0, 10}, {255, 255, 255, 255}}});
    QCOMPARE(own.discover(&list), 0u);
    QCOMPARE(own.service.sent()[0].destination, kCameraA);
    QCOMPARE(list.count, 1u);
}

// The count is preset to 5 or left over from an earlier search, so each zero shows that Discover
// cleared it even on failure.
void TstZrGvcpClient::discoveryFailures()
{
    GvcpDeviceList list{};
    list.count = 5;
    Rig none(std::vector<GvcpAdapter>{});
    QCOMPARE(none.client.Discover(&list, 300), kGvcpSendFailed);
    QCOMPARE(list.count, 0u);

    Rig down;
    down.service.initResult = 2;
    list.count = 5;
    // A service that will not start is not reported as an error: the result is 0 with an empty
    // list, but the client stays uninitialised and the read that follows is refused.
    QCOMPARE(down.client.Discover(&list, 300), 0u);
    QCOMPARE(list.count, 0u);
    std::uint32_t value = 0;
    QCOMPARE(down.client.ReadReg(kCameraA, 0x938, &value, 300), kGvcpNotInitialised);
    QVERIFY(down.service.sent().empty());
    // A later discovery that starts the service initialises the client.
    down.service.initResult = 0;
    QCOMPARE(down.client.Discover(&list, 300), 0u);
    QCOMPARE(down.client.ReadReg(kCameraA, 0x938, &value, 300), 0u);
    // One start attempt for each of the two discoveries; the reads do not try to start the
    // service.
    QCOMPARE(down.service.initCount, 2u);

    Rig unfiltered;
    unfiltered.service.filterResult = 9;
    QCOMPARE(unfiltered.client.Discover(&list, 300), kGvcpFilterFailed);
    QCOMPARE(list.count, 0u);
    QCOMPARE(QByteArray(list.records[0].modelName), QByteArray("TV-GV10")); // kept, only the count is 0

    Rig failing;
    failing.service.sendsFail = true;
    QCOMPARE(failing.client.Discover(&list, 300), kGvcpSendFailed);
    failing.service.sendsFail = false;
    // A successful discovery in between makes sure that the read below fails in sending and not
    // for want of initialisation.
    QCOMPARE(failing.client.Discover(&list, 300), 0u);
    failing.service.sendsFail = true;
    QCOMPARE(failing.client.ReadReg(kCameraA, 0x938, &value, 300), kGvcpSendFailed);
}

// Bits 16 to 23 of the format give the bits per pixel. 0x010C0000 means 12, so 1280 x 1024 x 12 /
// 8 = 1966080 bytes. 0x05 is refused for the depth alone, since that frame would come to 819200
// whole bytes. The last row has 48 bits and needs 25769017350 bytes, more than 32 bits can hold.
void TstZrGvcpClient::frameBytes_data()
{
    QTest::addColumn<uint>("width");
    QTest::addColumn<uint>("height");
    QTest::addColumn<uint>("format");
    QTest::addColumn<uint>("result");
    QTest::addColumn<uint>("bytes");
    QTest::newRow("12 bit packed") << 1280u << 1024u << 0x010C0000u << 0u << 1966080u;
    QTest::newRow("8 bit") << 2592u << 1944u << 0x01080009u << 0u << 5038848u;
    QTest::newRow("36 bit") << 100u << 10u << 0x02240000u << 0u << 4500u;
    QTest::newRow("1 bit") << 7u << 1u << 0x01010000u << 0u << 0u;
    QTest::newRow("5 bit field") << 1280u << 1024u << 0x01050000u << kGvcpParameter << 0u;
    QTest::newRow("zero width") << 0u << 1024u << 0x01080000u << kGvcpParameter << 0u;
    QTest::newRow("above 4 GiB") << 65535u << 65535u << 0x01300000u << kGvcpParameter << 0u;
}

void TstZrGvcpClient::frameBytes()
{
    QFETCH(uint, width);
    QFETCH(uint, height);
    QFETCH(uint, format);
    QFETCH(uint, result);
    QFETCH(uint, bytes);
    std::uint32_t out = 0;
    // Seven 1-bit pixels make no whole byte: a zero frame is refused too.
    const std::uint32_t expected = bytes == 0 && result == 0 ? kGvcpParameter : result;
    QCOMPARE(GvcpClient::FrameBytes(width, height, format, &out), expected);
    if (expected == 0)
        QCOMPARE(out, bytes);
}

// OpenStream reads the format and payload type from the camera, sizes the frame, creates and
// starts the receiver and writes the host port to the camera.
void TstZrGvcpClient::streamChannel()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    rig.a.setRegister(ZrCamera::kRegPixelFormat, 0x010C0000);
    QCOMPARE(rig.client.OpenStream(kCameraA, 53249, 300), 0u);
    QCOMPARE(int(rig.receivers.size()), 1);
    QCOMPARE(rig.receivers[0]->frameSize(), 1966080u);
    QCOMPARE(rig.receivers[0]->hostPort(), std::uint16_t(53249));
    // The kernel buffer holds one frame plus 128 KiB: 1966080 + 131072 = 2097152 bytes.
    QCOMPARE(rig.service.kernelBuffer, 1966080u + 131072u);
    std::uint32_t port = 0;
    QVERIFY(rig.a.readRegister(ZrCamera::kRegStreamHostPort, port));
    QCOMPARE(port, 53249u);
    // A second open writes the port again but makes no second receiver.
    rig.a.setRegister(ZrCamera::kRegStreamHostPort, 0);
    QCOMPARE(rig.client.OpenStream(kCameraA, 53249, 300), 0u);
    QCOMPARE(int(rig.receivers.size()), 1);
    QVERIFY(rig.a.readRegister(ZrCamera::kRegStreamHostPort, port));
    QCOMPARE(port, 53249u);
    QCOMPARE(rig.client.SetResend(kCameraA, 1), 0u);
    QCOMPARE(rig.receivers[0]->resend(), 1u);
    QCOMPARE(rig.client.CloseStream(kCameraA, 300), 0u);
    QVERIFY(rig.a.readRegister(ZrCamera::kRegStreamHostPort, port));
    QCOMPARE(port, 0u);
    // Succeeds with no channel open any more, so callers need not track whether the stream is
    // still there.
    QCOMPARE(rig.client.SetResend(kCameraA, 1), 0u);

    // Geometry and payload checks, and a receiver that does not start.
    rig.b.setRegister(ZrCamera::kRegPixelFormat, 0x01050000);
    QCOMPARE(rig.client.OpenStream(kCameraB, 53249, 300), kGvcpParameter);
    // A valid format again, so that the payload type is the only thing left to refuse.
    rig.b.setRegister(ZrCamera::kRegPixelFormat, 0x01080009);
    rig.b.setRegister(ZrCamera::kRegPayloadType, 0x0003);
    QCOMPARE(rig.client.OpenStream(kCameraB, 53249, 300), kGvcpParameter);
    rig.b.setRegister(ZrCamera::kRegPayloadType, 0x4001);
    rig.receiversStart = false;
    QCOMPARE(rig.client.OpenStream(kCameraB, 53249, 300), kGvcpNoReceiver);
    std::uint8_t buffer[16];
    GvspLeaderInfo leader;
    // A receiver that failed to start is not kept, so a grab finds no channel.
    QCOMPARE(rig.client.GrabFrame(kCameraB, &leader, buffer, sizeof buffer, 0, nullptr, 100), kGvcpNoReceiver);
    simgige::GvcpKnobs silent;
    silent.silent = true;
    rig.b.setKnobs(silent);
    QCOMPARE(rig.client.OpenStream(kCameraB, 53249, 100), kGvcpTimeout);
}

void TstZrGvcpClient::grabAndClose()
{
    Rig rig;
    QCOMPARE(rig.discover(), 0u);
    QCOMPARE(rig.client.OpenStream(kCameraA, 53249, 300), 0u);
    auto receiver = rig.receivers.at(0);
    // Matches the 8 x 8 image of 8 bit pixels built below, so that a single record completes a
    // frame.
    receiver->setFrameSize(64);
    std::vector<std::uint8_t> buffer(64, 0);
    GvspLeaderInfo leader;
    // Preset to a value that no check expects, so the 0 seen later must have been written by
    // GrabFrame.
    std::uint8_t lost = 9;
    const std::vector<std::uint8_t> frame =
        gvsprecord::image(kCameraA, 1, 5, 0x01080001, 8, 8, std::vector<std::uint8_t>(64, 7));

    // No frame: time-out, and the withdrawn buffer is never written.
    QCOMPARE(rig.client.GrabFrame(kCameraA, &leader, buffer.data(), 64, 0, &lost, 100), kGvcpTimeout);
    // Delivered after the grab gave up. The channel must no longer hold the caller's buffer, which
    // by then may be freed or in use elsewhere.
    receiver->handleRecord(frame.data(), std::uint32_t(frame.size()));
    QCOMPARE(int(buffer[0]), 0);
    QCOMPARE(rig.client.GrabFrame(kCameraA, nullptr, buffer.data(), 64, 0, &lost, 100), kGvcpParameter);
    QCOMPARE(rig.client.GrabFrame(kCameraA, &leader, buffer.data(), 0, 0, &lost, 100), kGvcpParameter);

    // A frame delivered while the caller waits; then a close during a wait.
    std::atomic<bool> done{false};
    // A frame that arrives before the buffer is queued is lost, so the thread delivers the same
    // one over and over until the grab has returned.
    std::thread thread([&] {
        while (!done.load()) {
            receiver->handleRecord(frame.data(), std::uint32_t(frame.size()));
            std::this_thread::yield();
        }
    });
    QCOMPARE(rig.client.GrabFrame(kCameraA, &leader, buffer.data(), 64, 0, &lost, 1000000), 0u);
    done = true;
    thread.join();
    QCOMPARE(int(buffer[0]), 7);
    QCOMPARE(int(lost), 0);
    QCOMPARE(leader.image.blockId, std::uint16_t(5));
    // Watches the channel without owning it. Once the list and the local pointer are dropped, only
    // the client keeps it alive.
    std::weak_ptr<ScriptedReceiver> watched = receiver;
    rig.receivers.clear();
    receiver.reset();
    // Closes about 0.2 ms of real time into a wait of 2 ms. The waiting grab has to survive the
    // close and end as a plain time-out; only the next grab reports that there is no receiver.
    std::thread closer([&] {
        Win::Clock::sleepMs(20);
        rig.client.CloseStream(kCameraA, 300);
    });
    QCOMPARE(rig.client.GrabFrame(kCameraA, &leader, buffer.data(), 64, 0, &lost, 200), kGvcpTimeout);
    closer.join();
    // Checked after both calls have ended, when neither can still hold a reference: the closed
    // channel has to be gone.
    QVERIFY(watched.expired());
    QCOMPARE(rig.client.GrabFrame(kCameraA, &leader, buffer.data(), 64, 0, &lost, 100), kGvcpNoReceiver);
}

QTEST_APPLESS_MAIN(TstZrGvcpClient)
#include "tst_zr_gvcp_client.moc"
