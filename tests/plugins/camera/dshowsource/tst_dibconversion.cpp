/*
 * Tests the kernels that turn DIB samples (B G R, padded rows, bottom-up or top-down) into tight
 * top-down R G B. The scalar kernel is first checked against plain index arithmetic, then serves
 * as the reference that the SSSE3 and AVX2 kernels have to match byte for byte. Guard bytes behind
 * the output reveal writes past the image, and bad input has to be refused with the output
 * untouched.
 */
#include "dibconversion.h"
#include "dibconversion_kernels.h"
#include "testkit.h"

#include <vector>

using ORVIK::PLUGIN::DibKernel;

// Lets the enum travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(DibKernel)

namespace {

// As wide as one AVX2 register, so a full vector store that begins at the end of the image still
// lands in the guard.
constexpr size_t kGuard = 32;
constexpr uint8_t kGuardByte = 0xA5;

// Repeatable bytes: the same seed gives the same sample. The top byte is used because the low bits
// of such a generator repeat after short periods.
std::vector<uint8_t> noise(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    for (auto &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

// Output of one kernel over sample, followed by kGuard guard bytes.
std::vector<uint8_t> convertWith(DibKernel kernel, const std::vector<uint8_t> &sample, int width,
                                 int biHeight, bool *ok)
{
    // 21 x 3 gives 189 image bytes and 32 guard bytes, 221 in all; qAbs makes a top-down height
    // count the same.
    std::vector<uint8_t> out(size_t(width) * size_t(qAbs(biHeight)) * 3 + kGuard, kGuardByte);
    *ok = ORVIK::PLUGIN::dibToRgbWith(kernel, sample.data(), sample.size(), width, biHeight,
                                      out.data());
    return out;
}

} // namespace

class TestDibConversion : public QObject
{
    Q_OBJECT

private slots:
    void kernelInUseRuns();
    void kernelsMatchScalar_data();
    void kernelsMatchScalar();
    void kernelsRefuse_data();
    void kernelsRefuse();
};

void TestDibConversion::kernelInUseRuns()
{
    QVERIFY(ORVIK::PLUGIN::dibKernelSupported(ORVIK::PLUGIN::dibKernelInUse()));
}

void TestDibConversion::kernelsMatchScalar_data()
{
    QTest::addColumn<DibKernel>("kernel");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("biHeight");
    QTest::addColumn<int>("extraBytes");
    struct Shape
    {
        const char *name;
        int width;
        int biHeight;
        int extraBytes;
    };
    // Widths around the kernels' steps (5, 10 and 20 pixels) and with every
    // pad length (w * 3 mod 4 = 0, 1, 2, 3).
    const Shape shapes[] = {
        {"1x1 bottom-up", 1, 1, 0},       {"1x1 top-down", 1, -1, 0},
        {"2x2 padded", 2, 2, 0},          {"3x1", 3, 1, 0},
        {"4x3 unpadded", 4, 3, 0},        {"5x2 top-down", 5, -2, 0},
        {"6x1", 6, 1, 0},                 {"9x4", 9, 4, 0},
        {"10x3 top-down", 10, -3, 0},     {"11x2", 11, 2, 0},
        {"20x2", 20, 2, 0},               {"21x3 top-down", 21, -3, 0},
        {"31x5", 31, 5, 0},               {"64x4", 64, 4, 0},
        {"101x7 top-down", 101, -7, 0},   {"641x3", 641, 3, 0},
        {"17x3 longer sample", 17, 3, 7}, {"17x3 top-down longer sample", 17, -3, 13},
    };
    // Scalar is left out, being the reference itself.
    const std::pair<const char *, DibKernel> kernels[] = {{"ssse3", DibKernel::Ssse3},
                                                          {"avx2", DibKernel::Avx2}};
    for (const auto &k : kernels)
        for (const Shape &s : shapes)
            QTest::addRow("%s %s", k.first, s.name) << k.second << s.width << s.biHeight << s.extraBytes;
}

void TestDibConversion::kernelsMatchScalar()
{
    QFETCH(DibKernel, kernel);
    QFETCH(int, width);
    QFETCH(int, biHeight);
    QFETCH(int, extraBytes);
    // Running the kernel anyway could end the process with an illegal instruction.
    if (!ORVIK::PLUGIN::dibKernelSupported(kernel))
        QSKIP("this CPU lacks the kernel's instruction set");
    const size_t height = size_t(qAbs(biHeight));
    const size_t stride = ORVIK::PLUGIN::dibStride(width);
    const std::vector<uint8_t> sample = noise(stride * height + size_t(extraBytes), uint32_t(width * 131 + biHeight));

    bool ok = false;
    const std::vector<uint8_t> reference = convertWith(DibKernel::Scalar, sample, width, biHeight, &ok);
    QVERIFY(ok);
    // The reference itself: top-down rows, R G B, pad bytes skipped.
    for (size_t y = 0; y < height; ++y) {
        // Bottom-up with three rows: output row 0 comes from sample row 2. Top-down rows keep
        // their place.
        const size_t srcRow = biHeight < 0 ? y : height - 1 - y;
        for (size_t x = 0; x < size_t(width); ++x)
            for (size_t c = 0; c < 3; ++c)
                QCOMPARE(reference[(y * size_t(width) + x) * 3 + c],
                         sample[srcRow * stride + x * 3 + 2 - c]);
    }
    // Has to hold before the last comparison, which covers the guard bytes as well: a kernel's
    // overrun shows there only if the reference's guard is intact.
    QCOMPARE(std::vector<uint8_t>(reference.end() - kGuard, reference.end()),
             std::vector<uint8_t>(kGuard, kGuardByte));

    const std::vector<uint8_t> out = convertWith(kernel, sample, width, biHeight, &ok);
    QVERIFY(ok);
    QCOMPARE(out, reference);
}

void TestDibConversion::kernelsRefuse_data()
{
    QTest::addColumn<DibKernel>("kernel");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("biHeight");
    QTest::addColumn<int>("sampleBytes");
    const std::pair<const char *, DibKernel> kernels[] = {
        {"scalar", DibKernel::Scalar}, {"ssse3", DibKernel::Ssse3}, {"avx2", DibKernel::Avx2}};
    for (const auto &k : kernels) {
        // 21 pixels take 63 bytes, padded to a stride of 64, so three rows need 192 bytes and 191
        // are offered.
        QTest::addRow("%s short by one byte", k.first) << k.second << 21 << 3 << 64 * 3 - 1;
        QTest::addRow("%s top-down short", k.first) << k.second << 21 << -3 << 64 * 2;
        QTest::addRow("%s zero width", k.first) << k.second << 0 << 3 << 64;
        QTest::addRow("%s zero height", k.first) << k.second << 21 << 0 << 64;
    }
}

void TestDibConversion::kernelsRefuse()
{
    QFETCH(DibKernel, kernel);
    QFETCH(int, width);
    QFETCH(int, biHeight);
    QFETCH(int, sampleBytes);
    if (!ORVIK::PLUGIN::dibKernelSupported(kernel))
        QSKIP("this CPU lacks the kernel's instruction set");
    const std::vector<uint8_t> sample = noise(size_t(sampleBytes), 7);
    // Larger than the 189 bytes of a 21 x 3 image, so a kernel that converts instead of refusing
    // stays inside the buffer and shows as changed bytes.
    std::vector<uint8_t> out(256, kGuardByte);
    QVERIFY(!ORVIK::PLUGIN::dibToRgbWith(kernel, sample.data(), sample.size(), width, biHeight,
                                         out.data()));
    QCOMPARE(out, std::vector<uint8_t>(256, kGuardByte));
}

TV_TEST_MAIN(TestDibConversion)
#include "tst_dibconversion.moc"
