// The VNG demosaic by rows in lanes, included inside the namespace of one
// instruction set (orvikcam::sse2, sse41, avx2) by that set's file after its
// target pragma. Needs <algorithm>, <cstddef>, <cstdint>, bayersite_p.h,
// demosaic_kernels.h, samples.h and rowplanes_p.h included before.
//
// Each raw row of a site's 5 x 5 window is split into its even and odd
// columns (32-bit planes), so the sites of one column parity, which share
// their colour, read every window position from consecutive memory. The
// arithmetic is scalar::vngDemosaic's, branch-free: a direction's sums are
// added masked; trunc(a / n) for n = 1..8 is the float quotient truncated,
// exact since |a| < 2^20 leaves it at least 1/8 from a wrong integer while
// the float error stays below 2^-4.

namespace {

// Sites of a row whose first column is 2 + Odd, 2 apart; the planes of rows
// r - 2 .. r + 2, even plane then odd one, each `plane` entries long.
// Green: the sites are green (out: horizontal, vertical colours), else red or
// blue (out: green, the other of red and blue).
template <bool Green, int Odd>
inline void vngSites(const std::int32_t *__restrict planes, std::ptrdiff_t plane, int count, std::int32_t M,
                     std::int32_t *__restrict outA, std::int32_t *__restrict outB, std::int32_t *__restrict counts)
{
    constexpr int c0 = 2 + Odd;
    // Offset of window position (dr, dc) for site 0; site k adds k.
    auto at = [&](int dr, int dc) {
        const int column = c0 + dc;
        return int(((dr + 2) * 2 + (column & 1)) * plane + (column >> 1));
    };
    int o[5][5];
#pragma GCC unroll 5
    for (int dr = -2; dr <= 2; ++dr)
#pragma GCC unroll 5
        for (int dc = -2; dc <= 2; ++dc)
            o[dr + 2][dc + 2] = at(dr, dc);
    const std::int32_t *__restrict const p = planes;
    for (int k = 0; k < count; ++k) {
        auto S = [&](int dr, int dc) { return p[o[dr + 2][dc + 2] + k]; };
        auto d = [&](int ar, int ac, int br, int bc) {
            const std::int32_t x = S(ar, ac) - S(br, bc);
            return x < 0 ? -x : x;
        };
        const std::int32_t C = S(0, 0);
        std::int32_t g[8];
        g[0] = d(-1, 0, 1, 0) + d(-2, 0, 0, 0) + (d(-1, -1, 1, -1) >> 1) + (d(-1, 1, 1, 1) >> 1)
               + (d(-2, -1, 0, -1) >> 1) + (d(-2, 1, 0, 1) >> 1);
        g[1] = d(0, 1, 0, -1) + d(0, 2, 0, 0) + (d(-1, 1, -1, -1) >> 1) + (d(1, 1, 1, -1) >> 1)
               + (d(-1, 2, -1, 0) >> 1) + (d(1, 2, 1, 0) >> 1);
        g[2] = d(0, -1, 0, 1) + d(0, -2, 0, 0) + (d(1, -1, 1, 1) >> 1) + (d(-1, -1, -1, 1) >> 1)
               + (d(1, -2, 1, 0) >> 1) + (d(-1, -2, -1, 0) >> 1);
        g[3] = d(1, 0, -1, 0) + d(2, 0, 0, 0) + (d(1, 1, -1, 1) >> 1) + (d(1, -1, -1, -1) >> 1)
               + (d(2, 1, 0, 1) >> 1) + (d(2, -1, 0, -1) >> 1);
        if (Green) {
            g[4] = d(-1, 1, 1, -1) + d(-2, 2, 0, 0) + d(-2, 1, 0, -1) + d(-1, 2, 1, 0);
            g[5] = d(1, 1, -1, -1) + d(2, 2, 0, 0) + d(2, 1, 0, -1) + d(1, 2, -1, 0);
            g[6] = d(-1, -1, 1, 1) + d(-2, -2, 0, 0) + d(-2, -1, 0, 1) + d(-1, -2, 1, 0);
            g[7] = d(1, -1, -1, 1) + d(2, -2, 0, 0) + d(2, -1, 0, 1) + d(1, -2, -1, 0);
        } else {
            g[4] = d(-1, 1, 1, -1) + d(-2, 2, 0, 0) + (d(-1, 0, 0, -1) >> 1) + (d(0, 1, 1, 0) >> 1)
                   + (d(-2, 1, -1, 0) >> 1) + (d(-1, 2, 0, 1) >> 1);
            g[5] = d(1, 1, -1, -1) + d(2, 2, 0, 0) + (d(1, 0, 0, -1) >> 1) + (d(0, 1, -1, 0) >> 1)
                   + (d(2, 1, 1, 0) >> 1) + (d(1, 2, 0, 1) >> 1);
            g[6] = d(-1, -1, 1, 1) + d(-2, -2, 0, 0) + (d(-1, 0, 0, 1) >> 1) + (d(0, -1, 1, 0) >> 1)
                   + (d(-2, -1, -1, 0) >> 1) + (d(-1, -2, 0, -1) >> 1);
            g[7] = d(1, -1, -1, 1) + d(2, -2, 0, 0) + (d(1, 0, 0, 1) >> 1) + (d(0, -1, -1, 0) >> 1)
                   + (d(2, -1, 1, 0) >> 1) + (d(1, -2, 0, -1) >> 1);
        }
        std::int32_t lo = g[0], hi = g[0];
#pragma GCC unroll 8
        for (int i = 1; i < 8; ++i) {
            lo = std::min(lo, g[i]);
            hi = std::max(hi, g[i]);
        }
        const std::int32_t T = lo + (hi >> 1);
        // Contributions of each direction N, E, W, S, NE, SE, NW, SW to the three sums.
        constexpr int kStep[8][2] = {{-1, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        std::int32_t n = 0, s0 = 0, s1 = 0, s2 = 0;
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const int dr = kStep[i][0], dc = kStep[i][1];
            std::int32_t a, b, c;
            if (Green) {
                // a: green sum, b: horizontal colour, c: vertical colour.
                if (i < 4 && dc == 0) {
                    a = (C + S(2 * dr, 0)) >> 1;
                    b = (S(0, -1) + S(0, 1) + S(2 * dr, -1) + S(2 * dr, 1)) >> 2;
                    c = S(dr, 0);
                } else if (i < 4) {
                    a = (C + S(0, 2 * dc)) >> 1;
                    b = S(0, dc);
                    c = (S(-1, 0) + S(1, 0) + S(-1, 2 * dc) + S(1, 2 * dc)) >> 2;
                } else {
                    a = S(dr, dc);
                    b = (S(0, dc) + S(2 * dr, dc)) >> 1;
                    c = (S(dr, 0) + S(dr, 2 * dc)) >> 1;
                }
            } else {
                // a: own colour sum, b: green, c: the other colour.
                if (i < 4 && dc == 0) {
                    a = (C + S(2 * dr, 0)) >> 1;
                    b = S(dr, 0);
                    c = (S(dr, -1) + S(dr, 1)) >> 1;
                } else if (i < 4) {
                    a = (C + S(0, 2 * dc)) >> 1;
                    b = S(0, dc);
                    c = (S(-1, dc) + S(1, dc)) >> 1;
                } else {
                    a = (C + S(2 * dr, 2 * dc)) >> 1;
                    b = (S(dr, 0) + S(0, dc) + S(2 * dr, dc) + S(dr, 2 * dc)) >> 2;
                    c = S(dr, dc);
                }
            }
            const std::int32_t on = g[i] <= T ? -1 : 0;
            n -= on;
            s0 += a & on;
            s1 += b & on;
            s2 += c & on;
        }
        // Green sites: H = C + (sumH - sumG) / n; colour sites: G = C + (sumG - sumX) / n.
        outA[k] = s1 - s0;
        outB[k] = s2 - s0;
        counts[k] = n;
    }
    // The quotients in a loop of their own, which the compiler turns into lanes.
    const std::int32_t *centre = p + o[2][2];
    for (int k = 0; k < count; ++k) {
        const float n = float(counts[k]);
        outA[k] = std::clamp(centre[k] + std::int32_t(float(outA[k]) / n), 0, M);
        outB[k] = std::clamp(centre[k] + std::int32_t(float(outB[k]) / n), 0, M);
    }
}

template <typename Sample, int P>
void vngRowsOf(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
               std::int32_t M, bool topDown, int first, int last, std::int32_t *scratch)
{
    const std::ptrdiff_t plane = planeLength(width);
    std::int32_t *planes = scratch;
    std::int32_t *outA = scratch + 10 * plane;
    std::int32_t *outB = outA + plane;
    std::int32_t *counts = outB + plane;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    for (int r = first; r <= last; ++r) {
        splitWindowRows(raw, width, r, plane, planes);
        Sample *o = scalar::outputRowOf(out, stride, r, height, topDown);
        for (int odd = 0; odd < 2; ++odd) {
            const int c0 = 2 + odd;
            const int count = interiorSites(width, c0);
            if (count == 0)
                continue;
            const std::uint8_t own = scalar::siteComponent(table, code, c0, r);
            const bool green = own == 1;
            if (green)
                (odd ? vngSites<true, 1> : vngSites<true, 0>)(planes, plane, count, M, outA, outB, counts);
            else
                (odd ? vngSites<false, 1> : vngSites<false, 0>)(planes, plane, count, M, outA, outB, counts);
            const std::uint8_t a = green ? scalar::siteComponent(table, code, c0 - 1, r) : 1;
            const std::uint8_t b = green ? std::uint8_t(2 - a) : std::uint8_t(2 - own);
            const Sample *own0 = raw + std::ptrdiff_t(r) * width + c0;
            for (int k = 0; k < count; ++k) {
                Sample *px = o + std::ptrdiff_t(c0 + 2 * k) * P;
                px[green ? 1 : own] = own0[2 * k];
                px[a] = Sample(outA[k]);
                px[b] = Sample(outB[k]);
            }
        }
    }
}

} // namespace

// Interior rows rowBegin .. rowEnd - 1 (clipped), after the border fill of
// those rows; scratch holds vngScratchEntries(width) 32-bit entries.
template <typename Sample>
void vngInteriorRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                     Sample *out, int bits, int P, bool topDown, int rowBegin, int rowEnd, std::int32_t *scratch)
{
    if (width < 5 || height < 5)
        return;
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    if (P == 4)
        vngRowsOf<Sample, 4>(code, table, width, height, raw, out, M, topDown, first, last, scratch);
    else
        vngRowsOf<Sample, 3>(code, table, width, height, raw, out, M, topDown, first, last, scratch);
}

template void vngInteriorRows<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                            std::uint8_t *, int, int, bool, int, int, std::int32_t *);
template void vngInteriorRows<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                             std::uint16_t *, int, int, bool, int, int, std::int32_t *);
