/*
 * The tests check how PlBase chooses a pixel format from the model's flags, builds the 8-bit or
 * 16-bit processor that fits it, and takes a frame from the device's read through defect
 * correction and conversion to the caller's buffers. Each test gives a FakeCamera a model record
 * and a store; the camera's fake device replays queued reads and logs every write as text, so the
 * order of device calls can be compared. PlbNew() makes a processor, PlbInit() replaces it only
 * when its shape changes, and settings must survive the exchange. A camera that is not started
 * keeps new values without telling the device.
 */
#include "testkit.h"

#include "autoresetevent.h"
#include "pipelinefixtures.h"
#include "processstart.h"

#include <algorithm>

using namespace PipelineTest;

// The flag sets need 64 bits, and Qt Test can carry them in a data column only as a registered
// metatype.
Q_DECLARE_METATYPE(std::uint64_t)

class TstPlBase : public QObject
{
    Q_OBJECT

private slots:
    void pixelFormatFromFlags_data();
    void pixelFormatFromFlags();
    void formatTableAndProcessorKind();
    void setPixelFormatWithTwoFormats();
    void setPixelFormatWithThreeFormats();
    void plbInitOnlyOnChange();
    void blackBalanceRescaledAcrossKinds();
    void matrixAndGainsHandedOver_data();
    void matrixAndGainsHandedOver();
    void userTablesAreCopies();
    void grabStatuses();
    void grabCopiesRawAndInfo();
    void grabConvertsThroughProcessor();
    void ispForwardersGated_data();
    void ispForwardersGated();
    void oneShotForwardersFireOnce();
    void defectListIndex_data();
    void defectListIndex();
    void grabCorrectsDefects();
    void noProcessorForEmptyResolution();
    void startStepsAndExposureWrites();
    void prepareFrame_data();
    void prepareFrame();
    void colourInputLaidOut_data();
    void colourInputLaidOut();
};

// Where an 8-bit format is offered as well, a wide format is the start only if the model has both
// a native value of 1 and the 0x40 flag. RAW10, RAW12 and RAW14 lead to formats 1, 2 and 3.
void TstPlBase::pixelFormatFromFlags_data()
{
    QTest::addColumn<std::uint64_t>("flags");
    QTest::addColumn<int>("native");
    QTest::addColumn<int>("format");
    // Format 8 wins over the wide format even though native and 0x40 would both allow it.
    QTest::newRow("bit 30 without 31, wide offered") << std::uint64_t(MF_FORMAT8 | MF_RAW12 | MF_SUPERSPEED) << 1 << 8;
    QTest::newRow("31 + 12 + 0x40 + native") << std::uint64_t(MF_RAW8 | MF_RAW10 | MF_SUPERSPEED) << 1 << 1;
    QTest::newRow("31 + 12 + native, no 0x40") << std::uint64_t(MF_RAW8 | MF_RAW10) << 1 << 0;
    QTest::newRow("31 + 12 + 0x40, native 0") << std::uint64_t(MF_RAW8 | MF_RAW10 | MF_SUPERSPEED) << 0 << 0;
    // With 10 and 14 bits offered, the deeper one is taken: format 3.
    QTest::newRow("highest wide ranks first") << std::uint64_t(MF_RAW8 | MF_RAW10 | MF_RAW14 | MF_SUPERSPEED) << 1 << 3;
    QTest::newRow("wide only keeps step 1") << std::uint64_t(MF_RAW12 | MF_SUPERSPEED) << 1 << 2;
    // Without 0x40 the result falls back to 0, although the model does not offer RAW8.
    QTest::newRow("wide only, no 0x40") << std::uint64_t(MF_RAW12) << 1 << 0;
    QTest::newRow("complementary 8 only") << std::uint64_t(MF_COMPLEMENTARY8) << 0 << 9;
    QTest::newRow("11 before 5 without 31") << std::uint64_t(MF_FORMAT11 | MF_FORMAT5) << 0 << 11;
}

void TstPlBase::pixelFormatFromFlags()
{
    QFETCH(std::uint64_t, flags);
    QFETCH(int, native);
    QFETCH(int, format);
    FakeModel m(flags, 12, {{64, 48}}, std::uint8_t(native));
    // The free function and the constructor are checked against the same column, so a new camera
    // must start in exactly the format the function reports.
    QCOMPARE(int(PixelFormatFromFlags(m.record)), format);
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    QCOMPARE(int(cam.pixelFormat), format);
}

void TstPlBase::formatTableAndProcessorKind()
{
    FakeModel m(MF_RAW8 | MF_RAW10 | MF_RAW12 | MF_FORMAT8, 12, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    // The four flags set formats 0, 1, 2 and 8. The count matters later: with two formats the
    // device is told a bit depth, with more it is told the format itself.
    QCOMPARE(int(cam.formatCount), 4);
    QVERIFY(cam.formatAvailable[0] && cam.formatAvailable[1] && cam.formatAvailable[2] && cam.formatAvailable[8]);
    QVERIFY(!cam.formatAvailable[3]);
    QVERIFY(!cam.IsHighBitDepth());
    cam.PlbNew(nullptr);
    QVERIFY(cam.proc8 && !cam.proc16);
    cam.pixelFormat = 2;
    QVERIFY(cam.IsHighBitDepth());
    // Building again removes the processor of the other kind, so at most one of proc8 and proc16
    // is set. Code that holds either pointer must fetch it again afterwards.
    cam.PlbNew(nullptr);
    QVERIFY(!cam.proc8 && cam.proc16);
    QCOMPARE(int(cam.proc16->bitDepth), 12);

    FakeModel shallow(MF_RAW8 | MF_RAW10, 8, {{64, 48}});
    FakeCamera cam8(&shallow.record, &store, 1);
    cam8.pixelFormat = 1;
    // A wide format alone does not make the data wide; the model's bit depth must exceed 8 too.
    QVERIFY(!cam8.IsHighBitDepth()); // the model's depth is 8
}

void TstPlBase::setPixelFormatWithTwoFormats()
{
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.pixelFormat = 2;
    cam.PlbNew(nullptr);
    PlProc16 *before = cam.proc16;
    QVERIFY(before);
    // With two formats the request counts as "wide or not", so a wide one changes nothing while
    // the 16-bit processor is there.
    cam.SetPixelFormat(2, false, true); // wide while PlProc16 exists: ignored
    QCOMPARE(cam.proc16, before);
    QVERIFY(cam.fake.calls.empty());
    cam.SetPixelFormat(4, false, true); // not offered
    QCOMPARE(cam.proc16, before);

    // A value other than 0 makes it visible that the black level is sent again after the format
    // change.
    cam.blackLevel = 7;
    cam.SetPixelFormat(0, false, true);
    QVERIFY(cam.proc8 && !cam.proc16);
    QCOMPARE(int(cam.pixelFormat), 0);
    // The depth has to be set before the black level. The device gets 0 for the 8-bit format here.
    QCOMPARE(cam.fake.calls, (std::vector<std::string>{"SetBitDepth 0", "SetBlackLevel 7"}));
    // The new format is written to the store as well.
    QCOMPARE(int(store.GetByte("PixelFormat")), 0);

    cam.fake.calls.clear();
    cam.SetPixelFormat(2, false, false); // not started: format kept, device not told
    QCOMPARE(int(cam.pixelFormat), 2);
    QVERIFY(cam.fake.calls.empty());
}

void TstPlBase::setPixelFormatWithThreeFormats()
{
    FakeModel m(MF_RAW8 | MF_RAW10 | MF_FORMAT8, 10, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    cam.SetPixelFormat(0, false, true); // unchanged
    QVERIFY(cam.fake.calls.empty());
    // Neither 12 nor 3 is among the model's formats, so both are dropped before anything reaches
    // the device.
    cam.SetPixelFormat(12, false, true);
    cam.SetPixelFormat(3, false, true);
    QVERIFY(cam.fake.calls.empty());
    cam.SetPixelFormat(8, false, true);
    QCOMPARE(int(cam.pixelFormat), 8);
    QVERIFY(cam.proc8);
    QCOMPARE(int(cam.proc8->pixelFormat), 8);
    // With three formats the device gets the format number, again followed by the black level.
    QCOMPARE(cam.fake.calls, (std::vector<std::string>{"SetPixelFormat 8", "SetBlackLevel 0"}));

    FakeModel one(MF_RAW8, 8, {{64, 48}});
    FakeCamera single(&one.record, &store, 1);
    single.PlbNew(nullptr);
    // A model with one format has nothing to switch, so even a started camera sends nothing.
    single.SetPixelFormat(0, false, true);
    QVERIFY(single.fake.calls.empty());
}

void TstPlBase::plbInitOnlyOnChange()
{
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{64, 48}, {32, 24}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    PlProc8 *first = cam.proc8;
    // An arbitrary value that marks the settings, used to see whether they outlive the processor
    // they were set on.
    first->settings.hue = 33;
    // False means that the processor was kept. The pointer comparison below confirms that it is
    // the same object.
    QVERIFY(!cam.PlbInit(0, false));
    QCOMPARE(cam.proc8, first);

    cam.rgbMode = 2;
    // Another output layout needs another processor: mode 2 has four samples per pixel. The old
    // object is gone, so `first` must not be used from here on.
    QVERIFY(cam.PlbInit(0, false));
    QVERIFY(cam.proc8);
    QCOMPARE(int(cam.proc8->samplesPerPixel), 4);
    QCOMPARE(cam.proc8->settings.hue, 33); // carried over
    // The same request again is no change, because the new processor already has this shape.
    QVERIFY(!cam.PlbInit(0, false));

    cam.resolution = 1;
    QVERIFY(cam.PlbInit(0, false));
    QCOMPARE(cam.proc8->videoWidth, 32);
    // Turning the image is a change of shape too. The flag is inverted on the way: not upside down
    // means topDown.
    cam.upsideDown = false;
    QVERIFY(cam.PlbInit(0, false));
    QVERIFY(cam.proc8->topDown);
}

void TstPlBase::blackBalanceRescaledAcrossKinds()
{
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    // Black levels belong to a scale of their own. From 8 to 12 bits they are multiplied by 16, 3
    // to 48 and 7 to 112, and on the way back divided by it, 80 to 5. Without this a switch of
    // formats would shift the black point.
    const std::uint16_t levels[3] = {3, 5, 7};
    std::copy(levels, levels + 3, cam.proc8->settings.blackLevel);
    QVERIFY(cam.PlbInit(2, false));
    QVERIFY(cam.proc16);
    QCOMPARE(cam.proc16->settings.blackLevel[0], std::uint16_t(48));
    QCOMPARE(cam.proc16->settings.blackLevel[2], std::uint16_t(112));
    QVERIFY(cam.PlbInit(0, false));
    QCOMPARE(cam.proc8->settings.blackLevel[1], std::uint16_t(5));
}

void TstPlBase::matrixAndGainsHandedOver_data()
{
    QTest::addColumn<QVector<double>>("matrix");
    QTest::addColumn<QVector<double>>("expected");
    QTest::addColumn<bool>("active");
    const QVector<double> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A first element of 0 marks a record without a matrix. The rest is ignored and the identity
    // is used, inactive.
    QTest::newRow("first element 0") << QVector<double>{0, 0.5, 0.5, 0.2, 0.6, 0.2, 0, 0, 2} << id << false;
    // The first row adds up to 1.2 and the second to 2, so both are divided by their sums. The
    // third adds up to 1 and is taken over unchanged.
    QTest::newRow("rows off by more than 0.01")
        << QVector<double>{1.5, -0.2, -0.1, 0, 2, 0, -0.1, -0.1, 1.2}
        << QVector<double>{1.5 / 1.2, -0.2 / 1.2, -0.1 / 1.2, 0, 1, 0, -0.1, -0.1, 1.2} << true;
    // 1.3 - 0.2 - 0.095 = 1.005 is close enough to 1, so the row keeps its exact values.
    QTest::newRow("rows off by 0.005 kept")
        << QVector<double>{1.3, -0.2, -0.095, 0, 1, 0, 0, 0, 1}
        << QVector<double>{1.3, -0.2, -0.095, 0, 1, 0, 0, 0, 1} << true;
}

void TstPlBase::matrixAndGainsHandedOver()
{
    QFETCH(QVector<double>, matrix);
    QFETCH(QVector<double>, expected);
    QFETCH(bool, active);
    FakeModel m(MF_RAW8, 8, {{64, 48}});
    std::copy(matrix.begin(), matrix.end(), m.record.colorMatrix);
    m.record.wbGain[0] = 0; // a first gain of 0: unity gains
    m.record.wbGain[1] = 300;
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    QVERIFY(cam.proc8);
    for (int i = 0; i < 9; ++i)
        QVERIFY2(std::abs(cam.proc8->colorMatrix[i] - expected[i]) < 1e-12, qPrintable(QString::number(i)));
    QCOMPARE(cam.proc8->matrixActive, active);
    // The record says 300 for this channel, but the first gain of 0 makes all three unity, which
    // is 256.
    QCOMPARE(cam.proc8->baseWbGain[1], 256);

    cam.useColorMatrix = false;
    m.record.wbGain[0] = 200;
    // The record was changed after the first camera had built its processor, so a second camera is
    // made to pick up the new gains. Its matrix switch has to be off before PlbNew(), which reads
    // it.
    FakeCamera own(&m.record, &store, 1);
    own.useColorMatrix = false;
    own.PlbNew(nullptr);
    QVERIFY(!own.proc8->matrixActive);
    QCOMPARE(own.proc8->baseWbGain[0], 200);
    QCOMPARE(own.proc8->baseWbGain[1], 300);
}

void TstPlBase::userTablesAreCopies()
{
    FakeModel m(MF_RAW8 | MF_MONO, 8, {{8, 2}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    // A falling table makes its effect easy to see: v becomes 255 - v.
    auto *table = new std::uint8_t[256];
    for (int i = 0; i < 256; ++i)
        table[i] = std::uint8_t(255 - i);
    cam.putLinear(table, nullptr);
    cam.PlbNew(nullptr);
    // The processor must hold a copy by now. A kept pointer would be read after the free in the
    // frames below.
    delete[] table; // the caller frees its table
    QCOMPARE(cam.proc8->userLinear8.size(), std::size_t(256));
    cam.rgbMode = 3;
    // Mode 3 asks for a new processor, so the table has to be carried over from the old one as
    // well.
    QVERIFY(cam.PlbInit(0, false));
    std::vector<std::uint8_t> raw{0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<std::uint8_t> out(16, 0);
    cam.upsideDown = false;
    // Top-down output keeps the order of the rows, so out[0] belongs to raw[0] and out[15] to
    // raw[15]: 0 becomes 255 and 80 becomes 175.
    QVERIFY(cam.PlbInit(0, false));
    cam.ProcessFrame8(raw.data(), out.data(), nullptr, 1, 0);
    QCOMPARE(int(out[0]), 255);
    QCOMPARE(int(out[15]), 175);
    // Switch bit 2 off: the table is kept but not applied.
    raw = {0, 1, 2, 3, 4, 5, 6, 7, 10, 20, 30, 40, 50, 60, 70, 80};
    // The raw buffer was filled again first, because processing may change it in place. With the
    // bit cleared the 80 passes through unchanged.
    cam.proc8->settings.switches &= ~0x4;
    cam.ProcessFrame8(raw.data(), out.data(), nullptr, 1, 0);
    QCOMPARE(int(out[15]), 80);
}

void TstPlBase::grabStatuses()
{
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    // The event is already set, so the grab gives up after its first empty read and reports 0
    // instead of waiting.
    Win::AutoResetEvent stop(true);
    GrabResult r;
    cam.PlbGrabFrame(&r, nullptr, nullptr, 24, &stop, 0, 4);
    QCOMPARE(r.status, 0);
    QCOMPARE(cam.fake.readCount, 1);

    FakeDevice::Read failed;
    // A negative result ends the grab at once and is passed to the caller as the status. The
    // reported format is then 12, which is none of the model's.
    failed.result = -7;
    cam.fake.reads.push_back(failed);
    cam.PlbGrabFrame(&r, nullptr, nullptr, 24, nullptr, 0, 4);
    QCOMPARE(r.status, -7);
    QCOMPARE(int(r.pixelFormat), 12);

    // Reads of 0 without a stop event go on until a frame comes.
    cam.fake.reads.push_back(FakeDevice::Read{0, {}, {}});
    cam.fake.reads.push_back(FakeDevice::Read{0, {}, {}});
    // A frame of 16 x 8 = 128 bytes after two empty reads. With no event to stop it, the grab must
    // have read three times.
    cam.fake.reads.push_back(FakeDevice::Read{1, std::vector<std::uint8_t>(128, 9), {}});
    cam.fake.readCount = 0;
    cam.PlbGrabFrame(&r, nullptr, nullptr, 24, nullptr, 0, 4);
    QCOMPARE(r.status, 1);
    QCOMPARE(cam.fake.readCount, 3);
}

void TstPlBase::grabCopiesRawAndInfo()
{
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.pixelFormat = 2;
    cam.PlbNew(nullptr);
    const auto frame = randomFrame<std::uint16_t>(16, 8, 12, 5);
    FakeDevice::Read read;
    // The device delivers bytes, two for each 12-bit sample, so the sizes have to be doubled here.
    read.bytes.resize(frame.size() * 2);
    std::memcpy(read.bytes.data(), frame.data(), read.bytes.size());
    read.info.width = 16;
    read.info.sequence = 41;
    read.info.timestamp = 0x123456789ull;
    cam.fake.reads.push_back(read);
    // Four samples more than the frame needs, filled with a marker that shows a write past the
    // end.
    std::vector<std::uint16_t> image(frame.size() + 4, 0xEEEE), raw(frame.size(), 0);
    GrabResult r;
    // A bit count of 0 asks for no conversion: the image buffer gets the sensor samples as they
    // are, just like the raw buffer.
    cam.PlbGrabFrame(&r, image.data(), raw.data(), 0, nullptr, 0, 4);
    QCOMPARE(r.status, 1);
    QCOMPARE(int(r.pixelFormat), 2);
    QCOMPARE(r.info.sequence, 41u);
    QCOMPARE(r.info.timestamp, 0x123456789ull);
    QVERIFY(std::equal(frame.begin(), frame.end(), image.begin()));
    QCOMPARE(image[frame.size()], std::uint16_t(0xEEEE));
    QVERIFY(raw == frame);
}

void TstPlBase::grabConvertsThroughProcessor()
{
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    const auto frame = randomFrame<std::uint8_t>(16, 8, 8, 9);
    cam.fake.reads.push_back(FakeDevice::Read{1, frame, {}});
    // 16 pixels of three bytes are 48 bytes, already a multiple of 4, so the rows need no padding.
    std::vector<std::uint8_t> image(16 * 3 * 8);
    GrabResult r;
    cam.PlbGrabFrame(&r, image.data(), nullptr, 24, nullptr, 0, 4);
    QCOMPARE(r.status, 1);
    // Same bytes as the video path of the same frame.
    std::vector<std::uint8_t> raw = frame, video(image.size());
    ProcessVideoFrame(cam.proc8, raw.data(), video.data(), nullptr, 1, true);
    QVERIFY(image == video);

    // Without a processor the conversion fails and the status stays the read's.
    cam.DeleteProcessor();
    // The read itself succeeds with 1, and that is still the status. Callers can tell the failed
    // conversion from the info, which keeps sequence 0 and not the 3 that was queued.
    cam.fake.reads.push_back(FakeDevice::Read{1, frame, {}});
    FrameInfo info{};
    info.sequence = 3;
    cam.fake.reads.back().info = info;
    cam.PlbGrabFrame(&r, image.data(), nullptr, 24, nullptr, 0, 4);
    QCOMPARE(r.status, 1);
    QCOMPARE(r.info.sequence, 0u);
}

void TstPlBase::ispForwardersGated_data()
{
    QTest::addColumn<int>("ispSwitch");
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("ispModel");
    QTest::addColumn<bool>("ownsGamma");
    QTest::addColumn<QStringList>("calls");
    // The calls appear in the order in which the forwarders are used below. The 12 is the bit
    // count passed with the gamma table.
    const QStringList all{"IspSetMatrix", "IspSetWB", "IspSetBB", "IspSetGamma 12"};
    // Switch 1 forwards regardless of the RAW setting, switch 0 forwards only while RAW is off,
    // and -1 never does.
    QTest::newRow("switch 1") << 1 << 1 << true << false << all;
    QTest::newRow("switch 0, RAW off") << 0 << 0 << true << false << all;
    QTest::newRow("switch 0, RAW on") << 0 << 1 << true << false << QStringList{};
    QTest::newRow("switch -1") << -1 << 0 << true << false << QStringList{};
    QTest::newRow("not an ISP model") << 1 << 0 << false << false << QStringList{};
    // A device with its own gamma still gets the other three tables.
    QTest::newRow("device owns gamma") << 1 << 0 << true << true
                                       << QStringList{"IspSetMatrix", "IspSetWB", "IspSetBB"};
}

void TstPlBase::ispForwardersGated()
{
    QFETCH(int, ispSwitch);
    QFETCH(int, raw);
    QFETCH(bool, ispModel);
    QFETCH(bool, ownsGamma);
    QFETCH(QStringList, calls);
    FakeModel m(MF_RAW8 | MF_ISP, 12, {{16, 8}});
    Implcfg store;
    store.setIspSwitch(ispSwitch);
    store.setRawOutput(std::uint8_t(raw));
    FakeCamera cam(&m.record, &store, 1);
    // Set directly, since the start that would otherwise derive it is not run here.
    cam.ispModel = ispModel;
    cam.fake.ispOwnsGamma = ownsGamma;
    const double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int gains[3] = {1, 2, 3};
    const std::uint16_t levels[3] = {1, 2, 3};
    const std::uint16_t table[4] = {};
    PlBase::fwdDeviceMatrix(&cam, matrix);
    PlBase::fwdDeviceWb(&cam, gains);
    PlBase::fwdDeviceBb(&cam, levels);
    PlBase::fwdDeviceGamma(&cam, table, 12);
    // The forwarders are plain functions that get the camera as an untyped first argument. A null
    // one has to be ignored, so this call adds nothing to the list.
    PlBase::fwdDeviceGamma(nullptr, table, 12);
    QStringList got;
    for (const auto &c : cam.fake.calls)
        got << QString::fromStdString(c);
    QCOMPARE(got, calls);
}

namespace {
// The callback is a plain function pointer and cannot capture, so its results go to these globals.
// They are not reset, which holds as long as one test uses them.
int g_fired = 0;
int g_values[3];
void onceCallback(int a, int b, int c, void *user)
{
    ++g_fired;
    g_values[0] = a;
    g_values[1] = b;
    g_values[2] = c;
    *static_cast<int *>(user) += 1;
}
} // namespace

void TstPlBase::oneShotForwardersFireOnce()
{
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    int user = 0;
    cam.wbGainsOnce = {onceCallback, &user};
    const int gains[3] = {10, -20, 30};
    PlBase::fwdWbGains(&cam, gains);
    // The callback was used up by the first call, so this one must do nothing. Both the function
    // and its user pointer are cleared.
    PlBase::fwdWbGains(&cam, gains);
    QCOMPARE(g_fired, 1);
    QCOMPARE(user, 1);
    QCOMPARE(g_values[1], -20);
    QVERIFY(!cam.wbGainsOnce.callback && !cam.wbGainsOnce.user);

    std::vector<std::uint32_t> events;
    cam.eventHook = [&](const std::uint32_t *code) { events.push_back(*code); };
    PlBase::fwdEvent(&cam, 0x12);
    // With no camera there is nobody to tell, so 0x13 must not show up in the list.
    PlBase::fwdEvent(nullptr, 0x13);
    QCOMPARE(events, std::vector<std::uint32_t>{0x12});

    int ffc = 0;
    cam.ffcHook = [&](int a, int b, int c) { ffc = a + b + c; };
    PlBase::fwdFlatField(&cam, 1, 2, 3);
    // A missing hook is skipped. The sum stays at 6 because the dark-field call does not reach the
    // flat-field hook.
    PlBase::fwdDarkField(&cam, 1, 2, 3); // no hook installed
    QCOMPARE(ffc, 6);
}

void TstPlBase::defectListIndex_data()
{
    QTest::addColumn<bool>("skipModel");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("index");
    // On a plain model the resolution is the list index. A model that can bin or skip has one list
    // for the full size and two for each smaller one: 2 * resolution - 1, plus 1 when skipping.
    // Resolution 2 thus gives 3 or 4, and at resolution 0 the skip setting has no influence.
    QTest::newRow("plain 0") << false << 0 << 0 << 0;
    QTest::newRow("plain 2") << false << 0 << 2 << 2;
    QTest::newRow("skip model 0") << true << 1 << 0 << 0;
    QTest::newRow("binning 1") << true << 0 << 1 << 1;
    QTest::newRow("skipping 1") << true << 1 << 1 << 2;
    QTest::newRow("binning 2") << true << 0 << 2 << 3;
    QTest::newRow("skipping 2") << true << 1 << 2 << 4;
    // Five lists cover the indexes 0 to 4. Beyond them the answer is -1, which callers must test
    // before indexing.
    QTest::newRow("beyond the lists") << false << 0 << 5 << -1;
}

void TstPlBase::defectListIndex()
{
    QFETCH(bool, skipModel);
    QFETCH(int, skip);
    QFETCH(int, resolution);
    QFETCH(int, index);
    FakeModel m(MF_RAW8 | (skipModel ? MF_BIN_OR_SKIP : 0), 8, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1, 5);
    cam.skip = std::uint32_t(skip);
    QCOMPARE(cam.defectListIndex(std::uint8_t(resolution)), index);
}

void TstPlBase::grabCorrectsDefects()
{
    FakeModel m(MF_RAW8, 8, {{16, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.PlbNew(nullptr);
    cam.defectLists[0].entries = {{5, 4, 0}, {0, 3, 0}, {200, 3, 1}};
    std::vector<std::uint8_t> frame(16 * 8);
    // Each sample holds its own index, 16 * y + x, so an expected value can be worked out from its
    // coordinates.
    for (int i = 0; i < 16 * 8; ++i)
        frame[std::size_t(i)] = std::uint8_t(i);
    cam.fake.reads.push_back(FakeDevice::Read{1, frame, {}});
    std::vector<std::uint8_t> raw(frame.size());
    GrabResult r;
    // With no image buffer and no conversion, the correction has to show in the raw copy.
    // Neighbours two samples away are used because they have the same colour in a 2 x 2 mosaic.
    cam.PlbGrabFrame(&r, nullptr, raw.data(), 0, nullptr, 0, 4);
    QCOMPARE(r.status, 1);
    // (5, 4): interior after marking, mean of (3,4), (7,4), (5,2), (5,6).
    QCOMPARE(int(raw[4 * 16 + 5]), (67 + 71 + 37 + 101) / 4);
    // (0, 3): left edge takes (2, 3).
    QCOMPARE(int(raw[3 * 16 + 0]), 50);
    // (200, 3) is moved to x = 0 by the marking, which is (0, 3) again.
    QCOMPARE(int(raw[3 * 16 + 1]), 49);
}

void TstPlBase::noProcessorForEmptyResolution()
{
    // A width of 0 leaves no image to build a processor for.
    FakeModel m(MF_RAW8, 8, {{0, 8}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    QCOMPARE(cam.First(0), E_UNEXPECTED);
    QVERIFY(!cam.hasProcessor());
    QCOMPARE(cam.InitPipeLineStep2(), E_UNEXPECTED);
    // Later calls have to cope with the missing processor. Processing leaves the buffers alone,
    // and the grab returns -1 instead of waiting for a frame.
    std::vector<std::uint8_t> raw(8), out(24);
    cam.ProcessFrame8(raw.data(), out.data(), nullptr, 1, 0); // nothing happens
    GrabResult r;
    cam.PlbGrabFrame(&r, out.data(), nullptr, 24, nullptr, 0, 4);
    QCOMPARE(r.status, -1);
}

void TstPlBase::startStepsAndExposureWrites()
{
    FakeModel m(MF_CMOS | MF_RAW8 | MF_ISP, 8, {{64, 48}, {32, 24}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    int hooks = 0;
    cam.exposureHook = [&] { ++hooks; };
    QCOMPARE(cam.ExpoProcTime(false), E_UNEXPECTED); // no processor
    QCOMPARE(cam.First(0), S_OK); // the other resolution: the start makes a new processor
    // The exposure hook still runs and the applied value is still updated, so the later start has
    // the time to work with.
    QCOMPARE(cam.PL_SetExpoTime(500), S_OK); // not started: kept, device not told
    QVERIFY(cam.fake.calls.empty());
    QCOMPARE(hooks, 1);
    QCOMPARE(cam.appliedExposure.load(), 500u);

    // Resolution 1 differs from the one First() used, so the start replaces the processor and the
    // width becomes 32. A second start in the same shape keeps the object, as the pointer shows.
    QCOMPARE(cam.InitPipeLineStep1(1), S_OK);
    QVERIFY(cam.started && cam.ispModel);
    QCOMPARE(cam.proc8->videoWidth, 32);
    PlProc8 *p = cam.proc8;
    QCOMPARE(cam.InitPipeLineStep1(1), S_OK);
    QCOMPARE(cam.proc8, p); // same shape: kept
    QCOMPARE(cam.InitPipeLineStep2(), S_OK);
    // The camera does the processing, so the host needs no worker threads.
    QCOMPARE(int(cam.proc8->workerCount), 0); // camera-side ISP: no workers
    // The new processor's tables went to the camera's ISP; only exposure writes follow.
    QVERIFY(std::find(cam.fake.calls.begin(), cam.fake.calls.end(), "IspSetMatrix") != cam.fake.calls.end());
    cam.fake.calls.clear();

    // The time is put straight into the settings, as auto exposure does, and ExpoProcTime() then
    // carries it to the device. It writes if the value differs from the applied one or if it is
    // forced: three calls, two writes.
    cam.proc8->settings.exposureTime = 800;
    cam.ExpoProcTime(false);
    cam.ExpoProcTime(false); // unchanged, not forced
    cam.ExpoProcTime(true);
    cam.ExpoProcGain(200, false);
    cam.proc8->settings.exposureTime = 900;
    // This device takes both values in one call. The gain comes as the argument and the time of
    // 900 from the settings, and they arrive together as one entry.
    cam.fake.expoBoth = true;
    PlBase::fwdExposure(&cam, 300);
    QCOMPARE(cam.fake.calls, (std::vector<std::string>{"SetExpoTime 800", "SetExpoTime 800", "SetExpoGain 200",
                                                       "SetExpoTimeGain 900 300"}));
    QCOMPARE(cam.appliedExposure.load(), 900u);
    QCOMPARE(int(cam.appliedGain.load()), 300);
}

void TstPlBase::prepareFrame_data()
{
    QTest::addColumn<QVector<int>>("region");
    QTest::addColumn<QVector<int>>("readout");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("cropped");
    QTest::addColumn<bool>("differs");
    // Empty rectangles mean that no region is set, which counts as the full frame.
    QTest::newRow("none") << QVector<int>{0, 0, 0, 0} << QVector<int>{0, 0, 0, 0} << false << false << false;
    QTest::newRow("full size") << QVector<int>{0, 0, 64, 48} << QVector<int>{0, 0, 64, 48} << false << false << false;
    // Region and readout are equal here and both flags are still true, so each is measured against
    // the full 64 x 48 and not against the other. The pending write carries the width, 40 - 8 =
    // 32.
    QTest::newRow("narrower") << QVector<int>{8, 0, 40, 48} << QVector<int>{8, 0, 40, 48} << true << true << true;
    // The device reads the full frame and only the region is smaller, so the image is cropped
    // while the readout does not differ.
    QTest::newRow("lower") << QVector<int>{0, 2, 64, 30} << QVector<int>{0, 0, 64, 48} << false << true << false;
}

void TstPlBase::prepareFrame()
{
    QFETCH(QVector<int>, region);
    QFETCH(QVector<int>, readout);
    QFETCH(bool, pending);
    QFETCH(bool, cropped);
    QFETCH(bool, differs);
    FakeModel m(MF_RAW8 | MF_RAW12, 12, {{64, 48}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    cam.pixelFormat = 2;
    cam.fake.m_roi = RoiRect{region[0], region[1], region[2], region[3]};
    cam.fake.m_storedRoi = RoiRect{readout[0], readout[1], readout[2], readout[3]};
    cam.fake.m_roiPending = pending;
    FrameRecord record;
    cam.PrepareFrame(&record);
    QCOMPARE(record.region.right, region[2]);
    QCOMPARE(record.readout.bottom, readout[3]);
    QCOMPARE(record.cropped, cropped);
    QCOMPARE(record.readoutDiffers, differs);
    QCOMPARE(int(record.pixelFormat), 2);
    // Preparing a frame uses up the pending request, so the region is written once and not again
    // for each frame.
    QCOMPARE(int(cam.fake.m_roiPending), 0);
    QCOMPARE(cam.fake.calls, pending ? std::vector<std::string>{"bWriteRoi 32"} : std::vector<std::string>{});
}

void TstPlBase::colourInputLaidOut_data()
{
    QTest::addColumn<int>("rgbMode");
    QTest::addColumn<bool>("bgr");
    QTest::newRow("RGB24 in BGR order") << 0 << true;
    QTest::newRow("RGB24 in RGB order") << 0 << false;
    QTest::newRow("RGB32") << 2 << true;
    QTest::newRow("grey 8") << 3 << true;
}

// 24-bit colour frames reach the processor in its rows (padded to 4 bytes),
// its byte order and its samples per pixel.
void TstPlBase::colourInputLaidOut()
{
    QFETCH(int, rgbMode);
    QFETCH(bool, bgr);
    // Five pixels make the padding visible: 15 bytes per row become 16 in RGB24 and 5 become 8 in
    // grey, while RGB32 needs none for its 20.
    const int W = 5, H = 3;
    FakeModel m(MF_FORMAT8, 8, {{W, H}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    QCOMPARE(int(cam.pixelFormat), 8);
    cam.rgbMode = std::uint32_t(rgbMode);
    cam.bgr = bgr;
    // Without the turn, row y of the output is row y of the input. It has to be set before
    // PlbNew(), like the mode and the byte order.
    cam.upsideDown = false;
    cam.PlbNew(nullptr);
    const auto raw = randomFrame<std::uint8_t>(W * 3, H, 8, 6); // blue, green, red
    // Processing gets a copy, so the comparison below reads the untouched input.
    std::vector<std::uint8_t> in = raw;
    const int P = rgbMode == 2 ? 4 : (rgbMode == 3 ? 1 : 3);
    const std::size_t pitch = (std::size_t(W * P) + 3) & ~std::size_t(3);
    // Eight bytes behind the last row act as a guard; the fill value also makes untouched pixels
    // stand out.
    std::vector<std::uint8_t> out(pitch * H + 8, 0xCC);
    cam.ProcessFrame8(in.data(), out.data(), nullptr, 1, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::uint8_t *s = raw.data() + (y * W + x) * 3;
            const std::uint8_t *o = out.data() + std::size_t(y) * pitch + std::size_t(x * P);
            if (P == 1) {
                // Grey is the weighted sum of red, green and blue, cut to a whole number and not
                // rounded. The input order is blue, green, red, so the weights run from s[2] down
                // to s[0].
                QCOMPARE(int(o[0]), int(0.299 * s[2] + 0.587 * s[1] + 0.114 * s[0]));
                continue;
            }
            // Green stays in the middle in both orders; only the outer two bytes swap places.
            QCOMPARE(int(o[0]), int(bgr ? s[0] : s[2]));
            QCOMPARE(int(o[1]), int(s[1]));
            QCOMPARE(int(o[2]), int(bgr ? s[2] : s[0]));
            if (P == 4)
                QCOMPARE(int(o[3]), 0);
        }
    // The first guard byte must be intact, so the last row's padding did not run past the buffer's
    // own size.
    QCOMPARE(int(out[pitch * H]), 0xCC);
}

TV_TEST_MAIN(TstPlBase)
#include "tst_plbase.moc"
