#include "simframes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Usb {

SimFrameSource::~SimFrameSource() = default;

void SimFrameSource::fillRows(uint64_t n, size_t offset, uint8_t *dst, size_t len, double exposure, size_t,
                              size_t) const
{
    fill(n, offset, dst, len, exposure);
}

namespace {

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
        for (size_t row = offset / rowSamples; row * rowSamples < end; ++row) {
            size_t from = 0, to = 0; // columns of the row that are bright
            if (row < kBlock) {
                to = std::min(kBlock, rowSamples);
            } else if (rows >= kBlock && row >= rows - kBlock && row < rows) {
                from = rowSamples > kBlock ? rowSamples - kBlock : 0;
                to = rowSamples;
            }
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
        const int base = int(96 + (mix(m_seed ^ n) & 31));
        // One noise value per 16 samples.
        for (size_t i = 0; i < len;) {
            const size_t block = (offset + i) >> 4;
            const uint64_t h = mix(m_seed * 0x9E3779B97F4A7C15ull + block);
            const double v = (base + int(h & 63) - 32) * gain;
            const uint8_t b = uint8_t(std::min(255.0, std::max(0.0, v)));
            const size_t end = std::min(len, ((block + 1) << 4) - offset);
            std::memset(dst + i, b, end - i);
            i = end;
        }
    }

private:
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

} // namespace

std::shared_ptr<SimFrameSource> SimFrameSource::fromPattern(const std::string &pattern, uint64_t seed)
{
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
        const long v = std::strtol(pattern.c_str() + n, &end, 0);
        if (!end || *end != 0 || end == pattern.c_str() + n || v < 0 || v > 255)
            return nullptr;
        if (n == 6)
            return std::make_shared<ConstSource>(uint8_t(v));
        return std::make_shared<FlatSource>(uint8_t(v));
    }
    return nullptr;
}

} // namespace Usb
