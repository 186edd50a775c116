/*
 * Drives the GigE device object built from a simulated camera's description: the values it takes
 * over, the commands it sends, and open, start, stop, flash and defect handling. A test fills a
 * SimDescription, gives it to a Fixture and wraps the fixture's camera with deviceOf; tests that
 * talk to the camera first open a session, directly or through EnsureOpen. The test plays the
 * manager's part, so calls that wait for a reply run inside f.serve, and f.turn moves the traffic
 * along. The device borrows the camera from the fixture and must be destroyed before it.
 */
#include "testkit.h"

#include "frontbufferpool.h"
#include "gcamfixture.h"
#include "gige_camera.h"
#include "gige_modelrecord.h"
#include "gigelogcapture.h"
#include "modelrecord.h"

#include <cstring>
#include <future>

// The pipeline half of the GigE device (seeded from the description) and the
// GigE side of the camera object's open, start, stop and grab.

namespace {

// The empty deleter makes this a borrowed pointer: the fixture keeps ownership, and dropping the
// last shared_ptr frees nothing. The result must not outlive f, which holds in the tests because
// the device is declared after the fixture.
std::shared_ptr<gige::GCam> shared(Fixture &f)
{
    return std::shared_ptr<gige::GCam>(f.cam.get(), [](gige::GCam *) {});
}

// A null model is allowed and behaves like a model with no feature flags, for example leaving the
// heater value at 0.
std::unique_ptr<gige::GImpl> deviceOf(Fixture &f, const orvikcam::ModelRecord *model = nullptr)
{
    return std::make_unique<gige::GImpl>(shared(f), model, nullptr);
}

// Starts from a value-initialised record, so a test turns on only the features whose flags it
// passes.
orvikcam::ModelRecord modelWith(std::uint64_t flags)
{
    orvikcam::ModelRecord m{};
    m.flags = flags;
    return m;
}

// Six turns, each reaching 10 beyond the host's current time, let queued commands arrive at the
// simulator before a test counts them. Without this, a check that nothing was sent could pass too
// early.
void flush(Fixture &f)
{
    for (int i = 0; i < 6; ++i)
        f.turn(f.host.now + 10, 20);
}

// The first parameter lies at 12 and needs 16 bytes. A shorter datagram gives 0xFFFFFFFF, which
// matches none of the small values expected here, so it fails the test instead of being read past
// its end.
std::uint32_t firstParam(const Bytes &datagram)
{
    return datagram.size() >= 16 ? gige::readU32(&datagram[12]) : 0xFFFFFFFFu;
}

// Reads a little endian field of up to four bytes; more would shift past the width of the result.
// The bytes 40 4B 4C 00 give 0x4C4B40, which is 5000000.
std::uint32_t le(const orvikcam::PresetRecord &r, std::size_t at, std::size_t bytes)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        v |= std::uint32_t(r[at + i]) << (8 * i);
    return v;
}

// A small streaming camera with an exposure range.
simgige::SimDescription streamed()
{
    simgige::SimDescription d;
    d.resolutions = {{64, 8, 30, 1, 1}};
    // The order is id, minimum, maximum, default. Parameter 11 supplies the device's exposure
    // limits.
    d.parameters.push_back({11, 30, 2000000, 15000});
    return d;
}

// Opens the device through ICam's open with the pool's hooks, the test serving as the manager.
HRESULT openThroughPipeline(Fixture &f, gige::GImpl &device, FrontBufferPool &pool)
{
    return f.serve([&] { return device.EnsureOpen(&pool.hooks, nullptr); });
}

} // namespace

class TstGigePipeline : public QObject
{
    Q_OBJECT

private slots:
    void frameBufferBytes_data();
    void frameBufferBytes();
    void blackLevelScaledToDepth_data();
    void blackLevelScaledToDepth();
    void exposureAndDescriptionValues();
    void serialLength_data();
    void serialLength();
    void triggerWaitAndTecRange();
    void presetDefaults();
    void commandsByFlags();
    void startStopAndBusy();
    void autoExposureMetersStreamedFrames();
    void factoryDefectTableAndErase();
    void describedDefectTable();
    void stillGrabFails();
    void openWithoutGige();
};

// Either depth flag, 0x2000 or bit 33, doubles the 8-bit size: 2 * 2076032 = 4152064.
void TstGigePipeline::frameBufferBytes_data()
{
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<uint>("bytes");
    QTest::newRow("8-bit") << quint64(0x1) << 2076032u;
    QTest::newRow("12-bit") << quint64(0x1 | 0x2000) << 4152064u;
    QTest::newRow("bit 33 depth") << quint64(0x1 | (1ull << 33)) << 4152064u;
}

void TstGigePipeline::frameBufferBytes()
{
    QFETCH(quint64, flags);
    QFETCH(uint, bytes);
    simgige::SimDescription d;
    d.flags = flags;
    Fixture f(d);
    QCOMPARE(gige::GImpl::frameBufferBytes(f.info), std::uint32_t(bytes));
    auto device = deviceOf(f);
    QCOMPARE(device->frameBytes, std::uint32_t(bytes));
    // Two resolutions; two-field readout makes three lists.
    QCOMPARE(device->defectListCount, 2u);
    // This changes the description after the device was built, so only the static count, which
    // reads the description afresh, is checked.
    f.info.flags |= 0x20;
    QCOMPARE(gige::GImpl::resolutionCount(f.info), 3u);
}

// The default of parameter 18 is scaled from 8 bits to the camera's depth, by 4 for each two extra
// bits: 10 becomes 40, 160, 640 and 2560. When several depth flags are set the lowest decides. The
// result is held to 16 bits, so 300 * 256 = 76800 ends at 65535 and a negative default ends at 0.
void TstGigePipeline::blackLevelScaledToDepth_data()
{
    QTest::addColumn<quint64>("cameraFlags");
    QTest::addColumn<bool>("modelBlackLevel");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<uint>("level");
    QTest::newRow("8-bit") << quint64(0) << true << 10 << 10u;
    QTest::newRow("10-bit") << quint64(0x1000) << true << 10 << 40u;
    QTest::newRow("12-bit") << quint64(0x2000) << true << 10 << 160u;
    QTest::newRow("14-bit") << quint64(0x4000) << true << 10 << 640u;
    QTest::newRow("16-bit") << quint64(0x8000) << true << 10 << 2560u;
    QTest::newRow("first flag counts") << quint64(0x1000 | 0x8000) << true << 10 << 40u;
    QTest::newRow("model without black level") << quint64(0x2000) << false << 10 << 0u;
    QTest::newRow("16-bit past the range") << quint64(0x8000) << true << 300 << 65535u;
    QTest::newRow("negative default") << quint64(0x1000) << true << -5 << 0u;
}

void TstGigePipeline::blackLevelScaledToDepth()
{
    QFETCH(quint64, cameraFlags);
    QFETCH(bool, modelBlackLevel);
    QFETCH(int, parameter);
    QFETCH(uint, level);
    simgige::SimDescription d;
    // The flag is added to the description's default flags, which contain none of these depth
    // bits; the row with no added flag relies on that to stay at 8 bits.
    d.flags |= cameraFlags;
    d.parameters.push_back({18, -10, 1000, parameter});
    Fixture f(d);
    const orvikcam::ModelRecord model = modelWith(modelBlackLevel ? orvikcam::MF_BLACKLEVEL : 0);
    auto device = deviceOf(f, &model);
    QCOMPARE(uint(device->blackLevel), level);
}

void TstGigePipeline::exposureAndDescriptionValues()
{
    simgige::SimDescription d;
    d.parameters.push_back({11, 30, 2000000, 15000});
    d.parameters.push_back({32, 0, 9, 4});
    d.parameters.push_back({33, 0, 7, 3});
    Fixture f(d);
    // Heater and light source values are taken over only when the model has these flags; the
    // second fixture below describes a heater but passes no model and gets 0.
    const orvikcam::ModelRecord model = modelWith(orvikcam::MF_HEAT | orvikcam::MF_LIGHTSOURCE);
    auto device = deviceOf(f, &model);
    QCOMPARE(device->exposureMin, 30u);
    QCOMPARE(device->exposureMax, 2000000u);
    QCOMPARE(device->exposureDefault, 15000u);
    // Trigger mode starts from 5000000 and is cut to the exposure maximum, 2000000 here. The wide
    // range further down leaves the 5000000 as it is.
    QCOMPARE(device->triggerModeTime, 2000000u); // at most the maximum
    QCOMPARE(device->videoModeTime, 15000u);
    QCOMPARE(device->heat, std::uint16_t(4));
    QCOMPARE(device->lightSource, std::uint16_t(3));
    QCOMPARE(device->initWbGain[0], 300);
    QCOMPARE(device->initWbGain[2], 420);
    QCOMPARE(device->colorMatrix[0], 1.6);
    QCOMPARE(device->colorMatrix[8], 1.6);
    QVERIFY(device->device == static_cast<orvikcam::ICam *>(device.get()));
    // The index pointer refers to a member of the same object, so it is valid only as long as the
    // device stays at its address.
    QCOMPARE(device->m_resolutionIndex, &device->resolution);

    // Without the model flags the heater and light source stay at 0; a long range keeps 5 s in trigger mode.
    simgige::SimDescription wide;
    wide.parameters.push_back({11, 30, 60000000, 15000});
    wide.parameters.push_back({32, 0, 9, 4});
    Fixture g(wide);
    auto plain = deviceOf(g);
    QCOMPARE(plain->triggerModeTime, 5000000u);
    QCOMPARE(plain->heat, std::uint16_t(0));

    // A description without the exposure parameter leaves every exposure limit at 0.
    Fixture none{simgige::SimDescription{}};
    auto bare = deviceOf(none);
    QCOMPARE(bare->exposureMin, 0u);
    QCOMPARE(bare->exposureMax, 0u);
    QCOMPARE(bare->exposureDefault, 0u);
    QCOMPARE(bare->triggerModeTime, 0u);
    QCOMPARE(bare->videoModeTime, 0u);
}

// The limit comes from the 32-byte output buffer: 31 characters and the terminator just fit. A
// serial of 32 is dropped as a whole, not shortened.
void TstGigePipeline::serialLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    QTest::newRow("one") << 1 << true;
    QTest::newRow("31") << 31 << true;
    QTest::newRow("32") << 32 << false;
}

void TstGigePipeline::serialLength()
{
    QFETCH(int, length);
    QFETCH(bool, kept);
    simgige::SimDescription d;
    d.serial = std::string(std::size_t(length), 'S');
    Fixture f(d);
    auto device = deviceOf(f);
    QCOMPARE(device->serialValid, kept);
    char out[32] = {};
    // A dropped serial is reported as E_NOTIMPL.
    QCOMPARE(device->CopySerial(out), kept ? S_OK : E_NOTIMPL);
    if (kept)
        QCOMPARE(std::string(out), d.serial);
}

void TstGigePipeline::triggerWaitAndTecRange()
{
    simgige::SimDescription d;
    // The three numbers of this entry come back, in order, as the trigger wait parameters.
    d.sensorValues = {{105, 3000, 9000}};
    d.parameters.push_back({4127, 100, 3000, 200});
    Fixture f(d);
    auto device = deviceOf(f);
    int percent = 0, extra = 0, third = 0;
    device->GetTriggerWaitParameters(&percent, &extra, &third);
    QCOMPARE(percent, 105);
    QCOMPARE(extra, 3000);
    QCOMPARE(third, 9000);
    // The range is packed with the maximum in the upper 16 bits and the minimum in the lower: 3000
    // and 100. The default of 200 plays no part, and without parameter 4127 the answer is 0.
    QCOMPARE(device->GetOption84(), (3000u << 16) | 100u);

    Fixture g;
    QCOMPARE(deviceOf(g)->GetOption84(), 0u);
}

void TstGigePipeline::presetDefaults()
{
    simgige::SimDescription d;
    d.parameters.push_back({11, 30, 2000000, 15000});
    d.parameters.push_back({18, 0, 255, 12});
    d.parameters.push_back({32, 0, 9, 4});
    d.parameters.push_back({33, 0, 7, 3});
    Fixture f(d);
    const orvikcam::ModelRecord all = modelWith(orvikcam::MF_BLACKLEVEL | orvikcam::MF_HEAT | orvikcam::MF_LIGHTSOURCE);
    auto device = deviceOf(f, &all);
    orvikcam::PresetRecord r{};
    device->FillPresetDefaults(&r);
    // The preset takes the raw default of 12, whereas the device's blackLevel is scaled to the
    // sensor depth.
    QCOMPARE(le(r, 422, 2), 12u); // the parameter's default, unscaled
    // The preset holds the full 5000000 even though this camera's exposure maximum is 2000000; the
    // cut seen in triggerModeTime is not applied to this field.
    QCOMPARE(le(r, 428, 4), 5000000u);
    QCOMPARE(le(r, 432, 4), 15000u);
    QCOMPARE(le(r, 450, 1), 4u);
    QCOMPARE(le(r, 457, 1), 3u);

    const orvikcam::ModelRecord none = modelWith(0);
    auto bare = deviceOf(f, &none);
    orvikcam::PresetRecord s{};
    // The record is filled with 0xEE first, so the zeros expected below show that the fields were
    // written and not merely left alone.
    s.fill(0xEE);
    bare->FillPresetDefaults(&s);
    QCOMPARE(le(s, 422, 2), 0u);
    QCOMPARE(le(s, 450, 1), 0u);
    QCOMPARE(le(s, 457, 1), 0u);
    // A null record must be accepted without a crash.
    bare->FillPresetDefaults(nullptr);
}

// Each setter depends on one flag, held either by the camera description (cooler, low noise) or by
// the model record (conversion gain, light source). Setting that flag in the other place must give
// E_NOTIMPL and send nothing.
void TstGigePipeline::commandsByFlags()
{
    // When result is not S_OK, value is unused and code names the command that must not appear.
    struct Case {
        const char *name;
        std::uint64_t cameraFlags;
        std::uint64_t modelFlags;
        std::function<HRESULT(gige::GImpl &)> call;
        HRESULT result;
        std::uint32_t code;
        std::uint32_t value;
    };
    // Some rows show that the argument is not sent as it stands. Skip sends the stored setting of
    // 1 although false is passed, conversion gain cuts 0x102 to 2, and the light source cuts
    // 0x10005 to 5.
    const Case cases[] = {
        {"skip sends the pipeline's setting", 0, 0,
         [](gige::GImpl &g) {
             g.skip = 1;
             g.SetSkip(false);
             return S_OK;
         },
         S_OK, 25, 1},
        {"cooler", orvikcam::MF_TEC_ONOFF, 0, [](gige::GImpl &g) { return g.SetTec(true); }, S_OK, 4125, 1},
        {"cooler without the camera flag", 0, orvikcam::MF_TEC_ONOFF,
         [](gige::GImpl &g) { return g.SetTec(true); }, E_NOTIMPL, 4125, 0},
        {"conversion gain low 8 bits", 0, orvikcam::MF_CG, [](gige::GImpl &g) { return g.SetCg(0x102); }, S_OK, 19,
         2},
        {"HDR conversion gain", 0, orvikcam::MF_CG_HDR, [](gige::GImpl &g) { return g.SetCg(1); }, S_OK, 19, 1},
        {"conversion gain without the model flag", orvikcam::MF_CG, 0,
         [](gige::GImpl &g) { return g.SetCg(1); }, E_NOTIMPL, 19, 0},
        {"low noise: the model's default without a processor", orvikcam::MF_LOW_NOISE, 0,
         [](gige::GImpl &g) { return g.SetLowNoise(false); }, S_OK, 22, 1},
        {"low noise without the camera flag", 0, orvikcam::MF_LOW_NOISE,
         [](gige::GImpl &g) { return g.SetLowNoise(true); }, E_NOTIMPL, 22, 0},
        {"light source", 0, orvikcam::MF_LIGHTSOURCE, [](gige::GImpl &g) { return g.SetLightSource(0x10005); },
         S_OK, 33, 5},
    };
    for (const Case &c : cases) {
        simgige::SimDescription d;
        d.flags |= c.cameraFlags;
        d.parameters.push_back({33, 0, 7, 0});
        Fixture f(d);
        QCOMPARE(f.openSession(), S_OK);
        orvikcam::ModelRecord model = modelWith(c.modelFlags);
        // With no processor running, SetLowNoise(false) sends this default, hence the 1 expected
        // in its row.
        model.defaultLowNoise = 1;
        auto device = deviceOf(f, &model);
        // Cleared after the session is open, so that commands sent while opening are not counted
        // as the setter's.
        f.sim.clearReceived();
        QVERIFY2(c.call(*device) == c.result, c.name);
        flush(f);
        const auto sent = f.got('P', c.code, 0);
        if (c.result == S_OK) {
            // Exactly one datagram is expected, so a setter that sent its command twice would fail
            // as well.
            QVERIFY2(sent.size() == 1, c.name);
            QVERIFY2(firstParam(sent[0]) == c.value, c.name);
        } else {
            QVERIFY2(sent.empty(), c.name);
        }
    }
}

void TstGigePipeline::startStopAndBusy()
{
    GigeLogCapture log;
    Fixture f(streamed());
    const orvikcam::ModelRecord *model = gige::BuildGigeModelRecord(f.info);
    QVERIFY(model);
    auto device = deviceOf(f, model);
    FrontBufferPool pool(4, device->frameBytes);
    QCOMPARE(openThroughPipeline(f, *device, pool), S_OK);
    QCOMPARE(device->m_hrOpen, S_OK);
    // From here on only commands sent by the start are recorded, which the trigger and pause
    // checks below depend on.
    f.sim.clearReceived();

    QCOMPARE(gige::GigeStartCamera(*device, 0), S_OK);
    QVERIFY(device->hasProcessor());
    QVERIFY(f.cam->engine());
    // This is the HRESULT form of the Windows error ERROR_BUSY (170, or 0xAA). A second start is
    // refused while the engine of the first is running, and the first carries on.
    QCOMPARE(gige::GigeStartCamera(*device, 0), HRESULT(0x800700AA));
    QVERIFY(log.contains("start: busy, ip = 127.0.0.1"));
    // The predicate itself turns the fixture, since frames advance only while the test does the
    // manager's work; a plain wait would run into the timeout.
    QVERIFY(waitUntil([&] {
        f.turn(f.host.now + 10, 1);
        return pool.count(true) >= 3;
    }, 20000));
    flush(f);
    // Trigger mode and pause off went out with each start.
    QVERIFY(!f.got('P', 0x2028, 0).empty());
    const auto pause = f.got('P', 8, 0);
    QVERIFY(!pause.empty());
    QCOMPARE(firstParam(pause[0]), 0u);

    // Stopping releases the engine, and this is what allows the next start to succeed.
    gige::GigeStopCamera(*device);
    QVERIFY(!f.cam->engine());
    QCOMPARE(gige::GigeStartCamera(*device, 0), S_OK); // a stop frees the way
    gige::GigeStopCamera(*device);
    {
        QCOMPARE(pool.count(false), 0);
    }
    // After close a start reports E_UNEXPECTED instead of busy, and a further stop must do
    // nothing.
    device->close();
    QCOMPARE(gige::GigeStartCamera(*device, 0), E_UNEXPECTED);
    gige::GigeStopCamera(*device); // nothing to stop
}

void TstGigePipeline::autoExposureMetersStreamedFrames()
{
    GigeLogCapture log;
    Fixture f(streamed());
    const orvikcam::ModelRecord *model = gige::BuildGigeModelRecord(f.info);
    QVERIFY(model);
    auto device = deviceOf(f, model);
    FrontBufferPool pool(4, device->frameBytes);
    QCOMPARE(openThroughPipeline(f, *device, pool), S_OK);
    QCOMPARE(gige::GigeStartCamera(*device, 0), S_OK);
    QVERIFY(device->hasProcessor());
    // Enabled after the start, once hasProcessor has confirmed that a processor exists.
    device->PL_SetAutoExpoEnable(1);
    // Frames alone do not show that metering took place, so the wait also needs the
    // PL_AutoExposure entry in the log. The capture is created first so that the entry cannot be
    // missed.
    QVERIFY(waitUntil([&] {
        f.turn(f.host.now + 10, 1);
        return pool.count(true) >= 6 && log.contains("PL_AutoExposure");
    }, 20000));
    gige::GigeStopCamera(*device);
}

// The description's defects, packed into bank 1 by the simulator, load into
// every defect list (x and y past 255 included).
void TstGigePipeline::describedDefectTable()
{
    simgige::SimDescription d;
    d.defects = {{300, 700}, {10, 20}, {254, 255}, {1919, 1079}};
    Fixture f(d);
    QCOMPARE(f.openSession(), S_OK);
    auto device = deviceOf(f);
    // PlbInitDefect reads the table from the camera's flash and waits for the replies, so it has
    // to run inside serve.
    QCOMPARE(f.serve([&] { return device->PlbInitDefect(); }), S_OK);
    QCOMPARE(device->defectListCount, 2u);
    // The defects are described out of order and must come back sorted by y: 20, 255, 700, 1079.
    // Both lists receive the full set.
    const std::vector<std::pair<int, int>> want{{10, 20}, {254, 255}, {300, 700}, {1919, 1079}}; // by row
    for (const orvikcam::DefectList &list : device->defectLists) {
        std::vector<std::pair<int, int>> got;
        for (const orvikcam::DefectEntry &e : list.entries)
            got.emplace_back(e.x, e.y);
        QCOMPARE(got, want);
    }
}

// The factory's table in bank 1 reaches the pipeline's defect hand-over; an
// erased bank reads as no table; the firmware flash erase clears every bank.
void TstGigePipeline::factoryDefectTableAndErase()
{
    Fixture f;
    QCOMPARE(f.openSession(), S_OK);
    Bytes table(2100);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::uint8_t(i * 13 + 1);
    // The first word of the table is its own length. It is written after the fill loop, which
    // would otherwise overwrite it with pattern bytes.
    gige::writeU32(table.data(), std::uint32_t(table.size()));
    QVERIFY(f.sim.model().setFlash(1, 0, table));
    // The start lies inside the bank, but only 10 bytes remain there for 2100, and the write must
    // be refused.
    QVERIFY(!f.sim.model().setFlash(1, 16384 - 10, table)); // past the bank
    auto device = deviceOf(f);
    f.sim.clearReceived();
    std::vector<std::uint8_t> out(0x20000, 0);
    // Runs a call that waits for the camera while the test serves as the manager.
    const auto call = [&](std::function<std::int32_t()> c) { return f.serve(c); };
    const auto readDefect = [&] { return std::uint32_t(call([&] { return std::int32_t(device->ReadDefect(out.data())); })); };
    QCOMPARE(readDefect(), 2100u);
    QVERIFY(std::equal(table.begin(), table.end(), out.begin()));
    // Flash is read in blocks of 1024, so 2100 bytes take three requests (1024 + 1024 + 52). The
    // bank number is in the upper half of the code.
    QCOMPARE(f.got('G', 0x4004 | (1 << 16), 0).size(), std::size_t(3));

    // The top byte of the first argument is the bank, 1 here, and the low part selects the erase.
    // Erased flash reads as 0xFF, so the length word becomes 0xFFFFFFFF, which ReadDefect reports
    // as 0.
    QCOMPARE(call([&] { return device->RwcFlash(0x01000006, 0, 4096, nullptr); }), 0);
    QCOMPARE(f.sim.model().readFlash(1, 0, 4), Bytes(4, 0xFF));
    QCOMPARE(readDefect(), 0u); // the erased length is no table

    QVERIFY(f.sim.model().setFlash(2, 0, Bytes(8, 0x11)));
    // 0xFF in place of a bank number addresses all banks, with offset and length left at 0. Bank 2
    // is filled just before to show that the erase reaches beyond bank 1.
    QCOMPARE(call([&] { return device->RwcFlash(0xFF000006, 0, 0, nullptr); }), 0);
    QCOMPARE(f.sim.model().readFlash(2, 0, 8), Bytes(8, 0xFF));
}

// The result is filled with other values first, so the checks prove that GigeGrabFrame overwrites
// a reused record and leaves no old size behind.
void TstGigePipeline::stillGrabFails()
{
    orvikcam::GrabResult r;
    r.status = 1;
    r.pixelFormat = 3;
    r.info.width = 9;
    gige::GigeGrabFrame(r);
    QCOMPARE(r.status, -1);
    QCOMPARE(int(r.pixelFormat), 12);
    QCOMPARE(r.info.width, 0u);
}

void TstGigePipeline::openWithoutGige()
{
    // GigE is not enabled in this process: no manager, nothing found, nothing built.
    const gige::GigeOpenParts parts = gige::PrepareGigeOpen(u"~GX-key");
    QVERIFY(!parts.camera);
    // Parts without a camera must give a null device, so a caller can pass on a failed lookup and
    // test only the result.
    QVERIFY(!gige::MakeGigeDevice(parts, nullptr));
    QVERIFY(!gige::PrepareGigeOpen(nullptr).camera);
}

QTEST_GUILESS_MAIN(TstGigePipeline)
#include "tst_gige_pipeline.moc"
