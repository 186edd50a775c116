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

#include <QTemporaryDir>

#include <atomic>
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

// Discovers the camera (bounded retries: the window is 300 ms) and opens a set on it.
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
    return set->Open() == 0 ? std::move(set) : nullptr;
}

} // namespace

class TstZrGigeStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeFramesAndResends_data();
    void wholeFramesAndResends();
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
    camera.model().setRegister(ZrCamera::kRegPixelFormat, 0x01080001);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegWidth, 64);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegHeight, 48);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegPacketSize, 1400);
    camera.model().setRegister(0x14028, triggerMode);
    if (dropEvery) {
        simgige::GvcpKnobs knobs;
        simgige::GvspFault drop;
        drop.kind = simgige::GvspFaultKind::Drop;
        drop.every = dropEvery;
        drop.packet = 2;
        knobs.gvspFaults = {drop};
        camera.model().setKnobs(knobs);
    }
    ZrDeviceList list{};
    auto set = openSet(list);
    QVERIFY(set);
    QCOMPARE(set->StartGrab(), 0u);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegFrameInterval, 20);
    camera.model().setRegister(simgige::SimGvcpCamera::kRegAcquisition, 1);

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
