/*
 * Runs image kernels twice on byte-identical buffers, once by a vector path and once by the plain
 * loop, and requires equal results. A test first forces a feature set through the override in the
 * process state, which the kernels consult to pick a path, and cleanup removes it after every row.
 * The comparisons rest on blocks that are rebuilt from a seed at a chosen alignment and carry
 * guard bytes, so stray writes show too. Further tests pin hand-worked sample values, the cases a
 * kernel must refuse, and the detection of the real processor.
 */
#include "testkit.h"

#include "kernels.h"
#include "processstate.h"

#include <cstring>
#include <functional>
#include <random>
#include <vector>

// Every vector path of the per-sample kernels and of the unsharp mask against
// the plain loops, under each feature set the processor can offer.

namespace {

using orvikcam::rowStride;

// Ints rather than bools, because the fields carry the 0 and 1 of the test rows and also the -1
// that darkFrameAlignment passes for the two flags its rows do not set.
struct FeatureSet {
    int ssse3;
    int sse41;
    int avx2;
};

orvikcam::ProcessState &state()
{
    return orvikcam::processState();
}

// The override stays in force after the call returns, until the next force() or restoreDetected().
// Call detected() before this, not after, since detected() drops the override.
void force(const FeatureSet &f)
{
    orvikcam::ProcessStateOverride o;
    o.ssse3 = f.ssse3;
    o.sse41 = f.sse41;
    o.avx2 = f.avx2;
    orvikcam::overrideProcessState(o);
}

void restoreDetected()
{
    orvikcam::overrideProcessState(orvikcam::ProcessStateOverride{});
}

// What the processor has, from the process state left at its detected values.
FeatureSet detected()
{
    // Without this the reads below would return whatever set an earlier force() left behind, and a
    // skip decision would rest on the wrong processor.
    restoreDetected();
    return FeatureSet{state().ssse3, state().sse41, state().avx2};
}

// A byte block with 64 guard bytes on both sides; the payload starts `offset`
// bytes after a 64-byte boundary.
class Block
{
public:
    // The 256 spare bytes cover up to 63 of alignment, the offset and two guards of 64, so an
    // offset of up to 65 fits. The largest one used here is 38.
    Block(std::size_t bytes, std::size_t offset, unsigned seed) : m_bytes(bytes), m_storage(bytes + 64 * 4)
    {
        const auto base = reinterpret_cast<std::uintptr_t>(m_storage.data());
        // With a base 48 bytes past a boundary and offset 5: (64 - 48) & 63 = 16, plus 64 for the
        // front guard, plus 5, gives 85. The payload then starts at 48 + 85 = 133, which is 5 past
        // 128. The outer mask turns 64 into 0 when the base is already aligned.
        m_start = std::size_t((64 - (base & 63)) & 63) + 64 + offset;
        // The same seed gives the same bytes around the payload, wherever the storage lies.
        std::mt19937 gen(seed);
        // Filling starts at the front guard, not at the storage, so the random sequence lines up
        // with the payload. Counting from the start of the storage would make two blocks of one
        // seed differ with their addresses.
        for (std::size_t i = m_start - 64; i < m_start + bytes + 64; ++i)
            m_storage[i] = std::uint8_t(gen());
    }
    // The pointer is only as aligned as the offset makes it: 16-bit samples need an even offset to
    // sit on a 2-byte boundary.
    template <typename T>
    T *as()
    {
        return reinterpret_cast<T *>(m_storage.data() + m_start);
    }
    std::uint8_t *bytes() { return m_storage.data() + m_start; }
    // Guards and payload, for comparing two blocks.
    QByteArray all() const
    {
        // This QByteArray constructor copies the bytes, so a snapshot taken before a kernel runs
        // stays as it was while the block changes.
        return QByteArray(reinterpret_cast<const char *>(m_storage.data() + m_start - 64), int(m_bytes + 128));
    }
    // Both blocks must have the same payload size, because the count comes from this one and is
    // also read from the other. The offsets may differ, as each side starts at its own front
    // guard.
    void copyFrom(const Block &other) { std::memcpy(m_storage.data() + m_start - 64, other.m_storage.data() + other.m_start - 64, m_bytes + 128); }

private:
    std::size_t m_bytes;
    std::vector<std::uint8_t> m_storage;
    std::size_t m_start = 0;
};

// Runs `vector` on one block and `plain` on an identical copy and compares
// every byte, guards included. The same start offset keeps both at the same
// alignment, which is what the vector path sees.
bool sameBytes(std::size_t bytes, std::size_t offset, unsigned seed, const std::function<void(std::uint8_t *)> &vector,
               const std::function<void(std::uint8_t *)> &plain)
{
    Block a(bytes, offset, seed), b(bytes, offset, seed);
    vector(a.bytes());
    plain(b.bytes());
    // A write up to 64 bytes outside the payload shows here as a difference, unless the other
    // function leaves the same value at the same place.
    return a.all() == b.all();
}

// Builds the label for a failed check. The offset is the loop's value; the 16-bit blocks use it
// with the lowest bit cleared, so a report of offset 5 means a block at 4.
QString where(const char *kernel, int width, int P, int offset)
{
    return QStringLiteral("%1 width %2 P %3 offset %4").arg(QLatin1String(kernel)).arg(width).arg(P).arg(offset);
}

} // namespace

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. The slot
// without such a partner runs once.
class TstPixelKernelsPaths : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every row, also after one that failed or was skipped, so a forced
    // feature set cannot leak into the next row.
    void cleanup() { restoreDetected(); }

    void pathsEqualPlainLoops_data();
    void pathsEqualPlainLoops();
    void unsharpPathsEqualPlainStep_data();
    void unsharpPathsEqualPlainStep();
    void darkFrameAlignment_data();
    void darkFrameAlignment();
    void refusalLeavesBuffer_data();
    void refusalLeavesBuffer();
    void convertInPlaceEqualsOutOfPlace_data();
    void convertInPlaceEqualsOutOfPlace();
    void sampleValues_data();
    void sampleValues();
    void negativeKeepsRowFiller_data();
    void negativeKeepsRowFiller();
    void realProcessorAnswers();
};

namespace {

// Each row drops the most advanced feature left in the row before it. The column names must match
// the ones forceRow() fetches, so a test that calls forceRow() has to take its rows from here.
void featureRows()
{
    QTest::addColumn<int>("ssse3");
    QTest::addColumn<int>("sse41");
    QTest::addColumn<int>("avx2");
    QTest::newRow("avx2") << 1 << 1 << 1;
    QTest::newRow("ssse3+sse4.1") << 1 << 1 << 0;
    QTest::newRow("ssse3") << 1 << 0 << 0;
    QTest::newRow("none") << 0 << 0 << 0;
}

// Forces the row's feature set; false (and a skip) where the processor lacks it.
bool forceRow()
{
    // QFETCH reads the row that is currently running, so it works in a free function, but only
    // while a test with these three columns runs.
    QFETCH(int, ssse3);
    QFETCH(int, sse41);
    QFETCH(int, avx2);
    const FeatureSet have = detected();
    // Only a feature that the row wants and the processor lacks rules the row out. A processor
    // with AVX2 still runs the row 1, 1, 0, since a feature can be switched off but not added.
    if ((ssse3 && !have.ssse3) || (sse41 && !have.sse41) || (avx2 && !have.avx2))
        return false;
    // This has to follow detected(), which has just removed any override.
    force(FeatureSet{ssse3, sse41, avx2});
    return true;
}

} // namespace

void TstPixelKernelsPaths::pathsEqualPlainLoops_data()
{
    featureRows();
}

void TstPixelKernelsPaths::pathsEqualPlainLoops()
{
    // The skip stands in the test itself because QSKIP returns from the function that contains it;
    // inside the helper it would not end the test.
    if (!forceRow())
        QSKIP("the processor lacks this feature set");
    const int height = 2;
    // Offsets 0 to 31 cover every start within a 32-byte vector, and widths up to 67 go past two
    // such vectors with 3 samples over.
    for (int offset = 0; offset < 32; ++offset) {
        for (int width = 1; width <= 67; ++width) {
            // Widths stay below 131, so each pair of offset and width gets its own seed: offset 2
            // and width 5 give 267.
            const unsigned seed = unsigned(offset * 131 + width);
            const std::size_t raw8 = std::size_t(width) * height, raw16 = raw8 * 2;
            // Raw-frame kernels: the whole frame is one run.
            for (std::uint16_t level : {std::uint16_t(0), std::uint16_t(57), std::uint16_t(0x1340)}) {
                // The 8-bit kernel uses the low byte of the level, so 0x1340 acts as 0x40 here and
                // as the full value in the 16-bit call below.
                QVERIFY2(sameBytes(raw8, offset, seed,
                                   [&](std::uint8_t *p) { orvikcam::BlackLevelCorrect8(width, height, p, level, true); },
                                   [&](std::uint8_t *p) { orvikcam::BlackLevelCorrect8(width, height, p, level, false); }),
                         qPrintable(where("black level 8", width, 1, offset)));
                // Clearing the lowest bit keeps the 16-bit samples aligned: offset 5 becomes 4.
                QVERIFY2(sameBytes(raw16, offset & ~1, seed,
                                   [&](std::uint8_t *p) {
                                       orvikcam::BlackLevelCorrect16(width, height, reinterpret_cast<std::uint16_t *>(p), level, true);
                                   },
                                   [&](std::uint8_t *p) {
                                       orvikcam::BlackLevelCorrect16(width, height, reinterpret_cast<std::uint16_t *>(p), level, false);
                                   }),
                         qPrintable(where("black level 16", width, 1, offset)));
            }
            // Dark frame at the same offset from a 32-byte boundary, so every path accepts it;
            // 16-bit samples keep their 2-byte alignment.
            Block dark(raw16, offset, seed + 1), dark16(raw16, offset & ~1, seed + 1);
            // The subtraction is called directly, not through DarkFieldCorrect8, because its
            // return value shows whether it took the frame. A failed QVERIFY leaves only the
            // lambda, yet the failure is recorded. The dark frame has a seed of its own, since
            // equal frames would subtract to zero everywhere.
            QVERIFY2(sameBytes(raw8, offset, seed,
                               [&](std::uint8_t *p) { QVERIFY(orvikcam::SubtractDarkFrame8(width, height, p, dark.bytes())); },
                               [&](std::uint8_t *p) { orvikcam::DarkFieldCorrect8(width, height, p, dark.bytes(), false); }),
                     qPrintable(where("dark frame 8", width, 1, offset)));
            QVERIFY2(sameBytes(raw16, offset & ~1, seed,
                               [&](std::uint8_t *p) {
                                   QVERIFY(orvikcam::SubtractDarkFrame16(width, height, reinterpret_cast<std::uint16_t *>(p),
                                                                        dark16.as<std::uint16_t>()));
                               },
                               [&](std::uint8_t *p) {
                                   orvikcam::DarkFieldCorrect16(width, height, reinterpret_cast<std::uint16_t *>(p),
                                                                dark16.as<std::uint16_t>(), false);
                               }),
                     qPrintable(where("dark frame 16", width, 1, offset)));
            // Flat field: gains up to the caps, some above, so that clamping and wrapping both show.
            std::vector<std::uint32_t> gains(raw8);
            // About one gain in four spans the whole 32-bit range and the rest stay below 0x4000,
            // which is four times the unity gain of 4096.
            std::mt19937 gen(seed);
            for (auto &g : gains)
                g = gen() % 4 == 0 ? gen() : gen() % 0x4000;
            for (int bits : {12, 16}) {
                QVERIFY2(sameBytes(raw8, offset, seed,
                                   [&](std::uint8_t *p) { orvikcam::FlatFieldCorrect8(width, height, p, 8, gains.data(), true); },
                                   [&](std::uint8_t *p) { orvikcam::FlatFieldCorrect8(width, height, p, 8, gains.data(), false); }),
                         qPrintable(where("flat field 8", width, 1, offset)));
                // The depth sets the ceiling of the result: at 12 bits a sample of 3000 with gain
                // 8192 stops at 4095 instead of reaching 6000.
                QVERIFY2(sameBytes(raw16, offset & ~1, seed,
                                   [&](std::uint8_t *p) {
                                       orvikcam::FlatFieldCorrect16(width, height, reinterpret_cast<std::uint16_t *>(p), bits,
                                                                    gains.data(), true);
                                   },
                                   [&](std::uint8_t *p) {
                                       orvikcam::FlatFieldCorrect16(width, height, reinterpret_cast<std::uint16_t *>(p), bits,
                                                                    gains.data(), false);
                                   }),
                         qPrintable(where("flat field 16", width, 1, offset)));
            }
            // Image kernels: padded rows.
            for (int P : {1, 3, 4}) {
                const std::size_t img8 = rowStride<std::uint8_t>(width, P) * height;
                // rowStride counts samples, not bytes, hence the factor 2 for 16-bit rows.
                const std::size_t img16 = rowStride<std::uint16_t>(width, P) * height * 2;
                // Takes the kernel as a pointer so that the SSE and AVX2 entries are called by
                // name in every row. They must therefore match the plain loop even when the row
                // has switched their feature off.
                const auto neg8 = [&](void (*kernel)(std::uint8_t *, int, int, int)) {
                    return sameBytes(img8, offset, seed, [&](std::uint8_t *p) { kernel(p, width, height, P); },
                                     [&](std::uint8_t *p) { orvikcam::Negative8(p, width, height, P, false); });
                };
                QVERIFY2(neg8(orvikcam::Negative8Sse), qPrintable(where("negative 8 sse", width, P, offset)));
                QVERIFY2(neg8(orvikcam::Negative8Avx2), qPrintable(where("negative 8 avx2", width, P, offset)));
                for (int bits : {12, 16}) {
                    const auto neg16 = [&](void (*kernel)(std::uint16_t *, int, int, int, int)) {
                        return sameBytes(
                            img16, offset & ~1, seed,
                            [&](std::uint8_t *p) { kernel(reinterpret_cast<std::uint16_t *>(p), width, height, P, bits); },
                            [&](std::uint8_t *p) {
                                orvikcam::Negative16(reinterpret_cast<std::uint16_t *>(p), width, height, P, bits, false);
                            });
                    };
                    QVERIFY2(neg16(orvikcam::Negative16Sse), qPrintable(where("negative 16 sse", width, P, offset)));
                    QVERIFY2(neg16(orvikcam::Negative16Avx2), qPrintable(where("negative 16 avx2", width, P, offset)));
                }
                for (int bits : {8, 10, 12, 16}) {
                    // Both runs read this one source, so the conversion must leave it unchanged,
                    // or the second run would start from other samples.
                    Block src(img16, offset & ~1, seed + 2);
                    QVERIFY2(sameBytes(img8, offset, seed,
                                       [&](std::uint8_t *p) {
                                           orvikcam::ConvertTo8Bit(src.as<std::uint16_t>(), p, width, height, P, bits, true);
                                       },
                                       [&](std::uint8_t *p) {
                                           orvikcam::ConvertTo8Bit(src.as<std::uint16_t>(), p, width, height, P, bits, false);
                                       }),
                             qPrintable(where("convert 16 to 8", width, P, offset)));
                }
            }
        }
    }
}

void TstPixelKernelsPaths::unsharpPathsEqualPlainStep_data()
{
    featureRows();
}

void TstPixelKernelsPaths::unsharpPathsEqualPlainStep()
{
    if (!forceRow())
        QSKIP("the processor lacks this feature set");
    const int height = 3;
    for (int offset = 0; offset < 32; ++offset)
        for (int width = 1; width <= 67; ++width)
            for (int P : {1, 3, 4})
                for (bool wide : {false, true}) {
                    const std::size_t bytes = (wide ? rowStride<std::uint16_t>(width, P) * 2 : rowStride<std::uint8_t>(width, P)) * height;
                    // The seed only shapes the input; the output block below starts from seed + 5,
                    // so output samples that were left unwritten do not pass for input.
                    const unsigned seed = unsigned(offset * 977 + width * 7 + P);
                    const int start = wide ? offset & ~1 : offset;
                    // The two blur blocks share a seed, so both runs start from the same blur, yet
                    // they are separate, so the plain run does not see what the vector run left.
                    // The work block is shared, and the result must not depend on its old
                    // contents.
                    Block copy(bytes, start, seed), blurA(bytes, 0, 1), blurB(bytes, 0, 1), work(bytes, 0, 2);
                    // k follows the width from 201 to 267 and so passes 255 from width 56 on.
                    const int k = 200 + width, bits = wide ? 12 : 8;
                    const std::uint16_t threshold = std::uint16_t(wide ? 300 : 0x0103); // 8 bits: low byte 3
                    const auto run = [&](Block &blur, bool simd) {
                        // simd is captured by value because it is a parameter of run and is gone
                        // when sameBytes calls this lambda. blur refers to a block that outlives
                        // the call, so a reference is enough.
                        return [&, simd](std::uint8_t *out) {
                            if (wide) {
                                auto *o = reinterpret_cast<std::uint16_t *>(out);
                                (P == 1 ? orvikcam::UnsharpMask16 : orvikcam::UnsharpMask16Rgb)(
                                    copy.as<std::uint16_t>(), o, blur.as<std::uint16_t>(), work.as<std::uint16_t>(),
                                    nullptr, nullptr, nullptr, P, bits, width, height, k, 2, threshold, false, simd);
                            } else {
                                (P == 1 ? orvikcam::UnsharpMask8 : orvikcam::UnsharpMask8Rgb)(
                                    copy.bytes(), out, blur.bytes(), work.bytes(), nullptr, nullptr, nullptr, P, bits,
                                    width, height, k, 2, threshold, false, simd);
                            }
                        };
                    };
                    // Only the output block is compared, guards and row filler included; what the
                    // runs leave in the blur blocks is not checked.
                    QVERIFY2(sameBytes(bytes, start, seed + 5, run(blurA, true), run(blurB, false)),
                             qPrintable(where(wide ? "unsharp 16" : "unsharp 8", width, P, offset)));
                }
}

void TstPixelKernelsPaths::darkFrameAlignment_data()
{
    // The rows encode one rule: the frame is accepted when the two offsets differ by a multiple of
    // the vector size, 32 bytes with AVX2 and 16 without. Offsets 0 and 16 are refused with AVX2
    // and accepted at 128 bits. Offsets 4 and 36 are accepted although neither is aligned itself,
    // because only the distance counts.
    QTest::addColumn<int>("avx2");
    QTest::addColumn<int>("rawOffset");
    QTest::addColumn<int>("darkOffset");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("8 apart, avx2") << 1 << 0 << 8 << false << false;
    QTest::newRow("8 apart, 128-bit") << 0 << 0 << 8 << false << false;
    QTest::newRow("16 apart, avx2") << 1 << 0 << 16 << false << false;
    QTest::newRow("16 apart, 128-bit") << 0 << 0 << 16 << false << true;
    QTest::newRow("32 apart, avx2") << 1 << 4 << 36 << false << true;
    QTest::newRow("16-bit 16 apart, avx2") << 1 << 0 << 16 << true << false;
    QTest::newRow("16-bit 16 apart, 128-bit") << 0 << 0 << 16 << true << true;
    QTest::newRow("16-bit 2 apart") << 1 << 2 << 0 << true << false;
    QTest::newRow("16-bit 32 apart") << 1 << 6 << 38 << true << true;
    QTest::newRow("8-bit 1 apart") << 0 << 1 << 0 << false << false;
}

void TstPixelKernelsPaths::darkFrameAlignment()
{
    QFETCH(int, avx2);
    QFETCH(int, rawOffset);
    QFETCH(int, darkOffset);
    QFETCH(bool, wide);
    QFETCH(bool, accepted);
    if (avx2 && !detected().avx2)
        QSKIP("the processor lacks AVX2");
    force(FeatureSet{-1, -1, avx2});
    const int width = 37, height = 5;
    // 37 x 5 samples of 2 bytes make 370 bytes. An 8-bit run uses the first 185, and the rest must
    // stay unchanged like the guards.
    const std::size_t bytes = std::size_t(width) * height * 2;
    // expected has the seed and offset of raw, so it starts as an exact copy and the plain loop
    // turns it into the reference result.
    Block raw(bytes, rawOffset, 3), dark(bytes, darkOffset, 4), expected(bytes, rawOffset, 3);
    if (wide)
        orvikcam::DarkFieldCorrect16(width, height, expected.as<std::uint16_t>(), dark.as<std::uint16_t>(), false);
    else
        orvikcam::DarkFieldCorrect8(width, height, expected.bytes(), dark.bytes(), false);
    const QByteArray before = raw.all();
    const bool done = wide ? orvikcam::SubtractDarkFrame16(width, height, raw.as<std::uint16_t>(), dark.as<std::uint16_t>())
                           : orvikcam::SubtractDarkFrame8(width, height, raw.bytes(), dark.bytes());
    QCOMPARE(done, accepted);
    // A refusal must come before the first write: one changed sample in a refused frame fails
    // here.
    QCOMPARE(raw.all(), accepted ? expected.all() : before);
}

void TstPixelKernelsPaths::refusalLeavesBuffer_data()
{
    // The rows withhold one needed feature or give a depth just outside 8 to 16. Switching ssse3
    // off while sse4.1 stays on shows that the flags are tested separately.
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("ssse3");
    QTest::addColumn<int>("sse41");
    QTest::addColumn<int>("bits");
    QTest::newRow("flat field 8 without sse4.1") << "flat8" << 1 << 0 << 8;
    QTest::newRow("flat field 16 without ssse3") << "flat16" << 0 << 1 << 12;
    QTest::newRow("convert without ssse3") << "convert" << 0 << 1 << 12;
    QTest::newRow("convert at 7 bits") << "convert" << 1 << 1 << 7;
    QTest::newRow("convert at 17 bits") << "convert" << 1 << 1 << 17;
}

void TstPixelKernelsPaths::refusalLeavesBuffer()
{
    QFETCH(QString, kernel);
    QFETCH(int, ssse3);
    QFETCH(int, sse41);
    QFETCH(int, bits);
    // AVX2 must be off, since it alone is enough for these kernels to accept the call. The set is
    // not checked against the processor because every row expects a refusal.
    force(FeatureSet{ssse3, sse41, 0});
    const int width = 19, height = 3;
    // The 228 bytes hold either the 57 words of flat16 or the three converted rows of 57 bytes
    // with their filler.
    Block target(std::size_t(width) * height * 4, 5, 9), src(std::size_t(width) * height * 4 * 2, 0, 10);
    // A gain of 8192 doubles a sample, so a kernel that went ahead would visibly change the
    // buffer.
    std::vector<std::uint32_t> gains(std::size_t(width) * height, 8192);
    const QByteArray before = target.all();
    bool done = true;
    if (kernel == QLatin1String("flat8"))
        done = orvikcam::ApplyFlatField8(width, height, target.bytes(), gains.data());
    else if (kernel == QLatin1String("flat16"))
        done = orvikcam::ApplyFlatField16(width, height, target.as<std::uint16_t>() + 1, bits, gains.data());
    else
        done = orvikcam::Convert16To8(src.as<std::uint16_t>(), target.bytes(), width, height, 3, bits);
    QVERIFY(!done);
    QCOMPARE(target.all(), before);
}

void TstPixelKernelsPaths::convertInPlaceEqualsOutOfPlace_data()
{
    featureRows();
}

void TstPixelKernelsPaths::convertInPlaceEqualsOutOfPlace()
{
    if (!forceRow())
        QSKIP("the processor lacks this feature set");
    for (int P : {1, 3, 4})
        for (int width = 1; width <= 67; ++width)
            for (int bits : {8, 12, 16}) {
                // In place, each row is written at or before the point where its source begins:
                // for width 3 and one sample a pixel, row 1 goes to byte 4 while its source starts
                // at byte 6 or later. A path that stored more than it had already read would
                // overwrite samples still to come.
                const int height = 4;
                const std::size_t stride16 = rowStride<std::uint16_t>(width, P), stride8 = rowStride<std::uint8_t>(width, P);
                Block src(stride16 * height * 2, 0, unsigned(width * 3 + P)), inPlace(stride16 * height * 2, 0, 0),
                    out(stride8 * height, 0, 1);
                inPlace.copyFrom(src);
                orvikcam::ConvertTo8Bit(src.as<std::uint16_t>(), out.bytes(), width, height, P, bits, true);
                orvikcam::ConvertTo8Bit(inPlace.as<std::uint16_t>(), inPlace.bytes(), width, height, P, bits, true);
                // Only width * P bytes of a row are compared. The filler differs by nature: in
                // place it holds remains of the source, in the other block the random fill.
                for (int y = 0; y < height; ++y)
                    QVERIFY2(std::memcmp(inPlace.bytes() + y * stride8, out.bytes() + y * stride8, std::size_t(width) * P) == 0,
                             qPrintable(where("convert in place", width, P, 0)));
            }
}

void TstPixelKernelsPaths::sampleValues_data()
{
    // The expected values are worked out by hand, so a mistake shared by the vector path and the
    // plain loop is caught as well.
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("parameter"); // level, gain, or nothing
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("expected");
    QTest::newRow("black 8 equal") << "black8" << 8 << 40 << 40 << 0;
    QTest::newRow("black 8 one above") << "black8" << 8 << 40 << 41 << 1;
    // The low byte of 0x0128 is 0x28 = 40, and 41 - 40 = 1.
    QTest::newRow("black 8 low byte") << "black8" << 8 << 0x0128 << 41 << 1;
    QTest::newRow("black 16 equal") << "black16" << 12 << 1000 << 1000 << 0;
    QTest::newRow("black 16 one above") << "black16" << 12 << 1000 << 1001 << 1;
    // The difference stops at 0; plain 16-bit wrapping would give 65529.
    QTest::newRow("black 16 level 64 sample 57") << "black16" << 16 << 64 << 57 << 0;
    // Samples are unsigned: a signed comparison would take 0x8000 as negative, below the level,
    // and give 0 instead of 32704.
    QTest::newRow("black 16 above top bit") << "black16" << 16 << 64 << 0x8000 << 0x8000 - 64;
    QTest::newRow("dark 8 equal") << "dark8" << 8 << 77 << 77 << 0;
    QTest::newRow("dark 16 one above") << "dark16" << 12 << 4000 << 4001 << 1;
    QTest::newRow("dark 16 above top bit") << "dark16" << 16 << 0x8001 << 0x8000 << 0;
    // Gains are fixed point with 4096 as one: 100 * 8192 / 4096 = 200, while 200 with the same
    // gain would be 400 and is held at 255.
    QTest::newRow("flat 8 unity") << "flat8" << 8 << 4096 << 201 << 201;
    QTest::newRow("flat 8 double") << "flat8" << 8 << 8192 << 100 << 200;
    QTest::newRow("flat 8 double clamps") << "flat8" << 8 << 8192 << 200 << 255;
    QTest::newRow("flat 16 unity") << "flat16" << 12 << 4096 << 4095 << 4095;
    QTest::newRow("flat 16 double") << "flat16" << 12 << 8192 << 1000 << 2000;
    QTest::newRow("flat 16 double clamps at M") << "flat16" << 12 << 8192 << 3000 << 4095;
    QTest::newRow("convert 12 top") << "convert" << 12 << 0 << 4095 << 255;
    // Conversion keeps the top 8 bits of the depth: at 12 bits it shifts by 4, so 16 becomes 1 and
    // 4095 becomes 255. At 8 bits nothing is shifted and the low byte remains.
    QTest::newRow("convert 12 sixteen") << "convert" << 12 << 0 << 16 << 1;
    QTest::newRow("convert 16 high byte") << "convert" << 16 << 0 << 0xABCD << 0xAB;
    QTest::newRow("convert 8 low byte") << "convert" << 8 << 0 << 0x1234 << 0x34;
    QTest::newRow("negative 16 at 12 bits, 0") << "neg16" << 12 << 0 << 0 << 4095;
    QTest::newRow("negative 16 at 12 bits, 4095") << "neg16" << 12 << 0 << 4095 << 0;
    // The negative is 4095 minus the sample without a clamp: 4095 - 4097 = -2, which is 65534 in
    // 16 bits.
    QTest::newRow("negative 16 above the depth wraps") << "neg16" << 12 << 0 << 4097 << 65534;
    QTest::newRow("negative 8") << "neg8" << 8 << 0 << 0x3C << 0xC3;
}

void TstPixelKernelsPaths::sampleValues()
{
    QFETCH(QString, kernel);
    QFETCH(int, bits);
    QFETCH(int, parameter);
    QFETCH(int, sample);
    QFETCH(int, expected);
    // Read once before the loop, because calling detected() inside it would undo the forced set.
    const FeatureSet have = detected();
    const FeatureSet sets[] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    // 45 samples: whole vectors of every width and single ones at both ends.
    const int width = 45, height = 1;
    for (const FeatureSet &f : sets) {
        // Sets the processor lacks are passed over without a skip; the last set asks for nothing,
        // so at least one is always tested.
        if ((f.avx2 && !have.avx2) || (f.sse41 && !have.sse41) || (f.ssse3 && !have.ssse3))
            continue;
        force(f);
        for (bool simd : {true, false}) {
            // The buffers are rebuilt for each run because most kernels here work in place, and a
            // second run would start from converted samples.
            std::vector<std::uint16_t> words(width, std::uint16_t(sample)), second(width, std::uint16_t(parameter));
            std::vector<std::uint8_t> bytes(width, std::uint8_t(sample)), second8(width, std::uint8_t(parameter));
            std::vector<std::uint32_t> gains(width, std::uint32_t(parameter));
            // No row expects a negative value, so -1 cannot pass for a result.
            int got = -1;
            if (kernel == QLatin1String("black8")) {
                orvikcam::BlackLevelCorrect8(width, height, bytes.data(), std::uint16_t(parameter), simd);
                // The last sample is the one checked. As 45 is odd, whole vectors counted from the
                // first sample cannot end on it.
                got = bytes[width - 1];
            } else if (kernel == QLatin1String("black16")) {
                orvikcam::BlackLevelCorrect16(width, height, words.data(), std::uint16_t(parameter), simd);
                got = words[width - 1];
            } else if (kernel == QLatin1String("dark8")) {
                orvikcam::DarkFieldCorrect8(width, height, bytes.data(), second8.data(), simd);
                got = bytes[width - 1];
            } else if (kernel == QLatin1String("dark16")) {
                orvikcam::DarkFieldCorrect16(width, height, words.data(), second.data(), simd);
                got = words[width - 1];
            } else if (kernel == QLatin1String("flat8")) {
                orvikcam::FlatFieldCorrect8(width, height, bytes.data(), bits, gains.data(), simd);
                got = bytes[width - 1];
            } else if (kernel == QLatin1String("flat16")) {
                orvikcam::FlatFieldCorrect16(width, height, words.data(), bits, gains.data(), simd);
                got = words[width - 1];
            } else if (kernel == QLatin1String("convert")) {
                std::vector<std::uint8_t> out(width + 3);
                orvikcam::ConvertTo8Bit(words.data(), out.data(), width, height, 1, bits, simd);
                got = out[width - 1];
            } else if (kernel == QLatin1String("neg16")) {
                // Negative16 works on padded rows, unlike the raw-frame kernels above, so the row
                // grows from 45 to 46 words; the 8-bit branch grows its row to 48 bytes for the
                // same reason.
                words.resize(width + 1);
                orvikcam::Negative16(words.data(), width, height, 1, bits, simd);
                got = words[width - 1];
            } else {
                bytes.resize(48);
                orvikcam::Negative8(bytes.data(), width, height, 1, simd);
                got = bytes[width - 1];
            }
            QCOMPARE(got, expected);
        }
    }
}

void TstPixelKernelsPaths::negativeKeepsRowFiller_data()
{
    featureRows();
}

void TstPixelKernelsPaths::negativeKeepsRowFiller()
{
    if (!forceRow())
        QSKIP("the processor lacks this feature set");
    // Width 3, one byte a pixel: row stride 4, the fourth byte of each row is filler.
    std::vector<std::uint8_t> image = {1, 2, 3, 0x77, 4, 5, 6, 0x78, 7, 8, 9, 0x79};
    // A path that took the filler for samples would turn 0x77 into 0x88. The row's own samples
    // become 255 minus their value, so 1 gives 254.
    orvikcam::Negative8(image.data(), 3, 3, 1, true);
    QCOMPARE(image, (std::vector<std::uint8_t>{254, 253, 252, 0x77, 251, 250, 249, 0x78, 248, 247, 246, 0x79}));
}

void TstPixelKernelsPaths::realProcessorAnswers()
{
    const FeatureSet have = detected();
    __builtin_cpu_init();
    // The builtin returns some nonzero number for a supported feature, so both sides are reduced
    // to bool before they are compared.
    QCOMPARE(bool(have.ssse3), bool(__builtin_cpu_supports("ssse3")));
    QCOMPARE(bool(have.sse41), bool(__builtin_cpu_supports("sse4.1")));
    QCOMPARE(bool(have.avx2), bool(__builtin_cpu_supports("avx2")));
    // When the variable is unset or holds another name, the model checks are passed over and only
    // the general ones run.
    const QByteArray model = qgetenv("TV_EXPECT_CPU_MODEL");
    if (model == "core2duo") {
        QVERIFY(have.ssse3 && !have.sse41 && !have.avx2);
    } else if (model == "Nehalem") {
        QVERIFY(have.ssse3 && have.sse41 && !have.avx2);
    }
    const int width = 40, height = 2;
    // A width of 40 is a multiple of four, so the converted rows need no filler and 80 bytes are
    // enough.
    std::vector<std::uint8_t> raw(std::size_t(width) * height, 100), out(std::size_t(width) * height);
    std::vector<std::uint16_t> words(std::size_t(width) * height, 4095);
    std::vector<std::uint32_t> gains(raw.size(), 8192);
    // No set is forced here, so the answers must follow the detected features: the flat field
    // needs AVX2 or both SSSE3 and SSE4.1, the conversion AVX2 or SSSE3.
    QCOMPARE(orvikcam::ApplyFlatField8(width, height, raw.data(), gains.data()), bool(have.avx2 || (have.ssse3 && have.sse41)));
    QCOMPARE(orvikcam::Convert16To8(words.data(), out.data(), width, height, 1, 12), bool(have.avx2 || have.ssse3));
    // Fixed answers for a processor with SSSE3 but no SSE4.1: the flat field refuses and the
    // conversion runs. They do not depend on the detected flags as the two checks above do.
    if (model == "core2duo") {
        QVERIFY(!orvikcam::ApplyFlatField8(width, height, raw.data(), gains.data()));
        QVERIFY(orvikcam::Convert16To8(words.data(), out.data(), width, height, 1, 12));
    }
}

// The moc output is included below because the Q_OBJECT class is declared in this source file, and
// it has to come after the class definition.
TV_TEST_MAIN(TstPixelKernelsPaths)
#include "tst_pixel_kernels_paths.moc"
