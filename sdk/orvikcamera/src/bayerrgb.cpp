/*
 * Rebuilds full-colour pixels from the split-row mosaic, both public functions going through
 * convert and differing only in the output row order. convert hands the interior row pairs to the
 * scalar or AVX2 kernel and fills the two-pixel border itself. The site formulas live once in
 * pixel, which takes its sampler as a parameter: the interior reads unchecked, the border through
 * Mosaic::edge.
 */
#include "bayerrgb.h"

#include "cpufeatures.h"

#include <cstddef>
#include <initializer_list>

namespace Orvikcamera {

namespace {

inline uint8_t avg(uint8_t a, uint8_t b)
{
    return uint8_t((a + b + 1) >> 1);
}

inline uint8_t avg4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    // The pairing is part of the result: (1, 0, 3, 0) gives avg(1, 2) = 2, but (1, 3, 0, 0) gives
    // avg(2, 0) = 1. Reordering arguments in pixel would break equality with the vector kernel.
    return avg(avg(a, b), avg(c, d));
}

// Samples by frame position. A neighbour index one outside the frame is
// mirrored onto the same-coloured sample inside it, which turns every pair
// with one member outside into that member alone (avg(x, x) = x).
struct Mosaic
{
    const uint8_t *raw;
    int w, h;

    uint8_t at(int r, int c) const
    {
        const uint8_t *row = raw + size_t(r) * size_t(w);
        // With w = 8, column 5 is row[4 + 2] and column 4 is row[2].
        return (c & 1) ? row[w / 2 + c / 2] : row[c / 2];
    }
    uint8_t edge(int r, int c) const
    {
        // Row -1 becomes 1 and row h becomes h - 2, so parity, and with it the colour, is kept;
        // this relies on even sizes.
        r = r < 0 ? 1 : (r >= h ? h - 2 : r);
        c = c < 0 ? 1 : (c >= w ? w - 2 : c);
        return at(r, c);
    }
};

inline void put(uint8_t *px, uint8_t red, uint8_t green, uint8_t blue, bool bgr)
{
    px[0] = bgr ? blue : red;
    px[1] = green;
    px[2] = bgr ? red : blue;
}

// One pixel from sample(r, c), which may be asked for neighbours one outside.
template <typename Sample>
inline void pixel(const Sample &s, int r, int c, uint8_t *px, bool bgr)
{
    const uint8_t own = s(r, c);
    if (!(r & 1)) {
        if (!(c & 1)) // green, even row
            put(px, avg(s(r - 1, c), s(r + 1, c)), own, avg(s(r, c - 1), s(r, c + 1)), bgr);
        else // blue
            put(px, avg4(s(r + 1, c - 1), s(r + 1, c + 1), s(r - 1, c - 1), s(r - 1, c + 1)),
                avg4(s(r, c - 1), s(r, c + 1), s(r - 1, c), s(r + 1, c)), own, bgr);
    } else {
        if (!(c & 1)) // red
            put(px, own, avg4(s(r, c - 1), s(r, c + 1), s(r - 1, c), s(r + 1, c)),
                avg4(s(r - 1, c + 1), s(r + 1, c + 1), s(r - 1, c - 1), s(r + 1, c - 1)), bgr);
        else // green, odd row
            put(px, avg(s(r, c - 1), s(r, c + 1)), own, avg(s(r - 1, c), s(r + 1, c)), bgr);
    }
}

void edgePixels(const Mosaic &m, int r, int c0, int c1, uint8_t *row, bool bgr)
{
    auto s = [&m](int rr, int cc) { return m.edge(rr, cc); };
    for (int c = c0; c < c1; ++c)
        pixel(s, r, c, row + 3 * size_t(c), bgr);
}

void convert(const uint8_t *raw, uint8_t *out, uint32_t width, uint32_t height, uint8_t vector, int32_t order,
             bool flipped)
{
    if (!raw || !out || width < 4 || height < 4 || (width & 1) || (height & 1) || width > 0x10000
        || height > 0x10000)
        return;
    const int w = int(width), h = int(height);
    const bool bgr = order != 0;
    // The kernel's last step starts at width - 66, which must not fall below column 2, hence 68.
    const bool useAvx2 = vector && w >= 68 && orvikcam::cpuFeatures().avx2;
    const Mosaic m{raw, w, h};
    // Only the destination row is flipped; sampling keeps source rows, so the mosaic phase is the
    // same in both orders.
    auto outRow = [&](int r) { return out + size_t(flipped ? h - 1 - r : r) * size_t(w) * 3; };

    for (int r = 2; r < h - 2; r += 2) {
        uint8_t *row0 = outRow(r), *row1 = outRow(r + 1);
        if (useAvx2)
            Demosaic::interiorAvx2(raw, w, r, row0, row1, bgr);
        else
            Demosaic::interiorScalar(raw, w, r, row0, row1, bgr);
        for (int rr : {r, r + 1}) {
            edgePixels(m, rr, 0, 2, outRow(rr), bgr);
            edgePixels(m, rr, w - 2, w, outRow(rr), bgr);
        }
    }
    // The first and last two rows take the mirrored path over their full width; at height 4 they
    // are the whole image.
    for (int r : {0, 1, h - 2, h - 1})
        edgePixels(m, r, 0, w, outRow(r), bgr);
}

} // namespace

namespace Demosaic {

void interiorScalar(const uint8_t *raw, int width, int r, uint8_t *row0, uint8_t *row1, bool bgr)
{
    // Height 0 is harmless because at never reads h; only edge does.
    const Mosaic m{raw, width, 0};
    auto s = [&m](int rr, int cc) { return m.at(rr, cc); };
    for (int c = 2; c < width - 2; c += 2) {
        pixel(s, r, c, row0 + 3 * size_t(c), bgr);
        pixel(s, r, c + 1, row0 + 3 * size_t(c + 1), bgr);
        pixel(s, r + 1, c, row1 + 3 * size_t(c), bgr);
        pixel(s, r + 1, c + 1, row1 + 3 * size_t(c + 1), bgr);
    }
}

} // namespace Demosaic

int BayerToRgb24(const uint8_t *raw, uint8_t *out, uint32_t width, uint32_t height, uint8_t vector, int32_t order)
{
    convert(raw, out, width, height, vector, order, false);
    return 0;
}

int BayerToRgb24Flipped(const uint8_t *raw, uint8_t *out, uint32_t width, uint32_t height, uint8_t vector,
                        int32_t order)
{
    convert(raw, out, width, height, vector, order, true);
    return 0;
}

} // namespace Orvikcamera
