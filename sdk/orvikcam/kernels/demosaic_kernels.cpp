/*
 * Computes the missing colours of each Bayer site with plain scalar loops. demosaicBorderFill
 * covers the outer two rows and columns, averaging whichever neighbours exist, and
 * bilinearInterior covers the rest with fixed neighbour patterns that need no bounds checks. Both
 * find a site's colour through the channel table and place rows through outputRow, so they agree
 * on orientation. Run the border first, as the interior overwrites part of it on odd sizes. No
 * state is kept between calls.
 */
#include "demosaic_kernels.h"

#include "samples.h"

#include <algorithm>
#include <cstddef>

namespace orvikcam::scalar {

namespace {

// The parities pick the entry: code 1, column 3, row 2 reads entry 4 + 2 + 0 = 6.
inline std::uint8_t component(const std::uint8_t table[16], std::uint8_t code, int column, int row)
{
    // A malformed table must not move writes into the next pixel.
    return std::min<std::uint8_t>(table[(code & 3) * 4 + (column & 1) * 2 + (row & 1)], 2);
}

// Bottom-up output mirrors the rows: with height 480, raw row 0 goes to output row 479.
template <typename Sample>
Sample *outputRow(Sample *out, std::size_t stride, int row, int height, bool topDown)
{
    return out + std::ptrdiff_t(topDown ? row : height - 1 - row) * std::ptrdiff_t(stride);
}

// What a site of one parity computes: its own component, and for a green
// site the components of its horizontal and vertical neighbours.
struct SiteKind {
    std::uint8_t own;
    std::uint8_t horizontal; // green sites: colour of the right-hand neighbour
    std::uint8_t vertical;   // green sites: colour of the neighbour below
    bool green;
};

// At a red or blue site both neighbour fields hold the opposite colour, 2 - own, which
// interiorSite takes from the diagonals; the table would give green for the direct neighbours.
SiteKind siteKind(const std::uint8_t table[16], std::uint8_t code, int column, int row)
{
    SiteKind k;
    k.own = component(table, code, column, row);
    k.green = k.own == 1;
    k.horizontal = component(table, code, column + 1, row);
    k.vertical = component(table, code, column, row + 1);
    if (!k.green)
        k.horizontal = k.vertical = std::uint8_t(2 - k.own);
    return k;
}

template <typename Sample, int P>
inline void interiorSite(const SiteKind &k, const Sample *up, const Sample *mid, const Sample *down,
                         std::ptrdiff_t x, Sample *px)
{
    if (k.green) {
        // Green is averaged with the upper-left green, not copied: 101 and 104 give 205 >> 1 =
        // 102. Sums are widened to 32 bits, so four 16-bit samples cannot overflow.
        px[1] = Sample((std::uint32_t(mid[x]) + up[x - 1]) >> 1);
        px[k.horizontal] = Sample((std::uint32_t(mid[x - 1]) + mid[x + 1]) >> 1);
        px[k.vertical] = Sample((std::uint32_t(up[x]) + down[x]) >> 1);
    } else {
        px[k.own] = mid[x];
        px[1] = Sample((std::uint32_t(up[x]) + down[x] + mid[x - 1] + mid[x + 1]) >> 2);
        px[k.horizontal] = Sample((std::uint32_t(up[x - 1]) + up[x + 1] + down[x - 1] + down[x + 1]) >> 2);
    }
}

template <typename Sample, int P>
void bilinearRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                  Sample *out, bool topDown, int rowBegin, int rowEnd)
{
    const std::size_t stride = rowStride<Sample>(std::size_t(width), P);
    // Sites are done in pairs from row and column 2. Height 8 gives 2 pairs, rows 2 to 5; height 7
    // also gives 2, so row 5 is then height - 2. Either way the row below is still inside the
    // frame.
    const int rowPairs = ((height - 5) >> 1) + 1;
    const int columnPairs = ((width - 5) >> 1) + 1;
    const int last = std::min(2 + 2 * rowPairs, rowEnd);
    // A band may begin on an odd row, so the site kinds come from r itself and not from an assumed
    // row pairing.
    for (int r = std::max(2, rowBegin); r < last; ++r) {
        const SiteKind even = siteKind(table, code, 0, r);
        const SiteKind odd = siteKind(table, code, 1, r);
        const Sample *mid = raw + std::ptrdiff_t(r) * width;
        const Sample *up = mid - width;
        const Sample *down = mid + width;
        Sample *o = outputRow(out, stride, r, height, topDown);
        for (int pair = 0; pair < columnPairs; ++pair) {
            // x stays even, so the two kinds match columns x and x + 1. The last column is at most
            // width - 2, which leaves it a neighbour on the right.
            const std::ptrdiff_t x = 2 + 2 * std::ptrdiff_t(pair);
            interiorSite<Sample, P>(even, up, mid, down, x, o + x * P);
            interiorSite<Sample, P>(odd, up, mid, down, x + 1, o + (x + 1) * P);
        }
    }
}

} // namespace

template <typename Sample>
void demosaicBorderFill(std::uint8_t code, const std::uint8_t table[16], const Sample *raw, Sample *out, int width,
                        int height, int bits, int P, bool topDown, int rowBegin, int rowEnd)
{
    // A frame with a side below 4 gets no output at all.
    if (std::min(width, height) / 2 < 2)
        return;
    const double M = maxSample<Sample>(bits);
    const std::size_t stride = rowStride<Sample>(std::size_t(width), std::size_t(P));

    // Averages the neighbours in the 3 x 3 block that lie inside the frame and differ in colour
    // from the site; the site's own component is its raw sample.
    auto fillSite = [&](int r, int c) {
        const std::uint8_t own = component(table, code, c, r);
        double sum[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy) {
            const int y = r + dy;
            if (y < 0 || y >= height)
                continue;
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = c + dx;
                if (x < 0 || x >= width || (dx == 0 && dy == 0))
                    continue;
                const std::uint8_t colour = component(table, code, x, y);
                if (colour == own)
                    continue;
                sum[colour] += raw[std::ptrdiff_t(y) * width + x];
                ++count[colour];
            }
        }
        Sample *px = outputRow(out, stride, r, height, topDown) + std::ptrdiff_t(c) * P;
        for (int k = 0; k < 3; ++k) {
            if (k == own) {
                px[k] = raw[std::ptrdiff_t(r) * width + c];
            } else if (count[k]) {
                const double mean = sum[k] / count[k];
                // The cast cuts the fraction, so a mean of 10.75 gives 10.
                px[k] = mean > M ? Sample(M) : Sample(mean);
            } else {
                // No neighbour carries this component, as can happen with a malformed table.
                px[k] = 0;
            }
        }
    };

    for (int r = std::max(rowBegin, 0), end = std::min(rowEnd, height); r < end; ++r) {
        if (r < 2 || r >= height - 2) {
            for (int c = 0; c < width; ++c)
                fillSite(r, c);
        } else {
            fillSite(r, 0);
            fillSite(r, 1);
            fillSite(r, width - 2);
            fillSite(r, width - 1);
        }
    }
}

template <typename Sample>
void bilinearInterior(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                      Sample *out, int P, bool topDown, int rowBegin, int rowEnd)
{
    // The interior needs 5 samples each way; a side of 4 is all border.
    if (height - 2 <= 2 || width - 2 <= 2)
        return;
    // P becomes a compile-time constant here, and a value other than 4 runs as 3.
    if (P == 4)
        bilinearRows<Sample, 4>(code, table, width, height, raw, out, topDown, rowBegin, rowEnd);
    else
        bilinearRows<Sample, 3>(code, table, width, height, raw, out, topDown, rowBegin, rowEnd);
}

// The templates are defined in this source, so other sources can link only to the sample types
// instantiated here.
template void demosaicBorderFill<std::uint8_t>(std::uint8_t, const std::uint8_t *, const std::uint8_t *,
                                               std::uint8_t *, int, int, int, int, bool, int, int);
template void demosaicBorderFill<std::uint16_t>(std::uint8_t, const std::uint8_t *, const std::uint16_t *,
                                                std::uint16_t *, int, int, int, int, bool, int, int);
template void bilinearInterior<std::uint8_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint8_t *,
                                             std::uint8_t *, int, bool, int, int);
template void bilinearInterior<std::uint16_t>(std::uint8_t, const std::uint8_t *, int, int, const std::uint16_t *,
                                              std::uint16_t *, int, bool, int, int);

} // namespace orvikcam::scalar
