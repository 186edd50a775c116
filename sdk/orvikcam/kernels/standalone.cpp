/*
 * Measures the grey-level variance of an image region, rebuilds colour from Bayer mosaics and
 * white-balances an image in place. The three jobs are independent and need no order of calls. The
 * variance routine picks a layout by bit depth and hands a pixel reader to one shared histogram
 * calculation. Demosaicing treats the outer two rows and columns apart from the interior, and deep
 * input meant for 8-bit output passes through a temporary 16-bit image. White balance first
 * measures channel means in a region, then maps the whole image through lookup tables.
 */
#include "standalone.h"

#include "kernels.h"
#include "processstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace orvikcam {

namespace {

// Each product is truncated on its own, so a white pixel sums to 76 + 149 + 29 = 254. A sum
// therefore always fits a histogram of 256 bins.
struct LumaTables {
    std::uint8_t r[256], g[256], b[256];
    LumaTables()
    {
        for (int v = 0; v < 256; ++v) {
            r[v] = std::uint8_t(0.299 * v);
            g[v] = std::uint8_t(0.587 * v);
            b[v] = std::uint8_t(0.114 * v);
        }
    }
};

const LumaTables kLuma; // built while the library loads

// Mean m of value(x, y) over the region, then the sum of (value - m)^2 over
// the region's pixels / their count; the values (0..Bins - 1) are counted
// first, so each distinct value's term is formed once.
template <std::size_t Bins, typename Value>
double variance(std::uint32_t rw, std::uint32_t rh, Value value)
{
    // value must return less than Bins, as it indexes the histogram unchecked. Values 10, 10, 20,
    // 20 have mean 15 and give (2 * 25 + 2 * 25) / 4 = 25.
    std::vector<std::uint64_t> counts(Bins, 0);
    for (std::uint32_t y = 0; y < rh; ++y)
        for (std::uint32_t x = 0; x < rw; ++x)
            ++counts[value(x, y)];
    double sum = 0;
    for (std::size_t v = 0; v < Bins; ++v)
        sum += double(counts[v]) * double(v);
    const double n = double(rw) * double(rh);
    const double m = sum / n;
    double acc = 0;
    for (std::size_t v = 0; v < Bins; ++v)
        if (counts[v]) {
            const double d = double(v) - m;
            acc += double(counts[v]) * (d * d);
        }
    return acc / n;
}

// Colour (0 red, 1 green, 2 blue) of each site of a 2 x 2 cell of a code:
// [row parity][column parity].
struct CellColours {
    int at[2][2];
};

CellColours cellOf(int code)
{
    std::uint8_t table[16];
    fillBayerChannelTable(table, false);
    CellColours c{};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            c.at[y][x] = table[code * 4 + x * 2 + y];
    return c;
}

// The outer two rows and columns: own colour, each other colour the mean of
// its sites in the 3 x 3 neighbourhood inside the image.
template <typename Sample>
void borderPixel(const CellColours &cell, std::size_t w, std::size_t h, const Sample *in, Sample *o, std::size_t x,
                 std::size_t y, std::uint32_t maximum)
{
    // Own-colour sites are summed too, but that mean is replaced by the pixel itself further down.
    // In a corner the window shrinks to 2 x 2, which is still a full cell.
    std::uint32_t sum[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (std::size_t yy = (y ? y - 1 : 0); yy <= std::min(y + 1, h - 1); ++yy)
        for (std::size_t xx = (x ? x - 1 : 0); xx <= std::min(x + 1, w - 1); ++xx) {
            const int k = cell.at[yy & 1][xx & 1];
            sum[k] += in[yy * w + xx];
            ++n[k];
        }
    std::uint32_t c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = n[k] ? sum[k] / n[k] : 0;
    c[cell.at[y & 1][x & 1]] = in[y * w + x];
    // The output order is blue, green, red, the reverse of the colour numbers.
    o[0] = Sample(std::min(c[2], maximum));
    o[1] = Sample(std::min(c[1], maximum));
    o[2] = Sample(std::min(c[0], maximum));
}

// One interior pixel of colour Own; every sum is of samples, so no clamp is needed.
template <int Own, typename Sample>
inline void interiorPixel(const Sample *c, std::size_t w, int rowColour, Sample *o)
{
    // Input rows are packed without filler, so the rows above and below are exactly w samples
    // away.
    const Sample *up = c - w, *down = c + w;
    std::uint32_t v[3];
    v[Own] = c[0];
    // A green site has one other colour left and right and the remaining one above and below. As
    // red is 0 and blue is 2, 2 - rowColour names that remaining colour.
    if constexpr (Own == 1) {
        v[rowColour] = (std::uint32_t(c[-1]) + c[1]) >> 1;
        v[2 - rowColour] = (std::uint32_t(up[0]) + down[0]) >> 1;
    } else {
        // At a red or blue site the four direct neighbours are green and the four diagonal ones
        // have the opposite colour. Means round down: 10, 12, 14 and 17 give 53 >> 2 = 13.
        v[1] = (std::uint32_t(c[-1]) + c[1] + up[0] + down[0]) >> 2;
        v[2 - Own] = (std::uint32_t(up[-1]) + up[1] + down[-1] + down[1]) >> 2;
    }
    o[0] = Sample(v[2]);
    o[1] = Sample(v[1]);
    o[2] = Sample(v[0]);
}

// Interior columns 2 .. w - 3 of a row whose even columns are Even and odd
// ones Odd; beside a green site in the row lies the row's other colour.
template <int Even, int Odd, typename Sample>
void interiorRow(const Sample *line, std::size_t w, Sample *row, std::size_t S)
{
    // Written as x + 2 < w because w - 2 would wrap for a small unsigned w. The site colours are
    // template arguments, so the colour choice costs nothing per pixel.
    for (std::size_t x = 2; x + 2 < w; ++x) {
        if (x & 1)
            interiorPixel<Odd>(line + x, w, Even, row + x * S);
        else
            interiorPixel<Even>(line + x, w, Odd, row + x * S);
    }
}

template <typename Sample>
void bilinear(int code, std::size_t w, std::size_t h, const Sample *in, Sample *out, std::size_t pitch, int P,
              std::uint32_t maximum)
{
    const CellColours cell = cellOf(code);
    const std::size_t S = std::size_t(P);
    for (std::size_t y = 0; y < h; ++y) {
        Sample *row = out + y * pitch;
        const bool borderRow = y < 2 || y + 2 >= h;
        for (std::size_t x = 0; x < w; ++x) {
            // After columns 0 and 1 this jumps to w - 2, so borderPixel does just the four outer
            // columns of an interior row. With w = 4 those are all the columns and no jump is
            // needed.
            if (!borderRow && x == 2 && w > 4)
                x = w - 2; // the interior runs below
            borderPixel(cell, w, h, in, row + x * S, x, y, maximum);
        }
        if (borderRow)
            continue;
        const Sample *line = in + y * w;
        // One row holds green and either red or blue, so its first two sites settle which of four
        // patterns it has. The parity of y selects the row of the cell.
        const int even = cell.at[y & 1][0], odd = cell.at[y & 1][1];
        if (even == 1 && odd == 0)
            interiorRow<1, 0>(line, w, row, S);
        else if (even == 0)
            interiorRow<0, 1>(line, w, row, S);
        else if (odd == 2)
            interiorRow<1, 2>(line, w, row, S);
        else
            interiorRow<2, 1>(line, w, row, S);
    }
}

// The first character goes into the lowest byte, so "RGGB" gives 0x42474752. Going through uint8_t
// first stops a negative char from spreading its sign over the upper bytes.
std::uint32_t fourCCOf(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// trunc(256 * g / c) when it is a positive int32, else 0.
std::int64_t ratioGain(double g, double c)
{
    // The negated comparison also rejects NaN from 0 / 0, and the upper bound rejects infinity
    // from a zero divisor. g = 100 and c = 80 give 320.
    const double v = 256.0 * g / c;
    if (!(v >= 1.0) || v >= 2147483648.0)
        return 0;
    return std::int64_t(v);
}

} // namespace

double CalcClarityFactor(const void *image, int bits, std::uint32_t width, std::uint32_t height, std::uint32_t left,
                         std::uint32_t top, std::uint32_t rw, std::uint32_t rh)
{
    // The sums are formed in 64 bits so that a large offset cannot wrap round and pass. A variance
    // is never negative, so -1.0 is distinct from any result.
    if (!image || rw < 2 || rh < 2 || std::uint64_t(left) + rw > width || std::uint64_t(top) + rh > height)
        return -1.0;
    const auto *b8 = static_cast<const std::uint8_t *>(image);
    const auto *b16 = static_cast<const std::uint16_t *>(image);
    const std::size_t W = width;
    switch (bits) {
    case 8: {
        // Rows are padded to 4 bytes: a width of 5 gives 71 / 32 * 4 = 8.
        const std::size_t pitch = (W * 8 + 31) / 32 * 4;
        const std::uint8_t *base = b8 + top * pitch + left;
        return variance<256>(rw, rh, [&](std::uint32_t x, std::uint32_t y) { return base[y * pitch + x]; });
    }
    case 24:
    case 32: {
        const std::size_t bpp = bits / 8;
        const std::size_t pitch = bits == 24 ? (W * 24 + 31) / 32 * 4 : W * 4;
        const std::uint8_t *base = b8 + top * pitch + left * bpp;
        return variance<256>(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t *p = base + y * pitch + x * bpp;
            return kLuma.b[p[0]] + kLuma.g[p[1]] + kLuma.r[p[2]]; // at most 28 + 149 + 76
        });
    }
    case 16: {
        // Pitch in 16-bit samples, not bytes; an even count keeps rows on 4-byte boundaries.
        const std::size_t pitch = (W + 1) & ~std::size_t(1);
        const std::uint16_t *base = b16 + top * pitch + left;
        return variance<65536>(rw, rh, [&](std::uint32_t x, std::uint32_t y) { return base[y * pitch + x]; });
    }
    case 30:
    case 36:
    case 42:
    case 48:
    case 64: {
        const std::size_t pitch = (3 * W + 1) & ~std::size_t(1);
        const std::uint16_t *base = b16 + top * pitch + std::size_t(left) * 3;
        return variance<65536>(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint16_t *p = base + y * pitch + std::size_t(x) * 3;
            // The weighted sum is truncated once here, whereas the 8-bit case truncates each
            // product.
            return std::uint16_t(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]);
        });
    }
    default:
        return -1.0;
    }
}

// Codes 1..3 stand for the three named patterns; every other value gives 0, which still selects an
// entry group in cellOf.
int bayerCodeOfFourCC(std::uint32_t f)
{
    if (f == fourCCOf("RGGB"))
        return 1;
    if (f == fourCCOf("BGGR"))
        return 2;
    if (f == fourCCOf("GRBG"))
        return 3;
    return 0;
}

void DeBayerBilinear(std::uint32_t fourCC, std::size_t w, std::size_t h, const void *input, void *output, int bits,
                     int outputBits)
{
    // Both sides must be at least 4, which leaves room for the two border lines on each side.
    // Refused arguments leave the output untouched.
    if (!input || !output || w < 1 || h < 1 || bits < 8 || bits > 16 || std::min(w, h) / 2 < 2)
        return;
    // The widest output takes 8 bytes per pixel, so this keeps w * h * 8 within size_t.
    if (w > std::numeric_limits<std::size_t>::max() / 8 / h)
        return;
    const int code = bayerCodeOfFourCC(fourCC);
    const bool to8 = outputBits == 24 || outputBits == 32;
    const bool to16 = outputBits == 48 || outputBits == 64;
    const int P = outputBits == 32 || outputBits == 64 ? 4 : 3;
    if (bits == 8) {
        if (!to8)
            return;
        const std::size_t pitch = P == 4 ? w * 4 : (w * 3 + 3) & ~std::size_t(3);
        bilinear(code, w, h, static_cast<const std::uint8_t *>(input), static_cast<std::uint8_t *>(output),
                       pitch, P, 255);
        return;
    }
    const auto *in = static_cast<const std::uint16_t *>(input);
    const std::uint32_t maximum = (1u << bits) - 1u;
    if (to16) {
        // The bytes are rounded up to 4 and then halved, as bilinear counts its pitch in samples:
        // w = 5 gives 30, then 32 bytes, or 16 samples.
        const std::size_t pitch = P == 4 ? w * 4 : ((w * 6 + 3) & ~std::size_t(3)) / 2;
        bilinear(code, w, h, in, static_cast<std::uint16_t *>(output), pitch, P, maximum);
        return;
    }
    if (!to8)
        return;
    // Colours are interpolated at full depth and reduced afterwards, so the means do not lose the
    // low bits first.
    const std::size_t pitch48 = ((w * 6 + 3) & ~std::size_t(3)) / 2;
    std::vector<std::uint16_t> temp;
    try {
        temp.resize(pitch48 * h);
    } catch (const std::bad_alloc &) {
        return;
    }
    bilinear(code, w, h, in, temp.data(), pitch48, 3, maximum);
    auto *out = static_cast<std::uint8_t *>(output);
    // ConvertTo8Bit takes int dimensions, so larger images and four-component output use the plain
    // loop below.
    if (P == 3 && w <= std::size_t(std::numeric_limits<int>::max()) && h <= std::size_t(std::numeric_limits<int>::max())) {
        const bool simd = (processState().flags.load() & kFlagSimdAllowed) != 0;
        ConvertTo8Bit(temp.data(), out, int(w), int(h), 3, bits, simd);
        return;
    }
    // Keeps the top 8 of the bits in use: a 12-bit 4095 becomes 4095 >> 4 = 255. For P = 4 the
    // fourth byte is not written.
    const int shift = bits - 8;
    const std::size_t pitch = P == 4 ? w * 4 : (w * 3 + 3) & ~std::size_t(3);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                out[y * pitch + x * std::size_t(P) + std::size_t(k)] =
                    std::uint8_t(temp[y * pitch48 + x * 3 + std::size_t(k)] >> shift);
}

int DllAwbOnceImpl(void *image, int width, int height, int left, int top, int right, int bottom, int bits)
{
    // A return of 1 means the image was left as it was; 0 means it was rewritten.
    if (!image || width <= 0 || height <= 0 || bits < 1 || bits > 16)
        return 1;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (left >= right || top >= bottom)
        return 1;
    const bool wide = bits > 8;
    const std::size_t W = std::size_t(width), H = std::size_t(height);
    // Row pitch in samples.
    const std::size_t pitch = wide ? ((W * 48 + 31) / 16) & ~std::size_t(1) : ((W * 24 + 31) / 8) & ~std::size_t(3);
    auto *b8 = static_cast<std::uint8_t *>(image);
    auto *b16 = static_cast<std::uint16_t *>(image);
    const auto sample = [&](std::size_t i) -> std::uint32_t { return wide ? b16[i] : b8[i]; };
    double sum[3] = {0, 0, 0}; // blue, green, red
    // The region's top is counted from the last stored row, so the rows are mirrored: height 100,
    // top 10 and bottom 30 read rows 70..89.
    for (std::size_t row = H - std::size_t(bottom); row <= H - 1 - std::size_t(top); ++row)
        for (std::size_t x = std::size_t(left); x < std::size_t(right); ++x)
            for (int k = 0; k < 3; ++k)
                sum[k] += sample(row * pitch + x * 3 + std::size_t(k));
    const double count = double(right - left) * double(bottom - top);
    double R = sum[2] / count;
    const double G = sum[1] / count, B = sum[0] / count;
    const double tiny = std::ldexp(1.0, -23);
    // A channel mean near zero gives no usable ratio. With the tiny red value, a green mean of 1
    // yields 2.56e12, which ratioGain turns into 0, and the call ends without a change.
    if (R <= tiny || B <= tiny)
        R = 1e-10;
    const std::int64_t m = ratioGain(G, R), o = ratioGain(G, B);
    // Two gains of 256 mean that the channels already agree to within the truncation.
    if (m <= 0 || o <= 0 || (m == 256 && o == 256))
        return 1;
    // Dividing by the smallest gain keeps every factor at 1 or more, so no channel is darkened and
    // full scale stays full scale. Means of red 80, green 100 and blue 125 give gains 320, 256 and
    // 204, hence factors of about 1.57, 1.25 and 1.
    const std::int64_t u = std::min<std::int64_t>({m, 256, o});
    const double factor[3] = {double(o) / double(u), 256.0 / double(u), double(m) / double(u)}; // blue, green, red
    const std::uint32_t M = wide ? (1u << bits) - 1u : 255u;
    const std::size_t entries = wide ? 65536 : 256;
    // Allocated before any pixel is written, so a failure cannot leave the image half corrected.
    std::vector<std::uint16_t> tables;
    try {
        tables.resize(entries * 3);
    } catch (const std::bad_alloc &) {
        return 1;
    }
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < entries; ++i) {
            // Indices above M are treated as M, and a wide table has an entry for every 16-bit
            // value, so the lookup needs no range check. With factor 320 / 204, 100 becomes 156
            // and 200 is capped at 255 in 8 bits.
            const double v = double(std::min<std::size_t>(i, M)) * factor[k];
            tables[std::size_t(k) * entries + i] = std::uint16_t(v > double(M) ? M : std::uint32_t(v));
        }
    // The correction covers the whole image, not just the measured region, and skips the row
    // filler.
    for (std::size_t row = 0; row < H; ++row)
        for (std::size_t x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = row * pitch + x * 3 + std::size_t(k);
                if (wide)
                    b16[i] = tables[std::size_t(k) * entries + b16[i]];
                else
                    b8[i] = std::uint8_t(tables[std::size_t(k) * entries + b8[i]]);
            }
    return 0;
}

} // namespace orvikcam
