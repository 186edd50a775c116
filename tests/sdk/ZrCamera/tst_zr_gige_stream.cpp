#include "testkit.h"

#include "gigeaddress.h"
#include "gigecameraset.h"
#include "gigedriverservice.h"
#include "gvspchannel.h"
#include "processclient.h"
#include "simgvcpcamera.h"
#include "simgvsp.h"
#include "winclock.h"
#include "zrcameraconstants.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// The GigE stream end to end inside the test kit's private network
// namespace: the library's packet service (stream build, udp backend) on the
// loopback test adapter, the camera set over the library's client, and the
// simulated camera's GVSP front at 127.0.0.10. Frames arrive whole through
// the driver stand-in's assembler; dropped packets are asked for again by
// block id and served.

namespace {

const Gvcp::Ip4 kCamera{127, 0, 0, 10};
const Gvcp::Mac kMac{0x00, 0x11, 0x1C, 0x02, 0x03, 0x04};

struct Environment {
    Environment()
    {
        ::setenv("TV_SYSROOT", sysroot.path().toUtf8().constData(), 1);
        ::setenv("TV_GIGE_ADAPTERS", "tv-loopback", 1);
        ::unsetenv("TV_PACKET_BACKEND");
        installed = GigeTest::installDriverService(true);
    }
    QTemporaryDir sysroot;
    bool installed = false;
};

// Discovers the camera (bounded retries: the window is 300 ms) and opens a set
// on it (bounded retries too: each of Open's exchanges waits the SDK's 300 ms,
// which a loaded machine's scheduling can exceed).
std::unique_ptr<ZR_GIGE_CameraSet> openSet(ZrDeviceList &list)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        for (ZrDeviceInfo *&p : list.devices) {
            delete p;
            p = nullptr;
        }
        list.count = 0;
        if (EnumGigeDevices(processGvcpClient(), &list) == 0 && list.count == 1)
            break;
    }
    if (list.count != 1)
        return nullptr;
    auto set = std::make_unique<ZR_GIGE_CameraSet>(*list.devices[0]);
    set->tableIndex = 0;
    // The set's exchange waits 20 ms for each answer: on a busy machine an
    // open may miss one, so it is repeated (bounded; an open closes first).
    for (int attempt = 0; attempt < 10; ++attempt)
        if (set->Open() == 0)
            return set;
    return nullptr;
}

// Mono8 frames of width x height in 1400-byte packets; TriggerMode switches resends.
void setMono8(simgige::SimGvcpCamera &camera, std::uint32_t width, std::uint32_t height, std::uint32_t triggerMode)
{
    camera.model().setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegWidth, width);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegHeight, height);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegPacketSize, 1400);
    camera.model().setRegister(0x14028, triggerMode);
}

// Payload packet 2 of every n-th frame is not sent.
simgige::GvspFault dropPacket2(std::uint32_t every)
{
    simgige::GvspFault drop;
    drop.kind = simgige::GvspFaultKind::Drop;
    drop.every = every;
    drop.packet = 2;
    return drop;
}

// Acquisition on, a frame every intervalMs.
void acquire(simgige::SimGvcpCamera &camera, std::uint32_t intervalMs)
{
    camera.model().setRegister(simgige::SimGvcpCamera::kRegFrameInterval, intervalMs);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 1);
}

} // namespace

class TstZrGigeStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFramesAndResends_data();
    void wholeFramesAndResends();
    void shareCompleteAtOnePercentLoss();
    void unservedResendsGiveLostFrames_data();
    void unservedResendsGiveLostFrames();
    void openAndCloseOnTheWire_data();
    void openAndCloseOnTheWire();
    void callbackDelivery();
};

void TstZrGigeStream::initTestCase()
{
    if (qgetenv("TV_NETNS_RUN") != "1")
        QSKIP("needs the private network namespace (tests/kit/netns-run)");
}

void TstZrGigeStream::wholeFramesAndResends_data()
{
    QTest::addColumn<uint>("triggerMode");
    QTest::addColumn<uint>("dropEvery");
    QTest::newRow("no loss") << 0u << 0u;
    QTest::newRow("every second frame loses a packet, resend on") << 1u << 2u;
}

void TstZrGigeStream::wholeFramesAndResends()
{
    QFETCH(uint, triggerMode);
    QFETCH(uint, dropEvery);
    Environment environment;
    QVERIFY(environment.installed);
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    setMono8(camera, 64, 48, triggerMode);
    if (dropEvery) {
        simgige::GvcpKnobs knobs;
        knobs.gvspFaults = {dropPacket2(dropEvery)};
        camera.model().setKnobs(knobs);
    }
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    QCOMPARE(set->StartGrab(), 0u);
    acquire(camera, 20);

    // Ten frames, each whole and equal to what the camera sent for its block id.
    std::vector<std::uint8_t> buffer(set->frameBufferCapacity(), 0);
    int whole = 0;
    for (int i = 0; i < 40 && whole < 10; ++i) {
        GvspLeaderInfo leader;
        std::uint8_t lost = 9;
        if (GvcpGrabFrame(kCamera, &leader, buffer.data(), std::uint32_t(buffer.size()), 0, &lost, 3000) != 0 ||
            lost)
            continue;
        simgige::GvspFrame sent;
        sent.blockId = leader.image.blockId;
        sent.width = 64;
        sent.height = 48;
        const auto image = simgige::gvspImage(sent);
        QCOMPARE(leader.image.width, 64u);
        QCOMPARE(leader.image.pixelFormat, 0x01080001u);
        QVERIFY(std::equal(image.begin(), image.end(), buffer.begin()));
        ++whole;
    }
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 0);
    QCOMPARE(whole, 10);
    if (dropEvery)
        QVERIFY(camera.resendsServed() > 0);
    else
        QCOMPARE(camera.resendsServed(), std::uint64_t(0));
    QCOMPARE(set->StopGrab(), 0u);
    QCOMPARE(set->Close(), 0u);
    set.reset();
    for (ZrDeviceInfo *p : list.devices)
        delete p;
}

// Seeded loss of 1 % of the payload packets at first send, resend on: every
// answered request is a whole frame equal to what was sent or a frame
// reported lost; lost packets are asked for again and their frames complete.
// The share complete is bounded by what the loss alone would leave whole.
void TstZrGigeStream::shareCompleteAtOnePercentLoss()
{
    constexpr std::uint32_t kWidth = 320, kHeight = 240;
    Environment environment;
    QVERIFY(environment.installed);
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    setMono8(camera, kWidth, kHeight, 1);
    simgige::GvcpKnobs knobs;
    knobs.gvspLossPerMille = 10;
    knobs.gvspLossSeed = 7;
    camera.model().setKnobs(knobs);
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    QCOMPARE(set->StartGrab(), 0u);
    acquire(camera, 40);

    std::vector<std::uint8_t> buffer(set->frameBufferCapacity(), 0);
    std::vector<std::uint16_t> wholeIds;
    int lost = 0;
    for (int i = 0; i < 60 && int(wholeIds.size()) + lost < 30; ++i) {
        GvspLeaderInfo leader;
        std::uint8_t lostFlag = 9;
        if (GvcpGrabFrame(kCamera, &leader, buffer.data(), std::uint32_t(buffer.size()), 0, &lostFlag, 3000) != 0)
            continue;
        QVERIFY(lostFlag == 0 || lostFlag == 1);
        if (lostFlag) {
            ++lost;
            continue;
        }
        simgige::GvspFrame sent;
        sent.blockId = leader.image.blockId;
        sent.width = kWidth;
        sent.height = kHeight;
        const auto image = simgige::gvspImage(sent);
        QVERIFY(std::equal(image.begin(), image.end(), buffer.begin()));
        wholeIds.push_back(leader.image.blockId);
    }
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 0);
    QCOMPARE(set->StopGrab(), 0u);
    QCOMPARE(int(wholeIds.size()) + lost, 30);
    const auto lossy = camera.lossyBlocks();
    const double sent = double(camera.framesSent());
    const double share = double(wholeIds.size()) / 30.0;
    qInfo("1 %% loss: %llu packets lost in %zu of %.0f frames sent, %llu resends served; complete %zu of 30 (%.3f)",
          static_cast<unsigned long long>(camera.packetsLost()), lossy.size(), sent,
          static_cast<unsigned long long>(camera.resendsServed()), wholeIds.size(), share);
    QVERIFY(camera.packetsLost() > 0);
    QVERIFY(camera.resendsServed() > 0);
    // A frame that lost packets arrived whole through its resends.
    QVERIFY(std::any_of(wholeIds.begin(), wholeIds.end(), [&](std::uint16_t id) {
        return std::find(lossy.begin(), lossy.end(), id) != lossy.end();
    }));
    // Only frames that lost packets may be reported lost.
    QVERIFY(std::size_t(lost) <= lossy.size());
    QVERIFY(share >= 1.0 - double(lossy.size()) / sent);
    QCOMPARE(set->Close(), 0u);
    set.reset();
    for (ZrDeviceInfo *p : list.devices)
        delete p;
}

void TstZrGigeStream::unservedResendsGiveLostFrames_data()
{
    QTest::addColumn<uint>("triggerMode");
    QTest::newRow("resend on: three requests, then lost") << 1u;
    QTest::newRow("resend off: no request, nothing delivered") << 0u;
}

// Every frame loses packet 2 and the camera serves no resend: with resend on
// each lost answer follows three requests for the frame; a frame is never
// delivered incomplete.
void TstZrGigeStream::unservedResendsGiveLostFrames()
{
    QFETCH(uint, triggerMode);
    Environment environment;
    QVERIFY(environment.installed);
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    setMono8(camera, 64, 48, triggerMode);
    simgige::GvcpKnobs knobs;
    knobs.gvspFaults = {dropPacket2(1)};
    knobs.ignoreResends = true;
    camera.model().setKnobs(knobs);
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    QCOMPARE(set->StartGrab(), 0u);
    acquire(camera, 20);

    std::vector<std::uint8_t> buffer(set->frameBufferCapacity(), 0);
    int lost = 0, delivered = 0, unanswered = 0;
    for (int i = 0; i < 10 && lost < 3 && unanswered < 2; ++i) {
        GvspLeaderInfo leader;
        std::uint8_t lostFlag = 9;
        if (GvcpGrabFrame(kCamera, &leader, buffer.data(), std::uint32_t(buffer.size()), 0, &lostFlag,
                          triggerMode ? 3000 : 500) != 0)
            ++unanswered;
        else if (lostFlag == 1)
            ++lost;
        else
            ++delivered;
    }
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 0);
    QCOMPARE(set->StopGrab(), 0u);
    QCOMPARE(delivered, 0);
    QVERIFY(camera.framesSent() > 0);
    if (triggerMode) {
        QCOMPARE(lost, 3);
        QVERIFY(camera.resendRequests() >= 3u * 3u);
    } else {
        QCOMPARE(lost, 0);
        QCOMPARE(camera.resendRequests(), std::uint64_t(0));
    }
    QCOMPARE(camera.resendsServed(), std::uint64_t(0));
    QCOMPARE(set->Close(), 0u);
    set.reset();
    for (ZrDeviceInfo *p : list.devices)
        delete p;
}

// Open and Close as a capture of the loopback shows them: the exchanges from
// port 53248 (code and words), then the heartbeat read from the client's port.
// How the camera answers the set's open.
enum class OpenCase { Answers, Without14010, Unbound, Silent };
Q_DECLARE_METATYPE(OpenCase)

void TstZrGigeStream::openAndCloseOnTheWire_data()
{
    QTest::addColumn<OpenCase>("kind");
    QTest::addColumn<uint>("openResult");
    QTest::addColumn<uint>("closeResult");
    QTest::addColumn<QStringList>("expected");
    const QString closing = "53248 0082 4424 0", opening = "53248 0082 4424 1", sizes = "53248 0080 14010 14014",
                  ranges = "53248 0080 442c 4430 4434 4438", heartbeat = "client 0080 938";
    QTest::newRow("opens") << OpenCase::Answers << 0u << 0u
                           << QStringList{closing, opening, sizes, ranges, heartbeat, closing};
    QTest::newRow("0x14010 unanswered: the 0x4010 probe opens")
        << OpenCase::Without14010 << 0u << 0u
        << QStringList{closing, opening, sizes, "53248 0080 4010 14014", ranges, heartbeat, closing};
    // Open's Close only, then Close's own.
    QTest::newRow("unbound") << OpenCase::Unbound << uint(ZR_E_NOT_BOUND) << 0u << QStringList{closing, closing};
    // Every exchange ends unanswered at once: the open write fails, Close too.
    QTest::newRow("silent") << OpenCase::Silent << uint(kGigeOpenProbeFailed) << 2u
                            << QStringList{closing, opening, closing};
}

void TstZrGigeStream::openAndCloseOnTheWire()
{
    QFETCH(OpenCase, kind);
    QFETCH(uint, openResult);
    QFETCH(uint, closeResult);
    QFETCH(QStringList, expected);
    if (QStandardPaths::findExecutable("tshark").isEmpty())
        QSKIP("tshark is not installed");
    Environment environment;
    QVERIFY(environment.installed);
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    QCOMPARE(set->Close(), 0u);
    if (kind == OpenCase::Unbound)
        set->tableIndex = kUnboundTableIndex;

    // Fields live, line by line; marker reads show when the capture runs and
    // when it has seen everything.
    QProcess capture;
    capture.start("tshark", {"-l", "-i", "lo", "-f", "udp dst port 3956", "-T", "fields", "-E", "separator=,", "-e",
                             "udp.srcport", "-e", "udp.payload"});
    QVERIFY(capture.waitForStarted());
    QStringList commands;
    const auto readCommands = [&] {
        while (capture.canReadLine()) {
            const QList<QByteArray> f = capture.readLine().trimmed().split(',');
            if (f.size() < 2)
                continue;
            const QByteArray bytes = QByteArray::fromHex(QByteArray(f[1]).replace(":", ""));
            if (bytes.size() < 8)
                continue;
            const auto *b = reinterpret_cast<const std::uint8_t *>(bytes.constData());
            QString c = QString("%1 %2")
                            .arg(f[0].toInt() == 53248 ? "53248" : "client")
                            .arg(Gvcp::readBe16(b + 2), 4, 16, QChar('0'));
            for (int at = 8; at + 4 <= bytes.size() && at < 8 + 16; at += 4)
                c += QString(" %1").arg(Gvcp::readBe32(b + at), 0, 16);
            commands << c;
        }
    };
    // Marker reads from the client's port: 0x0A00 before, 0x0A04 after.
    const auto awaitMarker = [&](std::uint32_t reg) {
        const QString marker = QString("client 0080 %1").arg(reg, 0, 16);
        for (int i = 0; i < 100 && !commands.contains(marker); ++i) {
            std::uint32_t value = 0;
            GvcpReadReg(kCamera, reg, &value, 200);
            capture.waitForReadyRead(200);
            readCommands();
        }
        return commands.contains(marker);
    };
    simgige::GvcpKnobs knobs;
    knobs.silent = kind == OpenCase::Silent;
    if (kind == OpenCase::Without14010)
        knobs.unansweredReads = {0x14010};
    // Between markers, Open then Close; an answer that missed its 20 ms on a
    // busy machine changes the results: the round is repeated (bounded).
    std::uint32_t opened = 0, closed = 0;
    for (int round = 0; round < 10 && (round == 0 || opened != openResult || closed != closeResult); ++round) {
        camera.model().setKnobs({});
        QVERIFY(awaitMarker(0x0A00));
        camera.model().setKnobs(knobs);
        commands.clear();
        opened = set->Open();
        closed = set->Close();
        QVERIFY(awaitMarker(0x0A04));
    }
    QCOMPARE(opened, std::uint32_t(openResult));
    QCOMPARE(closed, std::uint32_t(closeResult));
    // SIGINT: tshark ends its capture child too.
    ::kill(pid_t(capture.processId()), SIGINT);
    QVERIFY(capture.waitForFinished(20000));
    commands.removeAll("client 0080 a00");
    commands.removeAll("client 0080 a04");
    QVERIFY2(commands == expected, qPrintable(commands.join(" / ")));
    set.reset();
    for (ZrDeviceInfo *p : list.devices)
        delete p;
}

namespace {

// What the callback saw: frames whose pixels match the camera's pattern for
// their block id and stay unchanged through a slow callback.
struct Delivered {
    std::atomic<int> calls{0};
    std::atomic<int> faults{0};
    std::atomic<std::uint32_t> lastNumber{0};
    std::atomic<std::uint32_t> lost{0};
};

void onFrame(unsigned char *data, ZrFrameInfo *info, void *user)
{
    auto *seen = static_cast<Delivered *>(user);
    const int call = ++seen->calls;
    simgige::GvspFrame sent;
    sent.blockId = std::uint16_t(info->frameNumber);
    sent.width = 64;
    sent.height = 48;
    const auto image = simgige::gvspImage(sent);
    const std::vector<std::uint8_t> entry(data, data + image.size());
    if (info->incompleteFrames != seen->lost) {
        seen->lost = info->incompleteFrames; // a lost frame repeats the last one
    } else if (entry != image || info->width != 64 || info->height != 48 || info->pixelType != ZR_PIXEL_MONO8 ||
        info->frameTotal != info->frameNumber || info->frameNumber <= seen->lastNumber)
        ++seen->faults;
    seen->lastNumber = info->frameNumber;
    if (call % 4 == 0) {
        // Longer than the camera's frame interval: the next frame must wait.
        Win::Clock::sleepMs(60);
        if (!std::equal(entry.begin(), entry.end(), data))
            ++seen->faults;
    }
}

} // namespace

void TstZrGigeStream::callbackDelivery()
{
    Environment environment;
    QVERIFY(environment.installed);
    simgige::SimGvcpCamera camera(kMac, kCamera);
    QVERIFY(camera.isValid());
    camera.model().setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegWidth, 64);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegHeight, 48);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegPacketSize, 1400);
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    Delivered seen;
    QCOMPARE(set->RegisterImageCallback(onFrame, &seen), 0u);
    QCOMPARE(set->StartGrab(), 0u);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegFrameInterval, 20);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 1);
    for (int i = 0; i < 400 && seen.calls < 20; ++i)
        Win::Clock::sleepMs(50);
    QVERIFY2(seen.calls >= 20, qPrintable(QString::number(seen.calls)));
    QCOMPARE(seen.faults.load(), 0);

    // Deregistered: it returns after a running callback, none follows.
    QCOMPARE(set->DeregisterImageCallback(), 0u);
    const int calls = seen.calls;
    Win::Clock::sleepMs(200);
    QCOMPARE(seen.calls.load(), calls);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 0);
    QCOMPARE(set->StopGrab(), 0u);
    QCOMPARE(set->Close(), 0u);
    set.reset();
    for (ZrDeviceInfo *p : list.devices)
        delete p;
}

QTEST_APPLESS_MAIN(TstZrGigeStream)
#include "tst_zr_gige_stream.moc"
