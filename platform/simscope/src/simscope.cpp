/*
 * Simulates what a microscope camera sees: it keeps the optical state, lets registered sources
 * override the stored stage position, and draws frames of the specimen into a caller's buffer.
 * render() takes one snapshot through optics() and hands it to renderAt(), which samples the
 * transmission in horizontal strips and turns it into light, noise and integers. The state is one
 * shared object with a mutex for values and another for sources; no function here takes both at
 * once. Noise follows from the frame's seed and number, so the same optics and frame give the same
 * pixels.
 */
#include "simscope.h"

#include "specimen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace SimScope {

namespace {

struct XYEntry
{
    void *ctx;
    XYSource fn;
};
struct ZEntry
{
    void *ctx;
    ZSource fn;
};

struct State
{
    std::mutex mutex;        // optics
    std::mutex sourceMutex;  // sources, held while one is called
    Optics optics;
    std::vector<XYEntry> xySources;
    std::vector<ZEntry> zSources;
    int scene = -1;          // -1: from the environment
};

State &state()
{
    // Never destroyed: exit-time frames of other libraries still find it.
    static State *s = new State;
    return *s;
}

bool finite(double v) { return std::isfinite(v); }

int samplesPerPixel(Layout l) { return (l == Layout::RGB || l == Layout::BGR) ? 3 : 1; }

// Channel (0 R, 1 G, 2 B) of pixel (c, r) in a one-sample layout.
inline int mosaicChannel(Layout l, int c, int r)
{
    // k numbers the cell within the 2x2 pattern, row bit above column bit: pixel (c 1, r 0) gives
    // k = 1, which RGGB reads as green.
    const int k = ((r & 1) << 1) | (c & 1);
    switch (l) {
    case Layout::RGGB: { static const int m[4] = {0, 1, 1, 2}; return m[k]; }
    case Layout::GRBG: { static const int m[4] = {1, 0, 2, 1}; return m[k]; }
    case Layout::GBRG: { static const int m[4] = {1, 2, 0, 1}; return m[k]; }
    case Layout::BGGR: { static const int m[4] = {2, 1, 1, 0}; return m[k]; }
    default: return 1;
    }
}

inline uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// About a standard normal deviate from 64 hashed bits (sum of four uniforms).
inline float gaussian(uint64_t bits)
{
    // Each of the four 16-bit parts is uniform in [0, 1), so s has a mean of about 2 and a
    // variance of 4/12; the square root of 3 scales that to 1. The result stays within about 3.46
    // either way.
    const float s = float((bits & 0xffff) + ((bits >> 16) & 0xffff) + ((bits >> 32) & 0xffff) +
                          (bits >> 48)) * (1.0f / 65536.0f);
    return (s - 2.0f) * 1.7320508f;
}

} // namespace

// Starts from the stored values and lets the newest source of each kind replace them; one that
// returns false or a non-finite number changes nothing. Sources run with sourceMutex held, so a
// source must not call optics(), render() or the functions that set or remove sources, or it would
// deadlock.
Optics optics()
{
    State &s = state();
    Optics o;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        o = s.optics;
    }
    std::lock_guard<std::mutex> lock(s.sourceMutex);
    if (!s.xySources.empty()) {
        double x = o.x, y = o.y;
        if (s.xySources.back().fn(s.xySources.back().ctx, &x, &y) && finite(x) && finite(y)) {
            o.x = x;
            o.y = y;
        }
    }
    if (!s.zSources.empty()) {
        double z = o.z;
        if (s.zSources.back().fn(s.zSources.back().ctx, &z) && finite(z))
            o.z = z;
    }
    return o;
}

void setStageXY(double x, double y)
{
    if (!finite(x) || !finite(y))
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().optics.x = x;
    state().optics.y = y;
}

void setStageZ(double z)
{
    if (!finite(z))
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().optics.z = z;
}

void setFocusZ(double z)
{
    if (!finite(z))
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().optics.focusZ = z;
}

void setMagnification(double m)
{
    if (!finite(m) || m < 0.5 || m > 1000)
        return;
    std::lock_guard<std::mutex> lock(state().mutex);
    state().optics.magnification = m;
}

double objectiveMagnification(int position)
{
    static const double table[] = {4, 10, 20, 40, 100};
    if (position >= 1 && position <= 5)
        return table[position - 1];
    return 10;
}

// Leaves the chosen scene as it is; sources, optics and cached tiles go back to the start.
void reset()
{
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.sourceMutex);
        s.xySources.clear();
        s.zSources.clear();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.optics = Optics();
    }
    Specimen::clearCache();
}

void setXYSource(void *ctx, XYSource fn)
{
    // Dropping the old entry first keeps one per ctx and moves a re-registered source to the end,
    // where optics() looks. A null fn therefore just unregisters.
    removeXYSource(ctx);
    if (!fn)
        return;
    std::lock_guard<std::mutex> lock(state().sourceMutex);
    state().xySources.push_back({ctx, fn});
}

void removeXYSource(void *ctx)
{
    // Waits for a source call in progress, so once this returns optics() no longer uses ctx.
    std::lock_guard<std::mutex> lock(state().sourceMutex);
    auto &v = state().xySources;
    v.erase(std::remove_if(v.begin(), v.end(), [ctx](const XYEntry &e) { return e.ctx == ctx; }), v.end());
}

void setZSource(void *ctx, ZSource fn)
{
    removeZSource(ctx);
    if (!fn)
        return;
    std::lock_guard<std::mutex> lock(state().sourceMutex);
    state().zSources.push_back({ctx, fn});
}

void removeZSource(void *ctx)
{
    std::lock_guard<std::mutex> lock(state().sourceMutex);
    auto &v = state().zSources;
    v.erase(std::remove_if(v.begin(), v.end(), [ctx](const ZEntry &e) { return e.ctx == ctx; }), v.end());
}

double numericalAperture(double m)
{
    // Typical plan objectives, log-linear between them.
    static const double mag[] = {4, 10, 20, 40, 100};
    static const double na[] = {0.10, 0.25, 0.40, 0.65, 1.25};
    // Below the table the aperture shrinks in proportion, to 0.05 at 2x. The floor of 0.1 keeps it
    // above zero, which depthOfField() needs for its division.
    if (!finite(m) || m <= mag[0])
        return na[0] * std::max(0.1, finite(m) ? m : 1.0) / mag[0];
    for (int i = 1; i < 5; ++i) {
        if (m <= mag[i]) {
            // For 60x, between 40 and 100: t = ln 1.5 / ln 2.5 = 0.4425, so the aperture is 0.65 +
            // 0.4425 * 0.60 = 0.9155.
            const double t = std::log(m / mag[i - 1]) / std::log(mag[i] / mag[i - 1]);
            return na[i - 1] + t * (na[i] - na[i - 1]);
        }
    }
    return na[4];
}

double depthOfField(double m)
{
    const double na = numericalAperture(m);
    return 0.55 / (na * na);
}

size_t rowBytes(const Frame &f)
{
    return size_t(std::max(0, f.width)) * size_t(samplesPerPixel(f.layout)) * (f.bits > 8 ? 2 : 1);
}

bool specimenScene()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The environment is read on first need and the choice then holds until setSpecimenScene()
    // changes it. Anything but "pattern", unset included, selects the specimen.
    if (s.scene < 0) {
        const char *v = std::getenv("TV_SIM_SCENE");
        s.scene = (v && std::strcmp(v, "pattern") == 0) ? 0 : 1;
    }
    return s.scene == 1;
}

void setSpecimenScene(bool on)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scene = on ? 1 : 0;
}

uint64_t tilesMade() { return Specimen::tilesMade(); }

void render(const Frame &f, void *dst, size_t stride) { renderAt(optics(), f, dst, stride); }

void renderAt(const Optics &o, const Frame &f, void *dst, size_t stride)
{
    if (!dst || f.width <= 0 || f.height <= 0)
        return;
    const int spp = samplesPerPixel(f.layout);
    const bool wide = f.bits > 8;
    const size_t row = rowBytes(f);
    if (f.width > 16384 || f.height > 16384 || !(f.pixelSizeUm > 0) || !finite(f.pixelSizeUm) ||
        !finite(o.x) || !finite(o.y) || !finite(o.z) || !(o.magnification > 0)) {
        // A frame that can't be drawn is still zeroed, so no stale pixels are left in it; bytes
        // between row and stride stay untouched.
        for (int r = 0; r < f.height; ++r)
            std::memset(static_cast<uint8_t *>(dst) + size_t(r) * stride, 0, row);
        return;
    }
    const int bits = std::clamp(f.bits, 1, 16);
    const float full = float((1u << bits) - 1);
    const float unit = full / 255.0f; // one 8-bit step in output units

    // Sample spacing on the specimen, widened by the defocus blur.
    const double p = f.pixelSizeUm / o.magnification;
    // At 10x and 4 um out of focus the blur is 0.25 * 4 = 1 um; with p = 0.5 um the effective
    // spacing becomes 1.12 um.
    const double blur = numericalAperture(o.magnification) * std::fabs(o.z - o.focusZ);
    const double effective = std::sqrt(p * p + blur * blur);

    const double x0 = o.x - 0.5 * f.width * p, y0 = o.y - 0.5 * f.height * p;
    // Must come before the strips: it sizes the tile cache for the whole frame, or the strips'
    // tiles could push each other out and be made again.
    Specimen::prepare(x0, y0, p, f.width, f.height, effective);

    // Light per channel, linear in the transmission (so blur keeps the
    // mean): a stained slide, absorbing green most. R, G, B, monochrome.
    static const float absorb[4] = {0.55f, 1.0f, 0.75f, 0.85f};
    const float exposure = finite(f.exposure) ? float(std::max(0.0, f.exposure)) : 0.0f;
    const float level = exposure * 0.5f * full;
    const float black = finite(f.blackLevel) ? float(f.blackLevel) : 0.0f;
    const float read = finite(f.readNoise) ? float(std::max(0.0, f.readNoise)) * unit : 0.0f;
    const float shot = finite(f.shotNoise) ? float(std::max(0.0, f.shotNoise)) * unit : 0.0f;
    const bool noisy = read > 0 || shot > 0;
    // Seed and frame number are hashed together, so the noise changes from frame to frame yet a
    // frame can be drawn again exactly.
    const uint64_t noiseKey = mix64(f.seed * 0x9e3779b97f4a7c15ULL ^ mix64(f.frameNumber + 1));
    // Noise deviation by signal level, in 1/64 steps of full scale.
    float sigmaOf[66];
    // Variances add: the read part is constant, the shot part grows with the signal. Entry 65
    // serves all signals from 65/64 of full scale up.
    for (int i = 0; i < 66; ++i)
        sigmaOf[i] = std::sqrt(read * read + shot * full * float(i) / 64.0f);

    static const int rgbOrder[3] = {0, 1, 2};
    static const int bgrOrder[3] = {2, 1, 0};
    const int *order = f.layout == Layout::BGR ? bgrOrder : rgbOrder;

    // Rows r0..r1 (a strip); strips are independent, so threads share them.
    auto strip = [&](int r0, int r1) {
        const int rows = r1 - r0;
        std::vector<float> light(size_t(f.width) * size_t(rows));
        Specimen::sample(x0, y0 + r0 * p, p, f.width, rows, effective, light.data());
        for (int r = r0; r < r1; ++r) {
            uint8_t *out8 = static_cast<uint8_t *>(dst) + size_t(r) * stride;
            uint16_t *out16 = reinterpret_cast<uint16_t *>(out8);
            const float *d = light.data() + size_t(r - r0) * size_t(f.width);
            // Each row owns width * 3 counter values, the most it can use, so the noise doesn't
            // depend on how rows are split among threads.
            uint64_t counter = noiseKey + uint64_t(r) * uint64_t(f.width) * 3;
            for (int c = 0; c < f.width; ++c) {
                const float t = d[c] < 0 ? 0 : (d[c] > 1 ? 1 : d[c]);
                for (int k = 0; k < spp; ++k) {
                    const int channel =
                        spp == 3 ? order[k] : (f.layout == Layout::Mono ? 3 : mosaicChannel(f.layout, c, r));
                    // Full transmission gives level; half transmission gives half of it in green
                    // but 0.725 of it in red. At exposure 1 level is half of full scale.
                    float v = level * (1.0f - absorb[channel] * (1.0f - t));
                    if (noisy) {
                        const float q = v * (64.0f / full);
                        const float sigma = sigmaOf[q >= 65.0f ? 65 : int(q)];
                        v += sigma * gaussian(mix64(++counter));
                    }
                    v += black;
                    v = v < 0 ? 0 : (v > full ? full : v);
                    const unsigned q = unsigned(v + 0.5f);
                    if (wide)
                        out16[size_t(c) * spp + k] = uint16_t(q);
                    else
                        out8[size_t(c) * spp + k] = uint8_t(q);
                }
            }
        }
    };
    const size_t pixels = size_t(f.width) * size_t(f.height);
    // 640x480 is drawn by the caller alone, 1280x720 by two threads and 1920x1080 by four, the
    // caller being one of them.
    const int threads = pixels < 400000 ? 1 : (pixels < 1500000 ? 2 : 4);
    if (threads == 1) {
        strip(0, f.height);
        return;
    }
    std::vector<std::thread> workers;
    // Rounded up so no row is left over: 1082 rows on four threads make three strips of 271 and
    // one of 269.
    const int per = (f.height + threads - 1) / threads;
    for (int i = 1; i < threads; ++i) {
        const int r0 = i * per, r1 = std::min(f.height, r0 + per);
        if (r0 < r1)
            workers.emplace_back(strip, r0, r1);
    }
    strip(0, std::min(f.height, per));
    // The strip lambda refers to this function's locals, so the workers must finish before it
    // returns.
    for (std::thread &w : workers)
        w.join();
}

} // namespace SimScope
