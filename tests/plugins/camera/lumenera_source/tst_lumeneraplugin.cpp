/*
 * Runs the built camera plug-in against the simulated camera API in LucamSim. Each test opens
 * cameras through ICamera, drives them, and then checks both what the plug-in returns and what the
 * simulator counted or stored. Streaming tests pass the FrameRecorder as callback context and
 * compare the received pixels with sourceByte. The plug-in is loaded once for all tests, while the
 * simulator and the recorder are renewed around each test or data row.
 */
#include "../cameraplugintestutil.h"
#include "../framerecorder.h"
#include "lucamsim.h"
#include "testkit.h"

#include <memory>

using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FrameRecorder;

namespace {

// The camera's byte at (x, y) of frame n, seed 0, default exposure.
int sourceByte(int64_t n, int x, int y)
{
    // The first four pixels of row 0 carry the frame number, low byte first: frame 258 gives 2, 1,
    // 0, 0. This lets a test work out from the picture alone which frame it received.
    if (y == 0 && x < 4)
        return int((uint64_t(n) >> (8 * x)) & 255);
    return LucamSim::pixel(0, n, uint32_t(x), uint32_t(y), 1.0f);
}

} // namespace

// Qt Test runs the slots in the order declared here. Plug-in state that outlives a handle, such as
// the target brightness, passes from one test to the next, so reordering can change results.
class TestLumeneraPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void naming();
    void open_data();
    void open();
    void propertyScales_data();
    void propertyScales();
    void autoExposure();
    void whiteBalance();
    void widening();
    void mirrorAndFlip_data();
    void mirrorAndFlip();
    void playTwiceRegistersOnce();
    void pauseAndStop();
    void noStills();
    void unknownHandles();

private:
    DeviceHandle openCamera(const QString &name = "Lumenera_0");
    ICamera *m_camera = nullptr;
    // Non-zero handles opened by the current test. A failed check returns from the test at once,
    // so closing is left to cleanup, which runs anyway.
    QList<DeviceHandle> m_open;
    // Outlives the devices of a test: they are closed first.
    std::unique_ptr<FrameRecorder> m_recorder;
};

void TestLumeneraPlugin::initTestCase()
{
    QString error;
    m_camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("liblumenera_source.so"), &error);
    QVERIFY2(m_camera, qPrintable(error));
}

void TestLumeneraPlugin::init()
{
    m_recorder.reset(new FrameRecorder);
    LucamSim::reset();
    // Set for camera 1 only; a test that streams from another camera sets that format itself. 64 x
    // 48 differs from the 2592 x 1944 maximum, so a mix-up of the two sizes shows.
    LucamSim::setFormat(1, 64, 48);
    LucamSim::setFrameIntervalMs(1, 5);
}

void TestLumeneraPlugin::cleanup()
{
    // Mirror and flip set through one handle also act on other cameras, so they are put back here
    // while a handle is still open to do it with.
    if (!m_open.isEmpty()) {
        m_camera->SetMirror(m_open.first(), false);
        m_camera->SetFlip(m_open.first(), false);
    }
    for (DeviceHandle h : m_open)
        m_camera->Close(h);
    m_open.clear();
    m_recorder.reset();
}

DeviceHandle TestLumeneraPlugin::openCamera(const QString &name)
{
    const DeviceHandle h = m_camera->Open(name);
    // Zero means that Open failed, and there is nothing to close.
    if (h)
        m_open.append(h);
    return h;
}

void TestLumeneraPlugin::naming()
{
    QCOMPARE(m_camera->GetName(), QStringLiteral("Lumenera"));
    QCOMPARE(m_camera->ValidDeviceCount(), 1);
    LucamSim::setCameraCount(3);
    QCOMPARE(m_camera->ValidDeviceCount(), 3);
    QCOMPARE(m_camera->GetDeviceName(0), QStringLiteral("Lumenera_0"));
    // The name is built from the index alone: only 3 cameras are present here.
    QCOMPARE(m_camera->GetDeviceName(12), QStringLiteral("Lumenera_12"));
    QCOMPARE(m_camera->GetSupportedModes(), (QList<int>{1, 2}));
}

void TestLumeneraPlugin::open_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QString>("name");
    // The camera number is the number in the name plus one: 0 gives camera 1, and -1 gives 0,
    // which no camera has.
    QTest::addColumn<int>("opened"); // camera number, 0 for none
    QTest::newRow("Lumenera_0 is camera 1") << 1 << "Lumenera_0" << 1;
    QTest::newRow("Lumenera_1 is camera 2") << 2 << "Lumenera_1" << 2;
    QTest::newRow("lower-case prefix") << 1 << "lumenera_0" << 0;
    QTest::newRow("no number reads 0") << 1 << "Lumenera_x" << 1;
    QTest::newRow("Lumenera_-1 is camera 0") << 1 << "Lumenera_-1" << 0;
    QTest::newRow("no such camera") << 1 << "Lumenera_5" << 0;
    QTest::newRow("empty") << 1 << "" << 0;
    QTest::newRow("another plug-in's camera") << 1 << "UVC Camera" << 0;
}

void TestLumeneraPlugin::open()
{
    QFETCH(int, cameras);
    QFETCH(QString, name);
    QFETCH(int, opened);
    LucamSim::setCameraCount(cameras);
    const DeviceHandle h = openCamera(name);
    QCOMPARE(h != 0, opened != 0);
    // Looks at each simulated camera, so opening the wrong one fails too: for Lumenera_1 of two,
    // camera 1 must stay closed. With opened at 0, all must stay closed.
    for (int c = 1; c <= cameras; ++c)
        QCOMPARE(LucamSim::counters(c).open, c == opened);
    if (!h)
        return;
    QCOMPARE(m_camera->GetTriggerMode(h), 1);
    QCOMPARE(m_camera->GetDeviceStatus(h), 1);
    // The lists and the current size report the sensor maximum, although init gave camera 1 a 64 x
    // 48 stream.
    QCOMPARE(m_camera->PreviewList(h), QList<QSize>{QSize(2592, 1944)});
    QCOMPARE(m_camera->CaptureList(h), QList<QSize>{QSize(2592, 1944)});
    QCOMPARE(m_camera->GetCurrentPreviewIndex(h), QSize(2592, 1944));
    QCOMPARE(m_camera->GetExposeRange(h), qMakePair(0.0, 1024.0));
}

void TestLumeneraPlugin::propertyScales_data()
{
    QTest::addColumn<uint>("property");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("reads");
    QTest::addColumn<int>("write");
    QTest::addColumn<float>("written");
    // Exposure is scaled to 0..1024. Reading and writing are not exact inverses: the device value
    // 500 reads as 512.5, while writing 512 sets 500.
    QTest::newRow("exposure 0..1000 at 500") << uint(LUCAM_PROP_EXPOSURE) << 0.f << 1000.f << 500.f
                                             << 512.5 << 512 << 500.f;
    // With min equal to max there is no span to divide by: the value reads 0, and a write of 300
    // leaves the only possible value, 7.
    QTest::newRow("exposure degenerate") << uint(LUCAM_PROP_EXPOSURE) << 7.f << 7.f << 7.f << 0.0
                                         << 300 << 7.f;
    // Gain is scaled to 0..255: 8.5, the middle of 1..16, reads 128, and writing 255 sets the
    // maximum, 16.
    QTest::newRow("gain 1..16 at 8.5") << uint(LUCAM_PROP_GAIN) << 1.f << 16.f << 8.5f << 128.0
                                       << 255 << 16.f;
    QTest::newRow("gain degenerate") << uint(LUCAM_PROP_GAIN) << 2.f << 2.f << 2.f << 0.0 << 100
                                     << 2.f;
    QTest::newRow("gamma 0..100 at 25") << uint(LUCAM_PROP_GAMMA) << 0.f << 100.f << 25.f << 25.0
                                        << 40 << 40.f;
    // Ranges are cut to integers by Open: 0.5..2.5 works as 0..2.
    QTest::newRow("gamma fractional range") << uint(LUCAM_PROP_GAMMA) << 0.5f << 2.5f << 1.f
                                            << 50.0 << 100 << 2.f;
}

void TestLumeneraPlugin::propertyScales()
{
    QFETCH(uint, property);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, value);
    QFETCH(double, reads);
    QFETCH(int, write);
    QFETCH(float, written);
    // Must come before openCamera, because Open is where the plug-in takes the range. With
    // 0.5..2.5 cut to 0..2, a gamma of 1 reads 50; the uncut range would give 25.
    LucamSim::setRange(1, property, LucamSim::Range{min, max, min});
    LucamSim::setValue(1, property, value);
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    if (property == LUCAM_PROP_EXPOSURE) {
        QCOMPARE(m_camera->GetExposeValue(h), reads);
        QVERIFY(m_camera->SetExposeValue(h, write));
    } else if (property == LUCAM_PROP_GAIN) {
        QCOMPARE(m_camera->GetGain(h), int(reads));
        QVERIFY(m_camera->SetGain(h, write));
    } else {
        QCOMPARE(m_camera->GetGammaValue(h), int(reads));
        QVERIFY(m_camera->SetGammaValue(h, write));
    }
    QCOMPARE(LucamSim::value(1, property), written);
}

void TestLumeneraPlugin::autoExposure()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    // 120 is the target before any test sets one. It is kept by the plug-in and not by the handle,
    // so a test that sets it must not run before this one.
    QCOMPARE(m_camera->GetTargetBrightness(h), 120);
    QVERIFY(!m_camera->IsAutoExpose(h));
    // Setting a target also turns auto exposure on, over the full sensor as long as no area was
    // given.
    QVERIFY(m_camera->SetTargetBrightness(h, 100));
    LucamSim::Counters c = LucamSim::counters(1);
    QCOMPARE(c.aeEnables, 1);
    QCOMPARE(int(c.aeTarget), 100);
    QCOMPARE(c.aeArea.x, 0u);
    QCOMPARE(c.aeArea.y, 0u);
    QCOMPARE(c.aeArea.width, 2592u);
    QCOMPARE(c.aeArea.height, 1944u);
    QVERIFY(m_camera->IsAutoExpose(h));
    QCOMPARE(m_camera->GetTargetBrightness(h), 100);
    // An area of its own: same target, the flag unchanged.
    m_camera->SetAEAuxRect(h, QRect(10, 20, 30, 40));
    c = LucamSim::counters(1);
    QCOMPARE(c.aeEnables, 2);
    QCOMPARE(c.aeArea.x, 10u);
    QCOMPARE(c.aeArea.height, 40u);
    QVERIFY(m_camera->SetAutoExpose(h, false));
    QCOMPARE(LucamSim::counters(1).aeDisables, 1);
    QVERIFY(!m_camera->IsAutoExpose(h));
    // A target above a byte is clamped, not wrapped.
    QVERIFY(m_camera->SetTargetBrightness(h, 300));
    // 300 cut to its low byte would be 44. The target now stays at 255 for the tests that follow.
    QCOMPARE(int(LucamSim::counters(1).aeTarget), 255);
}

void TestLumeneraPlugin::whiteBalance()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    // White balance is a one-shot action here, so there is no automatic mode to switch off: false
    // is refused without reaching the camera.
    QVERIFY(!m_camera->SetAutoWhiteBalance(h, false));
    QCOMPARE(LucamSim::counters(1).oneShotWhiteBalances, 0);
    QVERIFY(m_camera->SetAutoWhiteBalance(h, true));
    QCOMPARE(LucamSim::counters(1).oneShotWhiteBalances, 1);
    QCOMPARE(LucamSim::counters(1).whiteBalanceArea.width, 2592u);
    QVERIFY(m_camera->SetWhiteBalanceRect(h, 1, 2, 3, 4));
    m_camera->SetAWBAuxRect(h, QRect(5, 6, 7, 8));
    const LucamSim::Counters c = LucamSim::counters(1);
    // One from each rectangle setter; the area is that of the later call.
    QCOMPARE(c.digitalWhiteBalances, 2);
    QCOMPARE(c.whiteBalanceArea.x, 5u);
    QCOMPARE(c.whiteBalanceArea.height, 8u);
    QVERIFY(!m_camera->SetWhiteBalanceRect(h, 0, 0, 0, 0)); // an empty area fails
    QVERIFY(m_camera->SetTriggerMode(h, 2));
    QVERIFY(LucamSim::counters(1).softwareTrigger);
    QCOMPARE(m_camera->GetTriggerMode(h), 2);
}

void TestLumeneraPlugin::widening()
{
    // A format below the sensor maximum: the frame, the flip and the
    // widening use the stream's 64 x 48, not 2592 x 1944.
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    FrameRecorder &r = *m_recorder;
    m_camera->SetCallback(&r, h, &FrameRecorder::onLive);
    QVERIFY(m_camera->Play(h));
    QVERIFY(r.waitLive(3));
    // A copy, so the stream may go on while the pixels are compared.
    const FrameRecorder::Frame f = r.lastLive();
    QCOMPARE(f.size, QSize(64, 48));
    // Takes the first byte of each of the first four pixels, at offsets 0, 3, 6 and 9. The cast to
    // uint8_t comes first because a signed char of 0x80 or more would fill the upper bits with
    // ones.
    const int64_t n = int64_t(uint8_t(f.rgb[0])) | int64_t(uint8_t(f.rgb[3])) << 8 |
                      int64_t(uint8_t(f.rgb[6])) << 16 | int64_t(uint8_t(f.rgb[9])) << 24;
    bool sawSixteen = false;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int v = sourceByte(n, x, y);
            const int at = (y * 64 + x) * 3;
            QCOMPARE(int(uint8_t(f.rgb[at])), v);
            QCOMPARE(f.rgb[at + 1], f.rgb[at]);
            QCOMPARE(f.rgb[at + 2], f.rgb[at]);
            sawSixteen = sawSixteen || v == 0x10;
        }
    }
    QVERIFY(sawSixteen); // byte 0x10 became 0x10, 0x10, 0x10
}

void TestLumeneraPlugin::mirrorAndFlip_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<bool>("flip");
    QTest::newRow("mirror") << true << false;
    QTest::newRow("flip") << false << true;
    QTest::newRow("both") << true << true;
}

void TestLumeneraPlugin::mirrorAndFlip()
{
    QFETCH(bool, mirror);
    QFETCH(bool, flip);
    LucamSim::setCameraCount(2);
    // init sets the format of camera 1 only, and the frames here come from camera 2.
    LucamSim::setFormat(2, 64, 48);
    const DeviceHandle first = openCamera("Lumenera_0");
    const DeviceHandle second = openCamera("Lumenera_1");
    QVERIFY(first && second);
    // Set through the first camera, applied to the second as well.
    m_camera->SetMirror(first, mirror);
    m_camera->SetFlip(first, flip);
    FrameRecorder &r = *m_recorder;
    m_camera->SetCallback(&r, second, &FrameRecorder::onLive);
    QVERIFY(m_camera->Play(second));
    QVERIFY(r.waitLive(2));
    const FrameRecorder::Frame f = r.lastLive();
    const int w = 64;
    const int h = 48;
    auto at = [&](int x, int y) { return int(uint8_t(f.rgb[(y * w + x) * 3])); };
    // Maps a place in the received frame to the camera's own place: with mirror, x 0 comes from x
    // 63. The mapping is its own inverse, so it also tells where a camera pixel lands.
    auto source = [&](int x, int y) { return QPoint(mirror ? w - 1 - x : x, flip ? h - 1 - y : y); };
    int64_t n = 0;
    // The stamp moves with the picture, so it has to be found before the frame number is known.
    // With both set, byte 0 is at (63, 47) and byte 1 at (62, 47).
    for (int k = 0; k < 4; ++k) {
        const QPoint p = source(k, 0); // where the stamp byte k lands
        n |= int64_t(at(p.x(), p.y())) << (8 * k);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QPoint s = source(x, y);
            QCOMPARE(at(x, y), sourceByte(n, s.x(), s.y()));
        }
}

void TestLumeneraPlugin::playTwiceRegistersOnce()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    FrameRecorder &r = *m_recorder;
    m_camera->SetCallback(&r, h, &FrameRecorder::onLive);
    QVERIFY(m_camera->Play(h));
    // Playing again succeeds but must not register a second callback, which would deliver each
    // frame twice.
    QVERIFY(m_camera->Play(h));
    QCOMPARE(LucamSim::counters(1).registrations, 1);
    QVERIFY(r.waitLive(4));
    // live is read directly while frames still arrive, so onLive has to wait. Do not call lastLive
    // or stillCount in this scope: they take the same mutex, which is not recursive. The lock ends
    // with the test body, before cleanup closes the camera.
    std::lock_guard<std::mutex> lock(r.mutex);
    // Below zero until the first frame is seen. The recorder keeps only the last four, so the
    // first may have any number and only the steps between them are checked.
    int64_t previous = -1;
    for (const FrameRecorder::Frame &f : r.live) {
        const int64_t n = uint8_t(f.rgb[0]) | uint8_t(f.rgb[3]) << 8;
        QCOMPARE(n, previous < 0 ? n : previous + 1); // each frame once, none twice
        previous = n;
    }
}

void TestLumeneraPlugin::pauseAndStop()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    FrameRecorder &r = *m_recorder;
    m_camera->SetCallback(&r, h, &FrameRecorder::onLive);
    QVERIFY(m_camera->Play(h));
    // The states seen in these tests are 1 after Open, 2 after Play, 3 after Pause and 0 after
    // Stop.
    QCOMPARE(m_camera->GetDeviceStatus(h), 2);
    QVERIFY(r.waitLive(2));
    QVERIFY(m_camera->Pause(h));
    QCOMPARE(m_camera->GetDeviceStatus(h), 3);
    QVERIFY(!LucamSim::counters(1).streaming);
    const int frozen = r.liveCount; // none after the stop control returned
    // Ten frame intervals of 5 ms, enough for a stream that still runs to raise the count.
    QTest::qWait(50);
    QCOMPARE(r.liveCount, frozen);
    QVERIFY(m_camera->Play(h));
    // liveCount is not reset by Pause, so the wait is for two more frames; waitLive(2) would
    // return at once on the old ones.
    QVERIFY(r.waitLive(frozen + 2));
    m_camera->Stop(h);
    QCOMPARE(m_camera->GetDeviceStatus(h), 0);
}

void TestLumeneraPlugin::noStills()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    FrameRecorder &r = *m_recorder;
    m_camera->SetCallback(&r, h, &FrameRecorder::onLive);
    m_camera->SetCaptureCallback(&r, h, &FrameRecorder::onStill);
    QVERIFY(m_camera->Play(h));
    // Makes sure the camera is really streaming before the still calls are refused.
    QVERIFY(r.waitLive(1));
    QVERIFY(!m_camera->Capture(h, 0));
    QVERIFY(!m_camera->Trigger(h));
    QVERIFY(!m_camera->SetCurrentPreviewSize(h, QSize(64, 48)));
    // onStill stores null frames too, so 0 means it was not called at all.
    QCOMPARE(r.stillCount(), 0);
}

void TestLumeneraPlugin::unknownHandles()
{
    const DeviceHandle h = openCamera();
    QVERIFY(h);
    const int target = m_camera->GetTargetBrightness(h); // plug-in wide, kept across tests
    // 0 is what a failed Open returns, and 0x1234 was not returned by openCamera here.
    for (DeviceHandle bad : {DeviceHandle(0), DeviceHandle(0x1234)}) {
        QVERIFY(!m_camera->Play(bad));
        QVERIFY(!m_camera->Pause(bad));
        QCOMPARE(m_camera->GetDeviceStatus(bad), 0);
        QCOMPARE(m_camera->GetTriggerMode(bad), 0);
        QVERIFY(m_camera->PreviewList(bad).isEmpty());
        QVERIFY(!m_camera->GetCurrentPreviewIndex(bad).isValid());
        QCOMPARE(m_camera->GetExposeValue(bad), 0.0);
        QVERIFY(!m_camera->SetGain(bad, 3));
        QVERIFY(!m_camera->SetTargetBrightness(bad, 7));
        QVERIFY(!m_camera->SetAutoExpose(bad, true));
        m_camera->Close(bad); // asks the API, which refuses
    }
    // Would read 7 if the refused call had stored its target before looking up the handle.
    QCOMPARE(m_camera->GetTargetBrightness(h), target);
    // Closing the unknown handles must leave the real camera open.
    QVERIFY(LucamSim::counters(1).open);
}

TV_TEST_MAIN(TestLumeneraPlugin)
#include "tst_lumeneraplugin.moc"
