// The PPG demosaic by rows in lanes, included inside the namespace of one
// instruction set (orvikcam::sse2, sse41, avx2) by that set's file after its
// target pragma. Needs <algorithm>, <cstddef>, <cstdint>, bayersite_p.h,
// samples.h and rowplanes_p.h included before.
//
// As the VNG lanes: each needed row (raw samples, and in the second half the
// stored greens) is split into even and odd columns, so the sites of one
// column parity read their neighbours from consecutive memory. Arithmetic as
// scalar::ppgDemosaic, branch-free; hue transit divides in double precision,
// exact for these operands: |(V3 - V1)(L2 - L1)| < 2^32 and the quotient's
// error stays far below 1 / |L3 - L1|. The files build with
// -fno-trapping-math, so that these steps may run in lanes under a select;
// no result changes.

namespace {

// Window position (dr, dc) of site 0 in planes of rows r - 2 .. r + 2 (even,
// odd), each `plane` entries; site k adds k.
template <int Odd>
inline std::ptrdiff_t ppgAt(std::ptrdiff_t plane, int dr, int dc)
{
    const int column = 2 + Odd + dc;
    return ((dr + 2) * 2 + (column & 1)) * plane + (column >> 1);
}

// Hue transit of whole lanes, clamped to 0 .. M.
inline void hueTransitLanes(const std::int32_t *__restrict l1, const std::int32_t *__restrict l2,
                            const std::int32_t *__restrict l3, const std::int32_t *__restrict v1,
                            const std::int32_t *__restrict v3, int count, std::int32_t M, std::int32_t *__restrict out)
{
    for (int k = 0; k < count; ++k) {
        const std::int32_t a = l1[k], b = l2[k], c = l3[k], x = v1[k], y = v3[k];
        const bool mono = ((a < b) & (b < c)) | ((a > b) & (b > c));
        const double num = mono ? double(y - x) * double(b - a) : 0.0;
        const double den = mono ? double(c - a) : 1.0;
        const std::int32_t moved = x + std::int32_t(num / den);
        const std::int32_t mean = (2 * b - a - c) / 4 + ((x + y) >> 1);
        out[k] = std::clamp(mono ? moved : mean, 0, M);
    }
}

template <int Odd>
inline void ppgGreensOf(const std::int32_t *__restrict p, std::ptrdiff_t plane, int count, std::int32_t M,
                        std::int32_t *__restrict green)
{
    const std::ptrdiff_t oC = ppgAt<Odd>(plane, 0, 0), oN1 = ppgAt<Odd>(plane, -1, 0), oS1 = ppgAt<Odd>(plane, 1, 0),
                         oW1 = ppgAt<Odd>(plane, 0, -1), oE1 = ppgAt<Odd>(plane, 0, 1),
                         oN2 = ppgAt<Odd>(plane, -2, 0), oS2 = ppgAt<Odd>(plane, 2, 0),
                         oW2 = ppgAt<Odd>(plane, 0, -2), oE2 = ppgAt<Odd>(plane, 0, 2);
    for (int k = 0; k < count; ++k) {
        const std::int32_t C = p[oC + k], n1 = p[oN1 + k], s1 = p[oS1 + k], w1 = p[oW1 + k], e1 = p[oE1 + k];
        const std::int32_t n2 = p[oN2 + k], s2 = p[oS2 + k], w2 = p[oW2 + k], e2 = p[oE2 + k];
        const std::int32_t vertical = n1 > s1 ? n1 - s1 : s1 - n1, horizontal = w1 > e1 ? w1 - e1 : e1 - w1;
        const std::int32_t dN = vertical + 2 * (n2 > C ? n2 - C : C - n2);
        const std::int32_t dE = horizontal + 2 * (e2 > C ? e2 - C : C - e2);
        const std::int32_t dW = horizontal + 2 * (w2 > C ? w2 - C : C - w2);
        const std::int32_t dS = vertical + 2 * (s2 > C ? s2 - C : C - s2);
        const std::int32_t eN = (3 * n1 + s1 + C - n2) / 4, eE = (3 * e1 + w1 + C - e2) / 4;
        const std::int32_t eW = (3 * w1 + e1 + C - w2) / 4, eS = (3 * s1 + n1 + C - s2) / 4;
        const std::int32_t g = (dN <= dE && dN <= dW && dN <= dS) ? eN
                               : (dE <= dW && dE <= dS)          ? eE
                               : (dW <= dS)                      ? eW
                                                                 : eS;
        green[k] = std::clamp(g, 0, M);
    }
}

// dNW < dNE per colour site (1 or 0), from raw planes p and green planes q
// (rows r - 2 .. r + 2 in the same layout; only r - 1 .. r + 1 are read).
template <int Odd>
inline void ppgDiagonalsOf(const std::int32_t *__restrict p, const std::int32_t *__restrict q, std::ptrdiff_t plane,
                           int count, std::int32_t *__restrict northWest)
{
    const std::ptrdiff_t oC = ppgAt<Odd>(plane, 0, 0), oSW2 = ppgAt<Odd>(plane, 2, -2), oNE2 = ppgAt<Odd>(plane, -2, 2),
                         oNE = ppgAt<Odd>(plane, -1, 1), oSW = ppgAt<Odd>(plane, 1, -1),
                         oSE2 = ppgAt<Odd>(plane, 2, 2), oNW2 = ppgAt<Odd>(plane, -2, -2),
                         oNW = ppgAt<Odd>(plane, -1, -1), oSE = ppgAt<Odd>(plane, 1, 1);
    auto ad = [](std::int32_t a, std::int32_t b) { return a > b ? a - b : b - a; };
    for (int k = 0; k < count; ++k) {
        const std::int32_t C = p[oC + k], G = q[oC + k];
        const std::int32_t dNE = ad(C, p[oSW2 + k]) + ad(p[oNE2 + k], C) + ad(p[oNE + k], p[oSW + k])
                                 + ad(G, q[oSW + k]) + ad(q[oNE + k], G);
        const std::int32_t dNW = ad(C, p[oSE2 + k]) + ad(p[oNW2 + k], C) + ad(p[oNW + k], p[oSE + k])
                                 + ad(G, q[oSE + k]) + ad(q[oNW + k], G);
        northWest[k] = dNW < dNE;
    }
}

template <typename Sample, int P>
void ppgRowsOf(bool later, std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
               Sample *out, std::int32_t M, bool topDown, int first, int last, std::int32_t *scratch)
{
    const std::ptrdiff_t plane = planeLength(width);
    std::int32_t *rawPlanes = scratch;
    std::int32_t *greenPlanes = rawPlanes + 10 * plane;
    std::int32_t *a = greenPlanes + 10 * plane;
    std::int32_t *b = a + plane;
    std::int32_t *c = b + plane;
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    for (int r = first; r <= last; ++r) {
        splitWindowRows(raw, width, r, plane, rawPlanes);
        if (later)
            for (int dr = -1; dr <= 1; ++dr) {
                std::int32_t *even = greenPlanes + (dr + 2) * 2 * plane;
                splitRowOf(scalar::outputRowOf(out, stride, r + dr, height, topDown) + 1, P, width, even,
                           even + plane);
            }
        Sample *o = scalar::outputRowOf(out, stride, r, height, topDown);
        for (int odd = 0; odd < 2; ++odd) {
            const int c0 = 2 + odd;
            const int count = interiorSites(width, c0);
            if (count == 0)
                continue;
            const std::uint8_t own = scalar::siteComponent(table, code, c0, r);
            const std::int32_t *centre = rawPlanes + (odd ? ppgAt<1>(plane, 0, 0) : ppgAt<0>(plane, 0, 0));
            auto store = [&](std::uint8_t component, const std::int32_t *values) {
                for (int k = 0; k < count; ++k)
                    o[std::ptrdiff_t(c0 + 2 * k) * P + component] = Sample(values[k]);
            };
            auto rawAt = [&](int dr, int dc) { return rawPlanes + (odd ? ppgAt<1>(plane, dr, dc) : ppgAt<0>(plane, dr, dc)); };
            auto greenAt = [&](int dr, int dc) {
                return greenPlanes + (odd ? ppgAt<1>(plane, dr, dc) : ppgAt<0>(plane, dr, dc));
            };
            if (!later) {
                store(own, centre);
                if (own == 1)
                    continue;
                (odd ? ppgGreensOf<1> : ppgGreensOf<0>)(rawPlanes, plane, count, M, a);
                store(1, a);
            } else if (own == 1) {
                const std::uint8_t H = scalar::siteComponent(table, code, c0 - 1, r);
                hueTransitLanes(greenAt(0, -1), centre, greenAt(0, 1), rawAt(0, -1), rawAt(0, 1), count, M, a);
                hueTransitLanes(greenAt(-1, 0), centre, greenAt(1, 0), rawAt(-1, 0), rawAt(1, 0), count, M, b);
                store(H, a);
                store(std::uint8_t(2 - H), b);
            } else {
                (odd ? ppgDiagonalsOf<1> : ppgDiagonalsOf<0>)(rawPlanes, greenPlanes, plane, count, c);
                const std::int32_t *G = greenAt(0, 0);
                hueTransitLanes(greenAt(-1, -1), G, greenAt(1, 1), rawAt(-1, -1), rawAt(1, 1), count, M, a);
                hueTransitLanes(greenAt(-1, 1), G, greenAt(1, -1), rawAt(-1, 1), rawAt(1, -1), count, M, b);
                for (int k = 0; k < count; ++k)
                    a[k] = c[k] ? a[k] : b[k];
                store(std::uint8_t(2 - own), a);
            }
        }
    }
}

} // namespace

// The first pass (later false) or the second and third passes over the
// interior rows among rowBegin .. rowEnd - 1; scratch holds
// ppgScratchEntries(width) 32-bit entries.
template <typename Sample>
void ppgInteriorRows(bool later, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                     const Sample *raw, Sample *out, int bits, int P, bool topDown, int rowBegin, int rowEnd,
                     std::int32_t *scratch)
{
    if (width < 5 || height < 5)
        return;
    const std::int32_t M = std::int32_t(maxSample<Sample>(bits));
    const int first = std::max(2, rowBegin), last = std::min(height - 3, rowEnd - 1);
    if (P == 4)
        ppgRowsOf<Sample, 4>(later, code, table, width, height, raw, out, M, topDown, first, last, scratch);
    else
        ppgRowsOf<Sample, 3>(later, code, table, width, height, raw, out, M, topDown, first, last, scratch);
}

template void ppgInteriorRows<std::uint8_t>(bool, std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                            std::uint8_t *, int, int, bool, int, int, std::int32_t *);
template void ppgInteriorRows<std::uint16_t>(bool, std::uint8_t, const std::uint8_t *, int, int,
                                             const std::uint16_t *, std::uint16_t *, int, int, bool, int, int,
                                             std::int32_t *);
