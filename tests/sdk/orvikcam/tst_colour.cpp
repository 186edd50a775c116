/*
 * Checks the colour kernels on tiny images with hand-computed results: the matrix by table lookup,
 * with and without a tone table, gray conversion, the gray hue and saturation path, and the rule
 * that picks a kernel. A test builds its tables with Products or Weights, lays out colours with
 * pixels, runs the kernel in place and reads the result back with rgbAt. Both helpers speak red,
 * green, blue, so one expectation serves either byte order. Samples the kernels must not touch
 * hold a sentinel.
 */
#include "testkit.h"

#include "kernelfixtures.h"

#include <array>
#include <cmath>

using namespace KernelTest;
using orvikcam::rowStride;

namespace {

// Nine product tables from a Q14 matrix, rows and columns red, green, blue.
template <typename Entry>
struct Products {
    std::array<std::vector<Entry>, 9> tables;
    // These point into the vectors of this very object, so a copy would still refer to the
    // original's tables. Pass ptr on, and keep the object alive during the kernel call.
    const Entry *ptr[9];

    // Entry i of table k is i x q[k], so a kernel gets each output from three lookups and a sum,
    // with 16384 standing for 1.0. The entry count must cover every possible sample: 256 for 8
    // bits, 65536 for 16.
    Products(const int q[9], std::size_t entries)
    {
        for (int k = 0; k < 9; ++k) {
            tables[k].resize(entries);
            // The product is formed in 64 bits before it is narrowed to the entry type. 255 x
            // 32768 fits 32 bits, but 65535 x 40960 = 2684313600 does not fit a signed 32-bit
            // integer.
            for (std::size_t i = 0; i < entries; ++i)
                tables[k][i] = Entry(std::int64_t(i) * q[k]);
            ptr[k] = tables[k].data();
        }
    }
};

// Luma weights multiplied out for each sample value. The entries stay unrounded doubles, so that
// the only truncation is that of the final sum.
struct Weights {
    std::vector<double> r, g, b;
    explicit Weights(std::size_t n)
        : r(n), g(n), b(n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            r[i] = 0.299 * double(i);
            g[i] = 0.587 * double(i);
            b[i] = 0.114 * double(i);
        }
    }
};

// Lays out colours given as red, green, blue in the wanted byte order, repeating the list if the
// image has more pixels. Row padding and a fourth component keep the sentinel from sentinelImage.
template <typename S>
std::vector<S> pixels(int w, int h, int P, const std::vector<std::array<int, 3>> &rgb, bool bgr)
{
    std::vector<S> img = sentinelImage<S>(w, h, P);
    const std::size_t stride = rowStride<S>(w, P);
    for (int i = 0; i < w * h; ++i) {
        // The stride counts samples, not bytes, because it is added to a pointer to S.
        S *px = img.data() + (i / w) * stride + (i % w) * P;
        const auto &c = rgb[std::size_t(i) % rgb.size()];
        px[bgr ? 2 : 0] = S(c[0]);
        px[1] = S(c[1]);
        px[bgr ? 0 : 2] = S(c[2]);
    }
    return img;
}

// The inverse of pixels: returns pixel i as red, green, blue whatever the byte order.
template <typename S>
std::array<int, 3> rgbAt(const std::vector<S> &img, int w, int P, int i, bool bgr)
{
    const S *px = img.data() + (i / w) * rowStride<S>(w, P) + (i % w) * P;
    return {int(px[bgr ? 2 : 0]), int(px[1]), int(px[bgr ? 0 : 2])};
}

// Picks the kernel by byte order and by whether a tone table is given; a null tone selects the
// plain matrix.
void matrix8(bool bgr, const std::int32_t *const *T, int w, int h, std::uint8_t *img, int bits, int P,
             const std::uint8_t *tone = nullptr)
{
    if (tone)
        (bgr ? orvikcam::ColorMatrixLut8Bgr : orvikcam::ColorMatrixLut8Rgb)(tone, T, w, h, img, bits, P);
    else
        (bgr ? orvikcam::ColorMatrix8Bgr : orvikcam::ColorMatrix8Rgb)(T, w, h, img, bits, P);
}

// Same choice for 16-bit samples, with 64-bit table entries because a 16-bit sample times a Q14
// factor can exceed 32 bits.
void matrix16(bool bgr, const std::int64_t *const *T, int w, int h, std::uint16_t *img, int bits, int P,
              const std::uint16_t *tone = nullptr)
{
    if (tone)
        (bgr ? orvikcam::ColorMatrixLut16Bgr : orvikcam::ColorMatrixLut16Rgb)(tone, T, w, h, img, bits, P);
    else
        (bgr ? orvikcam::ColorMatrix16Bgr : orvikcam::ColorMatrix16Rgb)(T, w, h, img, bits, P);
}

const int kIdentity[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};

} // namespace

// The kernels are free functions that work in place on the caller's image, so the tests share no
// state and need no set-up or clean-up slots.
class TstColour : public QObject
{
    Q_OBJECT

private slots:
    void identityMatrixIsNoOp_data();
    void identityMatrixIsNoOp();
    void matrixClamps_data();
    void matrixClamps();
    void sixteenBitProductsDoNotWrap();
    void matrixThenTone();
    void grayTruncatesSumOfProducts();
    void grayKernelModes_data();
    void grayKernelModes();
    void hueSaturationFactor();
    void choiceRule_data();
    void choiceRule();
};

void TstColour::identityMatrixIsNoOp_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("w");
    for (bool wide : {false, true})
        for (bool bgr : {true, false})
            for (int P : {3, 4})
                for (int w : {1, 7, 16})
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2-p%3-w%4")
                                                 .arg(wide ? 16 : 8)
                                                 .arg(bgr ? "bgr" : "rgb")
                                                 .arg(P)
                                                 .arg(w)))
                        << wide << bgr << P << w;
}

// The random samples fill the whole stride, so comparing entire buffers also proves that padding
// and the fourth component are left alone. They are generated at the bit depth the kernel is
// given, since samples above the maximum would be clamped and differ.
void TstColour::identityMatrixIsNoOp()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    QFETCH(int, w);
    const int h = 5;
    if (wide) {
        Products<std::int64_t> T(kIdentity, 65536);
        std::vector<std::uint16_t> img = randomMosaic<std::uint16_t>(int(rowStride<std::uint16_t>(w, P)), h, 12, 9);
        const auto before = img;
        matrix16(bgr, T.ptr, w, h, img.data(), 12, P);
        QVERIFY(img == before);
    } else {
        Products<std::int32_t> T(kIdentity, 256);
        std::vector<std::uint8_t> img = randomMosaic<std::uint8_t>(int(rowStride<std::uint8_t>(w, P)), h, 8, 9);
        const auto before = img;
        matrix8(bgr, T.ptr, w, h, img.data(), 8, P);
        QVERIFY(img == before);
    }
}

void TstColour::matrixClamps_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    for (bool wide : {false, true})
        for (bool bgr : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(wide ? 16 : 8).arg(bgr ? "bgr" : "rgb")))
                << wide << bgr;
}

void TstColour::matrixClamps()
{
    QFETCH(bool, wide);
    QFETCH(bool, bgr);
    // Red row drives the sum negative, green row above M, blue row keeps blue.
    const int q[9] = {-16384, 0, 0, 0, 32768, 0, 0, 0, 16384};
    const std::vector<std::array<int, 3>> in = {{100, 3000, 50}, {0, 0, 0}, {10, 1, 7}};
    const int bits = wide ? 12 : 8;
    const int M = wide ? 4095 : 255;
    const int w = 3, h = 1, P = 4;
    // The model clamps the input to M first, then the result to 0..M. Red is always 0, because its
    // factor is -1.
    auto expect = [&](const std::array<int, 3> &c) {
        const int g = std::min(c[1], M);
        return std::array<int, 3>{0, std::min(2 * g, M), std::min(c[2], M)};
    };
    if (wide) {
        // The tables cover all 65536 values although the image has 12 bits, so any stored sample
        // has an entry.
        Products<std::int64_t> T(q, 65536);
        auto img = pixels<std::uint16_t>(w, h, P, in, bgr);
        matrix16(bgr, T.ptr, w, h, img.data(), bits, P);
        for (int i = 0; i < w; ++i) {
            QCOMPARE(rgbAt(img, w, P, i, bgr), expect(in[i]));
            // The fourth component must pass through the kernel unchanged.
            QCOMPARE(int(img[i * P + 3]), int(kSentinel));
        }
        // A literal number as well, so that a slip in the expectation above cannot hide a missing
        // clamp.
        QCOMPARE(rgbAt(img, w, P, 0, bgr)[1], 4095);
    } else {
        Products<std::int32_t> T(q, 256);
        // 3000 does not fit a byte. Here 200 takes its place, and 2 x 200 = 400 clamps to 255.
        std::vector<std::array<int, 3>> in8 = {{100, 200, 50}, {0, 0, 0}, {10, 1, 7}};
        auto img = pixels<std::uint8_t>(w, h, P, in8, bgr);
        matrix8(bgr, T.ptr, w, h, img.data(), bits, P);
        for (int i = 0; i < w; ++i) {
            QCOMPARE(rgbAt(img, w, P, i, bgr), expect(in8[i]));
            QCOMPARE(int(img[i * P + 3]), int(kSentinel));
        }
    }
}

void TstColour::sixteenBitProductsDoNotWrap()
{
    // A red row of (2.5, -1.5, 0): each product leaves the 32-bit range, the sum does not.
    const int q[9] = {40960, -24576, 0, 0, 16384, 0, 0, 0, 16384};
    Products<std::int64_t> T(q, 65536);
    const std::vector<std::array<int, 3>> in = {{60000, 60000, 5}, {65535, 0, 0}};
    auto img = pixels<std::uint16_t>(2, 1, 3, in, true);
    orvikcam::ColorMatrix16Bgr(T.ptr, 2, 1, img.data(), 16, 3);
    // Red's first product is 60000 x 40960 = 2457600000, above the signed 32-bit maximum. With the
    // second, -1474560000, the sum is 983040000, and dividing by 16384 gives 60000 again.
    QCOMPARE(rgbAt(img, 2, 3, 0, true), (std::array<int, 3>{60000, 60000, 5}));
    // Without the negative term 65535 x 2.5 is about 163837, so this pixel checks the clamp at 16
    // bits.
    QCOMPARE(rgbAt(img, 2, 3, 1, true), (std::array<int, 3>{65535, 0, 0}));
}

void TstColour::matrixThenTone()
{
    const int q[9] = {8192, 0, 0, 0, 16384, 0, 0, 0, 16384}; // red halved
    Products<std::int32_t> T(q, 256);
    std::vector<std::uint8_t> invert(256);
    for (int i = 0; i < 256; ++i)
        invert[i] = std::uint8_t(255 - i);
    auto img = pixels<std::uint8_t>(1, 1, 3, {{200, 10, 20}}, false);
    orvikcam::ColorMatrixLut8Rgb(invert.data(), T.ptr, 1, 1, img.data(), 8, 3);
    // Red is halved to 100 and then inverted to 155. With the steps swapped it would be 55 halved,
    // about 27, so this value fixes the order.
    QCOMPARE(rgbAt(img, 1, 3, 0, false), (std::array<int, 3>{155, 245, 235}));
}

// The three weights add up to 1 on paper, but the sum of the double products can land just under
// the whole number, and truncation then loses one level.
void TstColour::grayTruncatesSumOfProducts()
{
    const int w = 256, h = 1, P = 3;
    Weights W(256);
    std::vector<std::array<int, 3>> levels;
    for (int i = 0; i < 256; ++i)
        levels.push_back({i, i, i});
    auto img = pixels<std::uint8_t>(w, h, P, levels, true);
    // Gray on and tone off, which is why the tone table may be null here.
    orvikcam::ColorToGrayLut8Bgr(true, false, w, h, img.data(), W.r.data(), W.g.data(), W.b.data(), nullptr, 8, P);
    // Level 1 sums to slightly less than 1 and becomes 0.
    QCOMPARE(int(img[1 * P]), 0);
    QCOMPARE(int(img[2 * P]), 1);
    QCOMPARE(int(img[255 * P]), 255);
    int oneBelow = 0;
    for (int i = 0; i < 256; ++i) {
        const int g = img[i * P];
        QVERIFY(g == i || g == i - 1);
        oneBelow += g == i - 1;
    }
    // The exact number of levels that drop by one ties the kernel to double precision and to
    // truncation. Rounding to nearest would give 0 here, and a different order of adding can
    // change the count.
    QCOMPARE(oneBelow, 65);
}

void TstColour::grayKernelModes_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("gray");
    QTest::addColumn<bool>("lut");
    for (bool wide : {false, true})
        for (bool gray : {false, true})
            for (bool lut : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1%2%3")
                                             .arg(wide ? "16" : "8")
                                             .arg(gray ? "-gray" : "")
                                             .arg(lut ? "-lut" : "")))
                    << wide << gray << lut;
}

// Runs the four combinations of the two switches against a direct calculation, for both byte
// orders.
template <typename S>
static void grayModes(bool gray, bool lut)
{
    // The depth is kept below the sample type's width so that a sample above the maximum can
    // exist: M + 40 is 103 for 6 bits and 1063 for 10 bits.
    const int bits = sizeof(S) == 1 ? 6 : 10;
    const int M = (1 << bits) - 1;
    const std::size_t n = std::size_t(1) << (8 * sizeof(S));
    Weights W(n);
    std::vector<S> tone(n);
    for (std::size_t i = 0; i < n; ++i)
        tone[i] = S(M - std::min<int>(int(i), M));
    // Only the last red exceeds M, so the expectation below clamps red alone. The middle pixel
    // gives 2.99 + 11.74 + 3.42 = 18.15, so gray 18, or 45 after the inverted 6-bit tone table.
    const std::vector<std::array<int, 3>> in = {{M, 0, 0}, {10, 20, 30}, {M + 40, 5, 0}};
    for (bool bgr : {true, false}) {
        auto img = pixels<S>(3, 1, 4, in, bgr);
        const auto before = img;
        // The branch must be resolved at compile time, as the pointers to S fit only the kernels
        // of their own width.
        if constexpr (sizeof(S) == 1)
            (bgr ? orvikcam::ColorToGrayLut8Bgr : orvikcam::ColorToGrayLut8Rgb)(
                gray, lut, 3, 1, img.data(), W.r.data(), W.g.data(), W.b.data(), tone.data(), bits, 4);
        else
            (bgr ? orvikcam::ColorToGrayLut16Bgr : orvikcam::ColorToGrayLut16Rgb)(
                gray, lut, 3, 1, img.data(), W.r.data(), W.g.data(), W.b.data(), tone.data(), bits, 4);
        for (int i = 0; i < 3; ++i) {
            const std::array<int, 3> c = {std::min(in[i][0], M), in[i][1], in[i][2]};
            const int g = int(std::trunc(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]));
            // With both switches off the image must come back as it was, including the sample
            // above M, which is not clamped in that case.
            std::array<int, 3> expected = rgbAt(before, 3, 4, i, bgr);
            if (gray && lut)
                expected = {M - g, M - g, M - g};
            else if (gray)
                expected = {g, g, g};
            else if (lut)
                expected = {M - c[0], M - c[1], M - c[2]};
            QCOMPARE(rgbAt(img, 3, 4, i, bgr), expected);
            QCOMPARE(int(img[i * 4 + 3]), int(kSentinel));
        }
    }
}

void TstColour::grayKernelModes()
{
    QFETCH(bool, wide);
    QFETCH(bool, gray);
    QFETCH(bool, lut);
    if (wide)
        grayModes<std::uint16_t>(gray, lut);
    else
        grayModes<std::uint8_t>(gray, lut);
}

// The tone table halves its index, so each result shows which index the kernel looked up.
void TstColour::hueSaturationFactor()
{
    Weights W(256);
    std::vector<std::uint8_t> tone(256);
    for (int i = 0; i < 256; ++i)
        tone[i] = std::uint8_t(i / 2);
    const double H[9] = {0.9, 0.4, 0.2, 0, 1, 0, 0, 0, 1}; // first row sums to 1.5
    const std::vector<std::array<int, 3>> in = {{100, 100, 100}, {250, 250, 250}};
    // Neutral hue and saturation: tone[gray].
    auto img = pixels<std::uint8_t>(2, 1, 3, in, true);
    // At hue 0 and saturation 128 the matrix is ignored; had its factor of 1.5 been applied, the
    // result would be 75 instead of 50.
    orvikcam::GrayHueSatLut8Bgr(0, 128, 2, 1, img.data(), W.r.data(), W.g.data(), W.b.data(), H, tone.data(), 8, 3);
    QCOMPARE(rgbAt(img, 2, 3, 0, true), (std::array<int, 3>{50, 50, 50}));
    // Otherwise gray x 1.5, clamped at M before the tone table.
    img = pixels<std::uint8_t>(2, 1, 3, in, false);
    orvikcam::GrayHueSatLut8Rgb(10, 128, 2, 1, img.data(), W.r.data(), W.g.data(), W.b.data(), H, tone.data(), 8, 3);
    QCOMPARE(rgbAt(img, 2, 3, 0, false), (std::array<int, 3>{75, 75, 75}));
    // 250 x 1.5 = 375 is past the end of the 256-entry table. It is clamped to 255, which the
    // table maps to 127.
    QCOMPARE(rgbAt(img, 2, 3, 1, false), (std::array<int, 3>{127, 127, 127}));
    // A negative factor gives index 0.
    const double N[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
    img = pixels<std::uint8_t>(2, 1, 3, in, true);
    orvikcam::GrayHueSatLut8Bgr(0, 200, 2, 1, img.data(), W.r.data(), W.g.data(), W.b.data(), N, tone.data(), 8, 3);
    // Saturation 200 alone is enough to bring the factor in. Gray 250 x -1 would index before the
    // table, so the index is held at 0.
    QCOMPARE(rgbAt(img, 2, 3, 1, true), (std::array<int, 3>{0, 0, 0}));
}

// Neutral means contrast 0, gamma 100, brightness 0, hue 0 and saturation 128. The first three
// rows settle the order of precedence, and the rest combine tone and matrix needs for an ordinary
// colour camera.
void TstColour::choiceRule_data()
{
    using K = orvikcam::ColourKernel;
    QTest::addColumn<bool>("colourOn");
    QTest::addColumn<bool>("deviceIsp");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("gamma");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<bool>("matrixFlag");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("sat");
    QTest::addColumn<int>("kernel");
    // Everything else asks for work in this row, so it proves that the switch is tested first.
    QTest::newRow("switch off") << false << true << true << 10 << 100 << 0 << true << 5 << 128 << int(K::None);
    // The monochrome flag is set as well, so the device case must be decided before the monochrome
    // one.
    QTest::newRow("device isp") << true << true << true << 10 << 100 << 0 << true << 5 << 128 << int(K::GrayLut);
    // Monochrome gets its gray kernel even when all settings are neutral.
    QTest::newRow("monochrome") << true << false << true << 0 << 100 << 0 << false << 0 << 128 << int(K::GrayHueSat);
    QTest::newRow("all neutral") << true << false << false << 0 << 100 << 0 << false << 0 << 128 << int(K::None);
    QTest::newRow("neutral tone, matrix") << true << false << false << 0 << 100 << 0 << true << 0 << 128
                                          << int(K::Matrix);
    QTest::newRow("neutral tone, hue") << true << false << false << 0 << 100 << 0 << false << 3 << 128
                                       << int(K::Matrix);
    QTest::newRow("neutral tone, saturation") << true << false << false << 0 << 100 << 0 << false << 0 << 127
                                              << int(K::Matrix);
    QTest::newRow("contrast, matrix") << true << false << false << 5 << 100 << 0 << true << 0 << 128
                                      << int(K::MatrixLut);
    // Saturation 0 counts as a change, since its neutral point is 128. Together with a gamma other
    // than 100 it needs matrix and tone in one kernel.
    QTest::newRow("gamma, saturation") << true << false << false << 0 << 90 << 0 << false << 0 << 0
                                       << int(K::MatrixLut);
    QTest::newRow("brightness only") << true << false << false << 0 << 100 << -3 << false << 0 << 128
                                     << int(K::ToneOnly);
}

// The kernel travels through the data table as an int, so the enum need not be registered with
// Qt's meta-type system.
void TstColour::choiceRule()
{
    QFETCH(bool, colourOn);
    QFETCH(bool, deviceIsp);
    QFETCH(bool, mono);
    QFETCH(int, contrast);
    QFETCH(int, gamma);
    QFETCH(int, brightness);
    QFETCH(bool, matrixFlag);
    QFETCH(int, hue);
    QFETCH(int, sat);
    QFETCH(int, kernel);
    orvikcam::ColourChoice c;
    c.colourProcessing = colourOn;
    c.deviceIsp = deviceIsp;
    c.monochrome = mono;
    c.contrast = contrast;
    c.gamma = gamma;
    c.brightness = brightness;
    c.colorMatrixFlag = matrixFlag;
    c.hue = hue;
    c.saturation = sat;
    QCOMPARE(int(orvikcam::chooseColourKernel(c)), kernel);
}

TV_TEST_MAIN(TstColour)
#include "tst_colour.moc"
