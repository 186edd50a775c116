/*
 * Tests the colour stage on small images in memory: the hue and saturation matrix, the tone table,
 * the level tables and the tone-mapping curves, for 8-bit and wider samples. The usual path is to
 * build a processor, write settings and rebuild what derives from them, then run the colour step
 * in place on an image. A setting written straight into the processor needs its rebuild call
 * before the next step. Results are checked against worked numbers or against a numpy model run as
 * a separate program. The last case changes settings on one thread while another produces frames.
 */
#include "testkit.h"

#include "colourstage.h"
#include "colourstagefixtures.h"
#include "kernelfixtures.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using orvikcam::PlProc;
using orvikcam::PlProc16;
using orvikcam::PlProc8;

namespace {

// The fixed seed makes each run repeat the same image. The buffer is sized by row stride, so the
// padding behind each row gets random values too, and a comparison of whole vectors also catches a
// step that writes past the last pixel of a row.
template <typename S>
std::vector<S> randomImage(int w, int h, int P, int bits, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::uint32_t> dist(0, orvikcam::maxSample<S>(bits));
    std::vector<S> image(orvikcam::rowStride<S>(std::size_t(w), std::size_t(P)) * std::size_t(h));
    for (S &v : image)
        v = S(dist(gen));
    return image;
}

// The depth is set after construction, so Recompute has to follow: the tables derived from the
// depth must match it before a test reads them.
template <typename S>
std::unique_ptr<PlProc<S>> processor(bool bgr, int P, int bits)
{
    auto p = KernelTest::makeProcessor<S>(bgr, P, false, false);
    p->bitDepth = std::uint8_t(bits);
    orvikcam::Recompute(p.get(), false);
    return p;
}

// Works in place, so a test that needs the input afterwards must keep a copy. The table set is
// fetched once and held in t until the step returns; the sample size picks the 8-bit or 16-bit
// step at compile time.
template <typename S>
void colourStep(PlProc<S> *p, S *image, int w, int h)
{
    const auto t = orvikcam::frameTables(p);
    if constexpr (sizeof(S) == 1)
        orvikcam::ColorStep8(p, *t, image, w, h);
    else
        orvikcam::ColorStep16(p, *t, image, w, h);
}

// Writing the three settings does not change the table by itself; the rebuild at the end turns
// them into a new toneTable. Other settings that should count must therefore be written before
// this call.
template <typename S>
void setTone(PlProc<S> *p, int contrast, int brightness, int gamma)
{
    p->settings.contrast = contrast;
    p->settings.brightness = brightness;
    p->settings.gamma = gamma;
    orvikcam::RebuildToneTable(p);
}

// PL_SetHSB takes hue, saturation and brightness together. The current brightness is handed back
// to it, so a value given earlier to setTone survives a change of hue or saturation.
template <typename S>
void setHueSat(PlProc<S> *p, int hue, int saturation)
{
    const int hsb[3] = {hue, saturation, p->settings.brightness};
    QVERIFY(orvikcam::PL_SetHSB(p, hsb));
}

} // namespace

// Each private slot is one test case. A slot ending in _data fills the table for the slot of the
// same name, which then runs once per row and reads its columns with QFETCH.
class TstColourStage : public QObject
{
    Q_OBJECT

private slots:
    void saturationZeroIsGrey_data();
    void saturationZeroIsGrey();
    void neutralLeavesImage_data();
    void neutralLeavesImage();
    void gammaAloneUsesToneTable();
    void stepChoice_data();
    void stepChoice();
    void matrixHookOnIspModels();
    void matchesModel_data();
    void matchesModel();
    void levelChannelFollowsOrder();
    void levelTables_data();
    void levelTables();
    void curvesStayInsideTables();
    void computedCurveMatchesModel();
    void fixedCurves();
    void toneMapCurveChoice();
    void framesSeeWholeTableSets();
};

void TstColourStage::saturationZeroIsGrey_data()
{
    QTest::addColumn<int>("hue");
    for (int hue : {-180, -45, 0, 30, 180})
        QTest::newRow(qPrintable(QString::number(hue))) << hue;
}

// At saturation 0 the three matrix rows become the same luma weights, so hue has nothing left to
// turn and each angle must give the same matrix. The columns are red, green, blue. For the BGR
// pixel 200, 100, 50 the grey is 0.114 x 200 + 0.587 x 100 + 0.299 x 50 = 96.45 before it is made
// whole.
void TstColourStage::saturationZeroIsGrey()
{
    QFETCH(int, hue);
    auto p = processor<std::uint8_t>(true, 3, 8);
    setHueSat(p.get(), hue, 0);
    const double row[3] = {0.299, 0.587, 0.114};
    for (int i = 0; i < 9; ++i)
        QVERIFY(std::abs(p->hueSatMatrix[i] - row[i % 3]) < 1e-12);
    // Every output sample of a colour pixel is then its grey value.
    std::vector<std::uint8_t> image = {200, 100, 50, 0};
    colourStep(p.get(), image.data(), 1, 1);
    QCOMPARE(image[0], image[1]);
    QCOMPARE(image[1], image[2]);
}

void TstColourStage::neutralLeavesImage_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::newRow("8 bgr 3") << false << true << 3;
    QTest::newRow("8 rgb 4") << false << false << 4;
    QTest::newRow("12 bgr 3") << true << true << 3;
    QTest::newRow("12 rgb 4") << true << false << 4;
}

// With default settings the step has to be an exact identity, not merely a close one. Random
// samples over the whole range of the depth would show a rounding loss of a single count in either
// the matrix or the tone path.
void TstColourStage::neutralLeavesImage()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    if (wide) {
        auto p = processor<std::uint16_t>(bgr, P, 12);
        const auto in = randomImage<std::uint16_t>(7, 5, P, 12, 3);
        auto out = in;
        colourStep(p.get(), out.data(), 7, 5);
        QVERIFY(out == in);
    } else {
        auto p = processor<std::uint8_t>(bgr, P, 8);
        const auto in = randomImage<std::uint8_t>(7, 5, P, 8, 3);
        auto out = in;
        colourStep(p.get(), out.data(), 7, 5);
        QVERIFY(out == in);
    }
}

// With hue and saturation at their defaults, each colour sample is expected to be a plain look-up
// in toneTable, with no matrix rounding added.
void TstColourStage::gammaAloneUsesToneTable()
{
    auto p = processor<std::uint8_t>(false, 3, 8);
    setTone(p.get(), 0, 0, 120);
    const auto in = randomImage<std::uint8_t>(9, 4, 3, 8, 5);
    auto out = in;
    colourStep(p.get(), out.data(), 9, 4);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // A row holds 9 x 3 = 27 samples, followed by padding up to the stride. The remainder
        // gives the position within the row: below 27 it is a sample and goes through the table,
        // from 27 on it is padding and must keep its input value.
        const bool sample = (i % orvikcam::rowStride<std::uint8_t>(9, 3)) < 27;
        QCOMPARE(int(out[i]), sample ? int(p->toneTable[in[i]]) : int(in[i]));
    }
    // Fixes the direction of gamma: 120 has to darken the middle of the range, while the 50 used
    // in stepChoice brightens it. Without this line a table that changed nothing would pass the
    // loop above.
    QVERIFY(p->toneTable[128] < 128);
}

// Each row names the stages that still run on the host. With the ISP flag a colour image passes
// untouched unless the host tone curve is on, and grey output is still mixed on the host. Without
// the flag, grey output gets the tone table as well.
void TstColourStage::stepChoice_data()
{
    QTest::addColumn<bool>("colourProcessing");
    QTest::addColumn<bool>("isp");
    QTest::addColumn<bool>("hostTone");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<QVector<int>>("pixel"); // blue, green, red of (blue 40, green 100, red 200)
    // gamma 50 makes the tone table visible: tone(v) = sqrt(v / 255) x 255
    QTest::newRow("switched off") << false << false << false << false << QVector<int>{40, 100, 200};
    QTest::newRow("isp, colour, camera tone") << true << true << false << false << QVector<int>{40, 100, 200};
    // Each sample goes through the tone table alone, cut to a whole number: 40 gives 100.99 and so
    // 100, 100 gives 159.7 and so 159, 200 gives 225.8 and so 225.
    QTest::newRow("isp, colour, host tone") << true << true << true << false << QVector<int>{100, 159, 225};
    QTest::newRow("isp, grey, camera tone") << true << true << false << true << QVector<int>{123, 123, 123};
    QTest::newRow("isp, grey, host tone") << true << true << true << true << QVector<int>{177, 177, 177};
    QTest::newRow("grey output") << true << false << false << true << QVector<int>{177, 177, 177};
}

void TstColourStage::stepChoice()
{
    QFETCH(bool, colourProcessing);
    QFETCH(bool, isp);
    QFETCH(bool, hostTone);
    QFETCH(bool, mono);
    QFETCH(QVector<int>, pixel);
    orvikcam::ProcessStateOverride o;
    o.colourProcessing = colourProcessing;
    // The override belongs to the process and not to the processor, so it would also reach later
    // rows and test cases if it were left in place.
    orvikcam::overrideProcessState(o);
    auto p = processor<std::uint8_t>(true, 3, 8);
    p->modelFlags = isp ? orvikcam::MF_ISP : 0;
    p->hostToneCurve = hostTone;
    p->settings.monochrome = mono ? 1 : 0;
    // Comes after the model flag, the host tone switch and the monochrome setting, so the rebuild
    // sees the full combination of the row.
    setTone(p.get(), 0, 0, 50);
    std::vector<std::uint8_t> image = {40, 100, 200, 0};
    colourStep(p.get(), image.data(), 1, 1);
    // Restored before the check, because a failing QVERIFY2 leaves the function and would skip
    // anything after it.
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    // grey = trunc(0.299 x 200 + 0.587 x 100 + 0.114 x 40) = 123, tone(123) = 177
    QVERIFY2((QVector<int>{image[0], image[1], image[2]}) == pixel, qPrintable(QStringLiteral("%1 %2 %3").arg(image[0]).arg(image[1]).arg(image[2])));
}

// The product of hue/saturation matrix and colour matrix is active on both kinds of model, but is
// passed to the device hook only when the ISP flag is set. The hook receives the coefficients
// already cut to Q14, the same values the product tables are built from.
void TstColourStage::matrixHookOnIspModels()
{
    // Static, so that the lambda can write them without a capture. They outlive the test, which is
    // why the counter is reset by hand.
    static double sent[9];
    static int calls;
    calls = 0;
    // The counter is not reset between the two passes. Running the model without ISP first makes
    // the expected totals 0 and then 1.
    for (bool isp : {false, true}) {
        auto p = processor<std::uint16_t>(true, 3, 12);
        p->modelFlags = isp ? orvikcam::MF_ISP : 0;
        p->hooks.deviceColorMatrix = [](void *, const double m[9]) {
            std::copy(m, m + 9, sent);
            ++calls;
        };
        // Has to be set before setHueSat, since that call forms the combined matrix and fires the
        // hook.
        p->colorMatrix[1] = 0.25; // row red takes a quarter of green
        setHueSat(p.get(), 0, 0);
        QVERIFY(p->matrixActive);
        QCOMPARE(calls, isp ? 1 : 0);
        if (!isp)
            continue;
        // M = H x C with H of saturation 0: every row (0.299, 0.587 + 0.299 / 4, 0.114), in Q14.
        const double expected[3] = {0.299, 0.587 + 0.299 * 0.25, 0.114};
        for (int i = 0; i < 9; ++i) {
            // Q14 cuts towards zero. The green weight 0.587 + 0.07475 = 0.66175 gives 10842.1 x
            // 2^-14 and is kept as 10842; the red weight 0.299 gives 4898.8 and is kept as 4898.
            const double q = std::trunc(expected[i % 3] * 16384.0) / 16384.0;
            QVERIFY2(std::abs(sent[i] - q) < 1e-12, qPrintable(QString::number(i)));
            // A product table holds sample x coefficient without shifting back. At sample 4095 the
            // red column has 4095 x 4898 = 20057310, kept as a 64-bit integer.
            QCOMPARE(p->productTables[std::size_t(i)][4095], std::int64_t(4095) * std::int64_t(q * 16384.0));
        }
    }
}

void TstColourStage::matchesModel_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    for (int bits : {8, 12})
        for (bool bgr : {true, false})
            for (int P : {3, 4})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(bits).arg(bgr ? "bgr" : "rgb").arg(P)))
                    << bits << bgr << P;
}

// The Q14 matrix with the tone table of every kind of setting, byte for byte.
void TstColourStage::matchesModel()
{
    QFETCH(int, bits);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    ColourStageTest::ModelRun model;
    if (!model.available())
        QSKIP("python3 with numpy is not installed");
    struct Setting {
        int hue, saturation, contrast, brightness, gamma;
    };
    // Saturation 128 with hue 0 is the neutral matrix, and gamma 100 with contrast and brightness
    // 0 the neutral tone. The list covers matrix alone, tone alone, both together, grey at
    // saturation 0, and the fully neutral setting.
    const Setting settings[] = {{30, 200, 0, 0, 120}, {-90, 0, 0, 0, 100},  {0, 128, 50, -20, 100},
                                {0, 128, 0, 0, 150},  {170, 255, -60, 40, 40}, {0, 128, 0, 0, 100},
                                {-5, 90, 0, 0, 100}};
    // 37 pixels of three samples take 111 bytes at 8 bits and 222 at 16, neither a multiple of 4,
    // so row padding takes part in the comparison.
    const int w = 37, h = 11;
    // Kept as 16-bit values for both depths, so that one loop at the end can compare them.
    std::vector<std::vector<std::uint16_t>> outs;
    for (std::size_t k = 0; k < std::size(settings); ++k) {
        const Setting &s = settings[k];
        const QString in = QStringLiteral("in%1").arg(k), out = QStringLiteral("out%1").arg(k);
        std::vector<std::uint16_t> result;
        if (bits == 8) {
            auto p = processor<std::uint8_t>(bgr, P, 8);
            setTone(p.get(), s.contrast, s.brightness, s.gamma);
            setHueSat(p.get(), s.hue, s.saturation);
            auto image = randomImage<std::uint8_t>(w, h, P, 8, unsigned(k + 1));
            // The input file has to be written before the colour step, which overwrites the image.
            QVERIFY(model.write(in, image));
            colourStep(p.get(), image.data(), w, h);
            result.assign(image.begin(), image.end());
        } else {
            auto p = processor<std::uint16_t>(bgr, P, bits);
            setTone(p.get(), s.contrast, s.brightness, s.gamma);
            setHueSat(p.get(), s.hue, s.saturation);
            auto image = randomImage<std::uint16_t>(w, h, P, bits, unsigned(k + 1));
            QVERIFY(model.write(in, image));
            colourStep(p.get(), image.data(), w, h);
            result = image;
        }
        outs.push_back(result);
        model.add({QStringLiteral("colour"), QString::number(bits), QString::number(bgr ? 1 : 0),
                   QString::number(s.hue), QString::number(s.saturation), QString::number(s.contrast),
                   QString::number(s.brightness), QString::number(s.gamma), QString::number(w), QString::number(h),
                   QString::number(P), model.path(in), model.path(out)});
    }
    // One run of the model serves the jobs of all seven settings. The input files exist by now,
    // and the output files are read only after the run reports no error.
    const QString error = model.run();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (std::size_t k = 0; k < outs.size(); ++k) {
        std::vector<std::uint16_t> ref;
        if (bits == 8) {
            const auto r8 = model.read<std::uint8_t>(QStringLiteral("out%1").arg(k));
            ref.assign(r8.begin(), r8.end());
        } else {
            ref = model.read<std::uint16_t>(QStringLiteral("out%1").arg(k));
        }
        QCOMPARE(ref.size(), outs[k].size());
        for (std::size_t i = 0; i < ref.size(); ++i)
            if (ref[i] != outs[k][i])
                QFAIL(qPrintable(QStringLiteral("setting %1 sample %2: %3, model %4").arg(k).arg(i).arg(outs[k][i]).arg(ref[i])));
    }
}

// Level index 0 belongs to the first sample in memory, whatever colour it holds: blue for a BGR
// processor, red for an RGB one. Only that sample may change.
void TstColourStage::levelChannelFollowsOrder()
{
    for (bool bgr : {true, false}) {
        auto p = processor<std::uint8_t>(bgr, 3, 8);
        p->settings.levelLow[0] = 100;
        orvikcam::BuildLevelTables(p.get());
        const auto t = orvikcam::frameTables(p.get());
        QVERIFY(t->levelsActive);
        // red 150, green 150, blue 150 in memory order of the processor
        std::vector<std::uint8_t> image = {150, 150, 150, 0};
        orvikcam::ApplyLevels8(*t, false, image.data(), 1, 1, 3);
        const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
        QCOMPARE(int(image[1]), 150);
        // The index is 0 in both orders, because blue is 0 for BGR and red is 0 for RGB. The range
        // 100 to 255 is stretched over the full scale: 50 x 255 / 155 = 82.26, cut to 82. The line
        // below looks at index 2, which keeps 150.
        QCOMPARE(int(image[bgr ? std::size_t(blue) : std::size_t(red)]), (150 - 100) * 255 / 155);
        QCOMPARE(int(image[bgr ? std::size_t(red) : std::size_t(blue)]), 150);
    }
}

// Levels are given on an 8-bit scale and widened to the depth: at 12 bits low 16 starts at 256 and
// high 235 ends at 3760. An entry is (value - low) x 255 / (high - low), cut to a whole number and
// held between 0 and the largest sample.
void TstColourStage::levelTables_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("entry");
    QTest::newRow("12-bit 256 below the low") << 12 << 16 << 235 << 256 << 0;
    // (4000 - 256) x 255 / 219 is about 4359, above the 12-bit maximum.
    QTest::newRow("12-bit 4000 clamps") << 12 << 16 << 235 << 4000 << 4095;
    // 256 x 255 / 219 = 298.08, so the entry is 298.
    QTest::newRow("12-bit 512") << 12 << 16 << 235 << 512 << int((512 - 256) * 255.0 / 219);
    QTest::newRow("8-bit low maps to 0") << 8 << 16 << 235 << 16 << 0;
    QTest::newRow("8-bit high maps to 255") << 8 << 16 << 235 << 235 << 255;
    QTest::newRow("inverted pair is neutral") << 8 << 255 << 0 << 77 << 77;
    QTest::newRow("equal pair is neutral") << 12 << 40 << 40 << 3000 << 3000;
    // The tables can be indexed by any 16-bit word, so a sample with bits set above the depth
    // still finds an entry, and that entry stays within the depth.
    QTest::newRow("12-bit word above the depth") << 12 << 0 << 255 << 65535 << 4095;
}

void TstColourStage::levelTables()
{
    QFETCH(int, bits);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, value);
    QFETCH(int, entry);
    auto p = processor<std::uint16_t>(true, 3, bits);
    for (int k = 0; k < 4; ++k) {
        p->settings.levelLow[k] = std::uint8_t(low);
        p->settings.levelHigh[k] = std::uint8_t(high);
    }
    orvikcam::BuildLevelTables(p.get());
    // A pair without a positive span would divide by zero or run backwards. BuildLevelTables
    // writes the neutral pair 0 and 255 back into the settings, so the stored values agree with
    // the table in use.
    if (low >= high) {
        QCOMPARE(int(p->settings.levelLow[0]), 0);
        QCOMPARE(int(p->settings.levelHigh[3]), 255);
    }
    for (int k = 0; k < 4; ++k)
        QCOMPARE(int(p->levelTables[std::size_t(k)][std::size_t(value)]), entry);
    // The grey table serves monochrome output: all three samples from the first.
    const auto t = orvikcam::frameTables(p.get());
    // Samples 2 and 3 start as 1 and 2 to show that they are replaced by the result of the first,
    // not looked up themselves. The four channels share one pair of levels, so the grey table must
    // give the same entry.
    std::vector<std::uint16_t> image = {std::uint16_t(value), 1, 2, 0};
    orvikcam::ApplyLevels16(*t, true, image.data(), 1, 1, 3);
    QCOMPARE((std::vector<int>{image[0], image[1], image[2]}), (std::vector<int>{entry, entry, entry}));
}

void TstColourStage::curvesStayInsideTables()
{
    std::vector<std::uint16_t> table(4096);
    // A falling table makes the index used visible in the result: index i gives 4095 - i.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::uint16_t(4095 - i);
    // Both 65535 and 4096 lie outside the 4096 entries and must read the last one, which is 0. The
    // value 4096 tells clamping from masking, since a mask would turn it into index 0 and give
    // 4095. With four samples per pixel the fourth, here 9 and 4, is left alone.
    std::vector<std::uint16_t> image = {65535, 4096, 7, 9, 1, 2, 3, 4};
    orvikcam::ApplyCurve3_16(table.data(), 12, image.data(), 2, 1, 4);
    QCOMPARE(image, (std::vector<std::uint16_t>{0, 0, 4088, 9, 4094, 4093, 4092, 4}));
    // The first sample of each pixel decides all three: 10 gives 4085 and 50 and 60 are dropped,
    // then 65535 is held to the last entry and gives 0.
    std::vector<std::uint16_t> mono = {10, 50, 60, 65535, 0, 0};
    orvikcam::ApplyMonoLut16(table.data(), 12, mono.data(), 2, 1, 3);
    QCOMPARE(mono, (std::vector<std::uint16_t>{4085, 4085, 4085, 0, 0, 0}));
    std::vector<std::uint8_t> one = {10, 20, 30, 0};
    std::uint8_t t8[256];
    for (int i = 0; i < 256; ++i)
        t8[i] = std::uint8_t(i / 2);
    // With one sample per pixel there is nothing to spread, so each byte is looked up for itself.
    orvikcam::ApplyMonoLut8(t8, one.data(), 3, 1, 1);
    QCOMPARE(one, (std::vector<std::uint8_t>{5, 10, 15, 0}));
}

// The listed points come first, so the 8-bit curve is still checked when Python is missing and the
// rest is skipped. The model then covers every entry at four depths. Note that this curve starts
// at 1 and not at 0.
void TstColourStage::computedCurveMatchesModel()
{
    std::uint8_t t8[256];
    orvikcam::BuildToneCurve8(t8);
    const int at[] = {0, 1, 2, 4, 8, 16, 32, 64, 96, 128, 160, 192, 224, 255};
    const int values[] = {1, 2, 4, 9, 21, 43, 79, 134, 172, 199, 219, 234, 245, 255};
    for (std::size_t i = 0; i < std::size(at); ++i)
        QCOMPARE(int(t8[at[i]]), values[i]);
    ColourStageTest::ModelRun model;
    if (!model.available())
        QSKIP("python3 with numpy is not installed");
    for (int bits : {8, 10, 12, 16})
        model.add({QStringLiteral("computed"), QString::number(bits), model.path(QStringLiteral("c%1").arg(bits))});
    const QString error = model.run();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int bits : {8, 10, 12, 16}) {
        const auto ref = model.read<std::uint16_t>(QStringLiteral("c%1").arg(bits));
        QCOMPARE(ref.size(), std::size_t(1) << bits);
        std::vector<std::uint16_t> own(ref.size());
        // The byte table is widened here, because the model writes 16-bit words for the 8-bit
        // depth too.
        if (bits == 8)
            std::copy(t8, t8 + 256, own.begin());
        else
            orvikcam::BuildToneCurve16(bits, own.data());
        for (std::size_t i = 0; i < ref.size(); ++i)
            if (own[i] != ref[i])
                QFAIL(qPrintable(QStringLiteral("%1 bits entry %2: %3, model %4").arg(bits).arg(i).arg(own[i]).arg(ref[i])));
    }
}

// The fixed curves are checked at known points, against each other and for shape: they start at 0,
// end at the largest sample and never fall. Equal neighbours are allowed, since the 8-bit curve
// already reaches 255 at 249.
void TstColourStage::fixedCurves()
{
    const std::uint8_t *t8 = orvikcam::fixedToneCurve8();
    const int at8[][2] = {{0, 0},     {1, 0},     {2, 1},     {4, 3},     {8, 10},    {16, 27},
                          {32, 60},   {64, 115},  {96, 159},  {128, 194}, {160, 220}, {192, 239},
                          {224, 250}, {249, 255}, {255, 255}};
    for (const auto &p : at8)
        QCOMPARE(int(t8[p[0]]), p[1]);
    const std::uint16_t *t12 = orvikcam::fixedToneCurve16(12);
    const int at12[][2] = {{512, 960}, {1024, 1842}, {2048, 3108}, {3072, 3825}, {4095, 4095}};
    for (const auto &p : at12)
        QCOMPARE(int(t12[p[0]]), p[1]);
    // One curve: 12-bit at 16 v, shifted, is the 8-bit table at v.
    for (int v = 0; v < 256; ++v)
        QCOMPARE(int(t12[16 * v] >> 4), int(t8[v]));
    for (std::size_t i = 1; i < 256; ++i)
        QVERIFY(t8[i] >= t8[i - 1]);
    for (int bits : {10, 12, 14, 16}) {
        const std::uint16_t *t = orvikcam::fixedToneCurve16(bits);
        const std::size_t n = std::size_t(1) << bits;
        QCOMPARE(int(t[0]), 0);
        QCOMPARE(int(t[n - 1]), int(n - 1));
        for (std::size_t i = 1; i < n; ++i)
            if (t[i] < t[i - 1])
                QFAIL(qPrintable(QStringLiteral("%1 bits falls at %2").arg(bits).arg(i)));
    }
}

// The comparisons are between pointers: they show which table is chosen, not what it holds. The
// first curve flag wins over the second. Under the second flag a user table, once it has entries,
// wins over the computed one, and with neither flag the result is null.
void TstColourStage::toneMapCurveChoice()
{
    auto p16 = processor<std::uint16_t>(true, 3, 13);
    p16->settings.flags = orvikcam::kProcToneCurve1 | orvikcam::kProcToneCurve2;
    // Depth 13 has no fixed curve of its own here and gets the 16-bit one.
    QCOMPARE(orvikcam::ToneMapCurve16(p16.get()), orvikcam::fixedToneCurve16(16));
    p16->bitDepth = 12;
    QCOMPARE(orvikcam::ToneMapCurve16(p16.get()), orvikcam::fixedToneCurve16(12));
    p16->settings.flags = orvikcam::kProcToneCurve2;
    // The size is in bytes: 4096 entries of two bytes for 12-bit samples.
    QVERIFY(p16->toneCurve16.allocate(4096 * 2));
    QCOMPARE(orvikcam::ToneMapCurve16(p16.get()), p16->toneCurve16.as<const std::uint16_t>());
    p16->userTone16.assign(4096, 0);
    QCOMPARE(orvikcam::ToneMapCurve16(p16.get()), p16->userTone16.data());
    p16->settings.flags = 0;
    QVERIFY(!orvikcam::ToneMapCurve16(p16.get()));

    auto p8 = processor<std::uint8_t>(true, 3, 8);
    p8->settings.flags = orvikcam::kProcToneCurve1 | orvikcam::kProcToneCurve2;
    QCOMPARE(orvikcam::ToneMapCurve8(p8.get()), orvikcam::fixedToneCurve8());
    p8->settings.flags = orvikcam::kProcToneCurve2;
    QCOMPARE(orvikcam::ToneMapCurve8(p8.get()), p8->toneCurve8.data());
}

// A thread changes hue, gamma and temperature while frames flow: each frame is
// the output of one whole setting, never a mixture.
void TstColourStage::framesSeeWholeTableSets()
{
    const int w = 16, h = 8;
    const auto input = randomImage<std::uint8_t>(w, h, 3, 8, 11);
    struct Setting {
        int hue, gamma, temperature;
    };
    // All eight combinations are needed, not just the two the thread switches between. apply()
    // uses three setters in turn, so a frame may fall between them: on the way from 60, 150, 3000
    // to 0, 100, 6503 it can see 0, 150, 3000 and 0, 100, 3000, which are whole settings too.
    std::vector<Setting> settings;
    for (int hue : {0, 60})
        for (int gamma : {100, 150})
            for (int temperature : {6503, 3000})
                settings.push_back({hue, gamma, temperature});
    auto frame = [&](PlProc8 *p) {
        // One table set serves both white balance and the colour step. Fetching it again between
        // them could join the gains of one setting to the matrix of another.
        const auto t = orvikcam::frameTables(p);
        auto image = input;
        if (t->softwareWb)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int k = 0; k < 3; ++k) {
                        std::uint8_t &v = image[std::size_t(y) * orvikcam::rowStride<std::uint8_t>(w, 3) + std::size_t(x) * 3 + std::size_t(k)];
                        // The white-balance tables are ordered red, green, blue while the samples
                        // lie blue first, so sample 0 uses table 2.
                        v = t->wb[std::size_t(2 - k)][v]; // BGR order
                    }
        orvikcam::ColorStep8(p, *t, image.data(), w, h);
        return image;
    };
    auto apply = [](PlProc8 *p, const Setting &s) {
        const int hsb[3] = {s.hue, 128, 0};
        orvikcam::PL_SetHSB(p, hsb);
        p->settings.gamma = s.gamma;
        orvikcam::RebuildToneTable(p);
        orvikcam::PL_SetWhiteBalanceTempTint(p, s.temperature, 1000);
    };
    std::vector<std::vector<std::uint8_t>> refs;
    for (const Setting &s : settings) {
        auto p = processor<std::uint8_t>(true, 3, 8);
        apply(p.get(), s);
        refs.push_back(frame(p.get()));
    }
    // The other references must differ from the neutral one, or the settings would have no visible
    // effect and the search below would prove little.
    for (std::size_t i = 1; i < refs.size(); ++i)
        QVERIFY(refs[i] != refs[0]);

    auto p = processor<std::uint8_t>(true, 3, 8);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Starts with the last setting and then alternates with the first, which differ in hue,
        // gamma and temperature, so each round changes all three.
        for (std::size_t n = 0; !done.load(); ++n)
            apply(p.get(), settings[(n % 2) ? 0 : settings.size() - 1]);
    });
    // Mixtures are counted and checked after the join. A check that left the function inside the
    // loop would destroy a thread that is still joinable, which ends the program.
    int mixtures = 0;
    for (int f = 0; f < 1000; ++f)
        if (std::find(refs.begin(), refs.end(), frame(p.get())) == refs.end())
            ++mixtures;
    done = true;
    changer.join();
    QCOMPARE(mixtures, 0);
}

// The class with Q_OBJECT lives in a source file, so its generated moc code has to be included
// here, after the class definition.
TV_TEST_MAIN(TstColourStage)
#include "tst_colourstage.moc"
