#pragma once

// Kernels of operation 632. The scalar kernel is always built and is the
// reference of the AVX2 one, which gives the same sums (the same operations
// per pixel, no contraction) and may only be called where the CPU has AVX2.

#include <cstddef>

namespace ORVIK {
namespace ALGORITHM {

// Taps of the box re-blur along each axis (odd).
constexpr int kReblurTaps = 21;

// Sums over the neighbour differences of the pre-filtered luminance f along
// each axis (H: x, V: y): diff = sum |f(p + 1) - f(p)|, kept = sum
// max(|f(p + 1) - f(p)| - |b(p + 1) - b(p)|, 0), where b is f blurred by the
// kReblurTaps box along that axis (edges reflected, the edge sample
// repeated).
struct SharpnessSums
{
    double diffH = 0;
    double keptH = 0;
    double diffV = 0;
    double keptV = 0;
};

// The whole measure of one frame: luminance (the mean of three channels
// rounded to the sample's integer, 16-bit samples then divided by 257),
// Gaussian of sigma 0.8 over 7 taps (edges reflected), then the sums above.
// pixels: height rows of width x channels (1 or 3) samples of bits 8 or 16,
// rowBytes apart; width, height >= 1; work: sharpnessWorkFloats(width,
// height) floats, indexes: 2 width + 6 ints, both the caller's.
size_t sharpnessWorkFloats(int width, int height);
SharpnessSums sharpnessOfFrameScalar(const void *pixels, size_t rowBytes, int width, int height, int channels,
                                     int bits, float *work, int *indexes);
SharpnessSums sharpnessOfFrameAvx2(const void *pixels, size_t rowBytes, int width, int height, int channels,
                                   int bits, float *work, int *indexes);

inline bool sharpnessAvx2Supported() { return __builtin_cpu_supports("avx2"); }

} // namespace ALGORITHM
} // namespace ORVIK
