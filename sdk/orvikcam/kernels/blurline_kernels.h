#pragma once

// The weighted line sums both separable blurs are built from: the unsharp
// mask's own binomial blur (fixed-point taps) and the performance-library
// stand-in's Gaussian (float taps). One loop (blurline_p.h) compiled per
// instruction set; the forms give the same bytes, and `avx2` picks the
// 256-bit one (callers pass the processor's AVX2 flag).
//
// Each call: out[i] = sum over taps j of w[j] x lines[j][i], in tap order, for
// i < count. Horizontal passes hand the same row shifted by one pixel per
// tap, vertical passes n rows.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

// Fixed point: out = (sum + 2^(shift-1)) >> shift; sums must fit 31 bits.
void fixedTapLines(bool avx2, const std::uint8_t *const *lines, const std::int32_t *w, int n, int shift,
                   std::size_t count, std::uint8_t *out);
void fixedTapLines(bool avx2, const std::uint16_t *const *lines, const std::int32_t *w, int n, int shift,
                   std::size_t count, std::uint16_t *out);
// Float sums of samples, and float sums rounded (+ 0.5, saturated) to samples.
void floatTapLines(bool avx2, const std::uint8_t *const *lines, const float *w, int n, std::size_t count, float *out);
void floatTapLines(bool avx2, const std::uint16_t *const *lines, const float *w, int n, std::size_t count, float *out);
void floatTapLines(bool avx2, const float *const *lines, const float *w, int n, std::size_t count, std::uint8_t *out);
void floatTapLines(bool avx2, const float *const *lines, const float *w, int n, std::size_t count,
                   std::uint16_t *out);

} // namespace orvikcam
