/*
 * Tests how the level range is set, applied and stored, both on the host and on models whose
 * camera does it. A Fixture builds a PlBase on a small 16 x 8 model with its own settings store
 * and collects the event codes. Tests then call SetLevelRangeV2 or feed frames with a trailer
 * through ProcessFrame8, and read back the processor's settings, the store and the events. For
 * camera-side control a Camera is attached to base->device and records the writes, which happen
 * only once started is set.
 */
#include "testkit.h"

#include "colourstage.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "plbase.h"
#include "plprocess.h"
#include "pureonlycam.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <cstdint>
#include <memory>
#include <vector>

using orvikcam::PlBase;

namespace {

constexpr int kW = 16, kH = 8;

// Gives three virtuals empty bodies and inherits the constructors, so that Fixture can create the
// object directly.
class Base : public PlBase
{
public:
    using PlBase::PlBase;
    void GetTriggerWaitParameters(int *, int *, int *) override {}
    void FillPresetDefaults(orvikcam::PresetRecord *) override {}
    std::uint32_t GetOption84() override { return 0; }
};

// A camera whose level-range writes are recorded; the rest does nothing.
class Camera : public orvikcam::PureOnlyCam
{
public:
    using RoiRect = orvikcam::RoiRect;
    HRESULT bWriteLevelRange(std::uint8_t mode, const RoiRect &, const std::uint16_t *low,
                             const std::uint16_t *high) override
    {
        // The mode arrives as an unsigned byte and is turned back into a signed number, so 0xFE
        // would be recorded as -2.
        modes.push_back(std::int8_t(mode));
        // Keeps the first of the four values; -1 stands for a null pointer, which no 16-bit level
        // can equal.
        lastLow = low ? low[0] : -1;
        lastHigh = high ? high[0] : -1;
        return result;
    }
    std::vector<int> modes;
    int lastLow = -1, lastHigh = -1;
    HRESULT result = S_OK;
};

// base gets raw pointers to model and store. Members are destroyed in reverse order, so both must
// stay declared before it. The event hook captures this, so a Fixture has to remain where it was
// built.
struct Fixture {
    orvikcam::ModelRecord model{};
    std::unique_ptr<Implcfg> store = std::make_unique<Implcfg>();
    std::unique_ptr<Base> base;
    std::vector<std::uint32_t> events;
    explicit Fixture(bool cameraSide, bool mono = true)
    {
        model.flags = orvikcam::MF_RAW8 | (mono ? orvikcam::MF_MONO : 0) | (cameraSide ? orvikcam::MF_LEVELRANGE_HW : 0);
        model.videoResCount = 1;
        model.sizes[0].width = kW;
        model.sizes[0].height = kH;
        model.gainMin = 100;
        model.gainMax = 1000;
        model.gainDefault = 100;
        store->setTree(std::make_unique<boost::property_tree::ptree>());
        base = std::make_unique<Base>(&model, store.get(), nullptr, std::uint8_t(0), 1u, std::uint32_t(kW * kH));
        base->rgbMode = mono ? 3 : 0;
        // The tests read settings and events straight after ProcessFrame8 without waiting, so the
        // work must not move to another thread.
        base->threaded = false;
        base->eventHook = [this](const std::uint32_t *code) { events.push_back(*code); };
        base->PlbNew(nullptr);
    }
    orvikcam::PlProc8 *proc() { return base->proc8; }
    // Returns low and high of entry 0, then low and high of entry 3, so the tests see the first
    // and the last of the four.
    QVector<int> range()
    {
        const auto &s = proc()->settings;
        return {s.levelLow[0], s.levelHigh[0], s.levelLow[3], s.levelHigh[3]};
    }
    // A raw frame with the camera's trailer behind the image.
    std::vector<std::uint8_t> frame(int low, int high, bool valid)
    {
        // The buffer is 128 image bytes plus a trailer of 2130, 2258 in all. The valid flag at
        // trailer offset 2129 is its very last byte.
        std::vector<std::uint8_t> raw(std::size_t(kW * kH) + 2130, 50);
        raw[std::size_t(kW * kH) + 2112] = std::uint8_t(low);
        raw[std::size_t(kW * kH) + 2120] = std::uint8_t(high);
        raw[std::size_t(kW * kH) + 2129] = valid ? 1 : 0;
        return raw;
    }
};

} // namespace

class TstLevelRange : public QObject
{
    Q_OBJECT

private slots:
    void hostModes_data();
    void hostModes();
    void autoRangeFromHistograms();
    void cameraTrailer_data();
    void cameraTrailer();
    void shortFrameTrailerNotRead();
    void onceModeStoresAtSecondTrailer();
    void cameraModes();
    void restoreAtStart();
    void flushWritesSettings();
};

void TstLevelRange::hostModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("arrays");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVector<int>>("range");
    QTest::newRow("manual") << 0 << true << int(S_OK) << QVector<int>{10, 200, 10, 200};
    // Calls that are refused must leave the range as it was, at the full 0 to 255.
    QTest::newRow("manual without arrays") << 0 << false << int(E_POINTER) << QVector<int>{0, 255, 0, 255};
    QTest::newRow("auto once") << 1 << false << int(S_OK) << QVector<int>{0, 255, 0, 255};
    QTest::newRow("continuous is the camera's") << 2 << true << int(E_INVALIDARG) << QVector<int>{0, 255, 0, 255};
}

void TstLevelRange::hostModes()
{
    QFETCH(int, mode);
    QFETCH(bool, arrays);
    QFETCH(int, result);
    QFETCH(QVector<int>, range);
    Fixture f(false, false);
    // The high bytes are there on purpose: a byte-wide range keeps the low byte, so 0x110A counts
    // as 10 and 0x77C8 as 200.
    const std::uint16_t low[4] = {0x110A, 10, 10, 10}, high[4] = {200, 200, 200, 0x77C8};
    QCOMPARE(int(f.base->SetLevelRangeV2(std::int16_t(mode), nullptr, arrays ? low : nullptr, arrays ? high : nullptr)),
             result);
    QCOMPARE(f.range(), range);
    // The table stretches the range 10 to 200 over 0 to 255: 95 * 255 / 190 is 127 in whole
    // numbers.
    if (mode == 0 && arrays)
        QCOMPARE(int(f.proc()->levelTables[0][105]), (105 - 10) * 255 / 190);
}

void TstLevelRange::autoRangeFromHistograms()
{
    Fixture f(false, false);
    {
        // The inner block gives the lock back before SetLevelRangeV2 runs, since one thread cannot
        // lock a std::mutex twice.
        std::lock_guard<std::mutex> lock(f.proc()->histogramMutex);
        for (auto &t : f.proc()->histogramTables)
            std::fill(t, t + 256, 0.0f);
        const int lows[4] = {3, 5, 9, 7}, highs[4] = {200, 250, 240, 230};
        for (int k = 0; k < 4; ++k) {
            f.proc()->histogramTables[k][lows[k]] = 0.5f;
            f.proc()->histogramTables[k][highs[k]] = 0.5f;
        }
    }
    QCOMPARE(int(f.base->SetLevelRangeV2(1, nullptr, nullptr, nullptr)), int(S_OK));
    // All entries get one common range, the lowest low and the highest high. Entry 3 has 7 and 230
    // in its own histogram and still ends up with 3 and 250.
    QCOMPARE(f.range(), (QVector<int>{3, 250, 3, 250}));
    // Camera-side models leave the automatic range to the camera.
    Fixture c(true);
    c.base->LevelRangeAuto();
    QCOMPARE(c.range(), (QVector<int>{0, 255, 0, 255}));
}

void TstLevelRange::cameraTrailer_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QVector<int>>("range");
    QTest::addColumn<int>("events");
    QTest::newRow("valid") << 20 << 180 << true << QVector<int>{20, 180, 20, 180} << 1;
    // Equal ends make no usable range, so the full range is set instead, but the event is still
    // sent.
    QTest::newRow("low not below high") << 180 << 180 << true << QVector<int>{0, 255, 0, 255} << 1;
    QTest::newRow("not valid") << 20 << 180 << false << QVector<int>{0, 255, 0, 255} << 0;
}

void TstLevelRange::cameraTrailer()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(bool, valid);
    QFETCH(QVector<int>, range);
    QFETCH(int, events);
    Fixture f(true);
    f.proc()->settings.levelLow[0] = 5; // a previous range
    auto raw = f.frame(low, high, valid);
    std::vector<std::uint8_t> out(std::size_t(kW * kH));
    f.base->ProcessFrame8(raw.data(), out.data(), nullptr, 0, 0, std::uint32_t(raw.size()));
    // A trailer without the valid flag must not touch the range. The earlier low of 5 proves it,
    // where a reset to 0 would show. The row's range column is not used in that case.
    if (valid)
        QCOMPARE(f.range(), range);
    else
        QCOMPARE(int(f.proc()->settings.levelLow[0]), 5);
    QCOMPARE(int(std::count(f.events.begin(), f.events.end(), 12u)), events);
}

void TstLevelRange::shortFrameTrailerNotRead()
{
    Fixture f(true);
    // Only the image and part of the trailer arrived: the buffer ends there.
    const std::size_t image = std::size_t(kW * kH);
    // The lengths are no trailer at all, a trailer one byte short so that the valid flag is cut
    // off, and a length of 0. The buffer ends where the data ends, so reading further would leave
    // it.
    for (std::size_t length : {image, image + 2129, std::size_t(0)}) {
        std::vector<std::uint8_t> raw(std::max<std::size_t>(length, image), 50);
        std::vector<std::uint8_t> out(image);
        f.base->ProcessFrame8(raw.data(), out.data(), nullptr, 0, 0, std::uint32_t(length));
        QVERIFY(f.events.empty());
    }
}

void TstLevelRange::onceModeStoresAtSecondTrailer()
{
    Fixture f(true);
    QCOMPARE(int(f.base->SetLevelRangeV2(1, nullptr, nullptr, nullptr)), int(S_OK));
    auto raw = f.frame(30, 220, true);
    std::vector<std::uint8_t> out(std::size_t(kW * kH));
    f.base->ProcessFrame8(raw.data(), out.data(), nullptr, 0, 0, std::uint32_t(raw.size()));
    // The default of 1 comes back, so the first trailer after the request has stored nothing yet.
    QCOMPARE(f.store->GetU32("LevelRangeLow", 1), 1u);
    f.base->ProcessFrame8(raw.data(), out.data(), nullptr, 0, 0, std::uint32_t(raw.size()));
    // The second trailer stores the range, one byte per entry: 30 is 0x1E and 220 is 0xDC. The
    // stored mode becomes 0, so the found range is kept as a manual one.
    QCOMPARE(f.store->GetU32("LevelRangeLow", 1), 0x1E1E1E1Eu);
    QCOMPARE(f.store->GetU32("LevelRangeHigh", 1), 0xDCDCDCDCu);
    QCOMPARE(f.store->GetU32("LevelRange", 9), 0u);
}

void TstLevelRange::cameraModes()
{
    Fixture f(true);
    Camera cam;
    f.base->device = &cam;
    const std::uint16_t low[4] = {10, 10, 10, 10}, high[4] = {90, 90, 90, 90};
    // One column wider than the sensor's 16, which must be refused.
    const orvikcam::RoiRect outside{0, 0, kW + 1, kH};
    QCOMPARE(int(f.base->SetLevelRangeV2(0, &outside, low, high)), int(E_INVALIDARG));
    QCOMPARE(int(f.base->SetLevelRangeV2(0, nullptr, nullptr, high)), int(E_POINTER));
    QCOMPARE(int(f.base->SetLevelRangeV2(0, nullptr, low, high)), int(S_FALSE)); // not started
    QCOMPARE(int(f.base->SetLevelRangeV2(-1, nullptr, nullptr, nullptr)), int(S_FALSE));
    QVERIFY(cam.modes.empty());
    // The range is stored even though the camera was not started and got no write.
    QCOMPARE(f.store->GetU32("LevelRangeLow", 0), 0x0A0A0A0Au);
    f.base->started = true;
    QCOMPARE(int(f.base->SetLevelRangeV2(0, nullptr, low, high)), int(S_OK));
    QCOMPARE((QVector<int>{cam.lastLow, cam.lastHigh}), (QVector<int>{10, 90}));
    QCOMPARE(int(f.base->SetLevelRangeV2(-2, nullptr, low, high)), int(S_OK));
    // Mode -2 sends the camera the full range, while the host keeps 10 to 90.
    QCOMPARE((QVector<int>{cam.lastLow, cam.lastHigh}), (QVector<int>{0, 255}));
    QCOMPARE(f.range(), (QVector<int>{10, 90, 10, 90})); // the host keeps the range
    QCOMPARE(int(f.base->SetLevelRangeV2(2, nullptr, nullptr, nullptr)), int(S_OK));
    QCOMPARE(f.store->GetU32("LevelRange", 9), 2u);
    cam.result = E_FAIL;
    QCOMPARE(int(f.base->SetLevelRangeV2(1, nullptr, nullptr, nullptr)), int(E_FAIL));
    QCOMPARE(int(f.base->SetLevelRangeV2(5, nullptr, nullptr, nullptr)), int(E_INVALIDARG));
    // The refused calls and those made before started left no entry. The second 0 comes from mode
    // -2, and the last 1 from the write that returned E_FAIL.
    QCOMPARE((cam.modes), (std::vector<int>{0, 0, 2, 1}));
}

void TstLevelRange::restoreAtStart()
{
    Fixture f(true);
    // 65534 is -2 stored as an unsigned 16-bit number.
    f.store->PutU16("LevelRange", 65534);
    f.store->PutU32("LevelRangeLow", 0x04030201);
    f.store->PutU32("LevelRangeHigh", 0xF0F0F0F0);
    QCOMPARE(int(f.base->InitPipeLineStep2()), int(S_OK));
    QCOMPARE(int(f.base->levelRangeMode), -2);
    // Entry 0 is the lowest byte: 0x04030201 gives 1 for entry 0 and 4 for entry 3, and 0xF0 is
    // 240.
    QCOMPARE(f.range(), (QVector<int>{1, 240, 4, 240}));
    f.base->DeleteProcessor();
}

void TstLevelRange::flushWritesSettings()
{
    Fixture f(false, false);
    f.proc()->settings.gamma = 140;
    f.base->FlushCfg();
    QCOMPARE(f.store->GetInt("Gamma", 0), 140);
    // The test never sets this value, so reading 120 and not the default 0 shows that the flush
    // writes more than the changed setting.
    QCOMPARE(f.store->GetInt("AutoExposureTarget", 0), 120);
}

TV_TEST_MAIN(TstLevelRange)
#include "tst_levelrange.moc"
