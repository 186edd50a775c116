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

// Mean and variance of value(x, y) over the region.
template <typename Value>
double variance(std::uint32_t rw, std::uint32_t rh, Value value)
{
    double sum = 0;
    for (std::uint32_t y = 0; y < rh; ++y)
        for (std::uint32_t x = 0; x < rw; ++x)
            sum += value(x, y);
    const double n = double(rw) * double(rh);
    const double m = sum / n;
    double acc = 0;
    for (std::uint32_t y = 0; y < rh; ++y)
        for (std::uint32_t x = 0; x < rw; ++x) {
            const double d = value(x, y) - m;
            acc += d * d;
        }
    return acc / n;
}

template <typename Sample, int Code>
void bilinear(std::size_t w, std::size_t h, const Sample *in, Sample *out, std::size_t pitch, int P, std::uint32_t maximum)
{
    std::uint8_t table[16];
    fillBayerChannelTable(table, false);
    const auto colourAt = [&](std::size_t x, std::size_t y) { return int(table[Code * 4 + (x & 1) * 2 + (y & 1)]); };
    const auto at = [&](std::size_t x, std::size_t y) { return std::uint32_t(in[y * w + x]); };
    const auto put = [&](std::size_t x, std::size_t y, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        Sample *o = out + y * pitch + x * std::size_t(P);
        o[0] = Sample(std::min(b, maximum));
        o[1] = Sample(std::min(g, maximum));
        o[2] = Sample(std::min(r, maximum));
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const bool border = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
            const int own = colourAt(x, y);
            std::uint32_t c[3];
            if (border) {
                std::uint32_t sum[3] = {0, 0, 0}, n[3] = {0, 0, 0};
                for (std::size_t yy = (y ? y - 1 : 0); yy <= std::min(y + 1, h - 1); ++yy)
                    for (std::size_t xx = (x ? x - 1 : 0); xx <= std::min(x + 1, w - 1); ++xx) {
                        const int k = colourAt(xx, yy);
                        sum[k] += at(xx, yy);
                        ++n[k];
                    }
                for (int k = 0; k < 3; ++k)
                    c[k] = n[k] ? sum[k] / n[k] : 0;
                c[own] = at(x, y);
            } else {
                const std::uint32_t cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) >> 2;
                const std::uint32_t diagonal =
                    (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) >> 2;
                c[own] = at(x, y);
                if (own == 1) {
                    const std::uint32_t row = (at(x - 1, y) + at(x + 1, y)) >> 1;
                    const std::uint32_t column = (at(x, y - 1) + at(x, y + 1)) >> 1;
                    const int rowColour = colourAt(x + 1, y);
                    c[rowColour] = row;
                    c[2 - rowColour] = column;
                } else {
                    c[1] = cross;
                    c[2 - own] = diagonal;
                }
            }
            put(x, y, c[0], c[1], c[2]);
        }
}

template <typename Sample>
void bilinearByCode(int code, std::size_t w, std::size_t h, const Sample *in, Sample *out, std::size_t pitch, int P,
                    std::uint32_t maximum)
{
    switch (code) {
    case 1: bilinear<Sample, 1>(w, h, in, out, pitch, P, maximum); break;
    case 2: bilinear<Sample, 2>(w, h, in, out, pitch, P, maximum); break;
    case 3: bilinear<Sample, 3>(w, h, in, out, pitch, P, maximum); break;
    default: bilinear<Sample, 0>(w, h, in, out, pitch, P, maximum); break;
    }
}

std::uint32_t fourCCOf(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8
           | std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// trunc(256 * g / c) when it is a positive int32, else 0.
std::int64_t ratioGain(double g, double c)
{
    const double v = 256.0 * g / c;
    if (!(v >= 1.0) || v >= 2147483648.0)
        return 0;
    return std::int64_t(v);
}

} // namespace

double CalcClarityFactor(const void *image, int bits, std::uint32_t width, std::uint32_t height, std::uint32_t left,
                         std::uint32_t top, std::uint32_t rw, std::uint32_t rh)
{
    if (!image || rw < 2 || rh < 2 || std::uint64_t(left) + rw > width || std::uint64_t(top) + rh > height)
        return -1.0;
    const auto *b8 = static_cast<const std::uint8_t *>(image);
    const auto *b16 = static_cast<const std::uint16_t *>(image);
    const std::size_t W = width;
    switch (bits) {
    case 8: {
        const std::size_t pitch = (W * 8 + 31) / 32 * 4;
        return variance(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            return double(b8[(top + y) * pitch + left + x]);
        });
    }
    case 24:
    case 32: {
        const std::size_t bpp = bits / 8;
        const std::size_t pitch = bits == 24 ? (W * 24 + 31) / 32 * 4 : W * 4;
        return variance(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t *p = b8 + (top + y) * pitch + (left + x) * bpp;
            return double(kLuma.b[p[0]] + kLuma.g[p[1]] + kLuma.r[p[2]]);
        });
    }
    case 16: {
        const std::size_t pitch = (W + 1) & ~std::size_t(1);
        return variance(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            return double(b16[(top + y) * pitch + left + x]);
        });
    }
    case 30:
    case 36:
    case 42:
    case 48:
    case 64: {
        const std::size_t pitch = (3 * W + 1) & ~std::size_t(1);
        return variance(rw, rh, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint16_t *p = b16 + (top + y) * pitch + std::size_t(left + x) * 3;
            return double(std::uint16_t(0.587 * p[1] + 0.299 * p[2] + 0.114 * p[0]));
        });
    }
    default:
        return -1.0;
    }
}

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
    if (!input || !output || w < 1 || h < 1 || bits < 8 || bits > 16 || std::min(w, h) / 2 < 2)
        return;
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
        bilinearByCode(code, w, h, static_cast<const std::uint8_t *>(input), static_cast<std::uint8_t *>(output),
                       pitch, P, 255);
        return;
    }
    const auto *in = static_cast<const std::uint16_t *>(input);
    const std::uint32_t maximum = (1u << bits) - 1u;
    if (to16) {
        const std::size_t pitch = P == 4 ? w * 4 : ((w * 6 + 3) & ~std::size_t(3)) / 2;
        bilinearByCode(code, w, h, in, static_cast<std::uint16_t *>(output), pitch, P, maximum);
        return;
    }
    if (!to8)
        return;
    const std::size_t pitch48 = ((w * 6 + 3) & ~std::size_t(3)) / 2;
    std::vector<std::uint16_t> temp;
    try {
        temp.resize(pitch48 * h);
    } catch (const std::bad_alloc &) {
        return;
    }
    bilinearByCode(code, w, h, in, temp.data(), pitch48, 3, maximum);
    auto *out = static_cast<std::uint8_t *>(output);
    if (P == 3 && w <= std::size_t(std::numeric_limits<int>::max()) && h <= std::size_t(std::numeric_limits<int>::max())) {
        const bool simd = (processState().flags.load() & kFlagSimdAllowed) != 0;
        ConvertTo8Bit(temp.data(), out, int(w), int(h), 3, bits, simd);
        return;
    }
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
    for (std::size_t row = H - std::size_t(bottom); row <= H - 1 - std::size_t(top); ++row)
        for (std::size_t x = std::size_t(left); x < std::size_t(right); ++x)
            for (int k = 0; k < 3; ++k)
                sum[k] += sample(row * pitch + x * 3 + std::size_t(k));
    const double count = double(right - left) * double(bottom - top);
    double R = sum[2] / count;
    const double G = sum[1] / count, B = sum[0] / count;
    const double tiny = std::ldexp(1.0, -23);
    if (R <= tiny || B <= tiny)
        R = 1e-10;
    const std::int64_t m = ratioGain(G, R), o = ratioGain(G, B);
    if (m <= 0 || o <= 0 || (m == 256 && o == 256))
        return 1;
    const std::int64_t u = std::min<std::int64_t>({m, 256, o});
    const double factor[3] = {double(o) / double(u), 256.0 / double(u), double(m) / double(u)}; // blue, green, red
    const std::uint32_t M = wide ? (1u << bits) - 1u : 255u;
    const std::size_t entries = wide ? 65536 : 256;
    std::vector<std::uint16_t> tables;
    try {
        tables.resize(entries * 3);
    } catch (const std::bad_alloc &) {
        return 1;
    }
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < entries; ++i) {
            const double v = double(std::min<std::size_t>(i, M)) * factor[k];
            tables[std::size_t(k) * entries + i] = std::uint16_t(v > double(M) ? M : std::uint32_t(v));
        }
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
