/*
 * Checks the kernels that widen one grey byte per pixel to three equal bytes. One test runs the
 * kernel in use on three known pixels. The other first checks the scalar kernel against the input,
 * then takes its output as the reference for a vector kernel. Rows whose kernel the CPU cannot run
 * are skipped.
 */
#include "graytorgb.h"
#include "graytorgb_kernels.h"
#include "testkit.h"

#include <vector>

using ORVIK::PLUGIN::GrayKernel;

Q_DECLARE_METATYPE(GrayKernel)

namespace {

// Bytes after the output that must still hold kGuardByte, so a write past 3 * pixels is noticed.
constexpr size_t kGuard = 48;
constexpr uint8_t kGuardByte = 0xA5;

std::vector<uint8_t> noise(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    for (auto &b : v) {
        // A linear congruential step modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat after short periods; a fixed seed makes a failure repeatable.
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

} // namespace

class TestGrayToRgb : public QObject
{
    Q_OBJECT

private slots:
    void kernelInUseRuns();
    void kernelsMatchScalar_data();
    void kernelsMatchScalar();
};

void TestGrayToRgb::kernelInUseRuns()
{
    QVERIFY(ORVIK::PLUGIN::grayKernelSupported(ORVIK::PLUGIN::grayKernelInUse()));
    const std::vector<uint8_t> gray = {0x10, 0x00, 0xFF};
    std::vector<uint8_t> rgb(9);
    ORVIK::PLUGIN::grayToRgb(gray.data(), gray.size(), rgb.data());
    QCOMPARE(rgb, (std::vector<uint8_t>{0x10, 0x10, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
}

void TestGrayToRgb::kernelsMatchScalar_data()
{
    QTest::addColumn<GrayKernel>("kernel");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("offset");
    const std::pair<const char *, GrayKernel> kernels[] = {{"ssse3", GrayKernel::Ssse3},
                                                           {"avx2", GrayKernel::Avx2}};
    // Around the 16- and 32-pixel steps, a row of the sensor and an odd frame;
    // offset starts the input off its allocation's alignment.
    const int counts[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 97, 2592, 2592 * 3 + 7};
    // 2 kernels, 17 counts and 2 offsets give 68 rows.
    for (const auto &k : kernels)
        for (int n : counts)
            for (int offset : {0, 3})
                QTest::addRow("%s %d px offset %d", k.first, n, offset) << k.second << n << offset;
}

void TestGrayToRgb::kernelsMatchScalar()
{
    QFETCH(GrayKernel, kernel);
    QFETCH(int, pixels);
    QFETCH(int, offset);
    if (!ORVIK::PLUGIN::grayKernelSupported(kernel))
        QSKIP("this CPU lacks the kernel's instruction set");
    const std::vector<uint8_t> gray = noise(size_t(pixels + offset), uint32_t(pixels));
    const uint8_t *in = gray.data() + offset;

    std::vector<uint8_t> reference(size_t(pixels) * 3 + kGuard, kGuardByte);
    QVERIFY(ORVIK::PLUGIN::grayToRgbWith(GrayKernel::Scalar, in, size_t(pixels), reference.data()));
    for (int i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c)
            QCOMPARE(reference[size_t(i) * 3 + c], in[i]);
    QCOMPARE(std::vector<uint8_t>(reference.end() - kGuard, reference.end()),
             std::vector<uint8_t>(kGuard, kGuardByte));

    std::vector<uint8_t> out(size_t(pixels) * 3 + kGuard, kGuardByte);
    QVERIFY(ORVIK::PLUGIN::grayToRgbWith(kernel, in, size_t(pixels), out.data()));
    // Covers the guard bytes as well: both buffers were built with the same tail, and the
    // reference's tail was checked above.
    QCOMPARE(out, reference);
}

TV_TEST_MAIN(TestGrayToRgb)
#include "tst_graytorgb.moc"
