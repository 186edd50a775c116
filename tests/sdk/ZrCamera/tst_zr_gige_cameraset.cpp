/*
 * Exercises ZR_GIGE_CameraSet from construction to destruction. A Rig enumerates once, keeps a
 * copy of the camera's record, clears the send log and hands out sets that share its client. Calls
 * on a set become datagrams in the service, the simulated camera answers from its registers, and
 * the tests judge both the traffic and the registers left behind. The log accumulates, so it is
 * cleared before a call whose packets are to be examined. Knobs changed in mid-test make the
 * camera silent, selective or writable without rebuilding anything.
 */
#include "testkit.h"

#include "gigeaddress.h"
#include "gigecameraset.h"
#include "gvcp_transport.h"
#include "gvspchannel.h"
#include "simpacketservice.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <cstring>
#include <memory>
#include <string>

// The GigE camera set against a simulated camera behind the in-process
// packet service: the sensor list, the command exchange from 53248, open and
// close probes, the stream start with its frame buffer, the device commands
// and the stored ranges.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};
const Gvcp::Mac kMac{0x00, 0x11, 0x1C, 0x02, 0x03, 0x04};

// The commands the set sent from its exchange port: code and first words.
struct Sent {
    std::uint16_t code;
    std::vector<std::uint32_t> words;
};

// Keeps the sending order and drops traffic from other source ports, such as the client's own
// register reads. The 8-byte header is skipped and the payload is cut into big-endian words: a
// 16-byte WRITEREG gives two, address and value. A rest shorter than four bytes is ignored.
std::vector<Sent> exchanged(const SimPacketService &service)
{
    std::vector<Sent> out;
    for (const SentDatagram &d : service.sent()) {
        if (d.sourcePort != kGigeCommandPort || d.bytes.size() < 8)
            continue;
        Sent s{d.command(), {}};
        for (std::size_t i = 8; i + 4 <= d.bytes.size(); i += 4)
            s.words.push_back(Gvcp::readBe32(&d.bytes[i]));
        out.push_back(s);
    }
    return out;
}

struct Rig {
    // The record is copied because the temporary list frees its devices when the constructor ends.
    // If the enumeration does not find exactly one camera, info stays zero, which construction()
    // would notice by the transport. Clearing the log last keeps discovery packets out of the
    // tests' counts.
    Rig() : camera(kMac, kCamera), client(&service, [this] { return service.ipAdapters(); })
    {
        service.addCamera(&camera);
        OwnedDevices list;
        EnumGigeDevices(client, &list.list);
        if (list.list.count == 1)
            info = *list.list.devices[0];
        service.clearSent();
    }
    // Index 0 counts as bound; passing kUnboundTableIndex gives a set that Open refuses. The set
    // works through the rig's client even in its destructor, so the rig must outlive it. The tests
    // ensure this by declaring the rig first.
    std::unique_ptr<ZR_GIGE_CameraSet> makeSet(std::uint32_t index = 0)
    {
        auto set = std::make_unique<ZR_GIGE_CameraSet>(info, &client);
        set->tableIndex = index;
        return set;
    }
    struct OwnedDevices {
        ZrDeviceList list{};
        ~OwnedDevices()
        {
            for (ZrDeviceInfo *p : list.devices)
                delete p;
        }
    };
    // The order of these members matters: the client uses the service and is destroyed before it.
    SimPacketService service;
    simgige::SimGvcpModel camera;
    GvcpClient client;
    ZrDeviceInfo info{};
};

// The result of readRegister is ignored. The odd start value makes a read that stores nothing show
// up as 0xDEADBEEF instead of passing for a register that holds 0.
std::uint32_t reg(const simgige::SimGvcpModel &camera, std::uint32_t address)
{
    std::uint32_t value = 0xDEADBEEF;
    camera.readRegister(address, value);
    return value;
}

} // namespace

class TstZrGigeCameraSet : public QObject
{
    Q_OBJECT
private slots:
    // The scale is set through a static call and not per object, so cleanupTestCase puts it back
    // to 1.
    void initTestCase() { Win::Clock::setScale(0.02); }
    void cleanupTestCase() { Win::Clock::setScale(1); }
    void sensorList_data();
    void sensorList();
    void construction();
    void openAndClose();
    void openFallsBackAndFails();
    void exchangeEndsOnlyOnItsAcknowledgement();
    void startAndStopGrab();
    void destructionStopsAndCloses();
    void deviceCommands();
    void factoryRestore();
    void storedRanges();
    void frameNumbering_data();
    void frameNumbering();
    void deliveryWithoutStream();
    void typedFeatures();
    void stringFeatures();
    void busPackets_data();
    void busPackets();
    void cameraSubCommands();
    void triggerModeResends();
};

void TstZrGigeCameraSet::sensorList_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<uint>("index");
    QTest::newRow("IMX183") << QByteArray("X IMX183") << 6u;
    // 7 is the answer for a text without a listed name. It lies between real indexes such as 6 and
    // 8, so it must not be read as the length of the list.
    QTest::newRow("none listed") << QByteArray("TV-GV10 1.0") << 7u;
    // The text names two models, and the result is one index decided by the list and not by where
    // the names stand in the text.
    QTest::newRow("list order decides") << QByteArray("IMX290 IMX273") << 0u;
    QTest::newRow("SC132") << QByteArray("cam SC132") << 9u;
    QTest::newRow("IMX287") << QByteArray("IMX287") << 10u;
    // 26 filler characters and the 6 of the name fill the field to its last byte, so the search
    // must stop at the given size and not look for a terminator.
    QTest::newRow("32 characters, no end") << QByteArray(26, 'x') + "IMX540" << 8u;
}

void TstZrGigeCameraSet::sensorList()
{
    QFETCH(QByteArray, version);
    QFETCH(uint, index);
    char field[32];
    std::memset(field, 0, sizeof field);
    // Copies at most 32 bytes and adds no terminator, so the full-field row reaches the function
    // exactly as a camera register block would.
    std::memcpy(field, version.constData(), std::min<std::size_t>(sizeof field, std::size_t(version.size())));
    QCOMPARE(GigeSensorModelIndex(field, sizeof field), std::uint32_t(index));
}

void TstZrGigeCameraSet::construction()
{
    Rig rig;
    QCOMPARE(rig.info.transport, std::uint32_t(ZR_TRANSPORT_GIGE));
    auto set = rig.makeSet();
    QCOMPARE(set->kind, std::uint32_t(ZR_TRANSPORT_GIGE));
    QCOMPARE(set->cameraIp(), kCamera);
    QCOMPARE(set->cameraMac(), kMac);
    QVERIFY(!set->IsOpened() && !set->IsConnected() && !set->IsGrabbing());
    // A null argument is accepted here and gives 0, even before the set is open.
    QCOMPARE(set->ReadEepParam(nullptr), 0u);
}

void TstZrGigeCameraSet::openAndClose()
{
    Rig rig;
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    QVERIFY(set->IsOpened() && set->IsConnected());
    QCOMPARE(reg(rig.camera, 0x4424), 1u);
    const auto sent = exchanged(rig.service);
    // Open makes four exchanges in a fixed order: release register 0x4424, take it, probe 0x14010
    // with 0x14014, then read four registers from 0x442C on in one READREG. The words of a read
    // are the addresses asked for.
    QCOMPARE(int(sent.size()), 4);
    QCOMPARE(sent[0].code, std::uint16_t(0x0082)); // Close's WRITEREG 0x4424 = 0
    QVERIFY(sent[0].words == (std::vector<std::uint32_t>{0x4424, 0}));
    QVERIFY(sent[1].words == (std::vector<std::uint32_t>{0x4424, 1}));
    QCOMPARE(sent[2].code, std::uint16_t(0x0080));
    QVERIFY(sent[2].words == (std::vector<std::uint32_t>{0x14010, 0x14014}));
    QVERIFY(sent[3].words == (std::vector<std::uint32_t>{0x442C, 0x4430, 0x4434, 0x4438}));
    // Every exchange asks for an acknowledgement with request id 0xFFFF.
    for (const SentDatagram &d : rig.service.sent())
        if (d.sourcePort == kGigeCommandPort)
            QCOMPARE(d.id(), std::uint16_t(0xFFFF));
    // The heartbeat register last, through the client.
    QCOMPARE(rig.service.sent().back().command(), std::uint16_t(0x0080));
    // The last packet leaves from another port, so it is missing from the four exchanges counted
    // above.
    QVERIFY(rig.service.sent().back().sourcePort != kGigeCommandPort);

    QCOMPARE(set->Close(), 0u);
    QVERIFY(!set->IsOpened());
    // Close writes the same 0 with which Open began.
    QCOMPARE(reg(rig.camera, 0x4424), 0u);
}

void TstZrGigeCameraSet::openFallsBackAndFails()
{
    Rig rig;
    // Reads of 0x14010 unanswered: the 0x4010 probe opens.
    simgige::GvcpKnobs knobs;
    // Only reads that include 0x14010 go unanswered, so the writes to 0x4424 and the second probe
    // still work. The fallback replaces the first address and keeps 0x14014.
    knobs.unansweredReads = {0x14010};
    rig.camera.setKnobs(knobs);
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    const auto sent = exchanged(rig.service);
    QVERIFY(std::any_of(sent.begin(), sent.end(), [](const Sent &s) {
        return s.words == std::vector<std::uint32_t>{0x4010, 0x14014};
    }));

    // Unbound: Close's WRITEREG only, 4103.
    rig.service.clearSent();
    // The unbound check comes after the release write but before 0x4424 is taken, so one exchange
    // is sent and no probe follows.
    auto unbound = rig.makeSet(kUnboundTableIndex);
    QCOMPARE(unbound->Open(), ZR_E_NOT_BOUND);
    const auto unboundSent = exchanged(rig.service);
    QCOMPARE(int(unboundSent.size()), 1);
    QVERIFY(unboundSent[0].words == (std::vector<std::uint32_t>{0x4424, 0}));

    // A silent camera: the open probe fails; Close cannot close.
    knobs = {};
    knobs.silent = true;
    rig.camera.setKnobs(knobs);
    auto silent = rig.makeSet();
    QCOMPARE(silent->Open(), kGigeOpenProbeFailed);
    QVERIFY(!silent->IsOpened());
    // This is the set opened at the start of the test. Its release write gets no answer, so Close
    // returns 2 and the set still counts as open: the state changes only when the camera confirms.
    QCOMPARE(set->Close(), 2u);
    QVERIFY(set->IsOpened());
}

void TstZrGigeCameraSet::exchangeEndsOnlyOnItsAcknowledgement()
{
    Rig rig;
    auto set = rig.makeSet();
    // A READREG written out by hand: key 0x42, flag 0x01 asking for an acknowledgement, command
    // 0x0080, payload length 4, request id 0xFFFF and the address 0x00000938. The camera holds
    // 3000 there, which comes back at byte 8.
    const std::vector<std::uint8_t> readReg = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0xFF, 0xFF, 0, 0, 0x09, 0x38};
    std::uint8_t response[1024];
    QCOMPARE(set->ExchangeCommand(std::uint32_t(readReg.size()), readReg.data(), response), 0u);
    QCOMPARE(Gvcp::readBe16(response + 2), std::uint16_t(0x0081));
    QCOMPARE(Gvcp::readBe32(response + 8), 3000u);

    simgige::GvcpKnobs knobs;
    knobs.silent = true;
    rig.camera.setKnobs(knobs);
    // Silent: 6, zero response.
    std::memset(response, 0xAA, sizeof response);
    // The response is cleared even though the exchange fails, so no bytes of an earlier answer
    // survive in the buffer.
    QCOMPARE(set->ExchangeCommand(std::uint32_t(readReg.size()), readReg.data(), response), 6u);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(response), 1024), QByteArray(1024, '\0'));
    // Stray packets for the port (another code, another source port) fail too.
    Gvcp::FrameView header;
    header.sourceIp = kCamera;
    header.destinationIp = {127, 0, 0, 1};
    header.destinationPort = kGigeCommandPort;
    const std::uint8_t payload[4] = {};
    // Each stray frame is right in one respect only. The first comes from the camera's port but
    // carries code 0x0083; the second carries the expected 0x0081 but comes from port 3957. The
    // camera is still silent, so accepting either would turn the expected 6 into 0.
    const auto otherCode = Gvcp::encodeAck(0, 0x0083, 1, payload, 4);
    const auto rightCode = Gvcp::encodeAck(0, 0x0081, 1, payload, 4);
    header.sourcePort = Gvcp::kPort;
    rig.service.queueFrame(Gvcp::encodeFrame(header, otherCode.data(), otherCode.size()));
    header.sourcePort = 3957;
    rig.service.queueFrame(Gvcp::encodeFrame(header, rightCode.data(), rightCode.size()));
    QCOMPARE(set->ExchangeCommand(std::uint32_t(readReg.size()), readReg.data(), response), 6u);
}

void TstZrGigeCameraSet::startAndStopGrab()
{
    Rig rig;
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    // StartGrab reads this register and writes back only its low byte, so 0x101 must end as 1.
    rig.camera.setRegister(0x14028, 0x101); // TriggerMode: the low byte is written back
    rig.camera.setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
    // Binning halves the Width and Height features; the channel keeps the registers.
    rig.camera.setRegister(0x4490, 2);
    rig.camera.setRegister(0x4494, 2);
    QCOMPARE(set->StartGrab(), 0u);
    QVERIFY(set->IsGrabbing());
    QCOMPARE(reg(rig.camera, 0x14028), 1u);
    QCOMPARE(reg(rig.camera, 0x0D00), std::uint32_t(kGigeStreamPort));
    // With format 0x01080001 a pixel takes one byte, so the channel's frame is 1280 x 1024 =
    // 1310720 bytes. The set allocates one byte more, 1310721.
    const std::uint32_t channel = 1280u * 1024u;
    QCOMPARE(rig.client.StreamFrameSize(kCamera), channel);
    QCOMPARE(set->frameBufferCapacity(), channel + 1);
    std::int64_t width = 0;
    QCOMPARE(set->GetIntFeature("Width", &width), 0u);
    // The Width feature shows 2592 / 2 = 1296 because of the binning, while the frame size above
    // was worked out from 1280. The two must not be taken for each other.
    QCOMPARE(width, std::int64_t(2592 / 2));

    QCOMPARE(set->StopGrab(), 0u);
    QVERIFY(!set->IsGrabbing());
    // Register 0x0D00 holds the stream port while grabbing; 0 stops the camera from streaming.
    QCOMPARE(reg(rig.camera, 0x0D00), 0u);
    QCOMPARE(rig.client.StreamFrameSize(kCamera), 0u);

    // A pixel format without a buffer size: 2, the channel stays open.
    rig.camera.setRegister(ZrCamera::kRegPixelFormat, 0x01100005);
    std::uint32_t type = 0;
    // Reading the feature still works for such a format: a value without a mapping is handed out
    // as it stands.
    QCOMPARE(set->GetEnumFeature("PixelFormat", &type), 0u);
    QCOMPARE(type, 0x01100005u);
    // The channel is opened before the buffer size is worked out, so a StartGrab that returns 2
    // leaves it behind. StopGrab is needed even after this failure.
    QCOMPARE(set->StartGrab(), 2u);
    QVERIFY(rig.client.StreamFrameSize(kCamera) > 0);
    QCOMPARE(set->StopGrab(), 0u);
}

// The set is destroyed at the end of the inner block while grabbing, without StopGrab or Close.
// Its destructor must do both: the client's channel, the camera's stream port and the register
// 0x4424 are all back at 0 afterwards.
void TstZrGigeCameraSet::destructionStopsAndCloses()
{
    Rig rig;
    {
        auto set = rig.makeSet();
        QCOMPARE(set->Open(), 0u);
        rig.camera.setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
        QCOMPARE(set->StartGrab(), 0u);
    }
    QCOMPARE(rig.client.StreamFrameSize(kCamera), 0u);
    QCOMPARE(reg(rig.camera, 0x0D00), 0u);
    QCOMPARE(reg(rig.camera, 0x4424), 0u);
}

void TstZrGigeCameraSet::deviceCommands()
{
    Rig rig;
    auto set = rig.makeSet();
    // The set is never opened in this test; the device commands work without it. The trigger
    // resets the stream for this camera and sends a single WRITEREG of 0 to 0x0010440C.
    QCOMPARE(set->SoftTrigger(), 0u);
    QVERIFY(rig.service.streamResets() == std::vector<Gvcp::Ip4>{kCamera});
    const auto sent = exchanged(rig.service);
    QCOMPARE(int(sent.size()), 1);
    QVERIFY(sent[0].words == (std::vector<std::uint32_t>{0x0010440C, 0}));

    QCOMPARE(set->UserSetLoad(), 0u);
    QCOMPARE(reg(rig.camera, 0x00107C00), 1u);
    QCOMPARE(set->UserSetSave(), 0u);
    QCOMPARE(reg(rig.camera, 0x00107C04), 1u);

    // Forced IP: the fixed mask and gateway whatever is asked.
    rig.service.clearSent();
    QCOMPARE(set->ForceIp(0x7F000014, 0xFFFF0000, 0x7F0000FE), 0u);
    const auto forced = rig.service.sent();
    QVERIFY(!forced.empty());
    QCOMPARE(Gvcp::readBe32(&forced[0].bytes[8 + 20]), 0x7F000014u);
    QCOMPARE(Gvcp::readBe32(&forced[0].bytes[8 + 36]), 0xFFFFFF00u);
    QCOMPARE(Gvcp::readBe32(&forced[0].bytes[8 + 52]), 0u);
    // The set keeps its old address after the command, so later calls on it still go to
    // 127.0.0.10.
    QCOMPARE(set->cameraIp(), kCamera);

    simgige::GvcpKnobs knobs;
    knobs.silent = true;
    rig.camera.setKnobs(knobs);
    // The same silence gives two codes: UserSetLoad reports its own 2, while SoftTrigger returns
    // the 6 that ExchangeCommand gives for a missing acknowledgement.
    QCOMPARE(set->UserSetLoad(), 2u);
    QCOMPARE(set->SoftTrigger(), 6u);
}

void TstZrGigeCameraSet::factoryRestore()
{
    Rig rig;
    auto set = rig.makeSet();
    // Blank factory block: 65535, nothing written.
    rig.service.clearSent();
    for (std::uint32_t a = 0x8000; a < 0x8100; a += 4)
        rig.camera.setRegister(a, 0xFFFFFFFF);
    // Only the first 256 bytes, 0x8000 to 0x80FF, are set to 0xFFFFFFFF here, and that is enough
    // for the block to be taken as blank.
    QCOMPARE(set->RestoreFactoryParameters(), kGigeNoFactorySet);
    for (const SentDatagram &d : rig.service.sent())
        QVERIFY(d.command() != Gvcp::kWriteMemCmd);

    // A factory block over the simulated camera's read-only bootstrap block:
    // the first piece is read, its write refused twice: 2.
    for (std::uint32_t a = 0x8000; a < 0x10000; a += 4)
        rig.camera.setRegister(a, a);
    rig.service.clearSent();
    QCOMPARE(set->RestoreFactoryParameters(), 2u);
    int writes = 0;
    for (const SentDatagram &d : rig.service.sent())
        if (d.command() == Gvcp::kWriteMemCmd) {
            // Both writes are the same piece: target 0 and 272 bytes, made of an 8-byte header, a
            // 4-byte address and 256 data bytes whose first word 0x8000 names the source. After
            // the second refusal no further piece is tried.
            ++writes;
            QCOMPARE(Gvcp::readBe32(&d.bytes[8]), 0u);
            QCOMPARE(int(d.bytes.size()), 8 + 4 + 256);
            QCOMPARE(Gvcp::readBe32(&d.bytes[12]), 0x8000u);
        }
    QCOMPARE(writes, 2);

    // Writable low memory: the 32 KiB factory block (the camera's own low
    // memory with three words changed) lands at 0 in 128 pieces of 256 bytes,
    // then the user set is loaded.
    for (std::uint32_t a = 0; a < 0x8000; a += 4)
        rig.camera.setRegister(a + 0x8000, reg(rig.camera, a));
    // One word near the start, one inside and the very last at 0x7FFC, so a restore that stops
    // short or misplaces a piece is caught.
    const std::pair<std::uint32_t, std::uint32_t> changed[] = {
        {0x0100, 0x12345678}, {0x2000, 0xCAFE0001}, {0x7FFC, 0x0BADF00D}};
    for (const auto &[a, value] : changed)
        rig.camera.setRegister(a + 0x8000, value);
    // Starts from the present knobs so that only the write permission changes.
    simgige::GvcpKnobs knobs = rig.camera.knobs();
    knobs.writableLowMemory = true;
    rig.camera.setKnobs(knobs);
    rig.service.clearSent();
    QCOMPARE(set->RestoreFactoryParameters(), 0u);
    std::vector<std::uint32_t> targets;
    bool loadedAfter = false;
    for (const SentDatagram &d : rig.service.sent()) {
        if (d.command() == Gvcp::kWriteMemCmd) {
            QCOMPARE(int(d.bytes.size()), 8 + 4 + 256);
            targets.push_back(Gvcp::readBe32(&d.bytes[8]));
            // Cleared at each memory write, so the flag ends true only if the user set load, 1
            // written to 0x107C00, comes after the last piece. Loading earlier would use memory
            // that is only partly restored.
            loadedAfter = false;
        } else if (d.command() == Gvcp::kWriteRegCmd && d.bytes.size() >= 16) {
            loadedAfter = Gvcp::readBe32(&d.bytes[8]) == 0x107C00 && Gvcp::readBe32(&d.bytes[12]) == 1;
        }
    }
    QVERIFY(loadedAfter);
    QCOMPARE(int(targets.size()), 128);
    // The pieces must come in rising order without gaps: 0, 256, 512 and so on up to 127 * 256 =
    // 32512.
    for (std::size_t i = 0; i < targets.size(); ++i)
        QCOMPARE(targets[i], std::uint32_t(i * 256));
    for (const auto &[a, value] : changed)
        QCOMPARE(reg(rig.camera, a), value);
    QCOMPARE(rig.camera.ip(), kCamera);
}

void TstZrGigeCameraSet::storedRanges()
{
    Rig rig;
    auto set = rig.makeSet();
    // Works on a set that was never opened. The ranges go into the feature table, from which
    // GetRange then reads 64 to 2592 for Width. With a silent camera the load reports 2.
    QCOMPARE(set->LoadEepParams(), 0u);
    std::int32_t minimum = 0, maximum = 0;
    set->featureTable().GetRange("Width", &minimum, &maximum);
    QCOMPARE(minimum, 64);
    QCOMPARE(maximum, 2592);
    simgige::GvcpKnobs knobs;
    knobs.silent = true;
    rig.camera.setKnobs(knobs);
    QCOMPARE(set->LoadEepParams(), 2u);
}

void TstZrGigeCameraSet::frameNumbering_data()
{
    QTest::addColumn<QVector<uint>>("blockIds");
    QTest::addColumn<QVector<uint>>("numbers");
    // Block ids have 16 bits and go from 65535 to 1, leaving out 0. One wrap therefore adds 65535
    // and not 65536: id 1 becomes 65536 and id 2 becomes 65537, with no number missing.
    QTest::newRow("one wrap") << QVector<uint>{65533, 65534, 65535, 1, 2}
                              << QVector<uint>{65533, 65534, 65535, 65536, 65537};
    QTest::newRow("second wrap")
        << QVector<uint>{65534, 65535, 1, 65534, 65535, 1}
        << QVector<uint>{65534, 65535, 65536, 65534 + 65535u, 131070, 131071};
    // A drop to 1 from an id other than 65535 is reported as plain 1, but it is still counted: the
    // next id 2 comes out as 2 + 65535 = 65537.
    QTest::newRow("camera restarted its count") << QVector<uint>{3000, 1, 2} << QVector<uint>{3000, 1, 65537};
    // A repeated id is not taken for a wrap and gives the same number again.
    QTest::newRow("repeated block id") << QVector<uint>{7, 7, 8} << QVector<uint>{7, 7, 8};
}

void TstZrGigeCameraSet::frameNumbering()
{
    QFETCH(QVector<uint>, blockIds);
    QFETCH(QVector<uint>, numbers);
    // The wrap count and the last id live with the caller and are carried from call to call. They
    // must start at 0 for a new stream, as they do here for each row.
    std::uint32_t wraps = 0, last = 0;
    QVector<uint> got;
    for (uint id : blockIds)
        got << GigeFrameNumber(std::uint16_t(id), &wraps, &last);
    QCOMPARE(got, numbers);
}

void TstZrGigeCameraSet::deliveryWithoutStream()
{
    Rig rig;
    auto set = rig.makeSet();
    const auto callback = [](unsigned char *, ZrFrameInfo *, void *) {};
    const auto state = [](std::uint32_t, void *) {};
    // Not open: every registration 4098.
    QCOMPARE(set->RegisterImageCallback(callback, nullptr), ZR_E_NOT_OPENED);
    QCOMPARE(set->DeregisterImageCallback(), ZR_E_NOT_OPENED);
    QCOMPARE(set->RegisterStateCallback(state, nullptr), ZR_E_NOT_OPENED);
    QCOMPARE(set->DeregisterStateCallback(), ZR_E_NOT_OPENED);
    QCOMPARE(set->Open(), 0u);

    // Before any stream: 8195 at once, a null data pointer, the record untouched.
    std::uint8_t sentinel = 0;
    std::uint8_t *data = &sentinel;
    ZrFrameInfo info{};
    info.frameNumber = 77;
    const std::int64_t before = Win::Clock::nowMs();
    // The data pointer is set to null even though the grab fails, so a caller can't go on with an
    // old frame. The record is left alone, which the 77 shows. The time limit proves that no frame
    // is waited for.
    QCOMPARE(set->GrabOneFrame(&data, 5000, 100, &info), kGigeGrabFailed);
    QVERIFY(Win::Clock::nowMs() - before < 1000);
    QVERIFY(data == nullptr);
    QCOMPARE(info.frameNumber, 77u);
    // A null place for the data pointer is refused as an argument with code 3, not as a failed
    // grab.
    QCOMPARE(set->GrabOneFrame(nullptr, 0, 0, &info), 3u);

    // Registered while stopped: the threads come with StartGrab; deregistration ends them.
    QCOMPARE(set->RegisterImageCallback(callback, nullptr), 0u);
    // Registration on a stopped set only stores the callback; StartGrab then starts two threads
    // for it.
    QCOMPARE(set->deliveryThreadsStarted(), 0);
    // A format with a known buffer size is needed, or StartGrab would return 2 as in
    // startAndStopGrab.
    rig.camera.setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
    QCOMPARE(set->StartGrab(), 0u);
    QCOMPARE(set->deliveryThreadsStarted(), 2);
    QCOMPARE(set->DeregisterImageCallback(), 0u);
    // The callback can be removed while grabbing. The thread counter is a running total: it is not
    // lowered here, so an unchanged 2 after the next StartGrab means that no new thread was
    // started.
    QCOMPARE(set->imageCallbackOn, std::uint8_t(0));
    QCOMPARE(set->StopGrab(), 0u);
    QCOMPARE(set->StartGrab(), 0u);
    QCOMPARE(set->deliveryThreadsStarted(), 2); // no callback: no threads
    QCOMPARE(set->StopGrab(), 0u);
}

namespace {

// Takes the address from the set's own feature table, so the tests and the set agree on where a
// feature lives. The lookup's result is ignored and the address starts at 0.
std::uint32_t featureRegister(ZR_GIGE_CameraSet &set, const char *name)
{
    std::uint32_t reg = 0;
    set.featureTable().RegisterOf(name, &reg);
    return reg;
}

// Makes a feature's register exist in the model (vendor registers only
// accept writes once present).
void prepare(Rig &rig, ZR_GIGE_CameraSet &set, std::initializer_list<const char *> names)
{
    // Each register is set to 0, so this must run before a test stores values in them.
    for (const char *name : names)
        rig.camera.setRegister(featureRegister(set, name), 0);
}

} // namespace

void TstZrGigeCameraSet::typedFeatures()
{
    Rig rig;
    // The version text is changed before the set is made, because the record is handed over at
    // construction and the sensor model found in it selects the gain rule.
    std::memset(rig.info.gigeDeviceVersion, 0, sizeof rig.info.gigeDeviceVersion);
    std::memcpy(rig.info.gigeDeviceVersion, "cam SC132", 9);
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    ZR_GIGE_CameraSet &s = *set;
    prepare(rig, s, {"Gain", "BinningH", "BinningV", "WidthMax", "Width", "PixelFormat", "BalanceWhiteAuto",
                     "BalanceWhiteRatioR", "BalanceWhiteRatioG", "BalanceWhiteRatioB", "Gamma", "ReverseY"});

    // Gain on SC132: 3 writes 96, 100 reads 3 (3.125 rounded).
    QCOMPARE(s.SetIntFeature("Gain", 3), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "Gain")), 96u);
    rig.camera.setRegister(featureRegister(s, "Gain"), 100);
    ZrIntValue gain{};
    QCOMPARE(s.GetIntFeature("Gain", &gain), 0u);
    QCOMPARE(gain.current, 3);

    // Width under binning: halved unless both are 0 or both 1.
    struct Binning {
        std::uint32_t h, v;
        std::int32_t width;
    };
    // The two registers differ so that the result tells which one was used. With binning the width
    // comes from WidthMax, 1441 / 2 = 720 in whole numbers; without it the Width register's 1000
    // is returned. The pair 1 and 0 counts as binning because the two values differ.
    rig.camera.setRegister(featureRegister(s, "WidthMax"), 1441);
    rig.camera.setRegister(featureRegister(s, "Width"), 1000);
    for (const Binning &b : {Binning{2, 2, 720}, Binning{1, 0, 720}, Binning{1, 1, 1000}, Binning{0, 0, 1000}}) {
        rig.camera.setRegister(featureRegister(s, "BinningH"), b.h);
        rig.camera.setRegister(featureRegister(s, "BinningV"), b.v);
        ZrIntValue width{};
        QCOMPARE(s.GetIntFeature("Width", &width), 0u);
        QCOMPARE(width.current, b.width);
    }

    // PixelFormat: mapped both ways; unmapped types refused without traffic.
    QCOMPARE(s.SetEnumFeature("PixelFormat", 7), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "PixelFormat")), 0x02180015u);
    rig.service.clearSent();
    for (std::uint32_t type : {4u, 5u, 8u})
        QCOMPARE(s.SetEnumFeature("PixelFormat", type), 2u);
    // The refusal happens before anything is sent, so the camera's format stays as it was.
    QVERIFY(rig.service.sent().empty());
    rig.camera.setRegister(featureRegister(s, "PixelFormat"), 0x01100005);
    ZrEnumValue format{};
    QCOMPARE(s.GetEnumFeature("PixelFormat", &format), 0u);
    // A format code without a type number is returned as it stands instead of failing the read.
    QCOMPARE(format.current, 0x01100005u);

    // BalanceWhiteAuto: 0 and 1 swapped, 2 as is.
    QCOMPARE(s.SetEnumFeature("BalanceWhiteAuto", 0), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteAuto")), 1u);
    QCOMPARE(s.SetEnumFeature("BalanceWhiteAuto", 2), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteAuto")), 2u);

    // Floats in 1/4096; Gamma also uploads its table.
    rig.service.clearSent();
    // 0.45 * 4096 = 1843.2 is stored as 1843, so reading back gives 1843 / 4096, about 0.44995,
    // and not exactly 0.45.
    QCOMPARE(s.SetFloatFeature("Gamma", 0.45f), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "Gamma")), 1843u);
    bool upload = false;
    for (const SentDatagram &d : rig.service.sent())
        if (d.bytes.size() == 272 && d.bytes[2] == 0x80 && d.bytes[3] == 0x88) {
            upload = true;
            QCOMPARE(int(d.bytes[8]), 0x04);
            QCOMPARE(int(d.bytes[16]), 0);
            QCOMPARE(int(d.bytes[16 + 255]), 255);
        }
    QVERIFY(upload);
    ZrFloatValue gamma{};
    QCOMPARE(s.GetFloatFeature("Gamma", &gamma), 0u);
    QCOMPARE(gamma.current, float(1843 / 4096.0));

    // ReverseY: the mirror register too while 0x4498 holds 0.
    rig.camera.setRegister(0x4450, 7);
    rig.camera.setRegister(0x4498, 1);
    QCOMPARE(s.SetIntFeature("ReverseY", 1), 0u);
    QCOMPARE(reg(rig.camera, 0x4450), 7u);
    rig.camera.setRegister(0x4498, 0);
    QCOMPARE(s.SetIntFeature("ReverseY", 1), 0u);
    QCOMPARE(reg(rig.camera, 0x4450), 1u);

    // Range and unknown names.
    s.featureTable().SetRange("Gain", 0, 50);
    // The stored range applies to the register value and not to the caller's gain, so 3 is
    // compared as 96.
    QCOMPARE(s.SetIntFeature("Gain", 3), 5u); // register 96 is past 50
    QCOMPARE(s.GetIntFeature("Gain", &gain), 0u);
    QCOMPARE(gain.maximum, 2); // bounds by the same rule: 50 / 32 rounded
    QCOMPARE(gain.minimum, 0);
    ZrIntValue any{};
    // An unknown name gives 2 from the integer, enumeration and boolean calls alike.
    QCOMPARE(s.GetIntFeature("NoSuchFeature", &any), 2u);
    QCOMPARE(s.SetEnumFeature("NoSuchFeature", 1), 2u);
    std::uint8_t flag = 0;
    QCOMPARE(s.GetBoolFeature("NoSuchFeature", &flag), 2u);
}

void TstZrGigeCameraSet::stringFeatures()
{
    Rig rig;
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    const std::uint32_t user = featureRegister(*set, "DeviceUserID");
    // Five registers are filled, though only four are expected back, so a read that goes too far
    // would show the text "ABCH". The words are big-endian: 0x41424344 is "ABCD".
    for (std::uint32_t i = 0; i < 5; ++i)
        rig.camera.setRegister(user + 4 * i, 0x41424344 + i);
    char text[256];
    std::memset(text, 0x7F, sizeof text);
    QCOMPARE(set->GetStringFeature("DeviceUserID", text), 0u);
    QCOMPARE(QByteArray(text, 16), QByteArray("ABCDABCEABCFABCG"));
    QCOMPARE(QByteArray(text + 16, 48), QByteArray(48, '\0')); // four registers, then zeros
    // The 0x7F at index 64 shows that the call writes exactly 64 bytes of the caller's buffer: 16
    // of text and 48 zeros.
    QCOMPARE(int(text[64]), 0x7F);

    // "abc": payload length 8, 16 bytes sent; 87 characters fit, 88 are refused unsent.
    rig.service.clearSent();
    set->SetStringFeature("DeviceUserID", "abc");
    QVERIFY(!rig.service.sent().empty());
    const std::vector<std::uint8_t> packet = rig.service.sent().front().bytes;
    // The terminator is sent too: 3 characters and a zero make 4 bytes, the address adds 4 for a
    // payload length of 8, and the 8-byte header brings the packet to 16. The text starts at byte
    // 12.
    QCOMPARE(packet.size(), std::size_t(16));
    QCOMPARE(int(packet[5]), 8);
    QCOMPARE(int(packet[12]), int('a'));
    QCOMPARE(int(packet[15]), 0);
    rig.service.clearSent();
    set->SetStringFeature("DeviceUserID", std::string(87, 'x').c_str());
    // 87 characters and the terminator are 88 bytes, the longest text accepted, behind 12 bytes of
    // header and address.
    QCOMPARE(rig.service.sent().front().bytes.size(), std::size_t(12 + 88));
    rig.service.clearSent();
    // With one character more the call returns 5 before anything is sent, so the text is not cut
    // short.
    QCOMPARE(set->SetStringFeature("DeviceUserID", std::string(88, 'x').c_str()), 5u);
    QVERIFY(rig.service.sent().empty());
}

void TstZrGigeCameraSet::busPackets_data()
{
    QTest::addColumn<int>("op"); // 0 WriteIIC, 1 ReadIIC, 2 WriteSPI, 3 ReadSPI
    QTest::addColumn<uint>("target");
    QTest::addColumn<uint>("reg");
    QTest::addColumn<qulonglong>("value");
    // The digits of each byte read as a number of bits: the high byte is the register address
    // width and the low byte the data size. 0x1616 means 16 and 16 bits, 0x1648 means 48 data bits
    // or 6 bytes.
    QTest::addColumn<uint>("mode");
    QTest::addColumn<QByteArray>("body"); // packet bytes 4 on; 24 bytes in all
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    // After the length 0x0010 and the id come sub-command 0x20, device 0x20, address width 2, data
    // count 2, the register 0x3012 and the value with its low byte first: 0x0123 is sent as 23 01.
    QTest::newRow("I2C write") << 0 << 0x20u << 0x3012u << 0x0123ull << 0x1616u
                               << hex("0010ffff" "20200002000200003012230100000000");
    QTest::newRow("I2C read, request id 0") << 1 << 0x20u << 0x3012u << 0ull << 0x1616u
                                            << hex("00100000" "21210002000200000000301200000000");
    // The count field still says 8, but the packet has room for six data bytes, so 88 77 66 55 44
    // 33 are sent and the two highest bytes 22 and 11 are left out.
    QTest::newRow("I2C write of 8 bytes carries 6") << 0 << 0x20u << 0x3012u << 0x1122334455667788ull << 0x1664u
                                                    << hex("0010ffff" "20200002000800003012887766554433");
    QTest::newRow("address width 0") << 0 << 0x20u << 0x12u << 0x5Aull << 0x0008u
                                     << hex("0010ffff" "2020000000010000" "00125a0000000000");
    QTest::newRow("SPI write, chip as given") << 2 << 1u << 0x10u << 0xABull << 0x1608u
                                              << hex("000cffff" "26010001000004000100" "10ab00000000");
    // An SPI packet has room for five data bytes: 88 77 66 55 44 follow the register 0x10.
    QTest::newRow("SPI write of 8 bytes carries 5") << 2 << 2u << 0x10u << 0x1122334455667788ull << 0x1664u
                                                    << hex("000cffff" "26010001000004000200" "108877665544");
    // The chip field holds 0 for chip 1 in a read, whereas the write rows above carry the number
    // unchanged.
    QTest::newRow("SPI read, chip minus 1") << 3 << 1u << 0x0010u << 0ull << 0x1616u
                                            << hex("000bffff" "27010001030002000000" "100000000000");
}

void TstZrGigeCameraSet::busPackets()
{
    QFETCH(int, op);
    QFETCH(uint, target);
    QFETCH(uint, reg);
    QFETCH(qulonglong, value);
    QFETCH(uint, mode);
    QFETCH(QByteArray, body);
    Rig rig;
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    // Turns the row's op number into one of the four calls. The mode is a parameter so that the
    // refused modes below can be tried with the same target and register.
    const auto run = [&](std::uint16_t m) {
        std::uint64_t read = 77;
        switch (op) {
        case 0: return set->WriteIIC(std::uint8_t(target), reg, value, m);
        case 1: return set->ReadIIC(std::uint8_t(target), reg, &read, m);
        case 2: return set->WriteSPI(std::uint8_t(target), reg, value, m);
        default: return set->ReadSPI(std::uint8_t(target), reg, &read, m);
        }
    };
    // A mode byte outside the table, or no data bytes: 2, nothing sent.
    rig.service.clearSent();
    // 0x1600 asks for no data, 0x4008 has an address width outside the table and 0x1617 a data
    // size outside it. They run before the good call so that the empty log proves they sent
    // nothing.
    for (std::uint16_t bad : {std::uint16_t(0x1600), std::uint16_t(0x4008), std::uint16_t(0x1617)})
        QCOMPARE(run(bad), 2u);
    QVERIFY(rig.service.sent().empty());

    // The result is not checked, since this test judges only the packet. What the camera does with
    // it is tested in cameraSubCommands.
    run(std::uint16_t(mode));
    QVERIFY(!rig.service.sent().empty());
    const std::vector<std::uint8_t> packet = rig.service.sent().front().bytes;
    QCOMPARE(packet.size(), std::size_t(24));
    QCOMPARE(int(packet[0]), 0x42);
    QCOMPARE(Gvcp::readBe16(&packet[2]), std::uint16_t(0x8088));
    // Compares from byte 4 on, so the length and request id fields are covered as well as the
    // body.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(packet.data()) + 4, 20).toHex(), body.toHex());
}

// The features and buses against the camera's own vendor sub-commands.
void TstZrGigeCameraSet::cameraSubCommands()
{
    Rig rig;
    auto set = rig.makeSet();
    QCOMPARE(set->Open(), 0u);
    ZR_GIGE_CameraSet &s = *set;
    prepare(rig, s, {"BalanceWhiteAuto", "BalanceWhiteRatioR", "BalanceWhiteRatioG", "BalanceWhiteRatioB"});

    // BalanceWhiteAuto 1: register 0, the read-back, then the ratios R, G, B.
    rig.camera.setWhiteBalanceRatios(0x1800, 0x1000, 0x2000);
    rig.service.clearSent();
    QCOMPARE(s.SetEnumFeature("BalanceWhiteAuto", 1), 0u);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> order; // vendor commands and writes (no heartbeat)
    // Vendor commands are recorded by their sub-command byte and register writes by their address,
    // giving one common order. Writes at or below 0x4000 are left out, which keeps the heartbeat
    // from disturbing it.
    for (const SentDatagram &d : rig.service.sent())
        if (d.bytes.size() >= 12 && d.command() == 0x8088)
            order.emplace_back(d.command(), d.bytes[8]);
        else if (d.bytes.size() >= 12 && d.command() == Gvcp::kWriteRegCmd && Gvcp::readBe32(&d.bytes[8]) > 0x4000)
            order.emplace_back(d.command(), Gvcp::readBe32(&d.bytes[8]));
    // The caller's 1 is stored as 0 and must come first. The read-back with sub-command 0x03
    // follows, because the three ratio writes need the values it returns.
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{
        {Gvcp::kWriteRegCmd, featureRegister(s, "BalanceWhiteAuto")},
        {0x8088, 0x03},
        {Gvcp::kWriteRegCmd, featureRegister(s, "BalanceWhiteRatioR")},
        {Gvcp::kWriteRegCmd, featureRegister(s, "BalanceWhiteRatioG")},
        {Gvcp::kWriteRegCmd, featureRegister(s, "BalanceWhiteRatioB")}};
    QCOMPARE(order, expected);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteAuto")), 0u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteRatioR")), 0x1800u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteRatioG")), 0x1000u);
    QCOMPARE(reg(rig.camera, featureRegister(s, "BalanceWhiteRatioB")), 0x2000u);

    // The firmware bytes as four upper-case digits.
    rig.camera.setFirmwareBytes(0x1A, 0x05);
    char text[256];
    std::memset(text, 0x7F, sizeof text);
    QCOMPARE(s.GetStringFeature("DeviceFirmwareVersion", text), 0u);
    // Six bytes are compared, so the zeros after the four digits are checked too, against the 0x7F
    // the buffer was filled with.
    QCOMPARE(QByteArray(text, 6), QByteArray("1A05\0\0", 6));

    // The gamma table arrives whole.
    QCOMPARE(s.SetFloatFeature("Gamma", 0.45f), 0u);
    // This is the table as the camera took it in, so the upload is checked from the receiving side
    // here and not by its packet.
    const std::vector<std::uint8_t> table = rig.camera.gammaTable();
    QCOMPARE(table.size(), std::size_t(256));
    QCOMPARE(int(table[0]), 0);
    QCOMPARE(int(table[255]), 255);
    QVERIFY(table[64] > 64); // gamma below 1 lifts the darks

    // A string written by WRITEMEM reads back.
    QCOMPARE(s.SetStringFeature("DeviceUserID", "bench-7"), 0u);
    std::memset(text, 0x7F, sizeof text);
    QCOMPARE(s.GetStringFeature("DeviceUserID", text), 0u);
    QCOMPARE(QByteArray(text), QByteArray("bench-7"));

    // I2C: reads most significant first, writes least significant first.
    constexpr auto kIic = simgige::SimGvcpModel::Bus::Iic, kSpi = simgige::SimGvcpModel::Bus::Spi;
    rig.camera.setBusRegister(kIic, 0x20, 0x3012, 0x01);
    rig.camera.setBusRegister(kIic, 0x20, 0x3013, 0x23);
    std::uint64_t value = 0;
    // 0x01 at 0x3012 and 0x23 at 0x3013 join to 0x0123.
    QCOMPARE(s.ReadIIC(0x20, 0x3012, &value, 0x1616), 0u);
    QCOMPARE(value, std::uint64_t(0x0123));
    QCOMPARE(s.ReadIIC(0x20, 0x3013, &value, 0x1608), 0u);
    QCOMPARE(value, std::uint64_t(0x23));
    // The low byte 0x23 goes to 0x3020 and 0x01 to 0x3021. Because reads put the first byte on
    // top, a value of several bytes comes back with its bytes reversed.
    QCOMPARE(s.WriteIIC(0x20, 0x3020, 0x0123, 0x1616), 0u);
    QCOMPARE(int(rig.camera.busRegister(kIic, 0x20, 0x3020)), 0x23);
    QCOMPARE(int(rig.camera.busRegister(kIic, 0x20, 0x3021)), 0x01);
    // The optional last argument receives the camera's raw answer and must offer
    // kGigeExchangeBytes.
    std::uint8_t reply[kGigeExchangeBytes] = {};
    QCOMPARE(s.WriteIIC(0x20, 0x3030, 0x112233445566ull, 0x1648, reply), 0u);
    QCOMPARE(Gvcp::readBe16(reply + 2), std::uint16_t(0x8089)); // the acknowledgement
    QCOMPARE(int(rig.camera.busRegister(kIic, 0x20, 0x3035)), 0x11);
    QCOMPARE(s.ReadIIC(0x20, 0x3030, &value, 0x1648), 0u);
    // The six bytes were stored from 0x66 at 0x3030 up to 0x11 at 0x3035, so the 48-bit read gives
    // 0x665544332211 for the 0x112233445566 written.
    QCOMPARE(value, std::uint64_t(0x665544332211ull));

    // SPI registers beside the flash: chip numbers as given.
    QCOMPARE(s.WriteSPI(1, 0x10, 0xAB, 0x1608), 0u);
    QCOMPARE(int(rig.camera.busRegister(kSpi, 1, 0x10)), 0xAB);
    // The same register of chip 2 stays 0, so the write reached the chip that was named.
    QCOMPARE(int(rig.camera.busRegister(kSpi, 2, 0x10)), 0);
    rig.camera.setBusRegister(kSpi, 1, 0x11, 0xCD);
    // The caller passes chip 1 to both calls although the read packet carries 0. The written 0xAB
    // at 0x10 and the 0xCD at 0x11 join to 0xABCD, first byte on top.
    QCOMPARE(s.ReadSPI(1, 0x10, &value, 0x1616), 0u);
    QCOMPARE(value, std::uint64_t(0xABCD));
    QVERIFY(rig.camera.spiLog().empty()); // the flash saw none of it
}

// TriggerMode switches the stream receiver's resends while a channel is open.
void TstZrGigeCameraSet::triggerModeResends()
{
    Rig rig;
    std::vector<std::shared_ptr<GvspChannel>> receivers;
    struct Idle : GvspChannel {
        using GvspChannel::GvspChannel;
        // Reports success without starting anything, so StartGrab goes through while no receiver
        // runs. Only the resend setting of the channel is of interest here.
        bool start() override { return true; }
    };
    GvcpClient client(
        &rig.service, [&rig] { return rig.service.ipAdapters(); },
        [&receivers](const Gvcp::Ip4 &device, unsigned slot, std::uint16_t port) {
            // The client asks this function for its receiver. Keeping a second shared pointer in
            // receivers lets the test read the channel the client is using; the vector is declared
            // before the client, whose lambda refers to it.
            receivers.push_back(std::make_shared<Idle>(nullptr, device, slot, port));
            return receivers.back();
        });
    Rig::OwnedDevices list;
    // This client is separate from the rig's and has not seen the camera yet, so it needs an
    // enumeration of its own. For the same reason the set is built by hand and gets its table
    // index directly.
    EnumGigeDevices(client, &list.list);
    QCOMPARE(list.list.count, 1u);
    auto set = std::make_unique<ZR_GIGE_CameraSet>(*list.list.devices[0], &client);
    set->tableIndex = 0;
    QCOMPARE(set->Open(), 0u);
    const std::uint32_t trigger = featureRegister(*set, "TriggerMode");
    QCOMPARE(set->SetEnumFeature("TriggerMode", 1), 0u); // no channel: the register only
    QCOMPARE(reg(rig.camera, trigger), 1u);
    // No receiver has been created so far, so TriggerMode can be set before StartGrab without one.
    QVERIFY(receivers.empty());
    QCOMPARE(set->StartGrab(), 0u);
    QCOMPARE(int(receivers.size()), 1);
    // The first 1 repeats the value already in the register and must still reach the new receiver.
    // The change to 0 and back shows that the setting follows in both directions.
    for (std::uint32_t mode : {1u, 0u, 1u}) {
        QCOMPARE(set->SetEnumFeature("TriggerMode", mode), 0u);
        QCOMPARE(reg(rig.camera, trigger), mode);
        QCOMPARE(receivers[0]->resend(), mode);
    }
    QCOMPARE(set->StopGrab(), 0u);
}

QTEST_APPLESS_MAIN(TstZrGigeCameraSet)
#include "tst_zr_gige_cameraset.moc"
