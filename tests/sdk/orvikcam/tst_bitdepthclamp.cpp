/*
 * Checks that the SSE2 and AVX2 forms of the 16-bit depth clamp give the same words as a plain
 * loop. Each case fills an image with reproducible random words, clamps it with the scalar run,
 * verifies that result directly, then restores the source and repeats with the vector forms. A
 * last test covers clampOutputToBitDepth16, which must change nothing at depth 16.
 */
#include "testkit.h"

#include "bitdepthclamp_kernels.h"
#include "kernels.h"
#include "processstate.h"

#include <random>
#include <vector>

using orvikcam::rowStride;

class TstBitDepthClamp : public QObject
{
    Q_OBJECT

private slots:
    void variantsEqualPlainLoop_data();
    void variantsEqualPlainLoop();
    void depthSixteenLeavesImage();
};

void TstBitDepthClamp::variantsEqualPlainLoop_data()
{
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("offset"); // words from a 32-byte boundary
    for (int P : {3, 4})
        for (int offset : {0, 1, 3, 8, 15})
            QTest::newRow(qPrintable(QStringLiteral("p%1-offset%2").arg(P).arg(offset))) << P << offset;
}

// Widths 1..67 on buffers starting anywhere within a 32-byte block: the SSE2
// and AVX2 forms give the plain loop's bytes; components end at M and the
// filler of odd-length rows keeps its value.
void TstBitDepthClamp::variantsEqualPlainLoop()
{
    QFETCH(int, P);
    QFETCH(int, offset);
    const bool avx2 = orvikcam::processState().avx2;
    std::mt19937 gen(unsigned(P * 100 + offset));
    for (int w = 1; w <= 67; ++w)
        for (int bits : {10, 12, 15}) {
            const int h = 3;
            const std::size_t stride = rowStride<std::uint16_t>(w, P), L = std::size_t(w) * P;
            const std::size_t n = stride * h;
            // Rounding up to 32 bytes skips at most 15 words and the offset adds up to 15 more, so
            // 32 spare words are enough.
            std::vector<std::uint16_t> block(n + 32);
            auto *base = reinterpret_cast<std::uint16_t *>(
                (reinterpret_cast<std::uintptr_t>(block.data()) + 31) & ~std::uintptr_t(31));
            std::uint16_t *image = base + offset;
            QVERIFY(image + n <= block.data() + block.size());
            for (std::size_t i = 0; i < n; ++i)
                image[i] = std::uint16_t(gen());
            const std::vector<std::uint16_t> source(image, image + n);
            orvikcam::clampImage16(orvikcam::scalar::clampRun16, image, w, h, P, bits);
            const std::vector<std::uint16_t> plain(image, image + n);
            // The largest value the depth allows: 10 bits give 65535 >> 6 = 1023, 12 give 4095 and
            // 15 give 32767.
            const std::uint16_t M = std::uint16_t(65535 >> (16 - bits));
            for (int y = 0; y < h; ++y)
                for (std::size_t i = 0; i < stride; ++i) {
                    const std::size_t j = y * stride + i;
                    QCOMPARE(plain[j], i < L ? std::min(source[j], M) : source[j]);
                }
            // The clamp works in place, so each form must start again from the unclamped words; on
            // clamped ones it would pass without doing anything.
            std::copy(source.begin(), source.end(), image);
            orvikcam::ClampToBitDepth16(image, w, h, P, bits);
            QVERIFY2(std::equal(plain.begin(), plain.end(), image), qPrintable(QStringLiteral("sse2 w %1").arg(w)));
            // AVX2 instructions fault on a processor that lacks them, hence the run-time check.
            if (avx2) {
                std::copy(source.begin(), source.end(), image);
                orvikcam::ClampToBitDepth16Avx2(image, w, h, P, bits);
                QVERIFY2(std::equal(plain.begin(), plain.end(), image),
                         qPrintable(QStringLiteral("avx2 w %1").arg(w)));
            }
        }
    // Placed after the loops so that the other forms are compared before the test is reported as
    // skipped.
    if (!avx2)
        QSKIP("the processor does not report AVX2; the SSE2 and plain forms were compared");
}

void TstBitDepthClamp::depthSixteenLeavesImage()
{
    // Five pixels of three components make 15 words, and the stride adds filler at index 15. All
    // words start at 65535, so a clamp to any lower depth would show.
    std::vector<std::uint16_t> image(rowStride<std::uint16_t>(5, 3) * 4, 0xFFFF);
    const std::vector<std::uint16_t> before = image;
    orvikcam::clampOutputToBitDepth16(image.data(), 5, 4, 3, 16);
    QVERIFY(image == before);
    orvikcam::clampOutputToBitDepth16(image.data(), 5, 4, 3, 10);
    QCOMPARE(int(image[0]), 1023);
    QCOMPARE(int(image[15]), 0xFFFF); // filler of the 15-word row
}

TV_TEST_MAIN(TstBitDepthClamp)
#include "tst_bitdepthclamp.moc"
