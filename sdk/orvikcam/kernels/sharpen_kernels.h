#pragma once

// Loops of the unsharp mask, per sample type. Images are width x height
// pixels of P components with rows padded to 4 bytes (samples.h); the
// components worked on are 0 for P = 1 and 0..2 otherwise.

#include <cstdint>

namespace orvikcam {

namespace scalar {

// Separable blur with the weights of MakeBinomialKernel(2 * radius + 1):
// source -> intermediate along rows, intermediate -> blur along columns. Taps
// outside the frame are dropped and the remaining weights renormalised; each
// pass rounds (sum / wsum + 0.5). radius 0..kMaxSharpenRadius.
template <typename Sample>
void separableBlur(const Sample *source, Sample *intermediate, Sample *blur, int width, int height, int P,
                   int radius);

// out = clamp(o + ((k * d) >> 7), 0, M) where |d| = |o - b| > threshold, else clamp(o).
template <typename Sample>
void unsharp(const Sample *copy, Sample *out, const Sample *blur, int P, int bits, int width, int height, int k,
             int threshold);

} // namespace scalar

namespace avx2 {
void unsharp8(const std::uint8_t *copy, std::uint8_t *out, const std::uint8_t *blur, int P, int bits, int width,
              int height, int k, int threshold);
void unsharp16(const std::uint16_t *copy, std::uint16_t *out, const std::uint16_t *blur, int P, int bits, int width,
               int height, int k, int threshold);
} // namespace avx2

} // namespace orvikcam
