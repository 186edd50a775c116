/*
 * Demosaics a Bayer frame by measuring gradients in eight directions around a site and averaging
 * colour differences over the smooth ones only. vngRows fills the border, then makes two passes
 * over the interior: red and blue sites are completed and green sites keep their own sample, then
 * green sites get their two missing colours. Both passes read only raw and write different
 * components, so neither depends on the other's results. vngDemosaicInLanes hands the interior to
 * a vector form and falls back to vngRows when it cannot get scratch memory.
 */
#include "vng_kernels.h"

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "demosaic_lanes_p.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace orvikcam::scalar {

namespace {

// A pair (ar, ac) / (br, bc) of window positions, row first.
struct Pair {
    int ar, ac, br, bc;
};

// Directions in the order N, E, W, S, NE, SE, NW, SW.
constexpr int kStep[8][2] = {{-1, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// Orthogonal gradients at every site: two full-weight pairs, then four half-weight ones.
constexpr Pair kOrthogonal[4][6] = {
    {{-1, 0, 1, 0}, {-2, 0, 0, 0}, {-1, -1, 1, -1}, {-1, 1, 1, 1}, {-2, -1, 0, -1}, {-2, 1, 0, 1}},
    {{0, 1, 0, -1}, {0, 2, 0, 0}, {-1, 1, -1, -1}, {1, 1, 1, -1}, {-1, 2, -1, 0}, {1, 2, 1, 0}},
    {{0, -1, 0, 1}, {0, -2, 0, 0}, {1, -1, 1, 1}, {-1, -1, -1, 1}, {1, -2, 1, 0}, {-1, -2, -1, 0}},
    {{1, 0, -1, 0}, {2, 0, 0, 0}, {1, 1, -1, 1}, {1, -1, -1, -1}, {2, 1, 0, 1}, {2, -1, 0, -1}},
};

// Diagonal gradients at red and blue sites: two full-weight, four half-weight pairs.
constexpr Pair kDiagonalColour[4][6] = {
    {{-1, 1, 1, -1}, {-2, 2, 0, 0}, {-1, 0, 0, -1}, {0, 1, 1, 0}, {-2, 1, -1, 0}, {-1, 2, 0, 1}},
    {{1, 1, -1, -1}, {2, 2, 0, 0}, {1, 0, 0, -1}, {0, 1, -1, 0}, {2, 1, 1, 0}, {1, 2, 0, 1}},
    {{-1, -1, 1, 1}, {-2, -2, 0, 0}, {-1, 0, 0, 1}, {0, -1, 1, 0}, {-2, -1, -1, 0}, {-1, -2, 0, -1}},
    {{1, -1, -1, 1}, {2, -2, 0, 0}, {1, 0, 0, 1}, {0, -1, -1, 0}, {2, -1, 1, 0}, {1, -2, 0, -1}},
};

// Diagonal gradients at green sites: four full-weight pairs.
constexpr Pair kDiagonalGreen[4][4] = {
    {{-1, 1, 1, -1}, {-2, 2, 0, 0}, {-2, 1, 0, -1}, {-1, 2, 1, 0}},
    {{1, 1, -1, -1}, {2, 2, 0, 0}, {2, 1, 0, -1}, {1, 2, -1, 0}},
    {{-1, -1, 1, 1}, {-2, -2, 0, 0}, {-2, -1, 0, 1}, {-1, -2, 1, 0}},
    {{1, -1, -1, 1}, {2, -2, 0, 0}, {2, -1, 0, 1}, {1, -2, -1, 0}},
};

// Raw-frame offsets of the pair tables for one frame width.
struct Offsets {
    std::ptrdiff_t orthogonal[4][6][2];
    std::ptrdiff_t diagonalColour[4][6][2];
    std::ptrdiff_t diagonalGreen[4][4][2];

    explicit Offsets(std::ptrdiff_t w)
    {
        auto set = [w](const Pair &p, std::ptrdiff_t o[2]) {
            // With w = 640 the pair (-1, 1) / (1, -1) becomes -639 and 639. The offsets hold only
            // for the width they were built with.
            o[0] = p.ar * w + p.ac;
            o[1] = p.br * w + p.bc;
        };
        for (int d = 0; d < 4; ++d) {
            for (int i = 0; i < 6; ++i) {
                set(kOrthogonal[d][i], orthogonal[d][i]);
                set(kDiagonalColour[d][i], diagonalColour[d][i]);
            }
            for (int i = 0; i < 4; ++i)
                set(kDiagonalGreen[d][i], diagonalGreen[d][i]);
        }
    }
};

template <typename Sample>
inline std::int32_t diff(const Sample *p, const std::ptrdiff_t o[2])
{
    return absDiff(p[o[0]], p[o[1]]);
}

// Six-pair gradient: pairs 0 and 1 at full weight, 2..5 halved one by one.
template <typename Sample>
inline std::int32_t gradient6(const Sample *p, const std::ptrdiff_t o[6][2])
{
    // Halving each term first is not the same as halving the sum: two differences of 3 add 1 + 1 =
    // 2 here, not 3.
    return diff(p, o[0]) + diff(p, o[1]) + (diff(p, o[2]) >> 1) + (diff(p, o[3]) >> 1) + (diff(p, o[4]) >> 1)
           + (diff(p, o[5]) >> 1);
}

// Selection mask of the eight gradients and its count: a direction counts
// when its gradient is at most min + floor(max / 2).
inline unsigned selectDirections(const std::int32_t g[8], int &n)
{
    std::int32_t lo = g[0], hi = g[0];
    for (int d = 1; d < 8; ++d) {
        lo = g[d] < lo ? g[d] : lo;
        hi = g[d] > hi ? g[d] : hi;
    }
    // Gradients are never negative, so T is at least lo and the smallest one always passes; n is
    // therefore at least 1 and the callers can divide by it. For 4, 10, 20, 30, 40, 8, 12, 50 the
    // limit is 4 + 25 = 29, which selects five directions. In a flat area all eight pass.
    const std::int32_t T = lo + (hi >> 1);
    unsigned mask = 0;
    n = 0;
    for (int d = 0; d < 8; ++d)
        if (g[d] <= T) {
            mask |= 1u << d;
            ++n;
        }
    return mask;
}

// Completes a red or blue site; own is its component, 0 or 2, so 2 - own is the opposite colour.
// For each selected direction it estimates all three colours near the site, then adds the mean
// difference from the own colour to the centre sample.
template <typename Sample, int P>
void colourSite(const Sample *p, std::ptrdiff_t w, const Offsets &o, std::int32_t M, std::uint8_t own, Sample *px)
{
    std::int32_t g[8];
    for (int d = 0; d < 4; ++d) {
        g[d] = gradient6(p, o.orthogonal[d]);
        g[4 + d] = gradient6(p, o.diagonalColour[d]);
    }
    int n;
    const unsigned mask = selectDirections(g, n);
    const std::int32_t C = p[0];
    std::int32_t sumX = 0, sumG = 0, sumY = 0;
    for (int d = 0; d < 8; ++d) {
        if (!(mask & (1u << d)))
            continue;
        const std::ptrdiff_t dr = kStep[d][0], dc = kStep[d][1];
        const std::ptrdiff_t s = dr * w + dc;
        // The next sample of the own colour in direction d lies two steps away; its mean with the
        // centre stands for the point between them.
        sumX += (C + p[2 * s]) >> 1;
        if (d < 4) {
            // The step at right angles to the direction: going north, p[s] is green and the
            // opposite colour lies at its left and right.
            const std::ptrdiff_t across = dc ? w : 1;
            sumG += p[s];
            sumY += (std::int32_t(p[s - across]) + p[s + across]) >> 1;
        } else {
            // A diagonal neighbour has the opposite colour itself, so green is the mean of the
            // four green sites around it.
            sumG += (std::int32_t(p[dr * w]) + p[dc] + p[2 * dr * w + dc] + p[dr * w + 2 * dc]) >> 2;
            sumY += p[s];
        }
    }
    px[own] = Sample(C);
    // With C = 100, n = 2, sumG = 230 and sumX = 190 green becomes 100 + 40 / 2 = 120. The
    // difference can carry the value out of range near an edge, hence the clamp. The division
    // truncates towards zero, so -3 / 2 adds -1.
    px[1] = Sample(clampSample(C + (sumG - sumX) / n, M));
    px[2 - own] = Sample(clampSample(C + (sumY - sumX) / n, M));
}

// Adds the two missing colours of a green site. The argument horizontal is the component, 0 or 2,
// of the left and right neighbours; the other one lies above and below. px[1] is left to the first
// pass.
template <typename Sample, int P>
void greenSite(const Sample *p, std::ptrdiff_t w, const Offsets &o, std::int32_t M, std::uint8_t horizontal,
               Sample *px)
{
    std::int32_t g[8];
    for (int d = 0; d < 4; ++d) {
        g[d] = gradient6(p, o.orthogonal[d]);
        const std::ptrdiff_t(*q)[2] = o.diagonalGreen[d];
        g[4 + d] = diff(p, q[0]) + diff(p, q[1]) + diff(p, q[2]) + diff(p, q[3]);
    }
    int n;
    const unsigned mask = selectDirections(g, n);
    const std::int32_t C = p[0];
    std::int32_t sumG = 0, sumH = 0, sumV = 0;
    for (int d = 0; d < 8; ++d) {
        if (!(mask & (1u << d)))
            continue;
        const std::ptrdiff_t dr = kStep[d][0], dc = kStep[d][1];
        const std::ptrdiff_t s = dr * w + dc;
        if (d < 4) {
            const std::ptrdiff_t across = dc ? w : 1;
            sumG += (C + p[2 * s]) >> 1;
            // The colour that p[s] lacks, from the four sites around it. Going east these are the
            // samples above and below both the centre and the green site two columns on.
            const std::int32_t quad =
                (std::int32_t(p[-across]) + p[across] + p[2 * s - across] + p[2 * s + across]) >> 2;
            if (dc) {
                sumH += p[s];
                sumV += quad;
            } else {
                sumH += quad;
                sumV += p[s];
            }
        } else {
            // Diagonal neighbours of a green site are green, so each other colour is the mean of
            // the two nearest samples on either side of that neighbour.
            sumG += p[s];
            sumH += (std::int32_t(p[dc]) + p[2 * dr * w + dc]) >> 1;
            sumV += (std::int32_t(p[dr * w]) + p[dr * w + 2 * dc]) >> 1;
        }
    }
    px[horizontal] = Sample(clampSample(C + (sumH - sumG) / n, M));
    px[2 - horizontal] = Sample(clampSample(C + (sumV - sumG) / n, M));
}

template <typename Sample, int P>
void vngInterior(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, std::int32_t M, bool topDown, int rowBegin, int rowEnd)
{
    // Cuts the band to the interior; a band wholly within the border gives first > last and both
    // loops do nothing.
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    const std::ptrdiff_t w = width;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    const Offsets offsets(w);
    // Red and blue sites in full, green sites their own green.
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + std::ptrdiff_t(r) * w;
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        // The filter pattern repeats every two columns, so two lookups serve the whole row.
        const std::uint8_t kinds[2] = {siteComponent(table, code, 0, r), siteComponent(table, code, 1, r)};
        for (int c = 2; c <= width - 3; ++c) {
            const std::uint8_t own = kinds[c & 1];
            Sample *px = o + std::ptrdiff_t(c) * P;
            if (own == 1)
                px[1] = row[c];
            else
                colourSite<Sample, P>(row + c, w, offsets, M, own, px);
        }
    }
    // Green sites: the colours of their horizontal and vertical neighbours.
    for (int r = first; r <= last; ++r) {
        const Sample *row = raw + std::ptrdiff_t(r) * w;
        Sample *o = outputRowOf(out, stride, r, height, topDown);
        for (int c = 2; c <= width - 3; ++c) {
            if (siteComponent(table, code, c, r) != 1)
                continue;
            // The left neighbour is enough to tell the horizontal colour, as the right one has the
            // same filter; c starts at 2, so c - 1 is inside the frame.
            greenSite<Sample, P>(row + c, w, offsets, M, siteComponent(table, code, c - 1, r),
                                 o + std::ptrdiff_t(c) * P);
        }
    }
}

} // namespace

template <typename Sample>
void vngRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
             int bits, int P, bool topDown, int rowBegin, int rowEnd)
{
    demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown, rowBegin, rowEnd);
    // At 5 x 5 the interior is the single site (2, 2); anything smaller has none and the border
    // fill is the whole result.
    if (width < 5 || height < 5)
        return;
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    // P becomes a template argument so that the pixel step is a constant in the loops. Every value
    // other than 4 is treated as 3.
    if (P == 4)
        vngInterior<Sample, 4>(code, table, width, height, raw, out, M, topDown, rowBegin, rowEnd);
    else
        vngInterior<Sample, 3>(code, table, width, height, raw, out, M, topDown, rowBegin, rowEnd);
}

template <typename Sample>
void vngDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown)
{
    vngRows(code, table, width, height, raw, out, bits, P, topDown, 0, height);
}

// avx2 takes precedence over sse41, and SSE2 is used when both are false. The flags are not
// checked against the processor, so the caller must set only those it supports.
template <typename Sample>
void vngDemosaicInLanes(bool avx2, bool sse41, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const Sample *raw, Sample *out, int bits, int P, bool topDown)
{
    demosaicBorderFill(code, table, raw, out, width, height, bits, P, topDown);
    if (width < 5 || height < 5)
        return;
    std::vector<std::int32_t> scratch;
    try {
        // Sized for one band, since the whole frame goes through in a single call: width 640 needs
        // 13 * 321 = 4173 entries.
        scratch.resize(vngScratchEntries(width));
    } catch (const std::bad_alloc &) {
        // Fills the border a second time, which costs time but not correctness, as it works from
        // the same raw frame.
        vngRows(code, table, width, height, raw, out, bits, P, topDown, 0, height);
        return;
    }
    (avx2 ? orvikcam::avx2::vngInteriorRows<Sample>
          : sse41 ? orvikcam::sse41::vngInteriorRows<Sample> : orvikcam::sse2::vngInteriorRows<Sample>)(
        code, table, width, height, raw, out, bits, P, topDown, 0, height, scratch.data());
}

// The templates are defined only in this source file, so callers elsewhere link against these
// instantiations; another sample type would need its own lines here.
template void vngDemosaicInLanes<std::uint8_t>(bool, bool, std::uint8_t, const std::uint8_t *, int, int,
                                               const std::uint8_t *, std::uint8_t *, int, int, bool);
template void vngDemosaicInLanes<std::uint16_t>(bool, bool, std::uint8_t, const std::uint8_t *, int, int,
                                                const std::uint16_t *, std::uint16_t *, int, int, bool);
template void vngDemosaic<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                        std::uint8_t *, int, int, bool);
template void vngDemosaic<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                         std::uint16_t *, int, int, bool);
template void vngRows<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *, std::uint8_t *,
                                    int, int, bool, int, int);
template void vngRows<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                     std::uint16_t *, int, int, bool, int, int);

} // namespace orvikcam::scalar
