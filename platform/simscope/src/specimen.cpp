/*
 * Generates a synthetic specimen as tiles of transmission values and samples it at a wanted
 * spacing and blur. sample() picks two neighbouring levels and blends them; sampleLevel() fetches
 * their tiles through tileAt(), which has makeTile() build a missing one. makeTile() asks tileAt()
 * for the parent in turn, so one fine tile may bring in its ancestors up to the top level. The
 * tiles sit in one cache under one mutex, held while they are made but not while their samples are
 * read. Values follow from position and band alone, so an evicted tile comes back identical.
 */
#include "specimen.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Specimen {

namespace {

constexpr int kTile = 256;
constexpr int kStride = kTile + 1;  // one apron sample: the next tile's first
// Sample spacing of level 0 in um. Each level doubles it, so level 7 has 1 um and level 18, kTop,
// 2048 um.
constexpr double kFinest = 1.0 / 128.0;
constexpr int kTop = 18;
constexpr size_t kCapacity = 192;   // tiles kept at least (264 KiB each)
constexpr size_t kMaxCapacity = 1024;
constexpr int kFinestBand = -4;     // feature sizes 2^k um
// This band belongs to level 17. A band whose level lay above kTop would never be drawn, since no
// tile is made up there.
constexpr int kCoarsestBand = 11;
constexpr float kClear = 0.82f;     // the slide's mean transmission

double spacing(int level) { return std::ldexp(kFinest, level); }
bool isNoiseBand(int k) { return k >= 9 || k <= 1; }
// The level a band of feature size 2^k is first resolved at: noise with two
// samples a lattice period, shapes with eight.
int bandLevel(int k) { return isNoiseBand(k) ? k + 6 : k + 4; }

inline uint32_t hash3(int64_t x, int64_t y, uint32_t salt)
{
    uint64_t h = uint64_t(x) * 0x9e3779b97f4a7c15ULL ^ uint64_t(y) * 0xc2b2ae3d27d4eb4fULL ^
                 (uint64_t(salt) + 0x165667b19e3779f9ULL) * 0x27d4eb2f165667c5ULL;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 32;
    return uint32_t(h);
}

// Keeps 24 bits, as many as a float holds exactly, so the result can't round up to 1.
inline float unit(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }

inline float quintic(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Smooth value noise in [-1, 1] with a lattice period of 1.
float valueNoise(double x, double y, uint32_t salt)
{
    // floor and not a cast, so cells go on evenly below zero: x = -0.3 lies in cell -1 at 0.7.
    const double fx = std::floor(x), fy = std::floor(y);
    const int64_t ix = int64_t(fx), iy = int64_t(fy);
    // quintic is flat at both ends, so neighbouring cells meet without a crease.
    const float tx = quintic(float(x - fx)), ty = quintic(float(y - fy));
    const float a = unit(hash3(ix, iy, salt)), b = unit(hash3(ix + 1, iy, salt));
    const float c = unit(hash3(ix, iy + 1, salt)), d = unit(hash3(ix + 1, iy + 1, salt));
    const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return 2.0f * (top + (bottom - top) * ty) - 1.0f;
}

inline float smoothstep(float e0, float e1, float v)
{
    float t = (v - e0) / (e1 - e0);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// Round bodies on a jittered grid of period 1: 1 inside, 0 outside, a soft
// rim, some grid cells empty.
float blobs(double x, double y, uint32_t salt, float radius, float occupancy)
{
    const int64_t ix = int64_t(std::floor(x)), iy = int64_t(std::floor(y));
    float best = 1e9f;
    // A centre keeps 0.2 from its cell's edge and a body reaches at most radius * 1.25, which is
    // 0.475 for the largest radius used. It can't pass beyond the next cell, so 3x3 cells are
    // enough.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t cx = ix + dx, cy = iy + dy;
            const uint32_t h = hash3(cx, cy, salt);
            // A hash of its own decides which cells are empty, so occupancy doesn't skew the
            // positions and sizes drawn from h.
            if (unit(hash3(cx, cy, salt ^ 0x5bd1e995u)) >= occupancy)
                continue;
            const float px = float(double(cx) - x) + 0.2f + 0.6f * unit(h);
            const float py = float(double(cy) - y) + 0.2f + 0.6f * unit(h * 0x85ebca6bu + 1);
            // Slightly elliptic bodies, their size varying by cell.
            const float scale = 0.75f + 0.5f * unit(h * 0xc2b2ae35u + 7);
            const float d = std::sqrt(px * px * 1.3f + py * py) / scale;
            best = std::min(best, d);
        }
    }
    // With radius 0.38 a body is solid up to 0.266 and fades to nothing at 0.38. If all nine cells
    // are empty, best is still 1e9 and the result is 0.
    return 1.0f - smoothstep(radius * 0.7f, radius, best);
}

// Band k's shape at (u, v) um, before its mean is taken off.
float rawBand(int k, double u, double v)
{
    const double f = std::ldexp(1.0, k);
    const double x = u / f, y = v / f;
    // Each band gets a different salt, so features of different sizes don't line up with each
    // other.
    const uint32_t salt = uint32_t(k + 100) * 0x01000193u;
    if (k >= 9) // stain thickness
        return 0.05f * valueNoise(x, y, salt);
    if (k >= 6) { // fibres: thin ridges of noise
        const float n = 1.0f - std::fabs(valueNoise(x, y, salt));
        const float n2 = n * n, n4 = n2 * n2;
        // The eighth power keeps only the crest of the ridge: noise 0 gives the full depth, noise
        // 0.5 only 0.0039 of it.
        return (k == 6 ? -0.18f : -0.25f) * n4 * n4;
    }
    if (k == 5) // cells
        return -0.28f * blobs(x, y, salt, 0.38f, 0.75f);
    if (k == 4) // small cells
        return -0.18f * blobs(x, y, salt, 0.35f, 0.6f);
    if (k >= 2) // nuclei and organelles
        return (k == 3 ? -0.25f : -0.16f) * blobs(x, y, salt, 0.3f, 0.5f);
    // fine texture
    return 0.07f * valueNoise(x, y, salt);
}

// Each band without its mean, so a level without the fine bands (a blurred
// view) keeps the mean light.
float band(int k, double u, double v)
{
    // Measured once, on first use, from 128 x 128 points over some 90 periods each way. The steps
    // are no whole periods, so the points fall at varying places within the cells.
    static const std::vector<float> means = [] {
        std::vector<float> m(size_t(kCoarsestBand - kFinestBand + 1));
        for (int b = kFinestBand; b <= kCoarsestBand; ++b) {
            const double f = std::ldexp(1.0, b);
            double sum = 0;
            for (int j = 0; j < 128; ++j)
                for (int i = 0; i < 128; ++i)
                    sum += rawBand(b, (i * 0.731 + 0.17) * f, (j * 0.677 + 0.29) * f);
            m[size_t(b - kFinestBand)] = float(sum / (128.0 * 128.0));
        }
        return m;
    }();
    return rawBand(k, u, v) - means[size_t(k - kFinestBand)];
}

struct Key
{
    int level;
    int64_t tx, ty;
    bool operator==(const Key &o) const { return level == o.level && tx == o.tx && ty == o.ty; }
};
struct KeyHash
{
    size_t operator()(const Key &k) const { return size_t(hash3(k.tx, k.ty, uint32_t(k.level))); }
};

using Tile = std::shared_ptr<const std::vector<float>>;

struct Cache
{
    std::mutex mutex;
    struct Entry
    {
        Tile tile;
        // Value of clock at the latest hit; the tile with the smallest one is evicted first.
        uint64_t lastUse;
    };
    std::unordered_map<Key, Entry, KeyHash> tiles;
    uint64_t clock = 0;
    size_t capacity = kCapacity; // grows to hold what one frame needs
    std::atomic<uint64_t> made{0};
};

Cache &cache()
{
    static Cache *c = new Cache;
    return *c;
}

Tile makeTile(Cache &c, const Key &key);

// With c.mutex held.
Tile tileAt(Cache &c, const Key &key)
{
    auto it = c.tiles.find(key);
    if (it != c.tiles.end()) {
        it->second.lastUse = ++c.clock;
        return it->second.tile;
    }
    // May enter ancestors into the same map, so the room check comes after it. The iterator from
    // find() isn't used again, as an insert can invalidate it.
    Tile t = makeTile(c, key);
    if (c.tiles.size() >= c.capacity) {
        auto oldest = c.tiles.begin();
        for (auto i = c.tiles.begin(); i != c.tiles.end(); ++i)
            if (i->second.lastUse < oldest->second.lastUse)
                oldest = i;
        // A thread still sampling the evicted tile keeps it alive through its shared pointer.
        c.tiles.erase(oldest);
    }
    c.tiles.emplace(key, Cache::Entry{t, ++c.clock});
    return t;
}

Tile makeTile(Cache &c, const Key &key)
{
    // A tile at kTop has no parent and keeps kClear throughout, the mean that the finer levels
    // vary around.
    auto data = std::make_shared<std::vector<float>>(size_t(kStride) * kStride, kClear);
    float *d = data->data();
    if (key.level < kTop) {
        // Parent upsampled by two: even samples copy it, odd ones average.
        const Tile parent = tileAt(c, Key{key.level + 1, key.tx >> 1, key.ty >> 1});
        const float *p = parent->data();
        // Shift and mask round down for negative indices too: tx = -3 has parent -2 and takes its
        // right half, starting at sample 128.
        const int ox = int(key.tx & 1) * (kTile / 2), oy = int(key.ty & 1) * (kTile / 2);
        std::vector<float> row(kStride);
        for (int j = 0; j < kStride; ++j) {
            const float *a = p + size_t(oy + j / 2) * kStride + ox;
            const float *b = (j & 1) ? a + kStride : a;
            for (int i = 0; i < kStride; i += 2)
                row[size_t(i)] = 0.5f * (a[i / 2] + b[i / 2]);
            // Needs the even samples in place, as each odd one averages its left neighbour in row
            // with the next even sample.
            for (int i = 1; i < kStride; i += 2)
                row[size_t(i)] = 0.5f * (row[size_t(i - 1)] + 0.5f * (a[i / 2 + 1] + b[i / 2 + 1]));
            std::copy(row.begin(), row.end(), d + size_t(j) * kStride);
        }
    }
    const double s = spacing(key.level);
    for (int k = kFinestBand; k <= kCoarsestBand; ++k) {
        // Band 5 has 32 um features and enters at level 9, with samples 4 um apart; finer levels
        // inherit it through their parents. Some levels, such as 13, add no band at all.
        if (bandLevel(k) != key.level)
            continue;
        for (int j = 0; j < kStride; ++j) {
            // Positions come from the global sample index, so a tile's apron equals the first
            // samples of its neighbour and no seam shows.
            const double v = double(key.ty * kTile + j) * s;
            float *out = d + size_t(j) * kStride;
            for (int i = 0; i < kStride; ++i)
                out[i] += band(k, double(key.tx * kTile + i) * s, v);
        }
    }
    c.made.fetch_add(1, std::memory_order_relaxed);
    return data;
}

// Rounds down where plain division rounds towards zero: with b = 256, -1 and -256 give -1, and
// -257 gives -2.
inline int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct Span
{
    int64_t txMin, txMax, tyMin, tyMax;
    size_t count() const { return size_t(txMax - txMin + 1) * size_t(tyMax - tyMin + 1); }
};

// Both ends are inclusive. The last column and row use the same formula as sampleLevel(), so the
// tile numbers worked out there stay inside its grid.
Span spanOf(int level, double x0, double y0, double step, int width, int height)
{
    const double s = spacing(level);
    const double fx0 = x0 / s, fy0 = y0 / s, df = step / s;
    Span t;
    t.txMin = floorDiv(int64_t(std::floor(fx0)), kTile);
    t.txMax = floorDiv(int64_t(std::floor(fx0 + df * (width - 1))), kTile);
    t.tyMin = floorDiv(int64_t(std::floor(fy0)), kTile);
    t.tyMax = floorDiv(int64_t(std::floor(fy0 + df * (height - 1))), kTile);
    return t;
}

// Adds weight x the level's bilinear samples to out.
void sampleLevel(int level, double x0, double y0, double step, int width, int height, float weight,
                 float *out)
{
    const double s = spacing(level);
    const double fx0 = x0 / s, fy0 = y0 / s, df = step / s;
    const Span span = spanOf(level, x0, y0, step, width, height);
    const int64_t txMin = span.txMin, txMax = span.txMax, tyMin = span.tyMin, tyMax = span.tyMax;
    const int cols = int(txMax - txMin + 1), rows = int(tyMax - tyMin + 1);

    // These shared pointers keep the tiles valid once the lock is released, even if another thread
    // evicts them, and a finished tile isn't written again.
    std::vector<Tile> grid(size_t(cols) * size_t(rows));
    {
        Cache &c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        for (int r = 0; r < rows; ++r)
            for (int q = 0; q < cols; ++q)
                grid[size_t(r) * cols + q] = tileAt(c, Key{level, txMin + q, tyMin + r});
    }

    std::vector<int> colTile(static_cast<size_t>(width)), colOffset(static_cast<size_t>(width));
    std::vector<float> colWeight(static_cast<size_t>(width));
    // Columns are worked out once for all rows. At level 7, f = 300.25 gives tile 1, offset 44 and
    // weight 0.25.
    for (int q = 0; q < width; ++q) {
        const double f = fx0 + df * q;
        const int64_t i = int64_t(std::floor(f));
        const int64_t t = floorDiv(i, kTile);
        colTile[size_t(q)] = int(t - txMin);
        colOffset[size_t(q)] = int(i - t * kTile);
        colWeight[size_t(q)] = float(f - double(i));
    }
    std::vector<const float *> rowPtr(static_cast<size_t>(cols));
    for (int r = 0; r < height; ++r) {
        const double f = fy0 + df * r;
        const int64_t i = int64_t(std::floor(f));
        const int64_t t = floorDiv(i, kTile);
        const int ly = int(i - t * kTile);
        const float wy = float(f - double(i));
        for (int q = 0; q < cols; ++q)
            rowPtr[size_t(q)] = grid[size_t(t - tyMin) * cols + q]->data() + size_t(ly) * kStride;
        float *o = out + size_t(r) * size_t(width);
        for (int q = 0; q < width; ++q) {
            const float *p = rowPtr[size_t(colTile[size_t(q)])] + colOffset[size_t(q)];
            const float wx = colWeight[size_t(q)];
            // Offsets end at 255, so the right and lower neighbours lie at 256 at most, in the
            // apron, and no second tile is needed.
            const float top = p[0] + (p[1] - p[0]) * wx;
            const float bottom = p[kStride] + (p[kStride + 1] - p[kStride]) * wx;
            o[q] += weight * (top + (bottom - top) * wy);
        }
    }
}

} // namespace

namespace {

struct Levels
{
    int level;
    float t; // weight of level + 1
};

Levels levelsOf(double step, double effective)
{
    // 1.5 um is 192 times kFinest, whose log2 is 7.585, so level 7 gets weight 0.415 and level 8
    // gets 0.585. The clamp below keeps level + 1 within kTop.
    double lod = std::log2(std::max(effective, step) / kFinest);
    lod = std::clamp(lod, 0.0, double(kTop) - 1e-6);
    const int level = int(std::floor(lod));
    return Levels{level, float(lod - level)};
}

} // namespace

void prepare(double x0, double y0, double step, int width, int height, double effective)
{
    const Levels l = levelsOf(step, effective);
    // Both levels and their parents (a third more) stay while a frame is made.
    size_t need = spanOf(l.level, x0, y0, step, width, height).count();
    // Same threshold as in sample(), which skips the coarser level at so small a weight.
    if (l.t > 0.001f)
        need += spanOf(l.level + 1, x0, y0, step, width, height).count();
    need = need * 3 / 2 + 16;
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Only grows here, so small frames between large ones don't cost the large ones their tiles.
    // kMaxCapacity bounds the memory even if a frame needs more.
    c.capacity = std::min(kMaxCapacity, std::max(c.capacity, need));
}

void sample(double x0, double y0, double step, int width, int height, double effective, float *out)
{
    std::fill(out, out + size_t(width) * size_t(height), 0.0f);
    const Levels l = levelsOf(step, effective);
    if (l.t < 0.999f)
        sampleLevel(l.level, x0, y0, step, width, height, 1.0f - l.t, out);
    if (l.t > 0.001f)
        sampleLevel(l.level + 1, x0, y0, step, width, height, l.t, out);
}

void clearCache()
{
    // Frames being drawn keep the tiles they already hold. The count in made isn't reset, so
    // tilesMade() goes on rising.
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.tiles.clear();
    c.capacity = kCapacity;
}

uint64_t tilesMade() { return cache().made.load(std::memory_order_relaxed); }

} // namespace Specimen
