#pragma once

// Synthetic focus stacks for the fusion tests: a sharp texture (truth) and
// slices that are sharp in one band each and blurred elsewhere. Pure C++, so
// tests need no image library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace EdfStack {

struct Image
{
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<unsigned char> pixels;

    unsigned char *data() { return pixels.data(); }
    unsigned char &at(int x, int y, int c) { return pixels[(size_t(y) * width + x) * channels + c]; }
    unsigned char at(int x, int y, int c) const
    {
        return pixels[(size_t(y) * width + x) * channels + c];
    }
};

inline uint32_t hash(int x, int y, int c)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Lattice noise of cell size cell at a real position (bilinear).
inline double latticeAt(double x, double y, int c, double cell, int salt)
{
    const int x0 = int(std::floor(x / cell)), y0 = int(std::floor(y / cell));
    const double fx = x / cell - x0, fy = y / cell - y0;
    auto v = [&](int i, int j) { return double((hash(i + salt, j, c) >> 8) & 0xff); };
    const double top = v(x0, y0) * (1 - fx) + v(x0 + 1, y0) * fx;
    const double bottom = v(x0, y0 + 1) * (1 - fx) + v(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Texture at a real position: fine detail (3 px) over coarse structure (16 px),
// as a stained sample shows.
inline double textureAt(double x, double y, int c)
{
    return 25 + 0.45 * latticeAt(x, y, c, 3.0, 0) + 0.35 * latticeAt(x, y, c, 16.0, 7919);
}

// The texture, moved by (dx, dy) and scaled by scale about the centre.
inline Image texture(int w, int h, int channels, double dx = 0, double dy = 0, double scale = 1)
{
    Image out{w, h, channels, std::vector<unsigned char>(size_t(w) * h * channels)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double sx = (x - w / 2.0) / scale + w / 2.0 - dx;
                const double sy = (y - h / 2.0) / scale + h / 2.0 - dy;
                out.at(x, y, c) = (unsigned char)std::clamp(int(std::lround(textureAt(sx, sy, c))), 0, 255);
            }
    return out;
}

// Box blur of radius r, applied three times (close to a Gaussian of sigma ~ r).
inline Image blurred(const Image &in, int r)
{
    Image a = in;
    Image b = in;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < in.channels; ++c) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += a.at(std::clamp(x + k, 0, in.width - 1), y, c);
                    b.at(x, y, c) = (unsigned char)((sum + r) / (2 * r + 1));
                }
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < in.channels; ++c) {
                    int sum = 0;
                    for (int k = -r; k <= r; ++k)
                        sum += b.at(x, std::clamp(y + k, 0, in.height - 1), c);
                    a.at(x, y, c) = (unsigned char)((sum + r) / (2 * r + 1));
                }
    }
    return a;
}

// Slice k of n: sharp in the k-th vertical band, blurred elsewhere.
inline Image bandSlice(const Image &sharp, const Image &soft, int k, int n)
{
    Image out = soft;
    const int x0 = sharp.width * k / n, x1 = sharp.width * (k + 1) / n;
    for (int y = 0; y < sharp.height; ++y)
        std::memcpy(&out.at(x0, y, 0), &sharp.pixels[(size_t(y) * sharp.width + x0) * sharp.channels],
                    size_t(x1 - x0) * sharp.channels);
    return out;
}

// PSNR over the image without a border of margin pixels.
inline double psnr(const Image &a, const Image &b, int margin = 8)
{
    double sum = 0;
    size_t n = 0;
    for (int y = margin; y < a.height - margin; ++y)
        for (int x = margin; x < a.width - margin; ++x)
            for (int c = 0; c < a.channels; ++c) {
                const double d = double(a.at(x, y, c)) - double(b.at(x, y, c));
                sum += d * d;
                ++n;
            }
    const double mse = sum / double(std::max<size_t>(n, 1));
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace EdfStack
