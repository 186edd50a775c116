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

// How a banded pass may sum the positions whose taps all lie in the frame:
// with `enabled`, for radius <= 3, in fixed point (the binomial weights are
// multiples of 1/64 there, so the bytes equal the double-precision
// reference's), 256-bit when `avx2`; `line` holds width x 4 samples and is
// needed for P = 4. The default runs the reference everywhere.
template <typename Sample>
struct BlurLines {
    bool enabled = false;
    bool avx2 = false;
    Sample *line = nullptr;
};

// The two passes of separableBlur for rows rowBegin .. rowEnd - 1 only. The
// vertical pass reads intermediate rows up to radius above and below, so the
// horizontal pass of every band must end before it.
template <typename Sample>
void blurRowsHorizontal(const Sample *source, Sample *intermediate, int width, int height, int P, int radius,
                        int rowBegin, int rowEnd, const BlurLines<Sample> &fast);
template <typename Sample>
void blurRowsVertical(const Sample *intermediate, Sample *blur, int width, int height, int P, int radius, int rowBegin,
                      int rowEnd, const BlurLines<Sample> &fast);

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
