#pragma once

// Binning kernels: each N x N group of samples (N = 2..8) becomes one sample,
// in place. Frames are width x height samples (24-bit colour: pixels of three
// bytes) with no row padding. The output is floor(width / N) x floor(height / N)
// with each side lowered to an even number, written from the buffer's start
// with that row length; everything after it keeps its contents. Frames
// narrower or lower than 2N are left as they are. The raw kernels' colour flag
// selects the Bayer path: each output sample sums the N x N samples of its own
// phase, two apart, inside its 2N x 2N tile, so the output keeps the mosaic.
//
// Modes: Sum saturates at M (raw: the sample's all-ones value >> (sample bits
// - bit depth), the depth limited to 1 .. sample bits, 0 meaning the full
// width; colour: 255), Add wraps at the sample width, Avg is floor(S / N^2).
// Only the Sum kernels read the bit depth. No state, no allocation; any thread.

#include <cstdint>

namespace orvikcam {

void Bin2x2Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin2x2Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin2x2Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin2x2AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin3x3Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin3x3Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin3x3Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin3x3AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin4x4Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin4x4Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin4x4Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin4x4AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin5x5Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin5x5Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin5x5Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin5x5AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin6x6Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin6x6Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin6x6Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin6x6AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin7x7Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin7x7Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin7x7Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin7x7AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin8x8Sum8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8Sum16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8SumRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin8x8Add8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8Add16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8AddRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);
void Bin8x8Avg8(
    std::uint8_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8Avg16(
    std::uint16_t *buffer, std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint8_t colour);
void Bin8x8AvgRgb24(std::uint8_t *buffer, std::uint32_t width, std::uint32_t height);

enum class BinMode : std::uint8_t { SaturatingSum, PlainSum, Average };

// Mode byte of the stored binning value: 0x00 saturating sum, 0x40 plain sum, anything else the average.
BinMode binModeFromByte(std::uint8_t mode);

using BinRawKernel8 = void (*)(std::uint8_t *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t);
using BinRawKernel16 = void (*)(std::uint16_t *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t);
using BinRgb24Kernel = void (*)(std::uint8_t *, std::uint32_t, std::uint32_t);

// The kernel of a factor and mode; null for factors outside 2..8.
BinRawKernel8 binKernel8(int factor, BinMode mode);
BinRawKernel16 binKernel16(int factor, BinMode mode);
BinRgb24Kernel binKernelRgb24(int factor, BinMode mode);

// Bins a frame of a pixel format: 0 (8-bit raw), 1..4 (raw of 10, 12, 14,
// 16 bits in 16-bit words) or 8 (24-bit colour); other formats and factors
// outside 2..8 leave the buffer as it is. Returns whether a kernel ran.
bool binFrame(void *buffer, std::uint32_t width, std::uint32_t height, std::uint8_t factor, std::uint8_t modeByte,
    std::uint8_t pixelFormat, bool colour);

} // namespace orvikcam
