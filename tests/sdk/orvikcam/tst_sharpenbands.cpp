/*
 * Checks that the sharpening step yields exactly the samples of a plain scalar blur and mask over
 * the whole frame, whether it runs in one band or in kMaxBands. Each data row picks a sample type,
 * samples per pixel, a radius and an AVX2 setting, and compare() runs that combination over the
 * frames in kSizes. The processor override outlives a single call, so compare() sets it before it
 * builds a pipeline object and puts the default back at the end.
 */
#include "testkit.h"

#include "kernelfixtures.h"

#include "sharpen_kernels.h"

#include <random>

using orvikcam::rowStride;

namespace {

// Odd and padded widths, frames lower than the taps, one pixel, and enough
// rows for several bands of two rows.
constexpr int kSizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {37, 29}, {64, 70}};

// The seed fixes the samples, so a failing row fails again on the same image. Row padding is
// filled with noise as well, and the comparison in compare() covers it.
template <typename S>
std::vector<S> noiseImage(int w, int h, int P, int bits, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<S> image(rowStride<S>(std::size_t(w), std::size_t(P)) * std::size_t(h));
    for (auto &v : image)
        v = S(gen() % (orvikcam::maxSample<S>(bits) + 1));
    return image;
}

// The reference: the double-precision blur over the whole frame, then the plain mask rule.
template <typename S>
std::vector<S> reference(const std::vector<S> &image, int w, int h, int P, int bits, int k, int radius, int t)
{
    // out starts as a copy of the image, so whatever unsharp() leaves unwritten is expected to
    // keep its input value.
    std::vector<S> work(image.size()), blur(image.size()), out = image;
    orvikcam::scalar::separableBlur(image.data(), work.data(), blur.data(), w, h, P, radius);
    orvikcam::scalar::unsharp(image.data(), out.data(), blur.data(), P, bits, w, h, k, t);
    return out;
}

template <typename S>
void compare(int P, int radius, bool avx2)
{
    const int bits = sizeof(S) == 1 ? 8 : 12;
    const int level = 150, threshold = 3;
    orvikcam::ProcessStateOverride o;
    o.avx2 = avx2 ? -1 : 0;
    orvikcam::overrideProcessState(o);
    for (const auto &size : kSizes) {
        const int w = size[0], h = size[1];
        const std::vector<S> image = noiseImage<S>(w, h, P, bits, unsigned(w * 7 + h + radius));
        // The reference takes the strength that sharpenStrength() derives from the level, while
        // the step under test gets the level itself through its flags.
        const std::vector<S> expected =
            reference(image, w, h, P, bits, orvikcam::sharpenStrength(level), radius, threshold);
        for (int bands : {1, orvikcam::BandPool::kMaxBands}) {
            auto proc = std::make_unique<orvikcam::PlProc<S>>();
            proc->samplesPerPixel = std::uint8_t(P);
            proc->bitDepth = std::uint8_t(bits);
            // Only the sharpen field is replaced; the other flag bits keep their defaults.
            proc->settings.flags = (proc->settings.flags & ~orvikcam::kProcSharpenMask)
                                   | (std::uint32_t(level) << orvikcam::kProcSharpenShift);
            proc->sharpenRadius = std::uint8_t(radius);
            proc->sharpenThreshold = threshold;
            proc->ippAllowed = false;
            proc->simdAllowed = true;
            proc->bandPool.setBands(bands);
            // A minimum of two rows lets short frames be split too; 70 rows have room for 35 such
            // bands.
            proc->minBandRows = 2;
            std::vector<S> frame = image;
            // The branch not taken is discarded at compile time, so each step only has to compile
            // for its own sample type.
            if constexpr (sizeof(S) == 1)
                orvikcam::SharpenStep8(proc.get(), frame.data(), w, h);
            else
                orvikcam::SharpenStep16(proc.get(), frame.data(), w, h);
            if (frame != expected)
                QFAIL(qPrintable(QStringLiteral("%1 x %2 on %3 bands differs from the reference").arg(w).arg(h).arg(bands)));
        }
    }
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
}

} // namespace

class TstSharpenBands : public QObject
{
    Q_OBJECT

private slots:
    void bandsAndLinesEqualReference_data();
    void bandsAndLinesEqualReference();
};

// Gives 2 x 3 x 5 x 2 = 60 rows with names like "16-p3-r2-avx2". The 16 is the storage width:
// compare() uses 12-bit samples there.
void TstSharpenBands::bandsAndLinesEqualReference_data()
{
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("radius");
    QTest::addColumn<bool>("avx2");
    // Radius 4 has Gaussian weights: the reference runs everywhere, banded.
    for (bool wide : {false, true})
        for (int P : {1, 3, 4})
            for (int radius : {0, 1, 2, 3, 4})
                for (bool avx2 : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1-p%2-r%3-%4")
                                                 .arg(wide ? 16 : 8)
                                                 .arg(P)
                                                 .arg(radius)
                                                 .arg(avx2 ? QStringLiteral("avx2") : QStringLiteral("base"))))
                        << wide << P << radius << avx2;
}

void TstSharpenBands::bandsAndLinesEqualReference()
{
    QFETCH(bool, wide);
    QFETCH(int, P);
    QFETCH(int, radius);
    QFETCH(bool, avx2);
    if (wide)
        compare<std::uint16_t>(P, radius, avx2);
    else
        compare<std::uint8_t>(P, radius, avx2);
}

TV_TEST_MAIN(TstSharpenBands)
#include "tst_sharpenbands.moc"
