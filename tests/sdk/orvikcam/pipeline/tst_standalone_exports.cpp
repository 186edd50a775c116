// The image exports that need no camera, through the library's export header only.
#include "orvikcam.h"

#include "fixtures.h"
#include "testkit.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Packs four characters with the first in the lowest byte, so "RGGB" becomes 0x42474752. The casts
// to uint8_t keep a negative char from spreading its sign over the higher bytes. The string must
// hold at least four characters, since no length is checked.
std::uint32_t fourCC(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Bytes in a 24-bit row, rounded up to a multiple of four: 37 pixels take 111 bytes and give 112.
std::size_t pitch24(int w) { return (std::size_t(w) * 3 + 3) & ~std::size_t(3); }

// A bottom-up 24-bit image filled with one blue, green, red triple.
std::vector<std::uint8_t> bitmap(int w, int h, int b, int g, int r)
{
    // The vector starts at zero and only pixels are filled, so the row padding stays zero.
    std::vector<std::uint8_t> v(pitch24(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t *p = v.data() + std::size_t(y) * pitch24(w) + std::size_t(x) * 3;
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
        }
    return v;
}

} // namespace

// Calls the exports directly on buffers made here, with no camera opened. Fill values such as 0xAB
// or 0xEE mark output that must stay as it was. Two tests hand their input and output to a Python
// script through files and let OpenCV judge them; they are skipped where Python lacks the modules.
class TstStandaloneExports : public QObject
{
    Q_OBJECT

private slots:
    void awbOnceGains();
    void awbOnceNothingToDo_data();
    void awbOnceNothingToDo();
    void awbOnceRegionCountsFromTheTop();
    void awbOnce12Bits();
    void clarity();
    void clarityCentreFifth();
    void deBayerSmallImageUntouched();
    void deBayerGrbgPlacesRed();
    void deBayerMono();
    void deBayerMono8_data();
    void deBayerMono8();
    void monoMatchesOpenCv_data();
    void monoMatchesOpenCv();
    void deBayerRefusesBitDepths_data();
    void deBayerRefusesBitDepths();
    void deBayerDeepTo8Bits_data();
    void deBayerDeepTo8Bits();
    void deBayerMatchesOpenCv_data();
    void deBayerMatchesOpenCv();
};

void TstStandaloneExports::awbOnceGains()
{
    // Green has the highest mean, so blue and red are raised to it: 200 / 50 = 4 and 200 / 100 =
    // 2.
    auto img = bitmap(8, 6, 50, 200, 100);
    std::uint8_t *outside = img.data() + 3; // column 1 of memory row 0: the picture's last row
    // If this pixel were measured, the blue mean over all 48 pixels would be about 50.4 and the
    // factor about 3.97, so blue 50 would end near 198 and not at 200.
    outside[0] = 70;
    // The region is the picture's rows 0..4, so memory row 0 is not measured.
    QCOMPARE(DllAwbOnce(img.data(), 8, 6, 0, 0, 8, 5, 8), 0);
    const std::uint8_t *p = img.data() + pitch24(8) * 3;
    QCOMPARE(int(p[0]), 200); // blue 50 x 4
    QCOMPARE(int(p[1]), 200);
    QCOMPARE(int(p[2]), 200); // red 100 x 2
    // The gains are measured inside the region but applied to the whole image, so this pixel
    // changes too.
    QCOMPARE(int(outside[0]), 255); // blue 70 x 4 clips
}

void TstStandaloneExports::awbOnceNothingToDo_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("blue");
    QTest::addColumn<bool>("nullImage");
    // Each row is a case in which no gain can or need be applied: equal channels, a region with no
    // pixels in the image, a blue mean of 0 that no factor can raise, a depth out of range, or no
    // image.
    QTest::newRow("grey") << 0 << 8 << 8 << 90 << false;
    QTest::newRow("empty region") << 5 << 5 << 8 << 50 << false;
    QTest::newRow("region left of the image") << -10 << -2 << 8 << 50 << false;
    QTest::newRow("blue 0") << 0 << 8 << 8 << 0 << false;
    QTest::newRow("depth 17") << 0 << 8 << 17 << 50 << false;
    QTest::newRow("depth 0") << 0 << 8 << 0 << 50 << false;
    QTest::newRow("null image") << 0 << 8 << 8 << 50 << true;
}

void TstStandaloneExports::awbOnceNothingToDo()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, bits);
    QFETCH(int, blue);
    QFETCH(bool, nullImage);
    auto img = bitmap(8, 6, blue, 90, 90);
    const auto before = img;
    // The return value 1 means that nothing was changed and 0 that the image was balanced. The
    // comparison of the whole buffer below also covers the padding.
    QCOMPARE(DllAwbOnce(nullImage ? nullptr : img.data(), 8, 6, left, 0, right, 6, bits), 1);
    QCOMPARE(img, before);
    // An empty width and a negative height are refused whatever the rest of the row holds.
    QCOMPARE(DllAwbOnce(img.data(), 0, 6, 0, 0, 8, 6, 8), 1);
    QCOMPARE(DllAwbOnce(img.data(), 8, -1, 0, 0, 8, 6, 8), 1);
}

void TstStandaloneExports::awbOnceRegionCountsFromTheTop()
{
    // Picture row 0 (the last row in memory) is grey; the rest is red-heavy.
    auto img = bitmap(4, 4, 60, 60, 180);
    std::uint8_t *top = img.data() + pitch24(4) * 3;
    for (int x = 0; x < 4; ++x)
        top[x * 3] = top[x * 3 + 1] = top[x * 3 + 2] = 60;
    // Picture row 0 is memory row 3, which is grey, so there is nothing to correct. A region
    // counted from the start of memory would find a red-heavy row and give 0.
    QCOMPARE(DllAwbOnce(img.data(), 4, 4, -10, 0, 100, 1, 8), 1);
    // Rows 1 to 3 all hold 60, 60, 180, so blue and green get a factor of 3.
    QCOMPARE(DllAwbOnce(img.data(), 4, 4, 0, 1, 4, 4, 8), 0);
    QCOMPARE(int(img[0]), 180); // blue and green raised to red
    QCOMPARE(int(img[1]), 180);
    QCOMPARE(int(img[2]), 180);
}

void TstStandaloneExports::awbOnce12Bits()
{
    const int w = 3, h = 2;
    // The row length is counted in 16-bit samples, not bytes, and is kept even: 3 pixels give 175
    // / 16 = 10, which is nine samples and one of padding.
    const std::size_t pitch = ((std::size_t(w) * 48 + 31) / 16) & ~std::size_t(1);
    std::vector<std::uint16_t> img(pitch * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t *p = img.data() + std::size_t(y) * pitch + std::size_t(x) * 3;
            p[0] = 500;
            p[1] = 2000;
            p[2] = 1000;
        }
    // Column 2 of row 0. The region ends before column 2, so the 1500 does not enter the blue mean
    // of 500, yet the gain still reaches it: 6000 is cut to 4095.
    img[2 * 3 + 0] = 1500; // outside the region: blue 1500 x 4 clips at 4095
    QCOMPARE(DllAwbOnce(img.data(), w, h, 0, 0, 2, 2, 12), 0);
    QCOMPARE(int(img[0]), 2000);
    QCOMPARE(int(img[1]), 2000);
    QCOMPARE(int(img[2]), 2000);
    QCOMPARE(int(img[6]), 4095);
}

void TstStandaloneExports::clarity()
{
    std::vector<std::uint8_t> grey(32 * 32, 77);
    // A flat image has a variance of 0, which is a valid result. Refused calls return -1, so the
    // two can be told apart.
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(grey.data(), 8, 32, 32, 4, 4, 16, 16), 0.0);
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(grey.data(), 8, 32, 32, 4, 4, 1, 16), -1.0);
    // The region would end at column 20 + 16 = 36, past the width of 32.
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(grey.data(), 8, 32, 32, 20, 4, 16, 16), -1.0);
    // 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a bounds check on the plain sum would let this
    // region through.
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(grey.data(), 8, 32, 32, 0xFFFFFFF0u, 4, 16, 16), -1.0);
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(grey.data(), 12, 32, 32, 4, 4, 16, 16), -1.0);
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(nullptr, 8, 32, 32, 4, 4, 16, 16), -1.0);
    // Two values 0 and 100 in equal numbers: variance 2500.
    std::vector<std::uint8_t> stripes(32 * 32);
    // The width is even, so each row holds as many zeros as hundreds. The mean is 50 and each
    // value lies 50 away from it.
    for (int i = 0; i < 32 * 32; ++i)
        stripes[std::size_t(i)] = (i & 1) ? 100 : 0;
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(stripes.data(), 8, 32, 32, 0, 0, 32, 32), 2500.0);
    // 24 bits: the luma of (b, g, r) = (10, 100, 200) is 1 + 58 + 59.
    std::vector<std::uint8_t> colour(pitch24(5) * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint8_t *p = colour.data() + std::size_t(y) * pitch24(5) + std::size_t(x) * 3;
            const bool dark = x == 0;
            p[0] = dark ? 0 : 10;
            p[1] = dark ? 0 : 100;
            p[2] = dark ? 0 : 200;
        }
    // Columns 0, 1: luma 0 and 118 in equal numbers.
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(colour.data(), 24, 5, 4, 0, 0, 2, 4), 59.0 * 59.0);
    // 48 bits: trunc(0.587 g + 0.299 r + 0.114 b).
    std::vector<std::uint16_t> wide(((3 * 2 + 1) & ~1) * 2, 0);
    wide[0] = 1000, wide[1] = 2000, wide[2] = 3000; // 114 + 1174 + 897 = 2185
    const double mean = 2185.0 / 4;
    // Three of the four pixels are 0 and lie one mean (546.25) below it; the fourth is 2185. The
    // sum of squares is divided by the count of 4, not by 3.
    const double expected = (3 * mean * mean + (2185 - mean) * (2185 - mean)) / 4;
    QCOMPARE(Orvikcam_calc_ClarityFactorV2(wide.data(), 48, 2, 2, 0, 0, 2, 2), expected);
}

void TstStandaloneExports::clarityCentreFifth()
{
    const unsigned w = 1000, h = 500;
    std::vector<std::uint8_t> img(std::size_t(w) * h);
    std::mt19937 rng(5);
    for (auto &v : img)
        v = std::uint8_t(rng());
    const double centre = Orvikcam_calc_ClarityFactor(img.data(), 8, w, h);
    // The default region is a fifth of each side, starting at two fifths: 1000 x 500 gives 200 x
    // 100 at (400, 200).
    QCOMPARE(centre, Orvikcam_calc_ClarityFactorV2(img.data(), 8, w, h, 400, 200, 200, 100));
    // A region one column to the right must give another value; otherwise the equality above would
    // say nothing about the position.
    QVERIFY(centre != Orvikcam_calc_ClarityFactorV2(img.data(), 8, w, h, 401, 200, 200, 100));
    std::vector<std::uint8_t> small(100 * 100);
    for (auto &v : small)
        v = std::uint8_t(rng());
    QCOMPARE(Orvikcam_calc_ClarityFactor(small.data(), 8, 100, 100),
             Orvikcam_calc_ClarityFactorV2(small.data(), 8, 100, 100, 40, 40, 20, 20));
}

void TstStandaloneExports::deBayerSmallImageUntouched()
{
    // A 3 x 3 image is too small to be converted, so the output keeps its fill.
    std::vector<std::uint8_t> raw(9, 100), out(pitch24(3) * 3, 0xAB);
    Orvikcam_deBayerV2(fourCC("RGGB"), 3, 3, raw.data(), out.data(), 8, 24);
    for (std::uint8_t v : out)
        QCOMPARE(int(v), 0xAB);
    // Unsupported forms and bad arguments write nothing either.
    std::vector<std::uint8_t> big(64, 100), out2(pitch24(8) * 8 * 4, 0xAB);
    // In order: 8-bit input with 48-bit output, a depth of 17, a negative width and a null source.
    // The calls share one buffer, so a write by any of them would show in the loop below, unless
    // it wrote the fill value itself.
    Orvikcam_deBayerV2(fourCC("RGGB"), 8, 8, big.data(), out2.data(), 8, 48);
    Orvikcam_deBayerV2(fourCC("RGGB"), 8, 8, big.data(), out2.data(), 17, 24);
    Orvikcam_deBayerV2(fourCC("RGGB"), -8, 8, big.data(), out2.data(), 8, 24);
    Orvikcam_deBayerV2(fourCC("RGGB"), 8, 8, nullptr, out2.data(), 8, 24);
    for (std::uint8_t v : out2)
        QCOMPARE(int(v), 0xAB);
}

void TstStandaloneExports::deBayerGrbgPlacesRed()
{
    const int w = 8, h = 8;
    std::vector<std::uint8_t> raw(std::size_t(w) * h, 0);
    // In this library "GRBG" has red at odd rows and even columns, so the first red site is column
    // 0 of row 1.
    for (int y = 1; y < h; y += 2)
        for (int x = 0; x < w; x += 2)
            raw[std::size_t(y) * w + x] = 200; // red sites of "GRBG"
    std::vector<std::uint8_t> out(pitch24(w) * h);
    Orvikcam_deBayer(fourCC("GRBG"), w, h, raw.data(), out.data(), 8);
    // A red site keeps its own sample. Its green and blue neighbours are all 0, so the other two
    // channels stay 0. Output pixels are in the order blue, green, red, which puts red at index 2.
    const std::uint8_t *red = out.data() + pitch24(w) * 3 + 4 * 3; // (4, 3)
    QCOMPARE(int(red[2]), 200);
    QCOMPARE(int(red[0]), 0);
    QCOMPARE(int(red[1]), 0);
    // The diagonals (4, 3), (6, 3), (4, 5) and (6, 5) are all red sites holding 200, so their mean
    // is 200 too.
    const std::uint8_t *blue = out.data() + pitch24(w) * 4 + 5 * 3; // (5, 4): red from four diagonals
    QCOMPARE(int(blue[2]), 200);
}

void TstStandaloneExports::deBayerMono()
{
    std::vector<std::uint16_t> raw(16, 0x0ABC);
    std::vector<std::uint8_t> out(pitch24(4) * 4, 0);
    // 12-bit samples lose their low 4 bits on the way to 8 bits: 0x0ABC becomes 0xAB.
    Orvikcam_deBayerV2(fourCC("MONO"), 4, 4, raw.data(), out.data(), 12, 24);
    QCOMPARE(int(out[0]), 0xAB);
    QCOMPARE(int(out[2]), 0xAB);
    std::fill(out.begin(), out.end(), 0x11);
    // Grey with 16-bit samples is not converted to 24 bits, so the new fill of 0x11 has to
    // survive.
    Orvikcam_deBayerV2(fourCC("MONO"), 4, 4, raw.data(), out.data(), 16, 24);
    for (std::uint8_t v : out)
        QCOMPARE(int(v), 0x11);
    // 64-bit output has four 16-bit words per pixel. The sample keeps its full 12-bit value, and
    // the fourth word is set to 0, which the fill of 7 makes visible.
    std::vector<std::uint16_t> out64(4 * 4 * 4, 7);
    Orvikcam_deBayerV2(fourCC("YYYY"), 4, 4, raw.data(), out64.data(), 12, 64);
    QCOMPARE(int(out64[0]), 0x0ABC);
    QCOMPARE(int(out64[3]), 0);
}

void TstStandaloneExports::deBayerMono8_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("outputBits");
    QTest::addColumn<bool>("simd");
    // 15, 16 and 17 lie around a block of 16 pixels, 1 and 5 are shorter than one, and 37 leaves a
    // rest after two. Code that works in such blocks has to finish the rest on its own.
    for (int w : {1, 5, 15, 16, 17, 37, 64})
        for (int bits : {24, 32})
            for (bool simd : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("w %1, %2 bits, simd %3").arg(w).arg(bits).arg(simd)))
                    << w << bits << simd;
}

// 8-bit grey: three equal bytes per pixel (and a zero for 32 bits); the row
// padding stays; the same with and without the library's SIMD kernels.
void TstStandaloneExports::deBayerMono8()
{
    QFETCH(int, width);
    QFETCH(int, outputBits);
    QFETCH(bool, simd);
    const int h = 3;
    // The flags belong to the library and not to this test, so they are saved here and only the
    // SIMD bit is changed.
    const unsigned saved = DllgetPrivateFlag();
    DllputPrivateFlag(simd ? ORVIKCAM_FLAG_SIMD : 0u, ORVIKCAM_FLAG_SIMD);
    std::mt19937 rng(5);
    std::vector<std::uint8_t> raw(std::size_t(width) * h);
    for (auto &v : raw)
        v = std::uint8_t(rng());
    const int P = outputBits / 8;
    const std::size_t pitch = P == 4 ? std::size_t(width) * 4 : pitch24(width);
    // The 16 bytes after the last row catch a kernel that writes past the end of the image.
    std::vector<std::uint8_t> out(pitch * h + 16, 0xEE);
    Orvikcam_deBayerV2(fourCC("MONO"), width, h, raw.data(), out.data(), 8, std::uint8_t(outputBits));
    // The flags are put back before the first comparison, because a failing QCOMPARE leaves the
    // function at once and the changed setting would carry over into later tests.
    DllputPrivateFlag(saved, 0xFFFFFFFFu);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < P; ++k)
                QCOMPARE(int(out[std::size_t(y) * pitch + std::size_t(x * P + k)]),
                         k < 3 ? int(raw[std::size_t(y * width + x)]) : 0);
        for (std::size_t pad = std::size_t(width * P); pad < pitch; ++pad)
            QCOMPARE(int(out[std::size_t(y) * pitch + pad]), 0xEE);
    }
    for (std::size_t i = pitch * h; i < out.size(); ++i)
        QCOMPARE(int(out[i]), 0xEE);
}

void TstStandaloneExports::monoMatchesOpenCv_data()
{
    QTest::addColumn<int>("width");
    // 64 pixels fill 192 bytes with no padding; 37 pixels take 111 and need one byte more, so both
    // kinds of row are covered.
    QTest::newRow("64") << 64;
    QTest::newRow("37") << 37;
}

// 8-bit grey agrees with OpenCV's GRAY2BGR exactly (rows padded to four bytes).
void TstStandaloneExports::monoMatchesOpenCv()
{
    QFETCH(int, width);
    const QString python = TvTest::pythonWith(QStringLiteral("numpy, cv2"));
    // A machine without Python, numpy or OpenCV skips the test and does not fail it.
    if (python.isEmpty())
        QSKIP("no python3 with numpy and cv2");
    const int h = 9;
    std::mt19937 rng(17);
    QByteArray raw(width * h, 0);
    for (char &c : raw)
        c = char(rng());
    const std::size_t pitch = pitch24(width);
    QByteArray out(int(pitch * h), 0);
    Orvikcam_deBayerV2(fourCC("MONO"), width, h, raw.constData(), out.data(), 8, 24);
    QTemporaryDir dir;
    QVERIFY(TvTest::writeTextFile(dir.filePath("raw"), raw));
    QVERIFY(TvTest::writeTextFile(dir.filePath("out"), out));
    // The script cuts off the row padding and widens both images to 64-bit integers before
    // subtracting, because a difference of unsigned bytes would wrap. It prints the largest
    // difference as its only output.
    const QString script = QStringLiteral(R"(
import sys, numpy as np, cv2
w, h, pitch, folder = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
raw = np.fromfile(folder + '/raw', dtype=np.uint8).reshape(h, w)
ours = np.fromfile(folder + '/out', dtype=np.uint8).reshape(h, pitch)[:, :w * 3].reshape(h, w, 3).astype(np.int64)
print(np.abs(ours - cv2.cvtColor(raw, cv2.COLOR_GRAY2BGR).astype(np.int64)).max())
)");
    QVERIFY(TvTest::writeTextFile(dir.filePath("check.py"), script.toUtf8()));
    QProcess py;
    py.start(python, {dir.filePath("check.py"), QString::number(width), QString::number(h), QString::number(pitch),
                      dir.path()});
    QVERIFY(py.waitForFinished(120000));
    // The exit code is checked before the output, so a script that breaks shows its own error text
    // and not just an empty result.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QString("0"));
}

void TstStandaloneExports::deBayerRefusesBitDepths_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("bits");
    for (const char *form : {"YUY2", "YUYV", "MONO", "RGGB"})
        for (int bits : {0, 7, 17, 255})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(form)).arg(bits))) << QString(form)
                                                                                                   << bits;
}

// Input samples of fewer than 8 or more than 16 bits: nothing is written.
void TstStandaloneExports::deBayerRefusesBitDepths()
{
    QFETCH(QString, form);
    QFETCH(int, bits);
    const std::vector<std::uint16_t> raw(8 * 8, 0x55);
    // 512 bytes are more than the 192 of an 8 x 8 image at 24 bits. Both exports run on the same
    // buffer, so a write by either is seen.
    std::vector<std::uint8_t> out(8 * 8 * 8, 0xEE);
    Orvikcam_deBayerV2(fourCC(form.toLatin1().constData()), 8, 8, raw.data(), out.data(), std::uint8_t(bits), 24);
    Orvikcam_deBayer(fourCC(form.toLatin1().constData()), 8, 8, raw.data(), out.data(), std::uint8_t(bits));
    for (std::uint8_t v : out)
        QCOMPARE(int(v), 0xEE);
}

void TstStandaloneExports::deBayerDeepTo8Bits_data()
{
    QTest::addColumn<int>("outputBits");
    QTest::newRow("24") << 24;
    QTest::newRow("32") << 32;
}

// 24 and 32 bits from 12-bit samples: the 48-bit result shifted down by 4; the fourth byte stays.
void TstStandaloneExports::deBayerDeepTo8Bits()
{
    QFETCH(int, outputBits);
    const int w = 13, h = 9;
    std::mt19937 rng(2);
    std::vector<std::uint16_t> raw(std::size_t(w) * h);
    for (auto &v : raw)
        v = std::uint16_t(rng() & 4095);
    // In 16-bit samples: 13 pixels take 78 bytes, padded to 80, which makes 40 samples.
    const std::size_t pitch48 = ((std::size_t(w) * 6 + 3) & ~std::size_t(3)) / 2;
    std::vector<std::uint16_t> wide(pitch48 * h);
    // The 48-bit result of the same raw data serves as the reference, so this test checks that the
    // two output forms agree and not the interpolation itself.
    Orvikcam_deBayerV2(fourCC("BGGR"), w, h, raw.data(), wide.data(), 12, 48);
    const int P = outputBits / 8;
    const std::size_t pitch = P == 4 ? std::size_t(w) * 4 : pitch24(w);
    std::vector<std::uint8_t> out(pitch * h, 0xEE);
    Orvikcam_deBayerV2(fourCC("BGGR"), w, h, raw.data(), out.data(), 12, std::uint8_t(outputBits));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < P; ++k) {
                const int got = out[std::size_t(y) * pitch + std::size_t(x * P + k)];
                // Unlike 8-bit grey input at 32 bits, where the fourth byte is set to 0, here it
                // keeps what the caller's buffer held.
                const int want = k < 3 ? wide[std::size_t(y) * pitch48 + std::size_t(x * 3 + k)] >> 4 : 0xEE;
                QCOMPARE(got, want);
            }
}

void TstStandaloneExports::deBayerMatchesOpenCv_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("bits");
    for (const char *p : {"RGGB", "BGGR", "GRBG", "GBRG"})
        for (int bits : {8, 12})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(p)).arg(bits))) << QString(p) << bits;
}

// The interior (from two pixels in) agrees with OpenCV's bilinear within 1.
void TstStandaloneExports::deBayerMatchesOpenCv()
{
    QFETCH(QString, pattern);
    QFETCH(int, bits);
    const QString python = TvTest::pythonWith(QStringLiteral("numpy, cv2"));
    if (python.isEmpty())
        QSKIP("no python3 with numpy and cv2");
    const int w = 37, h = 22; // odd width: padded 24-bit rows
    std::mt19937 rng(11);
    const bool wide = bits > 8;
    QByteArray raw(w * h * (wide ? 2 : 1), 0);
    for (int i = 0; i < w * h; ++i) {
        // The mask keeps samples within the depth: up to 255 for 8 bits and 4095 for 12.
        const std::uint32_t v = rng() & ((1u << bits) - 1u);
        if (wide)
            reinterpret_cast<std::uint16_t *>(raw.data())[i] = std::uint16_t(v);
        else
            raw[i] = char(v);
    }
    // 37 pixels at 48 bits take 222 bytes, padded to 224; at 24 bits they take 111, padded to 112.
    // The script needs this value to split the file into rows.
    const std::size_t pitch = wide ? ((std::size_t(w) * 6 + 3) & ~std::size_t(3)) : pitch24(w);
    QByteArray out(int(pitch * h), 0);
    // 12-bit input is compared at 48 bits, so no low bits are lost before the comparison.
    Orvikcam_deBayerV2(fourCC(pattern.toLatin1().constData()), w, h, raw.constData(), out.data(),
                       std::uint8_t(bits), wide ? 48 : 24);
    QTemporaryDir dir;
    QVERIFY(TvTest::writeTextFile(dir.filePath("raw"), raw));
    QVERIFY(TvTest::writeTextFile(dir.filePath("out"), out));
    // Two pixels on each side are left out of the comparison, so the way either side fills the
    // border does not count.
    const QString script = QStringLiteral(R"(
import sys, numpy as np, cv2
w, h, wide, pitch, pattern, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == '1', int(sys.argv[4]), sys.argv[5], sys.argv[6]
dt = np.uint16 if wide else np.uint8
raw = np.fromfile(folder + '/raw', dtype=dt).reshape(h, w)
out = np.fromfile(folder + '/out', dtype=np.uint8).reshape(h, pitch)[:, :w * 3 * (2 if wide else 1)]
ours = out.view(dt).reshape(h, w, 3).astype(np.int64)
# OpenCV names a layout by the second row's second and third sites. Our
# "GRBG" and "GBRG" spell their cell column by column (red at odd rows and
# even columns for "GRBG"), so they are OpenCV's row-wise GBRG and GRBG.
code = {'RGGB': cv2.COLOR_BayerBG2BGR, 'BGGR': cv2.COLOR_BayerRG2BGR, 'GRBG': cv2.COLOR_BayerGR2BGR, 'GBRG': cv2.COLOR_BayerGB2BGR}[pattern]
ref = cv2.cvtColor(raw, code).astype(np.int64)
d = np.abs(ours[2:h - 2, 2:w - 2] - ref[2:h - 2, 2:w - 2]).max()
print(d)
)");
    QVERIFY(TvTest::writeTextFile(dir.filePath("check.py"), script.toUtf8()));
    QProcess py;
    py.start(python, {dir.filePath("check.py"), QString::number(w), QString::number(h), wide ? "1" : "0",
                      QString::number(pitch), pattern, dir.path()});
    QVERIFY(py.waitForFinished(120000));
    // This check has to come before the number is read: toInt gives 0 for text that is not a
    // number, and the empty output of a failed script would then pass the limit of 1.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const int worst = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toInt();
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
}

TV_TEST_MAIN(TstStandaloneExports)
#include "tst_standalone_exports.moc"
