/*
 * Applies per-sample operations to whole frames: negatives, black level and dark frame
 * subtraction, flat field gains and the narrowing of 16-bit samples to 8 bits. Functions with a
 * simd flag try a vector route when it is set and use the scalar loops when it is not, or when the
 * vector function returns false. The functions without the flag check the arguments, pick an
 * instruction set and pass runs of samples to the loops in persample_kernels.h. Negatives and
 * 8-bit conversion step through rows that may be padded, while the raw frame operations take width
 * * height samples as contiguous. A false return comes before any sample is written, so a fallback
 * starts from unmodified data.
 */
#include "kernels.h"

#include "persample_kernels.h"
#include "simdpaths.h"

#include <cstdint>

namespace orvikcam {

namespace {

std::size_t sampleCount(int width, int height)
{
    // Both factors are widened before the multiplication, so a large frame does not overflow int.
    // A zero or negative dimension gives 0, which callers treat as an empty run.
    return width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
}

// Bytes from p to the next multiple of vectorBytes (0 on one).
std::size_t alignmentDistance(const void *p, std::size_t vectorBytes)
{
    // vectorBytes must be a power of two for the mask to act as a modulo. With 16, an address
    // ending in 0x5 gives 16 - 5 = 11; an aligned one gives 16 - 0 = 16, which the outer mask
    // turns into 0.
    return (vectorBytes - (reinterpret_cast<std::uintptr_t>(p) & (vectorBytes - 1))) & (vectorBytes - 1);
}

// Applies runOp to every row of n samples of an image whose rows are padded
// to `stride` samples, as one run when there is no padding.
template <typename T, typename RunOp>
void overRows(T *image, std::size_t n, std::size_t stride, int height, RunOp runOp)
{
    // One long run spares the loop a restart at each row. With padding, runs stop after n samples,
    // so the padding keeps its contents.
    if (stride == n) {
        runOp(image, n * std::size_t(height));
        return;
    }
    for (int y = 0; y < height; ++y)
        runOp(image + std::size_t(y) * stride, n);
}

bool imageUsable(const void *image, int width, int height, int components)
{
    // Has to pass before sizes are cast to std::size_t, where a negative width would become a huge
    // count.
    return image && width > 0 && height > 0 && components >= 1 && components <= 8;
}

void negative8With(bool wide, std::uint8_t *image, int width, int height, int bytesPerPixel)
{
    if (!imageUsable(image, width, height, bytesPerPixel))
        return;
    const std::size_t n = std::size_t(width) * std::size_t(bytesPerPixel);
    // The stride is counted in samples of the image type, not in bytes, because overRows adds it
    // to a typed pointer.
    overRows(image, n, rowStride<std::uint8_t>(std::size_t(width), std::size_t(bytesPerPixel)), height,
             [wide](std::uint8_t *p, std::size_t count) { (wide ? avx2::invert8 : sse2::invert8)(p, count); });
}

void negative16With(bool wide, std::uint16_t *image, int width, int height, int samplesPerPixel, int bits)
{
    if (!imageUsable(image, width, height, samplesPerPixel))
        return;
    const std::uint16_t maximum = std::uint16_t(maxSample<std::uint16_t>(bits));
    const std::size_t n = std::size_t(width) * std::size_t(samplesPerPixel);
    overRows(image, n, rowStride<std::uint16_t>(std::size_t(width), std::size_t(samplesPerPixel)), height,
             [wide, maximum](std::uint16_t *p, std::size_t count) {
                 (wide ? avx2::complement16 : sse2::complement16)(p, count, maximum);
             });
}

} // namespace

void Negative8Sse(std::uint8_t *image, int width, int height, int bytesPerPixel)
{
    negative8With(false, image, width, height, bytesPerPixel);
}

void Negative8Avx2(std::uint8_t *image, int width, int height, int bytesPerPixel)
{
    // Without AVX2 this runs the same SSE2 loop as Negative8Sse, so it can be called on either
    // kind of CPU.
    negative8With(cpuHasAvx2(), image, width, height, bytesPerPixel);
}

void Negative16Sse(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits)
{
    negative16With(false, image, width, height, samplesPerPixel, bits);
}

void Negative16Avx2(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits)
{
    negative16With(cpuHasAvx2(), image, width, height, samplesPerPixel, bits);
}

// Only the low byte of level takes part, here and in the scalar route: 260 (0x104) subtracts 4.
void SubtractBlackLevel8(int width, int height, std::uint8_t *raw, std::uint16_t level)
{
    const std::size_t n = sampleCount(width, height);
    if (!raw || n == 0)
        return;
    (cpuHasAvx2() ? avx2::subtractLevel8 : sse2::subtractLevel8)(raw, n, std::uint8_t(level & 0xFF));
}

void SubtractBlackLevel16(int width, int height, std::uint16_t *raw, std::uint16_t level)
{
    const std::size_t n = sampleCount(width, height);
    if (!raw || n == 0)
        return;
    (cpuHasAvx2() ? avx2::subtractLevel16 : sse2::subtractLevel16)(raw, n, level);
}

// Returns false, with raw untouched, when a pointer is null or when the two buffers sit at
// different offsets from a vector boundary. An empty frame with matching buffers returns true.
bool SubtractDarkFrame8(int width, int height, std::uint8_t *raw, const std::uint8_t *dark)
{
    if (!raw || !dark)
        return false;
    const bool wide = cpuHasAvx2();
    // The width of the chosen vectors decides which pairs of buffers match: addresses ending in
    // 0x00 and 0x10 agree for 16 bytes but not for 32, so the result for the same buffers can
    // depend on the CPU.
    const std::size_t vectorBytes = wide ? 32 : 16;
    if (alignmentDistance(raw, vectorBytes) != alignmentDistance(dark, vectorBytes))
        return false;
    (wide ? avx2::subtractDark8 : sse2::subtractDark8)(raw, dark, sampleCount(width, height));
    return true;
}

bool SubtractDarkFrame16(int width, int height, std::uint16_t *raw, const std::uint16_t *dark)
{
    if (!raw || !dark)
        return false;
    // The test below sets bit 0 on both distances, so 2 and 3 match (both become 3), while 2 and 4
    // do not (3 against 5).
    const bool wide = cpuHasAvx2();
    const std::size_t vectorBytes = wide ? 32 : 16;
    // The lowest bit of the distances does not count.
    if ((alignmentDistance(raw, vectorBytes) | 1) != (alignmentDistance(dark, vectorBytes) | 1))
        return false;
    (wide ? avx2::subtractDark16 : sse2::subtractDark16)(raw, dark, sampleCount(width, height));
    return true;
}

// Returns false without writing to dst when the CPU has neither AVX2 nor SSSE3, or when an
// argument is out of range. ConvertTo8Bit then takes its scalar loop.
bool Convert16To8(const std::uint16_t *src, std::uint8_t *dst, int width, int height, int samplesPerPixel, int bits)
{
    const bool wide = cpuHasAvx2();
    if (!wide && !cpuHasSsse3())
        return false;
    if (!src || !dst || bits < 8 || bits > 16 || !imageUsable(src, width, height, samplesPerPixel))
        return false;
    const auto convert = wide ? avx2::convert16To8 : ssse3::convert16To8;
    // Keeps the top 8 of the significant bits: at 12 bits the shift is 4 and 4095 becomes 255. The
    // range check above keeps the shift between 0 and 8.
    const int shift = bits - 8;
    const std::size_t n = std::size_t(width) * std::size_t(samplesPerPixel);
    const std::size_t stride16 = rowStride<std::uint16_t>(std::size_t(width), std::size_t(samplesPerPixel));
    const std::size_t stride8 = rowStride<std::uint8_t>(std::size_t(width), std::size_t(samplesPerPixel));
    // Both strides have to equal n, since the 8-bit and 16-bit layouts are computed separately and
    // one may be padded where the other is not.
    if (stride16 == n && stride8 == n) {
        convert(src, dst, n * std::size_t(height), shift);
        return true;
    }
    // Row by row, first to last: in place, each destination row starts at or
    // before its source row and ends before the next source row begins.
    for (int y = 0; y < height; ++y)
        convert(src + std::size_t(y) * stride16, dst + std::size_t(y) * stride8, n, shift);
    return true;
}

// Multiplies each sample by its own gain, so gains must hold width * height entries. False means a
// null pointer or a CPU without the needed instructions, and raw is then unchanged.
bool ApplyFlatField8(int width, int height, std::uint8_t *raw, const std::uint32_t *gains)
{
    if (!raw || !gains)
        return false;
    const std::size_t n = sampleCount(width, height);
    if (cpuHasAvx2())
        avx2::flatField8(raw, gains, n, 255);
    else if (cpuHasSsse3() && cpuHasSse41())
        sse41::flatField8(raw, gains, n, 255);
    else
        return false;
    return true;
}

bool ApplyFlatField16(int width, int height, std::uint16_t *raw, int bits, const std::uint32_t *gains)
{
    if (!raw || !gains)
        return false;
    const std::size_t n = sampleCount(width, height);
    // Results are limited to the largest sample for the given depth, not to the 16-bit range.
    const std::uint32_t cap = maxSample<std::uint16_t>(bits);
    if (cpuHasAvx2())
        avx2::flatField16(raw, gains, n, cap);
    else if (cpuHasSsse3() && cpuHasSse41())
        sse41::flatField16(raw, gains, n, cap);
    else
        return false;
    return true;
}

void ApplyFlatField8Frame(int width, int height, std::uint8_t *raw, int bits, const std::uint32_t *gains, bool simd)
{
    // The order of the tests matters: nulls are ruled out first, then the vector form runs, and a
    // true result ends the call. Falling through after a success would apply the gains twice,
    // because the work is done in place.
    if (!raw || !gains || (simd && ApplyFlatField8(width, height, raw, gains)))
        return;
    scalar::flatField8(raw, gains, sampleCount(width, height), maxSample<std::uint8_t>(bits));
}

void ApplyFlatField16Frame(int width, int height, std::uint16_t *raw, int bits, const std::uint32_t *gains, bool simd)
{
    if (!raw || !gains || (simd && ApplyFlatField16(width, height, raw, bits, gains)))
        return;
    scalar::flatField16(raw, gains, sampleCount(width, height), maxSample<std::uint16_t>(bits));
}

void SubtractDarkField8(int width, int height, std::uint8_t *raw, const std::uint8_t *dark, bool simd)
{
    // The vector form also declines buffers whose alignments differ, so the scalar loop can run
    // even on a CPU with AVX2.
    if (!raw || !dark || (simd && SubtractDarkFrame8(width, height, raw, dark)))
        return;
    scalar::subtractDark8(raw, dark, sampleCount(width, height));
}

void SubtractDarkField16(int width, int height, std::uint16_t *raw, const std::uint16_t *dark, bool simd)
{
    if (!raw || !dark || (simd && SubtractDarkFrame16(width, height, raw, dark)))
        return;
    scalar::subtractDark16(raw, dark, sampleCount(width, height));
}

void BlackLevelCorrect8(int width, int height, std::uint8_t *raw, std::uint16_t level, bool simd)
{
    // No fallback is needed after this call: the function returns nothing to test and drops to the
    // baseline SSE2 loop when AVX2 is absent.
    if (simd) {
        SubtractBlackLevel8(width, height, raw, level);
        return;
    }
    if (!raw)
        return;
    for (int y = 0; y < height; ++y)
        scalar::subtractLevel8(raw + std::size_t(y) * std::size_t(width), std::size_t(width > 0 ? width : 0),
                               std::uint8_t(level & 0xFF));
}

void BlackLevelCorrect16(int width, int height, std::uint16_t *raw, std::uint16_t level, bool simd)
{
    if (simd) {
        SubtractBlackLevel16(width, height, raw, level);
        return;
    }
    if (!raw)
        return;
    // Rows follow each other without padding, so row y starts at y * width, the same layout the
    // vector route covers as a single run.
    for (int y = 0; y < height; ++y)
        scalar::subtractLevel16(raw + std::size_t(y) * std::size_t(width), std::size_t(width > 0 ? width : 0), level);
}

void Negative8(std::uint8_t *image, int width, int height, int bytesPerPixel, bool simd)
{
    if (simd) {
        (cpuHasAvx2() ? Negative8Avx2 : Negative8Sse)(image, width, height, bytesPerPixel);
        return;
    }
    if (!imageUsable(image, width, height, bytesPerPixel))
        return;
    const std::size_t n = std::size_t(width) * std::size_t(bytesPerPixel);
    const std::size_t stride = rowStride<std::uint8_t>(std::size_t(width), std::size_t(bytesPerPixel));
    // Only the first n samples of each row are inverted, which leaves padding alone as overRows
    // does.
    for (int y = 0; y < height; ++y)
        scalar::invert8(image + std::size_t(y) * stride, n);
}

void Negative16(std::uint16_t *image, int width, int height, int samplesPerPixel, int bits, bool simd)
{
    if (simd) {
        (cpuHasAvx2() ? Negative16Avx2 : Negative16Sse)(image, width, height, samplesPerPixel, bits);
        return;
    }
    if (!imageUsable(image, width, height, samplesPerPixel))
        return;
    // Computed once and shared by all rows; each sample x becomes maximum - x, so at full depth 0
    // and the maximum trade places.
    const std::uint16_t maximum = std::uint16_t(maxSample<std::uint16_t>(bits));
    const std::size_t n = std::size_t(width) * std::size_t(samplesPerPixel);
    const std::size_t stride = rowStride<std::uint16_t>(std::size_t(width), std::size_t(samplesPerPixel));
    for (int y = 0; y < height; ++y)
        scalar::complement16(image + std::size_t(y) * stride, n, maximum);
}

void ConvertTo8Bit(const std::uint16_t *src, std::uint8_t *dst, int width, int height, int samplesPerPixel, int bits,
                   bool simd)
{
    if (!src || !dst || !imageUsable(src, width, height, samplesPerPixel))
        return;
    // Clamping keeps the shift from going negative and stops Convert16To8 from rejecting the
    // depth. A depth of 6 is handled as 8 (shift 0), and 20 as 16 (shift 8).
    const int depth = bits < 8 ? 8 : (bits > 16 ? 16 : bits);
    if (simd && Convert16To8(src, dst, width, height, samplesPerPixel, depth))
        return;
    const std::size_t n = std::size_t(width) * std::size_t(samplesPerPixel);
    const std::size_t stride16 = rowStride<std::uint16_t>(std::size_t(width), std::size_t(samplesPerPixel));
    const std::size_t stride8 = rowStride<std::uint8_t>(std::size_t(width), std::size_t(samplesPerPixel));
    // Rows go first to last, as in Convert16To8, so that an in-place conversion does not overwrite
    // source rows still to be read.
    for (int y = 0; y < height; ++y)
        scalar::convert16To8(src + std::size_t(y) * stride16, dst + std::size_t(y) * stride8, n, depth - 8);
}

} // namespace orvikcam
