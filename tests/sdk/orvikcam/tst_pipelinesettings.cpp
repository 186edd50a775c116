/*
 * Checks how a processor's settings are read from a key and value store, brought into range,
 * turned into working state such as gains, pixel regions and tables, and written back. Fixture
 * ties a model record, a store and a processor together, and its load() resets the settings before
 * reading the store. The tests put values into the store or straight into the processor, call the
 * library and compare both the settings block and what is derived from it. Log sink and process
 * state are global to the program, so cleanup() puts them back between tests.
 */
#include "testkit.h"

#include "colourstage.h"
#include "implcfg.h"
#include "kernelfixtures.h"
#include "modelrecord.h"
#include "processstate.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using orvikcam::PlProc8;
using orvikcam::PlProc16;

namespace {

// Lines received by collect(), which is handed nothing but the text and so needs a list at file
// scope. Tests that compare exact output clear it after load().
std::vector<std::string> g_lines;
void collect(const char *line)
{
    g_lines.emplace_back(line);
}

// Fields not named here are zero. The gain limits come back in the expected values: an empty store
// gives gain 150, and a stored 9000 ends at 5000. The defaults for CG and low noise are there even
// when the matching feature flags are not passed in.
orvikcam::ModelRecord colourModel(std::uint64_t flags = 0)
{
    orvikcam::ModelRecord m{};
    m.flags = flags;
    m.gainMin = 100;
    m.gainMax = 5000;
    m.gainDefault = 150;
    m.bitDepth = 12;
    m.defaultCg = 2;
    m.defaultLowNoise = 1;
    return m;
}

// A processor of a 1920 x 1080 frame with a store of the given options and tree.
template <typename S = std::uint8_t>
struct Fixture {
    // The processor holds plain pointers to the model and the store, so both must outlive it.
    // Members are destroyed in reverse order, which lets proc go first as long as it is declared
    // last. For the same reason a fixture must not be copied or moved: proc->model would still
    // point into the old one.
    orvikcam::ModelRecord model;
    std::unique_ptr<Implcfg> store = std::make_unique<Implcfg>();
    std::unique_ptr<orvikcam::PlProc<S>> proc = KernelTest::makeProcessor<S>(true, 3, false, false);
    explicit Fixture(const std::string &options, std::uint64_t flags = 0) : model(colourModel(flags))
    {
        store->ParseSpec(options);
        // The tree starts empty, so a load finds no key unless the test has put one in.
        store->setTree(std::make_unique<boost::property_tree::ptree>());
        attach();
    }
    // Has to be called again whenever store is replaced, since proc->store would otherwise point
    // at the freed one.
    void attach()
    {
        proc->store = store.get();
        proc->model = &model;
        proc->modelFlags = model.flags;
        proc->procWidth = 1920;
        proc->procHeight = 1080;
        // These limits show up in the tests: a stored exposure of 5 becomes 100, and a requested
        // maximum of 9999999 becomes 1000000.
        proc->exposureMin = 100;
        proc->exposureMax = 1000000;
        proc->exposureDefault = 20000;
    }
    void load()
    {
        // The reset gives a known base, because a setting without a stored key keeps its reset
        // value. The switches are set after it, so the reset can't undo them, and before the load
        // that follows.
        orvikcam::ResetSettings(proc.get());
        proc->settings.switches = 0xFF;
        orvikcam::LoadSettings(proc.get());
    }
};

// Red, green and blue as one value, so that a single comparison covers all three.
QVector<int> gains(const orvikcam::PlProc<std::uint8_t> *p)
{
    return {p->wbGain[0], p->wbGain[1], p->wbGain[2]};
}

} // namespace

class TstPipelineSettings : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void emptyStoreGivesDefaults_data();
    void emptyStoreGivesDefaults();
    void storedValues_data();
    void storedValues();
    void regionUnits_data();
    void regionUnits();
    void whiteBalanceTables();
    void autoExposureRange_data();
    void autoExposureRange();
    void setHsb();
    void saveAndLoadThroughJson();
    void carriedOverSettingsChecked();
};

// Qt Test calls this after every test function and data row, also after a failed one. A failing
// QCOMPARE leaves its function at once, so restoring the state at the end of a test would not be
// enough.
void TstPipelineSettings::cleanup()
{
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    orvikcam::setLogSink(nullptr);
    g_lines.clear();
}

// The options choose the white balance mode and the auto exposure mode; the neutral gains differ
// between the two white balance modes.
void TstPipelineSettings::emptyStoreGivesDefaults_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("temptint");
    QTest::addColumn<int>("aeMode");
    QTest::newRow("temperature and tint") << "wb=temptint;ae=true" << true << 1;
    QTest::newRow("rgb gains, ae off") << "wb=rgb;ae=false" << false << 0;
}

void TstPipelineSettings::emptyStoreGivesDefaults()
{
    QFETCH(QString, options);
    QFETCH(bool, temptint);
    QFETCH(int, aeMode);
    Fixture<> f(options.toStdString());
    f.load();
    const orvikcam::PipelineSettings &s = f.proc->settings;
    QCOMPARE(int(s.aeTarget), 120);
    QCOMPARE(int(s.aeMode), aeMode);
    QCOMPARE(int(s.gain), 150);
    QCOMPARE(int(s.exposureTime), 20000);
    QCOMPARE(s.hue, 0);
    QCOMPARE(s.saturation, 128);
    QCOMPARE(s.brightness, 0);
    QCOMPARE(s.contrast, 0);
    QCOMPARE(s.gamma, 100);
    QCOMPARE(int(s.monochrome), 0);
    QCOMPARE(int(s.lightFrequency), 2);
    QCOMPARE(int(s.aePolicy), 1);
    QCOMPARE(int(s.aeThreshold), 5);
    QCOMPARE(int(s.defectT1), 10);
    // The model has no feature flags here, so none of the conversion gain bits (0x240) is set
    // although the record names a default.
    QCOMPARE(s.flags, std::uint32_t(0x1100));
    // Stored rectangles are in ten-millionths of the frame size, in the order left, top, right,
    // bottom. The left edge is 0.4 x 1920 = 768 pixels and the bottom edge 0.6 x 1080 = 648, the
    // values checked below.
    QCOMPARE((QVector<int>{s.aeRect[0], s.aeRect[1], s.aeRect[2], s.aeRect[3]}),
             (QVector<int>{4000000, 4000000, 6000000, 6000000}));
    QCOMPARE(s.abbRect[3], 6000000);
    QCOMPARE(s.vignetMidPoint, 0.125);
    if (temptint) {
        QCOMPARE(s.temperature, 6503);
        QCOMPARE(s.tint, 1000);
        QCOMPARE(gains(f.proc.get()), (QVector<int>{256, 256, 256}));
    } else {
        // In gains mode the block carries the gains instead: green in the upper 16 bits of
        // temperature, red in the lower ones, blue in tint. 0x800080 is thus 128 and 128.
        QCOMPARE(s.temperature, 0x800080);
        QCOMPARE(s.tint, 128);
        QCOMPARE(gains(f.proc.get()), (QVector<int>{128, 128, 128}));
    }
    QVERIFY(!f.proc->softwareWbActive);
    // The region in pixels of the processing size: the centre fifth.
    QCOMPARE(f.proc->aeRegion.left, 768);
    QCOMPARE(f.proc->aeRegion.bottom, 648);
}

// Each row puts one key into an otherwise empty store. The "field" column is a label that
// storedValues() turns into the value to read.
void TstPipelineSettings::storedValues_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("expected");
    const QString rgb = "wb=rgb", tt = "wb=temptint";
    // A stored gain is an offset from 128: -127 gives 1 and 127 gives 255. -500 would give -372
    // and is raised to 1, so a gain never reaches zero here.
    QTest::newRow("WBGainR -127") << rgb << "WBGainR" << "-127" << "red" << 1;
    QTest::newRow("WBGainR 127") << rgb << "WBGainR" << "127" << "red" << 255;
    QTest::newRow("WBGainB -500 clamps") << rgb << "WBGainB" << "-500" << "blue" << 1;
    QTest::newRow("temperature clamped") << tt << "WhiteBalanceTemp" << "99999" << "temperature" << 15000;
    QTest::newRow("tint clamped") << tt << "WhiteBalanceTint" << "3" << "tint" << 200;
    QTest::newRow("Rotate 45 sets nothing") << tt << "Rotate" << "45" << "rotate" << 0;
    QTest::newRow("Rotate 270") << tt << "Rotate" << "270" << "rotate" << 0x20;
    QTest::newRow("AePercent 100 is 0") << tt << "AePercent" << "100" << "aePercent" << 0;
    QTest::newRow("AePercent 40") << tt << "AePercent" << "40" << "aePercent" << 40;
    QTest::newRow("VideoDemosaic 5 is 0") << tt << "VideoDemosaic" << "5" << "videoDemosaic" << 0;
    QTest::newRow("VideoDemosaic 4") << tt << "VideoDemosaic" << "4" << "videoDemosaic" << 4;
    // Value 1 means both tone bits, 0x80 and 0x100, while 2 means 0x100 alone. That is why 7,
    // brought down to 2, reads as 0x100.
    QTest::newRow("ToneMapping 1 keeps 0x100") << tt << "ToneMapping" << "1" << "tone" << 0x180;
    QTest::newRow("ToneMapping 0 clears both") << tt << "ToneMapping" << "0" << "tone" << 0;
    QTest::newRow("ToneMapping 7 clamps to 2") << tt << "ToneMapping" << "7" << "tone" << 0x100;
    QTest::newRow("target below range") << tt << "AutoExposureTarget" << "3" << "aeTarget" << 16;
    QTest::newRow("gamma above range") << tt << "Gamma" << "500" << "gamma" << 180;
    // Text that is no number counts as a missing key and gives the default.
    QTest::newRow("hue of another type") << tt << "Hue" << "warm" << "hue" << 0;
    QTest::newRow("HZ50 0 means 60 Hz") << tt << "HZ50" << "0" << "lightFrequency" << 0;
    QTest::newRow("USM 300") << tt << "USM" << "300" << "usm" << 300;
    QTest::newRow("USM 900 clamps") << tt << "USM" << "900" << "usm" << 500;
    QTest::newRow("exposure below the minimum") << tt << "ExposureTime" << "5" << "exposureTime" << 100;
    QTest::newRow("gain above the maximum") << tt << "ExposureAGain" << "9000" << "gain" << 5000;
    // The mask for "cg" covers 0x200 and 0x40, so a bit left over from the model's default would
    // show up in the result.
    QTest::newRow("CG 1 replaces the default") << tt << "CG" << "1" << "cg" << 0x40;
    QTest::newRow("LowNoise 0 clears") << tt << "LowNoise" << "0" << "lowNoise" << 0;
}

void TstPipelineSettings::storedValues()
{
    QFETCH(QString, options);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(int, expected);
    // Both feature flags are on for all rows, because the CG and LowNoise rows test settings that
    // belong to those features.
    Fixture<> f(options.toStdString(), orvikcam::MF_CG | orvikcam::MF_LOW_NOISE);
    // The value must be in the tree before load(), which is what reads it. It is put in as text,
    // so the conversion to a number is tested as well.
    f.store->tree()->put(key.toStdString(), value.toStdString());
    f.load();
    const orvikcam::PipelineSettings &s = f.proc->settings;
    // The lambdas read through references into the loaded fixture, and only the selected one runs.
    // The masks cut out the bits under test, since flags also holds defaults such as 0x1000.
    const std::map<QString, std::function<int()>> fields = {
        {"red", [&] { return f.proc->wbGain[0]; }},
        {"blue", [&] { return f.proc->wbGain[2]; }},
        {"temperature", [&] { return s.temperature; }},
        {"tint", [&] { return s.tint; }},
        {"rotate", [&] { return int(s.flags & 0x38); }},
        {"aePercent", [&] { return int(s.aePercent); }},
        {"videoDemosaic", [&] { return int(s.videoDemosaic); }},
        {"tone", [&] { return int(s.flags & 0x180); }},
        {"aeTarget", [&] { return int(s.aeTarget); }},
        {"gamma", [&] { return s.gamma; }},
        {"hue", [&] { return s.hue; }},
        {"lightFrequency", [&] { return int(s.lightFrequency); }},
        {"usm", [&] { return int((s.flags & orvikcam::kProcSharpenMask) >> orvikcam::kProcSharpenShift); }},
        {"exposureTime", [&] { return int(s.exposureTime); }},
        {"gain", [&] { return int(s.gain); }},
        {"cg", [&] { return int(s.flags & 0x240); }},
        {"lowNoise", [&] { return int(s.flags & orvikcam::kProcLowNoise); }},
    };
    // A mistyped label in a data row fails here instead of throwing from at().
    QVERIFY(fields.count(field));
    QCOMPARE(fields.at(field)(), expected);
}

// The stored value is pixels x 10000000 / size: 100 of 1920 gives 520833.33, kept as 520833. For
// the whole width the product is 19200000000, beyond 32 bits although the result fits. A result
// that doesn't fit, or a size of 0, gives 0.
void TstPipelineSettings::regionUnits_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("stored");
    QTest::newRow("100 of 1920") << 100 << 1920 << 520833;
    QTest::newRow("whole width") << 1920 << 1920 << 10000000;
    QTest::newRow("size 0") << 100 << 0 << 0;
    QTest::newRow("does not fit 32 bits") << 2000000 << 3 << 0;
}

void TstPipelineSettings::regionUnits()
{
    QFETCH(int, pixels);
    QFETCH(int, size);
    QFETCH(int, stored);
    QCOMPARE(orvikcam::pixelsToStored(pixels, size), stored);
    // Only rows of the fixture's own width can also go through a processor.
    if (size != 1920)
        return;
    Fixture<> f("wb=temptint");
    f.load();
    f.proc->aeRegion = {pixels, 10, pixels, 20};
    // Saving converts the pixel region and writes it both to the store and to the settings block.
    // The fallback of -1 below makes a key that was not written visible.
    orvikcam::SaveSettings(f.proc.get());
    QCOMPARE(f.store->GetInt("AERectLeft", -1), stored);
    QCOMPARE(f.proc->settings.aeRect[0], stored);
}

void TstPipelineSettings::whiteBalanceTables()
{
    orvikcam::ProcessStateOverride o;
    Fixture<> f("wb=rgb", orvikcam::MF_ISP);
    // These are static so that the lambda below can reach them without a capture. Statics keep
    // their values between calls, hence the explicit reset of the counter.
    static int hookGains[3];
    static int hookCalls;
    hookCalls = 0;
    f.proc->hooks.deviceWhiteBalance = [](void *, const int g[3]) {
        std::copy(g, g + 3, hookGains);
        ++hookCalls;
    };
    // The marker 7 tells an untouched table from a rebuilt one: entry 200 of an identity table
    // would be 200.
    for (auto &t : f.proc->wbTables)
        t.fill(7);
    // Equal gains: tables untouched, software white balance off, the device neutral.
    f.proc->wbGain[0] = f.proc->wbGain[1] = f.proc->wbGain[2] = 128;
    orvikcam::RebuildWbTables(f.proc.get());
    QVERIFY(!f.proc->softwareWbActive);
    QCOMPARE(int(f.proc->wbTables[0][200]), 7);
    QCOMPARE(hookCalls, 1);
    QCOMPARE((QVector<int>{hookGains[0], hookGains[1], hookGains[2]}), (QVector<int>{256, 256, 256}));
    // 256 x 128, 256 x 128, 256 x 200.
    f.proc->wbGain[2] = 200;
    // One differing gain is enough to switch software white balance on. Blue now stands to the
    // others as 200 / 128 = 1.5625, and the device gets the same ratio as 400 to 256.
    orvikcam::RebuildWbTables(f.proc.get());
    QVERIFY(f.proc->softwareWbActive);
    for (int i = 0; i < 256; ++i) {
        // Products are cut, not rounded, and then capped: entry 163 is 254.6875 and becomes 254,
        // entry 164 is 256.25 and becomes 255. Red has the ratio 1 and maps to itself.
        QCOMPARE(int(f.proc->wbTables[2][std::size_t(i)]), std::min(255, int(std::trunc(i * 1.5625))));
        QCOMPARE(int(f.proc->wbTables[0][std::size_t(i)]), i);
    }
    QCOMPARE((QVector<int>{hookGains[0], hookGains[1], hookGains[2]}), (QVector<int>{256, 256, 400}));
    QVERIFY(orvikcam::frameTables(f.proc.get())->softwareWb);

    // A 12-bit processor caps at 4095, also for words above the depth.
    Fixture<std::uint16_t> w("wb=rgb");
    w.proc->wbGain[0] = 255;
    w.proc->wbGain[1] = w.proc->wbGain[2] = 1;
    orvikcam::RebuildWbTables(w.proc.get());
    // The ratio is 255 to 1, and 17 x 255 = 4335 is the first product above 4095.
    QCOMPARE(int(w.proc->wbTables[0][17]), 4095);
    // The table has an entry for every 16-bit word, so a sample above the bit depth still reads
    // inside it and comes out as 4095 even at ratio 1.
    QCOMPARE(int(w.proc->wbTables[1][65535]), 4095);
    QCOMPARE(int(w.proc->wbTables[1][17]), 17);
}

// Arguments and results are in different orders: maximum comes first in args, minimum first in
// range. A zero argument leaves its value as it was. The maximum gain of 50 lies below the current
// minimum of 100, so the old 500 stays.
void TstPipelineSettings::autoExposureRange_data()
{
    QTest::addColumn<QVector<int>>("args"); // max time, min time, max gain, min gain
    QTest::addColumn<QVector<int>>("range"); // min time, max time, min gain, max gain
    QTest::newRow("all zero changes nothing") << QVector<int>{0, 0, 0, 0} << QVector<int>{200, 350000, 100, 500};
    QTest::newRow("within the limits") << QVector<int>{50000, 1000, 1000, 200} << QVector<int>{1000, 50000, 200, 1000};
    QTest::newRow("clamped to the model") << QVector<int>{9999999, 1, 9999, 1}
                                          << QVector<int>{100, 1000000, 100, 5000};
    QTest::newRow("maximum below the minimum is ignored") << QVector<int>{0, 0, 50, 0}
                                                          << QVector<int>{200, 350000, 100, 500};
}

void TstPipelineSettings::autoExposureRange()
{
    QFETCH(QVector<int>, args);
    QFETCH(QVector<int>, range);
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x200;
    orvikcam::overrideProcessState(o);
    orvikcam::setLogSink(collect);
    Fixture<> f("wb=temptint");
    // The starting times and the maximum gain differ from the limits of model and processor, so an
    // unchanged value can't be mistaken for a clamped one.
    f.proc->aeMinTime = 200;
    f.proc->aeMaxTime = 350000;
    f.proc->aeMinGain = 100;
    f.proc->aeMaxGain = 500;
    orvikcam::PL_SetAutoExpoRange(f.proc.get(), std::uint32_t(args[0]), std::uint32_t(args[1]),
                                  std::uint16_t(args[2]), std::uint16_t(args[3]));
    QCOMPARE((QVector<int>{int(f.proc->aeMinTime), int(f.proc->aeMaxTime), f.proc->aeMinGain, f.proc->aeMaxGain}), range);
    // The logged numbers are the range after clamping, not the arguments: the third row prints
    // 100, 1000000, 100, 5000.
    const std::string line = "PL_SetAutoExpoRange: " + std::to_string(range[0]) + ", " + std::to_string(range[1]) + ", " +
                             std::to_string(range[2]) + ", " + std::to_string(range[3]);
    // Looked up anywhere in the list, as other calls may have logged lines of their own.
    QVERIFY(std::find(g_lines.begin(), g_lines.end(), line) != g_lines.end());
}

void TstPipelineSettings::setHsb()
{
    orvikcam::ProcessStateOverride o;
    o.flags |= 0x200;
    orvikcam::overrideProcessState(o);
    orvikcam::setLogSink(collect);
    // One value above its range, one below and one inside, to see both clamps and a plain
    // assignment in one call.
    const int hsb[3] = {500, -3, 10};
    // Without a processor the call returns false. The cast is needed to select the pixel type,
    // which a bare nullptr can't do.
    QVERIFY(!orvikcam::PL_SetHSB(static_cast<PlProc8 *>(nullptr), hsb));
    {
        Fixture<> mono("wb=temptint", orvikcam::MF_MONO);
        mono.load();
        g_lines.clear();
        // On a monochrome model the call still succeeds, but it changes no hue and logs nothing.
        QVERIFY(orvikcam::PL_SetHSB(mono.proc.get(), hsb));
        QCOMPARE(mono.proc->settings.hue, 0);
        QVERIFY(g_lines.empty());
    }
    Fixture<> f("wb=temptint");
    f.load();
    // Drops what load() may have logged, since the whole list is compared with a single line
    // below.
    g_lines.clear();
    const auto before = f.proc->toneTable;
    QVERIFY(orvikcam::PL_SetHSB(f.proc.get(), hsb));
    // The log shows the values as passed in, while the settings hold the clamped ones: 500 becomes
    // 180 and -3 becomes 0.
    QCOMPARE(g_lines, (std::vector<std::string>{"PL_SetHSB: 500, -3, 10"}));
    QCOMPARE(f.proc->settings.hue, 180);
    QCOMPARE(f.proc->settings.saturation, 0);
    QCOMPARE(f.proc->settings.brightness, 10);
    QVERIFY(f.proc->toneTable != before); // brightness changed
    QCOMPARE(orvikcam::frameTables(f.proc.get())->hue, 180);
}

void TstPipelineSettings::saveAndLoadThroughJson()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string file = dir.filePath("s.json").toStdString();
    // Both white balance modes are run, because they keep different things: temperature and tint
    // in one, the three gains in the other.
    for (bool temptint : {true, false}) {
        const std::string options = std::string(temptint ? "wb=temptint" : "wb=rgb") + ";json=" + file;
        orvikcam::PipelineSettings saved;
        // Declared outside the inner block, whose end destroys the first fixture. After that the
        // values can only come back through the file.
        int savedGains[3];
        {
            Fixture<> f(options, orvikcam::MF_CG | orvikcam::MF_LOW_NOISE);
            f.load();
            orvikcam::PipelineSettings &s = f.proc->settings;
            // The values differ from the defaults in emptyStoreGivesDefaults, for instance 90
            // against 120, so a key lost on the way would show as a default.
            s.aeTarget = 90;
            s.hue = -40;
            s.saturation = 170;
            s.brightness = 12;
            s.contrast = -30;
            s.gamma = 130;
            s.mirror = 3;
            s.videoDemosaic = 2;
            s.lightFrequency = 1;
            s.aePolicy = 3;
            s.aeThreshold = 9;
            s.defectT1 = 40;
            s.defectT2 = 7;
            // The defect switch has no key of its own and stays as reset.
            s.flags = orvikcam::kProcDefectCorrection | orvikcam::kProcRotate180 | orvikcam::kProcToneCurve1 | orvikcam::kProcToneCurve2 |
                      orvikcam::kProcNegative | orvikcam::kProcConversionGain1 | (123u << orvikcam::kProcSharpenShift);
            if (temptint) {
                s.temperature = 4200;
                s.tint = 1300;
            } else {
                f.proc->wbGain[0] = 20;
                f.proc->wbGain[1] = 128;
                f.proc->wbGain[2] = 250;
            }
            // The bottom edge 1025 is 9490740.74 in stored units. Cutting the fraction in both
            // directions would bring it back as 1024, so the check of 1025 at the end also guards
            // the rounding.
            f.proc->awbRegion = {96, 54, 1823, 1025};
            orvikcam::SaveSettings(f.proc.get());
            // The fallback 9 is not a value that saving should produce, so a missing key can't
            // pass. Both tone bits together are saved as 1, the reverse of the ToneMapping rows
            // above.
            QCOMPARE(f.store->GetU32("ToneMapping", 9), 1u);
            QCOMPARE(f.store->GetU32("Rotate", 9), 180u);
            QCOMPARE(int(f.store->dump_to_file(file)), 0);
            // Copied only after SaveSettings, because saving also writes the stored rectangles
            // into the block, and awbRect is compared below.
            saved = s;
            std::copy(f.proc->wbGain, f.proc->wbGain + 3, savedGains);
            // Temperature and tint were assigned directly, so the gains expected after loading are
            // worked out from them here instead of being taken from the processor.
            if (temptint)
                orvikcam::TempTint2Gain(4200, 1300, savedGains);
        }
        Fixture<> g(options, orvikcam::MF_CG | orvikcam::MF_LOW_NOISE);
        // The new store is built from options that name the JSON file. Assigning it frees the old
        // store, so attach() must run before the processor is used again.
        g.store = std::make_unique<Implcfg>(u"cam", options);
        g.attach();
        g.load();
        const orvikcam::PipelineSettings &s = g.proc->settings;
        QCOMPARE(int(s.aeTarget), int(saved.aeTarget));
        QCOMPARE(s.hue, saved.hue);
        QCOMPARE(s.saturation, saved.saturation);
        QCOMPARE(s.brightness, saved.brightness);
        QCOMPARE(s.contrast, saved.contrast);
        QCOMPARE(s.gamma, saved.gamma);
        QCOMPARE(int(s.mirror), 3);
        QCOMPARE(int(s.videoDemosaic), 2);
        QCOMPARE(int(s.lightFrequency), 1);
        QCOMPARE(int(s.aePolicy), 3);
        QCOMPARE(int(s.aeThreshold), 9);
        QCOMPARE(int(s.defectT1), 40);
        QCOMPARE(int(s.defectT2), 7);
        QCOMPARE(s.flags, saved.flags);
        if (temptint) {
            QCOMPARE(s.temperature, saved.temperature);
            QCOMPARE(s.tint, saved.tint);
        } else { // the block packs the loaded gains
            // With gains 20, 128 and 250 this is (128 << 16) | 20 = 8388628, and tint is 250.
            QCOMPARE(s.temperature, (savedGains[1] << 16) | savedGains[0]);
            QCOMPARE(s.tint, savedGains[2]);
        }
        QCOMPARE(gains(g.proc.get()), (QVector<int>{savedGains[0], savedGains[1], savedGains[2]}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(s.awbRect[i], saved.awbRect[i]);
        QCOMPARE(g.proc->awbRegion.left, 96);
        QCOMPARE(g.proc->awbRegion.bottom, 1025);
    }
}

// Passes a settings block from elsewhere to a fresh processor without load(), so the clamping seen
// here is done by CarryOverSettings itself.
void TstPipelineSettings::carriedOverSettingsChecked()
{
    orvikcam::PipelineSettings c;
    c.aeTarget = 250;
    c.hue = 999;
    c.saturation = -4;
    c.temperature = 100;
    c.tint = 99999;
    c.gamma = 5;
    // Comparisons with NaN are false, so a plain minimum and maximum test could let it through; it
    // has to come out as 0.
    c.vignetAmount = std::nan("");
    c.vignetMidPoint = 3.0;
    // Left lies right of the right edge, which replaces the whole rectangle by the default one,
    // not just the two bad edges.
    c.abbRect[0] = 6000000; // inverted
    c.abbRect[2] = 1000;
    c.levelLow[1] = 200;
    c.levelHigh[1] = 100;
    // Both are within the limits and arrive unchanged, but in the processor's exposureDefault and
    // currentGain.
    c.exposureTime = 777;
    c.gain = 321;
    {
        Fixture<> f("wb=temptint");
        orvikcam::CarryOverSettings(f.proc.get(), c);
        const orvikcam::PipelineSettings &s = f.proc->settings;
        QCOMPARE(int(s.aeTarget), 220);
        QCOMPARE(s.hue, 180);
        QCOMPARE(s.saturation, 0);
        // The lower end of the temperature and the upper end of the tint; storedValues covers the
        // opposite ends, 15000 and 200.
        QCOMPARE(s.temperature, 2000);
        QCOMPARE(s.tint, 2500);
        QCOMPARE(s.gamma, 20);
        QCOMPARE(s.vignetAmount, 0.0);
        QCOMPARE(s.vignetMidPoint, 0.25);
        QCOMPARE((QVector<int>{s.abbRect[0], s.abbRect[1], s.abbRect[2], s.abbRect[3]}),
                 (QVector<int>{4000000, 4000000, 6000000, 6000000}));
        QCOMPARE(int(s.levelLow[1]), 0); // a pair with low >= high is neutral before any table divides by it
        QCOMPARE(int(s.levelHigh[1]), 255);
        QCOMPARE(int(f.proc->exposureDefault), 777);
        QCOMPARE(int(f.proc->currentGain), 321);
    }
    {
        // Gains mode: the block carries the gains, unpacked and clamped to 1..255.
        c.temperature = std::int32_t((300u << 16) | 0u);
        c.tint = 77;
        Fixture<> f("wb=rgb");
        orvikcam::CarryOverSettings(f.proc.get(), c);
        // Red 0 is raised to 1, green 300 is lowered to 255, and blue 77 is taken from tint as it
        // is.
        QCOMPARE(gains(f.proc.get()), (QVector<int>{1, 255, 77}));
    }
    {
        // The block still holds hue 999 and packed gains as temperature. A monochrome model takes
        // neither and ends with the neutral values and the monochrome setting on.
        Fixture<> f("wb=temptint", orvikcam::MF_MONO);
        orvikcam::CarryOverSettings(f.proc.get(), c);
        QCOMPARE(f.proc->settings.hue, 0);
        QCOMPARE(int(f.proc->settings.monochrome), 1);
        QCOMPARE(f.proc->settings.temperature, 6503);
    }
}

TV_TEST_MAIN(TstPipelineSettings)
#include "tst_pipelinesettings.moc"
