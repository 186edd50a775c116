/*
 * Produces the sample bytes of simulated camera frames. A caller asks for a slice of frame n by
 * offset and length, so one frame can be fetched in packets. The simple sources compute each byte
 * from its position, while the specimen source renders a whole frame, keeps it and copies slices
 * out of it under a mutex. fillRows adds the frame's geometry for sources whose picture depends on
 * rows; the others end up in fill. fromPattern turns a text setting into one of these sources.
 */
#include "simframes.h"

#include "simscope.h"

#include <deque>
#include <mutex>
#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Usb {

SimFrameSource::~SimFrameSource() = default;

// The default drops the geometry, so a source without rows need only implement fill.
void SimFrameSource::fillRows(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure, size_t,
                              size_t) const
{
    fill(n, offset, dst, len, exposure);
}

namespace {

// Exposure has no effect here, unlike in FlatSource, so the bytes can be predicted exactly.
class ConstSource : public SimFrameSource
{
public:
    explicit ConstSource(uint8_t v) : m_value(v) {}
    void fill(uint64_t, size_t, uint8_t *dst, size_t len, double) const override { std::memset(dst, m_value, len); }

private:
    uint8_t m_value;
};

// Every sample v x exposure, clipped to 0..255: a fixed scene.
class FlatSource : public SimFrameSource
{
public:
    explicit FlatSource(uint8_t v) : m_value(v) {}
    void fill(uint64_t, size_t, uint8_t *dst, size_t len, double exposure) const override
    {
        // Clamping comes before the conversion, or a bright value would wrap in memset: 200 x 1.5
        // gives 300, stored as 255 and not 44.
        const double v = std::min(255.0, std::max(0.0, m_value * exposure));
        std::memset(dst, int(v), len);
    }

private:
    uint8_t m_value;
};

class RampSource : public SimFrameSource
{
public:
    void fill(uint64_t, size_t offset, uint8_t *dst, size_t len, double) const override
    {
        // The value wraps every 256 samples: offset 250 gives 250 to 255, then 0, 1. Counting from
        // the frame's start keeps the ramp unbroken across packets.
        for (size_t i = 0; i < len; ++i)
            dst[i] = uint8_t(offset + i);
    }
};

// 32 everywhere but two 16 x 16 blocks of 255: at the frame's first samples
// (top left as sent) and at its last ones (bottom right). Without rows the
// frame is taken as one row.
class MarkSource : public SimFrameSource
{
public:
    static constexpr size_t kBlock = 16;
    void fill(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure) const override
    {
        // A row length of 0 tells fillRows that the geometry is unknown.
        fillRows(n, offset, dst, len, exposure, 0, 0);
    }
    void fillRows(uint64_t, size_t offset, uint8_t *dst, size_t len, double, size_t rowSamples,
                  size_t frameSamples) const override
    {
        std::memset(dst, 32, len);
        if (rowSamples == 0) {
            rowSamples = offset + len;
            frameSamples = rowSamples;
        }
        const size_t rows = frameSamples / rowSamples;
        const size_t end = offset + len;
        // Starts at the row holding the slice's first sample, which the slice may enter midway,
        // and stops once a row begins at or after its end.
        for (size_t row = offset / rowSamples; row * rowSamples < end; ++row) {
            size_t from = 0, to = 0; // columns of the row that are bright
            if (row < kBlock) {
                to = std::min(kBlock, rowSamples);
            } else if (rows >= kBlock && row >= rows - kBlock && row < rows) {
                // In a frame of 64 x 48, rows 32 to 47 are bright in columns 48 to 63. Testing
                // rows >= kBlock first keeps the unsigned subtraction from wrapping in short
                // frames.
                from = rowSamples > kBlock ? rowSamples - kBlock : 0;
                to = rowSamples;
            }
            // Cuts the bright columns down to the slice. With rows of 64, row 1 is bright at 64 to
            // 79; a slice from 70 to 100 gets a = 70 and b = 80, so its first 10 bytes are set. A
            // row without bright columns gives a >= b and is left at 32.
            const size_t a = std::max(offset, row * rowSamples + from);
            const size_t b = std::min(end, row * rowSamples + to);
            if (a < b)
                std::memset(dst + (a - offset), 255, b - a);
        }
    }
};

// Value noise around a mid grey that drifts slowly from frame to frame.
class SeededSource : public SimFrameSource
{
public:
    explicit SeededSource(uint64_t seed) : m_seed(seed) {}
    void fill(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure) const override
    {
        const double gain = std::max(0.0, exposure);
        // The base is 96 to 127 and depends on the frame number. The noise hash below leaves n
        // out, so the texture stays in place while its brightness changes.
        const int base = int(96 + (mix(m_seed ^ n) & 31));
        // One noise value per 16 samples.
        for (size_t i = 0; i < len;) {
            // Blocks are counted from the frame's start, so that packet borders don't show. A
            // slice at offset 10 with 20 samples takes 6 from block 0 and 14 from block 1.
            const size_t block = (offset + i) >> 4;
            const uint64_t h = mix(m_seed * 0x9E3779B97F4A7C15ull + block);
            // Before the gain the value lies between 64 (96 - 32) and 158 (127 + 31).
            const double v = (base + int(h & 63) - 32) * gain;
            const uint8_t b = uint8_t(std::min(255.0, std::max(0.0, v)));
            const size_t end = std::min(len, ((block + 1) << 4) - offset);
            std::memset(dst + i, b, end - i);
            i = end;
        }
    }

private:
    // The 64-bit finalizer of MurmurHash3. It keeps no state, so the same seed and input give the
    // same picture in any order of calls.
    static uint64_t mix(uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        return x ^ (x >> 33);
    }
    uint64_t m_seed;
};

// The simulated microscope (platform/simscope) as 8-bit samples, monochrome
// or an RGGB mosaic. A frame is rendered whole when its samples are first
// asked for and kept, so the model's packets of one frame are slices of one
// picture. The last few frames are kept: a camera's statistics may measure
// a frame while its packets still carry an earlier one.
class SpecimenSource : public SimFrameSource
{
public:
    SpecimenSource(uint64_t seed, Mosaic mosaic, double pixelSizeUm)
        : m_seed(seed), m_mosaic(mosaic), m_pixelSizeUm(pixelSizeUm)
    {
    }
    bool isPicture() const override { return true; }
    void fill(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure) const override
    {
        // Without the geometry: the last frame's (a camera's statistics read
        // the frame its packets carry), else rows of 1024 samples.
        size_t width = 1024, samples = offset + len;
        {
            // The inner block has to end before fillRows is called, which locks the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_frames.empty()) {
                width = m_frames.back().width;
                samples = std::max(samples, m_frames.back().width * m_frames.back().height);
            }
        }
        fillRows(n, offset, dst, len, exposure, width, samples);
    }
    void fillRows(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure, size_t rowSamples,
                  size_t frameSamples) const override
    {
        // A zero row length would divide by zero below.
        if (rowSamples == 0)
            rowSamples = 1024;
        if (frameSamples < offset + len)
            frameSamples = offset + len;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Rounded up so that a partial last row is rendered too: 2500 samples in rows of 1024 make
        // 3 rows.
        const size_t rows = (frameSamples + rowSamples - 1) / rowSamples;
        // The reference points into m_frames, which another call may reorder or evict, so the lock
        // stays held through the copy.
        const Rendered &r = rendered(n, rowSamples, rows, exposure);
        // Samples beyond the rendered picture read as 0, for example when its size was capped.
        for (size_t i = 0; i < len; ++i)
            dst[i] = offset + i < r.pixels.size() ? r.pixels[offset + i] : 0;
    }

private:
    struct Rendered
    {
        // These fields are the cache key. width and height hold the size asked for, not the capped
        // one, so that a repeated request matches.
        uint64_t n = 0;
        size_t width = 0, height = 0;
        double exposure = 0;
        std::vector<uint8_t> pixels;
    };
    static constexpr size_t kKept = 3;

    // The frame, rendered unless kept; the newest last. Under m_mutex.
    const Rendered &rendered(uint64_t n, size_t width, size_t height, double exposure) const
    {
        for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
            // Exposure is part of the match, so changing it renders the same frame number anew.
            if (it->n == n && it->width == width && it->height == height && it->exposure == exposure) {
                // A hit moves to the back. That makes the front the least recently used frame, and
                // lets fill() take its geometry from the latest one.
                if (std::next(it) != m_frames.end()) {
                    Rendered r = std::move(*it);
                    m_frames.erase(it);
                    m_frames.push_back(std::move(r));
                }
                return m_frames.back();
            }
        }
        SimScope::Frame f;
        // Capped as size_t first, so a huge size can't overflow the int.
        f.width = int(std::min<size_t>(width, 16384));
        f.height = int(std::min<size_t>(height, 16384));
        f.layout = m_mosaic == Mosaic::RGGB   ? SimScope::Layout::RGGB
                   : m_mosaic == Mosaic::GBRG ? SimScope::Layout::GBRG
                                              : SimScope::Layout::Mono;
        f.pixelSizeUm = m_pixelSizeUm;
        f.exposure = exposure;
        f.seed = m_seed;
        f.frameNumber = n;
        Rendered r;
        // With kKept frames held, the least recently used one makes room. assign() then reuses its
        // memory when the capacity suffices.
        if (m_frames.size() >= kKept) {
            r = std::move(m_frames.front()); // its buffer is reused
            m_frames.pop_front();
        }
        r.n = n;
        r.width = width;
        r.height = height;
        r.exposure = exposure;
        r.pixels.assign(size_t(f.width) * size_t(f.height), 0);
        SimScope::render(f, r.pixels.data(), size_t(f.width));
        m_frames.push_back(std::move(r));
        return m_frames.back();
    }

    uint64_t m_seed;
    Mosaic m_mosaic;
    double m_pixelSizeUm;
    // Mutable because the const fill methods update the cache, possibly from several threads.
    mutable std::mutex m_mutex;
    mutable std::deque<Rendered> m_frames;
};

} // namespace

std::shared_ptr<SimFrameSource> SimFrameSource::specimen(uint64_t seed, bool mosaic, double pixelSizeUm)
{
    return specimen(seed, mosaic ? Mosaic::RGGB : Mosaic::None, pixelSizeUm);
}

std::shared_ptr<SimFrameSource> SimFrameSource::specimen(uint64_t seed, Mosaic mosaic, double pixelSizeUm)
{
    return std::make_shared<SpecimenSource>(seed, mosaic, pixelSizeUm);
}

// Returns null for an unknown pattern or a bad number, so the caller must check the result.
std::shared_ptr<SimFrameSource> SimFrameSource::fromPattern(const std::string &pattern, uint64_t seed)
{
    if (pattern == "specimen")
        return specimen(seed, false, 3.0);
    if (pattern == "specimen:rggb")
        return specimen(seed, true, 3.0);
    if (pattern.empty() || pattern == "seeded")
        return std::make_shared<SeededSource>(seed);
    if (pattern == "ramp")
        return std::make_shared<RampSource>();
    if (pattern == "mark")
        return std::make_shared<MarkSource>();
    for (const char *kind : {"const:", "flat:"}) {
        const size_t n = std::strlen(kind);
        if (pattern.compare(0, n, kind) != 0)
            continue;
        char *end = nullptr;
        // Base 0 accepts decimal, hex and octal: "const:0x20" is 32 and "flat:010" is 8.
        const long v = std::strtol(pattern.c_str() + n, &end, 0);
        // Refuses a missing number, trailing text and values outside a byte, such as "const:",
        // "const:12x" and "const:256".
        if (!end || *end != 0 || end == pattern.c_str() + n || v < 0 || v > 255)
            return nullptr;
        // The prefix length tells the two kinds apart: "const:" has 6 characters, "flat:" has 5.
        if (n == 6)
            return std::make_shared<ConstSource>(uint8_t(v));
        return std::make_shared<FlatSource>(uint8_t(v));
    }
    return nullptr;
}

} // namespace Usb
