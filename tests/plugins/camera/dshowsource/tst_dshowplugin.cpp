/*
 * Loads the built DirectShow plug-in and drives it through ICamera against devices simulated by
 * DShowLayer. A test registers its devices, opens one and compares the plug-in's answers with
 * simDeviceState(), and the frames with a generator written out again here. Frames carry their
 * number in the first pixels, so a test can compute the picture it should have received without
 * knowing which frame would arrive. Handles that tests leave open are listed in m_open and closed
 * by cleanup() while the recorder still exists.
 */
#include "../cameraplugintestutil.h"
#include "../framerecorder.h"
#include "dshowlayer.h"
#include "testkit.h"

#include <cstring>
#include <memory>

using DShowLayer::SimControl;
using DShowLayer::SimDevice;
using ORVIK::INTERFACES::DeviceHandle;
using ORVIK::INTERFACES::ICamera;
using TvTest::FrameRecorder;

// Needed to carry a control through the data table of propertyScales().
Q_DECLARE_METATYPE(SimControl)

namespace {

// The common starting point; tests change single fields before registering it. The first capture
// size, 64 x 48, is the one the live tests expect, and 60 frames a second keep the waits short.
SimDevice device(const std::string &name = "UVC Camera")
{
    SimDevice d;
    d.friendlyName = name;
    d.description = name;
    d.captureSizes = {{64, 48}, {32, 24}};
    d.stillSizes = {{48, 36}};
    d.framesPerSecond = 60;
    return d;
}

// The documented generator at neutral controls: top-down R, G, B.
QByteArray generatorFrame(int64_t n, int w, int h, uint32_t seed)
{
    QByteArray out(w * h * 3, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            char *p = out.data() + (y * w + x) * 3;
            // For n = 1, seed 0 and pixel (10, 5) this gives red 12, green 6 and blue 7.
            p[0] = char((x + 2 * n + seed) & 255);
            p[1] = char((y + n) & 255);
            p[2] = char(((x >> 1) + (y >> 1) + 3 * seed) & 255);
        }
    }
    // The first four pixels hold the frame number, lowest byte first, with each byte repeated in
    // the three channels. Frame 300 (0x12C) gives pixel 0 the value 44 and pixel 1 the value 1.
    // Narrower pictures carry no number.
    if (w >= 4)
        for (int k = 0; k < 4; ++k)
            std::memset(out.data() + k * 3, int((uint32_t(n) >> (8 * k)) & 255), 3);
    return out;
}

// Reads the number back from the red bytes at 0, 3, 6 and 9, so the picture has to be at least
// four pixels wide. The cast to uint8_t comes first: a negative char would otherwise spread ones
// over the higher bytes.
int64_t stampOf(const QByteArray &rgb)
{
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k)
        n |= uint32_t(uint8_t(rgb.at(k * 3))) << (8 * k);
    return n;
}

} // namespace

class TestDShowPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void naming_data();
    void naming();
    void previewListDistinctSizes();
    void openFailures_data();
    void openFailures();
    void stillWithoutStillPin();
    void stillTimesOut();
    void stills();
    void liveFramesAreTheGenerator();
    void controlsChangeTheStream();
    void exposureScale();
    void propertyScales_data();
    void propertyScales();
    void autoFlags();
    void formatChange();
    void topDownAndShortSamples_data();
    void topDownAndShortSamples();
    void unknownHandles();

private:
    DeviceHandle openPlaying(const QString &name, FrameRecorder *recorder);
    ICamera *m_camera = nullptr;
    // Handles for cleanup() to close. A test that calls Open itself has to append its handle here
    // or close it.
    QList<DeviceHandle> m_open;
    // Outlives the devices of a test: they are closed first.
    std::unique_ptr<FrameRecorder> m_recorder;
};

// Loads the plug-in once for the whole run. The backend is checked because the tests below set up
// and inspect simulated devices, which would tell nothing about a plug-in working on real ones.
void TestDShowPlugin::initTestCase()
{
    QString error;
    m_camera = TvTest::loadCameraPlugin(TvTest::builtPlugin("libdshowsource.so"), &error);
    QVERIFY2(m_camera, qPrintable(error));
    QCOMPARE(DShowLayer::backend(), DShowLayer::Backend::Simulated);
}

// Starts each test with no devices and the clock at normal speed, whatever the test before left
// behind.
void TestDShowPlugin::init()
{
    m_recorder.reset(new FrameRecorder);
    DShowLayer::setClockScale(1);
    DShowLayer::simClear();
}

// Qt Test also runs this after a failed test. The devices are closed before the recorder goes,
// since their callbacks hold a pointer to it.
void TestDShowPlugin::cleanup()
{
    for (DeviceHandle h : m_open)
        m_camera->Close(h);
    m_open.clear();
    m_recorder.reset();
    DShowLayer::setClockScale(1);
}

// Answers 0 if Open or Play fails. The handle is listed before Play, so a device that opened but
// did not play is closed as well, and the callbacks are set before Play so that the first frame is
// not lost.
DeviceHandle TestDShowPlugin::openPlaying(const QString &name, FrameRecorder *recorder)
{
    const DeviceHandle h = m_camera->Open(name);
    if (!h)
        return 0;
    m_open.append(h);
    m_camera->SetCallback(recorder, h, &FrameRecorder::onLive);
    m_camera->SetCaptureCallback(recorder, h, &FrameRecorder::onStill);
    if (!m_camera->Play(h))
        return 0;
    return h;
}

// The count covers devices of other names too, while the name depends on whether one is called
// exactly "UVC Camera". With devices present but none of that name the answer is "nullcam"; with
// no device it is empty.
void TestDShowPlugin::naming_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name"); // GetDeviceName, any index
    QTest::newRow("no device") << QStringList() << 0 << "";
    QTest::newRow("others only") << QStringList{"HD Webcam", "Capture Card"} << 2 << "nullcam";
    QTest::newRow("UVC Camera among others") << QStringList{"HD Webcam", "UVC Camera"} << 2
                                             << "UVC Camera";
    QTest::newRow("case matters") << QStringList{"uvc camera"} << 1 << "nullcam";
}

void TestDShowPlugin::naming()
{
    QFETCH(QStringList, devices);
    QFETCH(int, count);
    QFETCH(QString, name);
    for (const QString &d : devices)
        DShowLayer::simAddDevice(device(d.toStdString()));
    QCOMPARE(m_camera->ValidDeviceCount(), count);
    QCOMPARE(m_camera->GetDeviceName(0), name);
    // An index far past the last device has to give the same name as index 0.
    QCOMPARE(m_camera->GetDeviceName(5), name);
    QCOMPARE(m_camera->GetName(), QStringLiteral("DirectShow"));
}

void TestDShowPlugin::previewListDistinctSizes()
{
    SimDevice d = device();
    // The repeated size and the 0 x 0 entry have to vanish from the list, with the order of the
    // rest kept.
    d.captureSizes = {{640, 480}, {640, 480}, {0, 0}, {1280, 720}};
    DShowLayer::simAddDevice(d);
    const DeviceHandle h = m_camera->Open("UVC Camera");
    QVERIFY(h);
    m_open.append(h);
    QCOMPARE(m_camera->PreviewList(h), (QList<QSize>{QSize(640, 480), QSize(1280, 720)}));
    QCOMPARE(m_camera->CaptureList(h), QList<QSize>{QSize(48, 36)});
    // The current sizes are known straight after Open; Play is not needed.
    QCOMPARE(m_camera->GetCurrentPreviewIndex(h), QSize(640, 480));
    QCOMPARE(m_camera->GetCurrentCaptureIndex(h), QSize(48, 36));
    QCOMPARE(m_camera->GetTriggerMode(h), 1);
    QCOMPARE(m_camera->GetDeviceStatus(h), 1);
    QCOMPARE(m_camera->GetSupportedModes(), QList<int>{1});
}

// Names have to match exactly. "nullcam" is what GetDeviceName answers for lack of a match, so it
// opens only when a device really bears that name.
void TestDShowPlugin::openFailures_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::newRow("nullcam is no device") << QStringList{"HD Webcam"} << "nullcam" << false;
    QTest::newRow("a device really named nullcam") << QStringList{"nullcam"} << "nullcam" << true;
    QTest::newRow("empty name") << QStringList{"UVC Camera"} << "" << false;
    QTest::newRow("unknown name") << QStringList{"UVC Camera"} << "UVC Camera 2" << false;
    QTest::newRow("another device opens by its own name") << QStringList{"HD Webcam"}
                                                          << "HD Webcam" << true;
    QTest::newRow("no device") << QStringList() << "UVC Camera" << false;
}

void TestDShowPlugin::openFailures()
{
    QFETCH(QStringList, devices);
    QFETCH(QString, name);
    QFETCH(bool, opens);
    for (const QString &d : devices)
        DShowLayer::simAddDevice(device(d.toStdString()));
    const DeviceHandle h = m_camera->Open(name);
    if (h)
        m_open.append(h);
    QCOMPARE(h != 0, opens);
}

void TestDShowPlugin::stillWithoutStillPin()
{
    SimDevice d = device();
    d.hasStillPin = false;
    DShowLayer::simAddDevice(d);
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(m_camera->CaptureList(h).isEmpty());
    QCOMPARE(m_camera->GetCurrentCaptureIndex(h), QSize());
    // Without a still pin, Capture answers false and also reports a null still. The count is read
    // without waiting, so the callback has to have run before Capture returns.
    QVERIFY(!m_camera->Capture(h, 0));
    QCOMPARE(r.stillCount(), 1);
    QVERIFY(!r.stills.first());
    QVERIFY(r.waitLive(2)); // the live branch still runs
}

void TestDShowPlugin::stillTimesOut()
{
    SimDevice d = device();
    d.stillIgnoresTrigger = true;
    DShowLayer::simAddDevice(d);
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(r.waitLive(1));
    DShowLayer::setClockScale(0.01); // 3 s of the layer's clock in about 30 ms
    // Measured on the layer's own clock, so the 3000 ms hold whatever the clock scale.
    const int64_t before = DShowLayer::clockNowMs();
    QVERIFY(!m_camera->Capture(h, 0));
    QVERIFY(DShowLayer::clockNowMs() - before >= 3000);
    QCOMPARE(r.stillCount(), 1);
    QVERIFY(!r.stills.first());
    // Shows that the trigger did reach the device, so the null still comes from the timeout and
    // not from a capture refused beforehand.
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").triggers, 1);
}

void TestDShowPlugin::stills()
{
    DShowLayer::simAddDevice(device());
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(r.waitLive(1));
    // Capture answers false even when the still arrives, so success is judged by what the callback
    // received.
    QVERIFY(!m_camera->Capture(h, 0));
    QVERIFY(!m_camera->Capture(h, 0));
    QCOMPARE(r.stillCount(), 2);
    int64_t previous = -1;
    for (ORVIK::GENERAL::KxData *still : r.stills) {
        QVERIFY(still);
        QCOMPARE(still->m_type, ORVIK::GENERAL::IMAGE_RGB24);
        QCOMPARE(QSize(still->m_width, still->m_height), QSize(48, 36));
        const QByteArray rgb(reinterpret_cast<const char *>(still->m_data), int(still->m_len));
        const int64_t n = stampOf(rgb);
        // The expected picture is computed from the number found in the still itself, so it does
        // not matter which frame the trigger caught.
        QCOMPARE(rgb, generatorFrame(n, 48, 36, 0));
        // Each still is the frame after its own trigger, never a stale one.
        QVERIFY(n > previous);
        previous = n;
    }
    // Two captures have to give two objects, as the recorder holds on to both.
    QVERIFY(r.stills.at(0) != r.stills.at(1));
}

void TestDShowPlugin::liveFramesAreTheGenerator()
{
    SimDevice d = device();
    // Moves red by 3 and blue by 9 against seed 0, so a plug-in or layer that ignored the seed
    // would fail the comparison.
    d.seed = 3;
    DShowLayer::simAddDevice(d);
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(r.waitLive(3));
    // The device goes on streaming during the loop, and its callback would otherwise change the
    // list being walked.
    std::lock_guard<std::mutex> lock(r.mutex);
    const void *object = r.live.first().object;
    int64_t previous = -1;
    for (const FrameRecorder::Frame &f : r.live) {
        QCOMPARE(f.size, QSize(64, 48));
        const int64_t n = stampOf(f.rgb);
        // Rising but not necessarily by one: skipped frames are accepted, repeated or reordered
        // ones are not.
        QVERIFY(n > previous);
        previous = n;
        QCOMPARE(f.rgb, generatorFrame(n, 64, 48, 3));
        QCOMPARE(f.object, object); // one live object per device
    }
}

void TestDShowPlugin::controlsChangeTheStream()
{
    DShowLayer::simAddDevice(device());
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(r.waitLive(1));
    QVERIFY(!m_camera->SetTargetBrightness(h, 255)); // writes 255, answers false
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").brightness.value, 255);
    // Frames made before the write may still be on their way; after three more the newest has to
    // show the new brightness.
    const int seen = r.liveCount;
    QVERIFY(r.waitLive(seen + 3));
    // Brightness 255 lifts every sample by 127 (clamped); pixel (10, 5).
    const FrameRecorder::Frame f = r.lastLive();
    const int64_t n = stampOf(f.rgb);
    const QByteArray plain = generatorFrame(n, 64, 48, 0);
    // Byte 990, well past the four pixels that carry the frame number.
    const int at = (5 * 64 + 10) * 3;
    // A plain value of 12 has to arrive as 139, and 200 as 255.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(int(uint8_t(f.rgb.at(at + c))), qMin(255, int(uint8_t(plain.at(at + c))) + 127));
}

void TestDShowPlugin::exposureScale()
{
    SimDevice d = device();
    d.exposureInLog2Seconds = true; // DirectShow's own unit
    // The range -13..-1 is seen through the plug-in as 0..1024 on a linear scale: -7 lies halfway
    // and reads 512, and writing 1024 gives -1. On that scale 5000 would land far above -1, which
    // is why the later write is refused.
    d.exposure = SimControl{true, -13, -1, 1, -7, -7, true, false};
    DShowLayer::simAddDevice(d);
    const DeviceHandle h = m_camera->Open("UVC Camera");
    QVERIFY(h);
    m_open.append(h);
    QCOMPARE(m_camera->GetExposeValue(h), 512.0);
    QVERIFY(m_camera->SetExposeValue(h, 1024));
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").exposure.value, -1);
    QVERIFY(m_camera->SetExposeValue(h, 512));
    const SimControl e = DShowLayer::simDeviceState("UVC Camera").exposure;
    QCOMPARE(e.value, -7);
    QVERIFY(!e.isAuto);
    QCOMPARE(m_camera->GetExposeRange(h), qMakePair(0.0, 1024.0));
    // Out of the device's range: the write fails and says so.
    QVERIFY(!m_camera->SetExposeValue(h, 5000));
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").exposure.value, -7);
    // Play turns auto exposure on.
    QVERIFY(!m_camera->IsAutoExpose(h));
    QVERIFY(m_camera->Play(h));
    QVERIFY(m_camera->IsAutoExpose(h));
}

// reads is what the getter answers for the control as set up, write is the value passed to the
// setter, written is what the device holds afterwards and answers is what the setter returns.
void TestDShowPlugin::propertyScales_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<SimControl>("control");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("write");
    QTest::addColumn<int>("written");
    QTest::addColumn<bool>("answers");
    QTest::newRow("brightness 0..255 writes 128, answers false")
        << "brightness" << SimControl{true, 0, 255, 1, 128, 64, false, false} << 64 << 128 << 128
        << false;
    // With equal ends there is no span to scale by: the getter answers 0 and a write leaves the
    // single possible value.
    QTest::newRow("brightness degenerate range")
        << "brightness" << SimControl{true, 40, 40, 1, 40, 40, false, false} << 0 << 200 << 40
        << false;
    // The scale is 0..255: 50 of 100 is 127.5 and reads as 127, and writing 255 gives the maximum,
    // 100.
    QTest::newRow("gain 0..100 at 50")
        << "gain" << SimControl{true, 0, 100, 1, 0, 50, false, false} << 127 << 255 << 100 << true;
    QTest::newRow("gain degenerate range")
        << "gain" << SimControl{true, 7, 7, 1, 7, 7, false, false} << 0 << 128 << 7 << true;
    QTest::newRow("gain missing")
        << "gain" << SimControl{false, 0, 100, 1, 0, 0, false, false} << 0 << 10 << 0 << false;
    // The scale is 0..100: 300 lies halfway in 100..500 and reads 50; writing 25 gives 100 + 400 /
    // 4 = 200.
    QTest::newRow("gamma 100..500 at 300")
        << "gamma" << SimControl{true, 100, 500, 1, 100, 300, false, false} << 50 << 25 << 200
        << true;
    QTest::newRow("gamma degenerate range")
        << "gamma" << SimControl{true, 100, 100, 1, 100, 100, false, false} << 0 << 90 << 100
        << true;
}

void TestDShowPlugin::propertyScales()
{
    QFETCH(QString, property);
    QFETCH(SimControl, control);
    QFETCH(int, reads);
    QFETCH(int, write);
    QFETCH(int, written);
    QFETCH(bool, answers);
    SimDevice d = device();
    // Picks the field inside d, so the control has to be filled in before the device is
    // registered.
    SimControl *target = property == "brightness" ? &d.brightness
                         : property == "gain"     ? &d.gain
                                                  : &d.gamma;
    *target = control;
    DShowLayer::simAddDevice(d);
    const DeviceHandle h = m_camera->Open("UVC Camera");
    QVERIFY(h);
    m_open.append(h);
    // Asks the layer anew on each call, so it shows the value after the write.
    auto state = [&]() {
        const DShowLayer::SimDeviceState s = DShowLayer::simDeviceState("UVC Camera");
        return property == "brightness" ? s.brightness : property == "gain" ? s.gain : s.gamma;
    };
    if (property == "brightness") {
        QCOMPARE(m_camera->GetTargetBrightness(h), reads);
        QCOMPARE(m_camera->SetTargetBrightness(h, write), answers);
    } else if (property == "gain") {
        QCOMPARE(m_camera->GetGain(h), reads);
        QCOMPARE(m_camera->SetGain(h, write), answers);
    } else {
        QCOMPARE(m_camera->GetGammaValue(h), reads);
        QCOMPARE(m_camera->SetGammaValue(h, write), answers);
    }
    // A control the device lacks has no value to compare; there the setter's answer is the whole
    // test.
    if (control.present)
        QCOMPARE(int(state().value), written);
}

void TestDShowPlugin::autoFlags()
{
    DShowLayer::simAddDevice(device());
    const DeviceHandle h = m_camera->Open("UVC Camera");
    QVERIFY(h);
    m_open.append(h);
    QVERIFY(m_camera->IsAutoWhiteBalance(h)); // auto at start
    QVERIFY(!m_camera->SetAutoWhiteBalance(h, false)); // answers false, switches all the same
    QVERIFY(!m_camera->IsAutoWhiteBalance(h));
    QVERIFY(m_camera->SetWhiteBalance(h, 3000));
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").whiteBalance.value, 3000);
    QVERIFY(!m_camera->SetWhiteBalance(h, 100)); // outside 2800..6500
    // Unlike the white balance switch, this one answers true when it turns the automatic off.
    QVERIFY(m_camera->SetAutoExpose(h, false));
    QVERIFY(!m_camera->IsAutoExpose(h));
    QVERIFY(m_camera->SetAutoExpose(h, true));
    QVERIFY(m_camera->IsAutoExpose(h));
}

void TestDShowPlugin::formatChange()
{
    DShowLayer::simAddDevice(device());
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    QVERIFY(r.waitLive(2));
    // Done while the device streams, so the plug-in has to change the size of a running graph and
    // start it again.
    QVERIFY(m_camera->SetCurrentPreviewSize(h, QSize(32, 24)));
    QCOMPARE(m_camera->GetCurrentPreviewIndex(h), QSize(32, 24));
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").streamSize.width, 32);
    // Three more frames give those of the old size time to drain before the newest is examined.
    const int seen = r.liveCount;
    QVERIFY(r.waitLive(seen + 3));
    QCOMPARE(r.lastLive().size, QSize(32, 24));
    // Stills still work after the graph was rebuilt.
    QVERIFY(!m_camera->Capture(h, 0));
    QCOMPARE(r.stillCount(), 1);
    QVERIFY(r.stills.first());
    // A size the device does not list: false, and the graph stays stopped.
    QVERIFY(!m_camera->SetCurrentPreviewSize(h, QSize(100, 100)));
    QVERIFY(!DShowLayer::simDeviceState("UVC Camera").streaming);
}

// At 64 x 48 a frame has 9216 bytes and no padding, as a row of 192 is a multiple of 4. One byte
// less has to drop the frame whole.
void TestDShowPlugin::topDownAndShortSamples_data()
{
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("shortBy");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("bottom-up") << false << 0 << true;
    QTest::newRow("top-down") << true << 0 << true;
    QTest::newRow("one byte short") << false << 1 << false;
    QTest::newRow("a row short, top-down") << true << 64 * 3 << false;
}

void TestDShowPlugin::topDownAndShortSamples()
{
    QFETCH(bool, topDown);
    QFETCH(int, shortBy);
    QFETCH(bool, delivered);
    SimDevice d = device();
    d.topDown = topDown;
    d.shortBy = shortBy;
    DShowLayer::simAddDevice(d);
    FrameRecorder &r = *m_recorder;
    const DeviceHandle h = openPlaying("UVC Camera", &r);
    QVERIFY(h);
    if (!delivered) {
        // Wait until the device has sent samples, then no frame may be there.
        QTRY_VERIFY_WITH_TIMEOUT(DShowLayer::simDeviceState("UVC Camera").framesSent >= 5, 15000);
        QCOMPARE(r.liveCount, 0);
        return;
    }
    QVERIFY(r.waitLive(2));
    const FrameRecorder::Frame f = r.lastLive();
    // The same expected picture serves both row orders, since the plug-in has to deliver top-down
    // rows either way.
    QCOMPARE(f.rgb, generatorFrame(stampOf(f.rgb), 64, 48, 0));
}

void TestDShowPlugin::unknownHandles()
{
    DShowLayer::simAddDevice(device());
    const DeviceHandle h = m_camera->Open("UVC Camera");
    QVERIFY(h);
    // Closed here and not listed in m_open, because the test needs a handle that was once valid.
    m_camera->Close(h);
    // The closed handle and a made-up one answer the empty values.
    for (DeviceHandle bad : {h, DeviceHandle(12345)}) {
        QVERIFY(!m_camera->Play(bad));
        QCOMPARE(m_camera->GetTriggerMode(bad), 0);
        QCOMPARE(m_camera->GetDeviceStatus(bad), 0);
        QVERIFY(m_camera->PreviewList(bad).isEmpty());
        QVERIFY(!m_camera->GetCurrentPreviewIndex(bad).isValid());
        QCOMPARE(m_camera->GetExposeValue(bad), 0.0);
        QVERIFY(!m_camera->SetExposeValue(bad, 1));
        QCOMPARE(m_camera->GetGain(bad), 0);
        QVERIFY(!m_camera->SetGain(bad, 1));
        QVERIFY(!m_camera->Capture(bad, 0));
        QVERIFY(!m_camera->Trigger(bad));
        QVERIFY(!m_camera->SetTriggerMode(bad, 1));
        m_camera->Close(bad); // ignored
    }
    // Neither the closed device nor the calls on bad handles may leave a source filter behind.
    QCOMPARE(DShowLayer::simDeviceState("UVC Camera").sourceFilters, 0);
}

TV_TEST_MAIN(TestDShowPlugin)
#include "tst_dshowplugin.moc"
