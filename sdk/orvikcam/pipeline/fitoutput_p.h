/*
 * Resizes an image in whole-number steps, horizontally first and then vertically. The horizontal
 * pass writes the output buffer. If the output is taller, those fitted rows go back into the
 * source buffer and the vertical pass spreads them over the output, so the source contents are
 * lost. Surplus source rows are dropped, not averaged. Equal sizes return with the output
 * untouched.
 */
#pragma once

// Fitting a processed image to the output size, for both sample widths.
// Rows hold width x components samples, padded as samples.h says.

#include "samples.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orvikcam {

// The buffers must not overlap. When the height grows, source needs room for sh rows of the output
// stride, which can be larger than its own when ow > sw.
template <typename Sample>
void fitOutput(int ow, int oh, int sw, int sh, Sample *out, Sample *source, int components)
{
    if (!out || !source || ow <= 0 || oh <= 0 || sw <= 0 || sh <= 0 || components <= 0)
        return;
    if (ow == sw && oh == sh)
        return;
    const std::size_t C = std::size_t(components);
    const std::size_t sp = rowStride<Sample>(std::size_t(sw), C);
    const std::size_t op = rowStride<Sample>(std::size_t(ow), C);
    const int rows = std::min(sh, oh);

    // Horizontal step into out, rows 0 .. rows - 1.
    if (sw > ow) {
        // With sw = 1000 and ow = 300, k is 3 and skip is 50: columns 50 to 949 are averaged in
        // threes and 50 are left out on each side.
        const int k = sw / ow;
        const int skip = (sw % ow) / 2;
        for (int r = 0; r < rows; ++r) {
            const Sample *s = source + std::size_t(r) * sp + std::size_t(skip) * C;
            Sample *o = out + std::size_t(r) * op;
            for (int x = 0; x < ow; ++x, s += std::size_t(k) * C) {
                for (std::size_t c = 0; c < C; ++c) {
                    if (c == 3) { // the fourth sample of the box's first pixel
                        o[std::size_t(x) * C + c] = s[c];
                        continue;
                    }
                    std::uint32_t sum = 0;
                    for (int i = 0; i < k; ++i)
                        sum += s[std::size_t(i) * C + c];
                    o[std::size_t(x) * C + c] = Sample(sum / std::uint32_t(k));
                }
            }
        }
    } else if (sw < ow) {
        const int f = ow / sw;
        for (int r = 0; r < rows; ++r) {
            const Sample *s = source + std::size_t(r) * sp;
            Sample *o = out + std::size_t(r) * op;
            for (int x = 0; x < ow; ++x) {
                // With sw = 3 and ow = 8, f is 2: x = 1 averages pixels 0 and 1, while x = 6 and 7
                // lie past the last pixel and copy it.
                const int i = std::min(x / f, sw - 1);
                const int j = std::min(i + 1, sw - 1);
                for (std::size_t c = 0; c < C; ++c) {
                    const std::uint32_t a = s[std::size_t(i) * C + c];
                    o[std::size_t(x) * C + c] =
                        (x % f == 0 || x / f >= sw) ? Sample(a) : Sample((a + s[std::size_t(j) * C + c]) >> 1);
                }
            }
        }
    } else {
        for (int r = 0; r < rows; ++r)
            std::memcpy(out + std::size_t(r) * op, source + std::size_t(r) * sp, std::size_t(ow) * C * sizeof(Sample));
    }
    if (sh >= oh)
        return;

    // Vertical enlargement from the fitted rows, kept in the source buffer.
    for (int r = 0; r < sh; ++r)
        std::memmove(source + std::size_t(r) * op, out + std::size_t(r) * op, op * sizeof(Sample));
    // At least 1, since sh < oh here; output rows from sh x f on repeat the last fitted row.
    const int f = oh / sh;
    for (int y = 0; y < oh; ++y) {
        const int i = std::min(y / f, sh - 1);
        const int j = std::min(i + 1, sh - 1);
        const Sample *a = source + std::size_t(i) * op;
        const Sample *b = source + std::size_t(j) * op;
        Sample *o = out + std::size_t(y) * op;
        if (y % f == 0 || y / f >= sh) {
            std::memcpy(o, a, std::size_t(ow) * C * sizeof(Sample));
        } else {
            for (std::size_t n = 0; n < std::size_t(ow) * C; ++n)
                o[n] = Sample((std::uint32_t(a[n]) + b[n]) >> 1);
        }
    }
}

} // namespace orvikcam
