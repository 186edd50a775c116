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

// Noise: value noise of three scales. Cells: round cells with a dark rim and
// a nucleus on a faint background. Fibres: long thin dark strands of every
// direction. Metal: grain brushed along one axis with fine scratches. Smooth:
// large soft shapes with little fine detail, as a face.
enum class Kind { Noise, Periodic, Flat, Cells, Fibres, Metal, Smooth };

inline double unit(uint32_t h) { return (h & 0xffff) / 65535.0; }

// Cells on a jittered 48-pixel lattice: value 0..1 (1 inside a cell).
inline double cells(double x, double y)
{
    constexpr double kCell = 48;
    const int ix = int(std::floor(x / kCell)), iy = int(std::floor(y / kCell));
    double v = 0;
    for (int j = iy - 1; j <= iy + 1; ++j)
        for (int i = ix - 1; i <= ix + 1; ++i) {
            const uint32_t h = hash(i, j, 21);
            const double cx = (i + 0.2 + 0.6 * unit(h)) * kCell, cy = (j + 0.2 + 0.6 * unit(h >> 16)) * kCell;
            const double r = 10 + 14 * unit(hash(i, j, 22));
            const double d = std::hypot(x - cx, y - cy);
            if (d > r + 12) // every term below 1e-4
                continue;
            const double body = 1 / (1 + std::exp((d - r) / 1.2));
            const double rim = std::exp(-(d - r) * (d - r) / 3.0);
            const double nucleus = std::exp(-d * d / (0.12 * r * r));
            v = std::max(v, 0.55 * body - 0.5 * rim + 0.4 * nucleus);
        }
    return v;
}

// Straight strands through a jittered 64-pixel lattice, up to 200 pixels
// long: darkness 0..1.
inline double fibres(double x, double y)
{
    constexpr double kCell = 64;
    const int ix = int(std::floor(x / kCell)), iy = int(std::floor(y / kCell));
    double v = 0;
    for (int j = iy - 2; j <= iy + 2; ++j)
        for (int i = ix - 2; i <= ix + 2; ++i) {
            const uint32_t h = hash(i, j, 31);
            const double cx = (i + unit(h)) * kCell, cy = (j + unit(h >> 16)) * kCell;
            const double a = M_PI * unit(hash(i, j, 32)), half = 40 + 60 * unit(hash(i, j, 33));
            const double width = 1.0 + 2.0 * unit(hash(i, j, 34));
            const double ux = std::cos(a), uy = std::sin(a);
            const double t = std::clamp((x - cx) * ux + (y - cy) * uy, -half, half);
            const double d = std::hypot(x - cx - t * ux, y - cy - t * uy);
            if (d < 4.5 * width) // else below 1e-4
                v = std::max(v, std::exp(-d * d / (2 * width * width)));
        }
    return v;
}

// Texture values 0..255 of the three channels at a real position; the costly
// part of a kind is formed once for all three.
inline void textureRgb(Kind kind, double x, double y, double v[3])
{
    switch (kind) {
    case Kind::Flat:
        v[0] = v[1] = v[2] = 128;
        return;
    case Kind::Periodic: {
        const double p = 128 + 60 * std::sin(2 * M_PI * x / 24.0) * std::sin(2 * M_PI * y / 24.0);
        for (int c = 0; c < 3; ++c)
            v[c] = p + 10 * c;
        return;
    }
    case Kind::Cells: {
        const double cell = cells(x, y), background = 20 * (octave(x, y, 90, 40) - 0.5);
        for (int c = 0; c < 3; ++c)
            v[c] = 150 + 90 * cell * (1 - 0.15 * c) + background;
        return;
    }
    case Kind::Fibres: {
        const double p = 200 - 150 * fibres(x, y) + 25 * (octave(x, y, 60, 41) - 0.5);
        for (int c = 0; c < 3; ++c)
            v[c] = std::clamp(p - 8 * c, 0.0, 255.0);
        return;
    }
    case Kind::Metal: {
        const double brushed = 0.6 * octave(x * 0.05, y * 0.5, 1, 42) + 0.4 * octave(x * 0.02, y * 0.25, 1, 43);
        const double scratch = std::pow(octave(x * 0.01 + y * 0.3, y * 0.01 - x * 0.3, 1, 44), 8);
        const double p = 90 + 90 * brushed + 60 * scratch + 20 * (octave(x, y, 150, 45) - 0.5);
        for (int c = 0; c < 3; ++c)
            v[c] = std::clamp(p + 3 * c, 0.0, 255.0);
        return;
    }
    case Kind::Smooth: {
        const double p = 40 + 150 * (0.6 * octave(x, y, 160, 50) + 0.4 * octave(x, y, 70, 51)) +
                         20 * (octave(x, y, 12, 52) - 0.5);
        for (int c = 0; c < 3; ++c)
            v[c] = std::clamp(p + 12 * c, 0.0, 255.0);
        return;
    }
    case Kind::Noise:
        break;
    }
    const double base = 0.45 * octave(x, y, 40, 1) + 0.3 * octave(x, y, 12, 2) + 0.25 * octave(x, y, 4, 3);
    for (int c = 0; c < 3; ++c)
        v[c] = std::clamp(30 + 200 * base + 12 * (octave(x, y, 25, 10 + c) - 0.5), 0.0, 255.0);
}

// Texture value 0..255 of channel c at a real position.
inline double texture(Kind kind, double x, double y, int c)
{
    double v[3];
    textureRgb(kind, x, y, v);
    return v[c];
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
            double rgb[3];
            textureRgb(kind, ox + x, oy + y, rgb);
            for (int c = 0; c < 3; ++c) {
                double v = rgb[c] * factor;
                if (d.noiseSigma > 0)
                    v += noise(rng);
                t.rgb[(size_t(y) * w + x) * 3 + c] = (unsigned char)std::clamp(std::lround(v), 0L, 255L);
            }
        }
    return t;
}

} // namespace TileTexture
