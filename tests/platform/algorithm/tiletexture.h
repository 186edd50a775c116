#pragma once

// Tiles cut at sub-pixel positions from one continuous synthetic texture, for
// the registration and stitching tests. Pure C++, so tests need no image
// library. Tiles are tight RGB rows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace TileTexture {

struct Tile
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    unsigned char *data() { return rgb.data(); }
};

inline uint32_t hash(int x, int y, int salt)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(salt) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

inline double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise of one octave: cell-sized lattice, smooth interpolation.
inline double octave(double x, double y, double cell, int salt)
{
    const double gx = x / cell, gy = y / cell;
    const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
    const double fx = smooth(gx - ix), fy = smooth(gy - iy);
    auto v = [&](int dx, int dy) { return (hash(ix + dx, iy + dy, salt) & 0xffff) / 65535.0; };
    const double top = v(0, 0) * (1 - fx) + v(1, 0) * fx;
    const double bottom = v(0, 1) * (1 - fx) + v(1, 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

enum class Kind { Noise, Periodic, Flat };

// Texture value 0..255 of channel c at a real position.
inline double texture(Kind kind, double x, double y, int c)
{
    switch (kind) {
    case Kind::Flat:
        return 128;
    case Kind::Periodic:
        return 128 + 60 * std::sin(2 * M_PI * x / 24.0) * std::sin(2 * M_PI * y / 24.0) + 10 * c;
    case Kind::Noise:
        break;
    }
    const double base = 0.45 * octave(x, y, 40, 1) + 0.3 * octave(x, y, 12, 2) + 0.25 * octave(x, y, 4, 3);
    return std::clamp(30 + 200 * base + 12 * (octave(x, y, 25, 10 + c) - 0.5), 0.0, 255.0);
}

struct Distortion
{
    double vignetting = 0; // brightness loss at the corners (0.15 = 15 %)
    double gain = 1;
    double noiseSigma = 0;
    uint32_t seed = 1;
};

// A tile of w x h whose pixel (0, 0) shows the texture at (ox, oy).
inline Tile cutTile(Kind kind, double ox, double oy, int w, int h, const Distortion &d = {})
{
    Tile t;
    t.width = w;
    t.height = h;
    t.rgb.resize(size_t(w) * h * 3);
    std::mt19937 rng(d.seed);
    std::normal_distribution<double> noise(0, d.noiseSigma > 0 ? d.noiseSigma : 1);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, r2max = cx * cx + cy * cy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
            const double factor = d.gain * (1 - d.vignetting * r2);
            for (int c = 0; c < 3; ++c) {
                double v = texture(kind, ox + x, oy + y, c) * factor;
                if (d.noiseSigma > 0)
                    v += noise(rng);
                t.rgb[(size_t(y) * w + x) * 3 + c] = (unsigned char)std::clamp(std::lround(v), 0L, 255L);
            }
        }
    return t;
}

} // namespace TileTexture
