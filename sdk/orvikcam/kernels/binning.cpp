/*
 * Shrinks a frame in place by folding each N x N group of samples into one, for single-channel
 * samples and for interleaved three-byte pixels. binFrame turns a mode byte into a BinMode, looks
 * up a kernel by factor and mode, and calls it through a function pointer. The kernels are thin
 * named instances of binRaw or binRgb24, which walk the output grid, gather each group with
 * blockSum and reduce it with combine. Factor, mode and sample type are template arguments, so
 * they are settled at compile time. The new frame size is not reported back: a caller has to
 * derive it by the rule in outputSize.
 */
#include "binning.h"

#include <cstddef>

namespace orvikcam {

namespace {

// The outer cast is needed because ~ promotes a narrow T to int and yields -1; casting back gives
// 255 for 8-bit and 65535 for 16-bit samples.
template <typename T>
constexpr std::uint32_t kSampleMax = T(~T(0));

// Gives the clamp limit for a bit depth by shifting the all-ones sample right by the unused bits:
// 12 bits in a 16-bit sample give 65535 >> 4 = 4095.
template <typename T>
std::uint32_t saturation(std::uint32_t bits)
{
    constexpr std::uint32_t sampleBits = sizeof(T) * 8;
    // Keeps b within 1 .. sampleBits, so the shift below stays within 0 .. sampleBits - 1. Without
    // it a depth of 0 would give a limit of 0 and clamp every sum to black, and a depth above
    // sampleBits would make the unsigned subtraction wrap.
    const std::uint32_t b = bits == 0 || bits > sampleBits ? sampleBits : bits;
    return kSampleMax<T> >> (sampleBits - b);
}

// Reduces one group's sum to a sample, with the mode picked at compile time. For a 2 x 2 group of
// 8-bit samples, all 200, the sum is 800: the saturating mode gives 255, the plain mode 800 mod
// 256 = 32, and the average 200.
template <int N, BinMode Mode, typename T>
T combine(std::uint32_t sum, std::uint32_t maximum)
{
    // The comparison is made on the 32-bit sum, before narrowing; after the cast a sum that had
    // wrapped would look small and escape the clamp.
    if constexpr (Mode == BinMode::SaturatingSum)
        return T(sum < maximum ? sum : maximum);
    else if constexpr (Mode == BinMode::PlainSum)
        return T(sum);
    else
        return T(sum / std::uint32_t(N * N));
}

// floor(size / N) lowered to an even number.
template <int N>
std::uint64_t outputSize(std::uint32_t size)
{
    // The integer division drops the remainder, so up to N - 1 trailing columns or rows belong to
    // no group even before the lowering to even.
    const std::uint64_t s = size / std::uint32_t(N);
    // Clears the lowest bit. The mosaic path needs this because it consumes whole 2N tiles: width
    // 10 with N = 2 would give 5 outputs, and the fifth would read columns 8 and 10, the latter
    // beyond the row. With 4 outputs the last column read is 7.
    return s & ~std::uint64_t(1);
}

// Sum of N x N samples `step` apart along a row and `rowStep` apart down the frame.
template <int N, typename T>
std::uint32_t blockSum(const T *p, std::size_t step, std::size_t rowStep)
{
    std::uint32_t sum = 0;
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r)
#pragma GCC unroll 8
        for (int q = 0; q < N; ++q)
            sum += p[std::size_t(r) * rowStep + std::size_t(q) * step];
    // The raw sum is returned unclamped, so that combine can apply any of the three modes to it.
    return sum;
}

// Every output sample is computed from inputs at or after its own position
// and written before any later one is read, so one forward pass works in place.
template <int N, BinMode Mode, typename T>
void binRaw(T *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    // 64-bit sizes keep the index products below in 64-bit arithmetic, where a product of two
    // 32-bit values could wrap.
    const std::uint64_t ow = outputSize<N>(width), oh = outputSize<N>(height);
    if (!buffer || ow == 0 || oh == 0)
        return;
    // Computed once per frame for all modes, though combine uses it just for the saturating one.
    const std::uint32_t maximum = saturation<T>(bits);
    const std::size_t w = width;
    // Rows must be handled in ascending order. With width 8 and N = 2, output row 1 lands on
    // samples 4 .. 7 of input row 0, which output row 0 has to have read by then.
    for (std::size_t i = 0; i < oh; ++i) {
        // Output rows are packed at ow samples, not at the input width, so the result is a
        // contiguous smaller frame at the start of the buffer.
        T *out = buffer + i * ow;
        if (!colour) {
            // Without a mosaic the groups are adjacent: output row i covers input rows i * N .. i
            // * N + N - 1.
            const T *rows = buffer + i * N * w;
            for (std::size_t j = 0; j < ow; ++j)
                out[j] = combine<N, Mode, T>(blockSum<N>(rows + j * N, 1, w), maximum);
        } else {
            // Output rows go in pairs to tiles of 2N input rows, and i & 1 keeps the row's phase.
            // With N = 2, output rows 0, 1, 2, 3 start at input rows 0, 1, 4, 5; blockSum then
            // steps two rows at a time, so output row 1 sums rows 1 and 3.
            const T *rows = buffer + ((i >> 1) * 2 * N + (i & 1)) * w;
            // Columns follow the same pattern: with N = 3, j = 3 starts at column 7 and sums
            // columns 7, 9 and 11, all of odd phase like the output column itself.
            for (std::size_t j = 0; j < ow; ++j)
                out[j] = combine<N, Mode, T>(blockSum<N>(rows + (j >> 1) * 2 * N + (j & 1), 2, 2 * w), maximum);
        }
    }
}

// Bins the three channels of a pixel separately, so channels never mix. There is no bit depth to
// pass: the clamp limit is fixed at 255.
template <int N, BinMode Mode>
void binRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t ow = outputSize<N>(width), oh = outputSize<N>(height);
    if (!buffer || ow == 0 || oh == 0)
        return;
    // Widened before the multiplication, so that three times a large width is not computed in 32
    // bits.
    const std::size_t rowBytes = std::size_t(width) * 3;
    for (std::size_t i = 0; i < oh; ++i) {
        // As in binRaw, rows are packed at the new width, here ow * 3 bytes, and the forward order
        // is what makes working in place possible.
        std::uint8_t *out = buffer + i * ow * 3;
        const std::uint8_t *rows = buffer + i * N * rowBytes;
        // A step of 3 stays on one channel. With N = 2, j = 1 and c = 2, the sum takes bytes 8 and
        // 11 of each of the two input rows.
        for (std::size_t j = 0; j < ow; ++j)
            for (int c = 0; c < 3; ++c)
                out[j * 3 + c] = combine<N, Mode, std::uint8_t>(blockSum<N>(rows + j * N * 3 + c, 3, rowBytes), 255);
    }
}

// Table rows stand for factors 2 .. 8 and columns for the BinMode values in their declared order,
// so reordering the enum means reordering every table. The range test comes before the indexing; a
// factor outside it gives null, which binFrame checks for.
template <typename Kernel>
Kernel pick(const Kernel (&table)[7][3], int factor, BinMode mode)
{
    return factor >= 2 && factor <= 8 ? table[factor - 2][int(mode)] : nullptr;
}

} // namespace

// The sample type T is deduced from the buffer pointer, so this and the 16-bit variant share one
// template and differ just in the pointer type.
void Bin2x2Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin2x2Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin2x2SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<2, BinMode::SaturatingSum>(buffer, width, height);
}
// The bit depth is accepted to fit the shared function pointer type, but has no effect on a plain
// sum.
void Bin2x2Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin2x2Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin2x2AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<2, BinMode::PlainSum>(buffer, width, height);
}
void Bin2x2Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin2x2Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<2, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin2x2AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<2, BinMode::Average>(buffer, width, height);
}
// Odd factors work the same way; width 640 gives 213, lowered to 212, so columns 636 and up are
// left out of the result.
void Bin3x3Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin3x3Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin3x3SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<3, BinMode::SaturatingSum>(buffer, width, height);
}
void Bin3x3Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin3x3Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin3x3AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<3, BinMode::PlainSum>(buffer, width, height);
}
void Bin3x3Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin3x3Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<3, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin3x3AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<3, BinMode::Average>(buffer, width, height);
}
void Bin4x4Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin4x4Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin4x4SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<4, BinMode::SaturatingSum>(buffer, width, height);
}
void Bin4x4Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin4x4Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin4x4AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<4, BinMode::PlainSum>(buffer, width, height);
}
void Bin4x4Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin4x4Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<4, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin4x4AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<4, BinMode::Average>(buffer, width, height);
}
void Bin5x5Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
// The clamp follows the bit depth: 25 samples of 200 at 12 bits add up to 5000 and are stored as
// 4095.
void Bin5x5Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin5x5SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<5, BinMode::SaturatingSum>(buffer, width, height);
}
void Bin5x5Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin5x5Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin5x5AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<5, BinMode::PlainSum>(buffer, width, height);
}
void Bin5x5Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin5x5Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<5, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin5x5AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<5, BinMode::Average>(buffer, width, height);
}
void Bin6x6Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin6x6Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin6x6SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<6, BinMode::SaturatingSum>(buffer, width, height);
}
// Wraps at the sample width: 36 samples of 10 add up to 360 and are stored as 104.
void Bin6x6Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin6x6Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin6x6AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<6, BinMode::PlainSum>(buffer, width, height);
}
void Bin6x6Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin6x6Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<6, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin6x6AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<6, BinMode::Average>(buffer, width, height);
}
void Bin7x7Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin7x7Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin7x7SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<7, BinMode::SaturatingSum>(buffer, width, height);
}
void Bin7x7Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin7x7Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin7x7AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<7, BinMode::PlainSum>(buffer, width, height);
}
// The division truncates without rounding, so 49 samples adding up to 48 give 0.
void Bin7x7Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin7x7Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<7, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin7x7AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<7, BinMode::Average>(buffer, width, height);
}
void Bin8x8Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin8x8Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::SaturatingSum>(buffer, width, height, bits, colour);
}
void Bin8x8SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<8, BinMode::SaturatingSum>(buffer, width, height);
}
void Bin8x8Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin8x8Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::PlainSum>(buffer, width, height, bits, colour);
}
void Bin8x8AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<8, BinMode::PlainSum>(buffer, width, height);
}
void Bin8x8Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin8x8Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour)
{
    binRaw<8, BinMode::Average>(buffer, width, height, bits, colour);
}
void Bin8x8AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height)
{
    binRgb24<8, BinMode::Average>(buffer, width, height);
}

// The whole byte is compared, not single bits, and no value is rejected: 0x41, for example,
// selects the average.
BinMode binModeFromByte(std::uint8_t mode)
{
    return mode == 0x00 ? BinMode::SaturatingSum : (mode == 0x40 ? BinMode::PlainSum : BinMode::Average);
}

// Each table row must list its kernels as saturating, plain, average, since pick indexes the
// columns by the numeric value of the mode.
BinRawKernel8 binKernel8(int factor, BinMode mode)
{
    static const BinRawKernel8 table[7][3] = {
        { Bin2x2Sum8, Bin2x2Add8, Bin2x2Avg8 },
        { Bin3x3Sum8, Bin3x3Add8, Bin3x3Avg8 },
        { Bin4x4Sum8, Bin4x4Add8, Bin4x4Avg8 },
        { Bin5x5Sum8, Bin5x5Add8, Bin5x5Avg8 },
        { Bin6x6Sum8, Bin6x6Add8, Bin6x6Avg8 },
        { Bin7x7Sum8, Bin7x7Add8, Bin7x7Avg8 },
        { Bin8x8Sum8, Bin8x8Add8, Bin8x8Avg8 },
    };
    return pick(table, factor, mode);
}

BinRawKernel16 binKernel16(int factor, BinMode mode)
{
    static const BinRawKernel16 table[7][3] = {
        { Bin2x2Sum16, Bin2x2Add16, Bin2x2Avg16 },
        { Bin3x3Sum16, Bin3x3Add16, Bin3x3Avg16 },
        { Bin4x4Sum16, Bin4x4Add16, Bin4x4Avg16 },
        { Bin5x5Sum16, Bin5x5Add16, Bin5x5Avg16 },
        { Bin6x6Sum16, Bin6x6Add16, Bin6x6Avg16 },
        { Bin7x7Sum16, Bin7x7Add16, Bin7x7Avg16 },
        { Bin8x8Sum16, Bin8x8Add16, Bin8x8Avg16 },
    };
    return pick(table, factor, mode);
}

// These kernels have a shorter signature, without bit depth or mosaic flag, hence a table and
// pointer type of their own.
BinRgb24Kernel binKernelRgb24(int factor, BinMode mode)
{
    static const BinRgb24Kernel table[7][3] = {
        { Bin2x2SumRgb24, Bin2x2AddRgb24, Bin2x2AvgRgb24 },
        { Bin3x3SumRgb24, Bin3x3AddRgb24, Bin3x3AvgRgb24 },
        { Bin4x4SumRgb24, Bin4x4AddRgb24, Bin4x4AvgRgb24 },
        { Bin5x5SumRgb24, Bin5x5AddRgb24, Bin5x5AvgRgb24 },
        { Bin6x6SumRgb24, Bin6x6AddRgb24, Bin6x6AvgRgb24 },
        { Bin7x7SumRgb24, Bin7x7AddRgb24, Bin7x7AvgRgb24 },
        { Bin8x8SumRgb24, Bin8x8AddRgb24, Bin8x8AvgRgb24 },
    };
    return pick(table, factor, mode);
}

bool binFrame(void *buffer, std::uint32_t width, std::uint32_t height, std::uint8_t factor, std::uint8_t modeByte,
    std::uint8_t pixelFormat, bool colour)
{
    // Indexed directly by pixelFormat. Format 0 takes the 8-bit branch with a literal depth, so
    // entry 0 just keeps the others in position: format 2 reads 12.
    static const std::uint32_t kRawBits[5] = { 8, 10, 12, 14, 16 };
    const BinMode mode = binModeFromByte(modeByte);
    if (!buffer)
        return false;
    if (pixelFormat == 0) {
        // A factor such as 0 or 1 yields a null kernel, and control then falls through to the
        // final return false with the buffer untouched.
        if (const BinRawKernel8 k = binKernel8(factor, mode)) {
            k(static_cast<std::uint8_t *>(buffer), width, height, 8, colour);
            return true;
        }
    } else if (pixelFormat <= 4) {
        if (const BinRawKernel16 k = binKernel16(factor, mode)) {
            // The buffer is read as 16-bit words, so it must be aligned for them, and width counts
            // samples rather than bytes.
            k(static_cast<std::uint16_t *>(buffer), width, height, kRawBits[pixelFormat], colour);
            return true;
        }
    } else if (pixelFormat == 8) {
        // The colour argument plays no part here, since full pixels carry no mosaic to preserve.
        if (const BinRgb24Kernel k = binKernelRgb24(factor, mode)) {
            k(static_cast<std::uint8_t *>(buffer), width, height);
            // True means that a kernel was called, not that the data changed: a frame with a side
            // below 2N also ends up here, unmodified.
            return true;
        }
    }
    return false;
}

} // namespace orvikcam
