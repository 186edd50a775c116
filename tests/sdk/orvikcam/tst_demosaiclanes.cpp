/*
 * Checks that the vector forms of the kernels give exactly the samples of the scalar loop. For
 * each data row an instruction set is forced through the process-wide override, then each mosaic
 * is demosaiced with vector code disallowed and allowed, and the two buffers are compared. The
 * override is shared by the whole process, so it is set before the kernels run and cleared after
 * each row.
 */
#include "testkit.h"

#include "kernelfixtures.h"

using namespace KernelTest;

namespace {

// Method bytes with lane forms (the library path off).
constexpr int kMethods[] = {0, 1, 2};
const char *methodName(int m)
{
    return m == 0 ? "bilinear" : m == 1 ? "vng" : m == 2 ? "ppg" : "ahd";
}

// Instruction sets a test can ask for: the baseline, SSE4.1, AVX2 (each only
// where the processor has it; the runs under qemu cover the others).
enum class Isa { Sse2, Sse41, Avx2 };

// Odd widths (rows padded to 4 bytes), no interior, one interior site,
// widths around a lane count, one row, one column, one interior row over
// several 256-bit blocks and a block's remainder.
constexpr int kSizes[][2] = {{1, 1}, {2, 2}, {5, 5}, {6, 7}, {19, 9}, {33, 12}, {70, 20},
                             {41, 1}, {1, 23}, {101, 5}, {133, 6}};

// Makes the process report the given instruction set, or returns false with no override in place
// when the processor lacks it.
bool force(Isa isa)
{
    // Clears an earlier override first. Otherwise the state read next would be the one forced for
    // the previous row instead of what the processor has.
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
    const orvikcam::ProcessState &detected = orvikcam::processState();
    if ((isa == Isa::Avx2 && !detected.avx2) || (isa == Isa::Sse41 && !detected.sse41))
        return false;
    // The levels build on each other: Avx2 sets both flags to 1, Sse41 sets only sse41, and Sse2
    // sets both to 0. Explicit zeros are needed to hide what the processor has beyond the level
    // asked for.
    orvikcam::ProcessStateOverride o;
    o.avx2 = isa == Isa::Avx2 ? 1 : 0;
    o.sse41 = isa == Isa::Sse2 ? 0 : 1;
    orvikcam::overrideProcessState(o);
    return true;
}

template <typename S>
std::vector<S> run(bool simd, int method, bool bgr, int P, bool topDown, int code, int w, int h,
                   const std::vector<S> &raw)
{
    auto proc = makeProcessor<S>(bgr, P, topDown, false);
    proc->simdAllowed = simd;
    // Both runs use the same banding, so the vector switch is the only difference between them,
    // and the vector loops are also tried at band seams.
    proc->bandPool.setBands(2);
    proc->minBandRows = 4;
    std::vector<S> out = sentinelImage<S>(w, h, P);
    orvikcam::RunDemosaicKernel(proc.get(), std::uint8_t(code), std::uint8_t(method), w, h, raw.data(), out.data());
    return out;
}

template <typename S>
void compareLanes(int method, bool bgr, int P, bool topDown)
{
    const int bits = sizeof(S) == 1 ? 8 : 12;
    for (const auto &size : kSizes) {
        const int w = size[0], h = size[1];
        // Random samples, and a full-scale edge that drives results past 0 and M.
        std::vector<S> noise = randomMosaic<S>(w, h, bits, unsigned(w * 17 + h));
        std::vector<S> edge(noise.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                edge[std::size_t(y) * w + x] = S(((x + y / 3) % 5 < 2) ? orvikcam::maxSample<S>(bits) : 0);
        for (const std::vector<S> *raw : {&noise, &edge})
            for (int code = 0; code < 4; ++code) {
                // The scalar run happens under the same override, with only simdAllowed off.
                const std::vector<S> reference = run<S>(false, method, bgr, P, topDown, code, w, h, *raw);
                if (run<S>(true, method, bgr, P, topDown, code, w, h, *raw) != reference)
                    QFAIL(qPrintable(QStringLiteral("%1 x %2 code %3 differs from the scalar loop").arg(w).arg(h).arg(code)));
            }
    }
}

} // namespace

class TstDemosaicLanes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every data row, also after a failed or skipped one, so no forced
    // set reaches the next row.
    void cleanup() { orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{}); }
    void lanesEqualScalar_data();
    void lanesEqualScalar();
};

void TstDemosaicLanes::lanesEqualScalar_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("isa");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    QTest::addColumn<bool>("topDown");
    // In the order of Isa, because the row's number is cast to that enum in the test.
    const char *const isaNames[] = {"sse2", "sse41", "avx2"};
    for (int m : kMethods)
        for (bool wide : {false, true})
            for (int isa = 0; isa < 3; ++isa)
                for (bool bgr : {true, false})
                    for (int P : {3, 4})
                        for (bool topDown : {true, false})
                            QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3-%4-p%5-%6")
                                                         .arg(QString::fromLatin1(methodName(m)))
                                                         .arg(wide ? 16 : 8)
                                                         .arg(QString::fromLatin1(isaNames[isa]))
                                                         .arg(bgr ? QStringLiteral("bgr") : QStringLiteral("rgb"))
                                                         .arg(P)
                                                         .arg(topDown ? QStringLiteral("down") : QStringLiteral("up"))))
                                << m << wide << isa << bgr << P << topDown;
}

void TstDemosaicLanes::lanesEqualScalar()
{
    QFETCH(int, method);
    QFETCH(bool, wide);
    QFETCH(int, isa);
    QFETCH(bool, bgr);
    QFETCH(int, P);
    QFETCH(bool, topDown);
    // Must come before any kernel call. The skip covers this data row only; rows for other sets
    // still run.
    if (!force(Isa(isa)))
        QSKIP("the processor lacks this instruction set");
    if (wide)
        compareLanes<std::uint16_t>(method, bgr, P, topDown);
    else
        compareLanes<std::uint8_t>(method, bgr, P, topDown);
}

TV_TEST_MAIN(TstDemosaicLanes)
#include "tst_demosaiclanes.moc"
