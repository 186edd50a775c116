/*
 * Rebuilds full colour from a Bayer mosaic in three passes that use the output image as working
 * storage. ppgGreens fills the border and puts a green at each interior pixel; ppgColours then
 * derives the missing red and blue from those greens and the raw samples. Both take a band of raw
 * rows, and ppgDemosaic runs them in turn over the whole frame.
 */
#include "ppg_kernels.h"

#include "bayersite_p.h"
#include "demosaic_kernels.h"

#include <algorithm>
#include <cstddef>

namespace orvikcam::scalar {

namespace {

// Reads only raw, not out, so bands of this pass do not depend on each other. The caller clips
// first and last so that two rows exist on either side.
template <typename Sample, int P>
void ppgFirstPass(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                  Sample *out, std::int32_t M, bool topDown, int first, int last)
{
    const std::ptrdiff_t w = width;
    // Counted in samples, padding included: 5 pixels of three 8-bit components take 15 bytes,
    // padded to 16. Raw rows have no padding and step by w.
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    // Green at red and blue sites along the smoothest of N, E, W, S (first wins a tie).
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + std::ptrdiff_t(r) * w;
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        for (int c = 2; c <= width - 3; ++c) {
            const std::uint8_t own = siteComponent(table, code, c, r);
            const Sample *p = row + c;
            Sample *px = o + std::ptrdiff_t(c) * P;
            const std::int32_t C = p[0];
            if (own == 1) {
                px[1] = Sample(C);
                continue;
            }
            const std::int32_t n1 = p[-w], s1 = p[w], w1 = p[-1], e1 = p[1];
            const std::int32_t vertical = absDiff(n1, s1), horizontal = absDiff(w1, e1);
            // Each cost adds the green difference across the site to twice the own-colour change
            // two pixels away. With n1 = 100, s1 = 104, C = 60 and 56 two rows up, dN = 4 + 2 * 4
            // = 12.
            const std::int32_t dN = vertical + 2 * absDiff(p[-2 * w], C);
            const std::int32_t dE = horizontal + 2 * absDiff(p[2], C);
            const std::int32_t dW = horizontal + 2 * absDiff(p[-2], C);
            const std::int32_t dS = vertical + 2 * absDiff(p[2 * w], C);
            // The nearer green weighs 3 to 1, corrected by a quarter of the own-colour change:
            // north with those numbers gives (300 + 104 + 60 - 56) / 4 = 102.
            std::int32_t green;
            if (dN <= dE && dN <= dW && dN <= dS)
                green = (3 * n1 + s1 + C - p[-2 * w]) / 4;
            else if (dE <= dW && dE <= dS)
                green = (3 * e1 + w1 + C - p[2]) / 4;
            else if (dW <= dS)
                green = (3 * w1 + e1 + C - p[-2]) / 4;
            else
                green = (3 * s1 + n1 + C - p[2 * w]) / 4;
            px[own] = Sample(C);
            // The correction can leave the sample range: greens of 0, C = 0 and 255 two pixels
            // away give -63, which would wrap in the cast.
            px[1] = Sample(clampSample(green, M));
        }
    }
}

// Takes nothing but greens from out and writes only red and blue, so bands need no order among
// themselves.
template <typename Sample, int P>
void ppgLaterPasses(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                    Sample *out, std::int32_t M, bool topDown, int first, int last)
{
    const std::ptrdiff_t w = width;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    // Output rows follow the raw rows up or down; g(dr, dc) walks them alike.
    const std::ptrdiff_t down = topDown ? std::ptrdiff_t(stride) : -std::ptrdiff_t(stride);

    // Red and blue at green sites by hue transit over the stored greens.
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + std::ptrdiff_t(r) * w;
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        for (int c = 2; c <= width - 3; ++c) {
            if (siteComponent(table, code, c, r) != 1)
                continue;
            // A green site has colour H left and right and 2 - H above and below. As g points at
            // the green component, H = 0 makes g[-1] component 0 and g[1] component 2.
            const std::uint8_t H = siteComponent(table, code, c - 1, r);
            const Sample *p = row + c;
            Sample *g = o + std::ptrdiff_t(c) * P + 1;
            const std::int32_t C = p[0];
            // At column 2, g[-P] lies in column 1, which the first pass skips; that green comes
            // from the border fill.
            g[std::ptrdiff_t(H) - 1] = Sample(clampSample(hueTransit(g[-P], C, g[P], p[-1], p[1]), M));
            g[1 - std::ptrdiff_t(H)] = Sample(clampSample(hueTransit(g[-down], C, g[down], p[-w], p[w]), M));
        }
    }

    // The other of red and blue at red and blue sites, along the smoother diagonal.
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + std::ptrdiff_t(r) * w;
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        for (int c = 2; c <= width - 3; ++c) {
            const std::uint8_t own = siteComponent(table, code, c, r);
            if (own == 1)
                continue;
            const Sample *p = row + c;
            Sample *g = o + std::ptrdiff_t(c) * P + 1;
            const std::int32_t C = p[0], G = g[0];
            const std::int32_t gNE = g[-down + P], gSW = g[down - P], gNW = g[-down - P], gSE = g[down + P];
            // Raw samples two diagonal steps away share the site's colour; those one step away
            // carry the missing one.
            const std::int32_t dNE = absDiff(C, p[2 * w - 2]) + absDiff(p[-2 * w + 2], C)
                                     + absDiff(p[-w + 1], p[w - 1]) + absDiff(G, gSW) + absDiff(gNE, G);
            const std::int32_t dNW = absDiff(C, p[2 * w + 2]) + absDiff(p[-2 * w - 2], C)
                                     + absDiff(p[-w - 1], p[w + 1]) + absDiff(G, gSE) + absDiff(gNW, G);
            // Equal sums take the north-east diagonal.
            const std::int32_t other = dNW < dNE ? hueTransit(gNW, G, gSE, p[-w - 1], p[w + 1])
                                                 : hueTransit(gNE, G, gSW, p[-w + 1], p[w - 1]);
            g[1 - std::ptrdiff_t(own)] = Sample(clampSample(other, M));
        }
    }
}

// First pass (later false) or second and third passes over the interior rows among rowBegin .. rowEnd - 1.
template <typename Sample>
void ppgPasses(bool later, std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
               Sample *out, int bits, int P, bool topDown, int rowBegin, int rowEnd)
{
    // Two neighbours on each side need 5 rows and columns; smaller frames get the border fill
    // alone.
    if (width < 5 || height < 5)
        return;
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    // With height 10, band 0 to 5 covers rows 2 to 4. Band 8 to 10 gives first = 8 and last = 7,
    // so the loops do nothing.
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    if (P == 4)
        (later ? ppgLaterPasses<Sample, 4> : ppgFirstPass<Sample, 4>)(code, table, width, height, raw, out, M, topDown,
                                                                      first, last);
    else
        (later ? ppgLaterPasses<Sample, 3> : ppgFirstPass<Sample, 3>)(code, table, width, height, raw, out, M, topDown,
                                                                      first, last);
}

} // namespace

template <typename Sample>
void ppgGreens(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
               int bits, int P, bool topDown, int rowBegin, int rowEnd)
{
    // Outside the size test of ppgPasses, so it also runs for frames without an interior.
    demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown, rowBegin, rowEnd);
    ppgPasses(false, code, table, width, height, raw, out, bits, P, topDown, rowBegin, rowEnd);
}

template <typename Sample>
void ppgColours(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
                int bits, int P, bool topDown, int rowBegin, int rowEnd)
{
    ppgPasses(true, code, table, width, height, raw, out, bits, P, topDown, rowBegin, rowEnd);
}

template <typename Sample>
void ppgDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown)
{
    ppgGreens(code, table, width, height, raw, out, bits, P, topDown, 0, height);
    ppgColours(code, table, width, height, raw, out, bits, P, topDown, 0, height);
}

// The template bodies are in this source file, so callers elsewhere can link only to the sample
// types instantiated here.
template void ppgDemosaic<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                        std::uint8_t *, int, int, bool);
template void ppgDemosaic<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                         std::uint16_t *, int, int, bool);
template void ppgGreens<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                      std::uint8_t *, int, int, bool, int, int);
template void ppgGreens<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                       std::uint16_t *, int, int, bool, int, int);
template void ppgColours<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                       std::uint8_t *, int, int, bool, int, int);
template void ppgColours<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                        std::uint16_t *, int, int, bool, int, int);

} // namespace orvikcam::scalar
