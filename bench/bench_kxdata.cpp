// Frame display and histogram paths against plain loops over the same data.
// Each pair runs on the same frame size; compare ours / reference.

#include "kxdata.h"

#include <QRect>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::IMAGE_RGB24;
using ORVIK::GENERAL::KxData;

namespace {

// The seed is fixed, so both halves of a pair work on identical bytes. Each byte is the top eight
// bits of a 32-bit linear congruential step, since the low bits of such a generator repeat after
// short periods. The unsigned arithmetic wraps by definition.
std::unique_ptr<KxData> makeFrame(int width, int height)
{
    std::unique_ptr<KxData> frame(new KxData(width, height, IMAGE_RGB24));
    unsigned char *data = frame->GetData();
    uint32_t seed = 12345;
    for (uint64_t i = 0; i < frame->m_len; ++i) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = uint8_t(seed >> 24);
    }
    return frame;
}

void setSize(benchmark::State &state, const KxData &frame)
{
    // Counts source bytes, one m_len per iteration. Both factors are widened first, as 1,000
    // passes over a 1920 x 1080 frame of three-byte pixels already exceed 32 bits. Call this after
    // the timed loop, when iterations() is final.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.m_len));
}

void BM_DisplayFullRange(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        // GetData() is inside the timed loop, so its cost is part of this figure; the memcpy
        // reference has no such call.
        frame->GetData();
        benchmark::DoNotOptimize(frame->GetDisplayData());
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void BM_MemcpyReference(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    std::vector<unsigned char> dst(frame->m_len);
    for (auto _ : state) {
        std::memcpy(dst.data(), frame->m_data, frame->m_len);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void BM_DisplayTable(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    frame->SetLevels(10, 200, 1.0);
    for (auto _ : state) {
        frame->GetData();
        benchmark::DoNotOptimize(frame->GetDisplayData());
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void BM_LutReference(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    std::vector<unsigned char> dst(frame->m_len);
    uint8_t lut[256];
    // Levels 10 and 200 as in BM_DisplayTable. The divisor is 190.5 and int() truncates, so 105
    // maps to 127 and 200 to 254; 255 is reached only from 201 up.
    for (int d = 0; d < 256; ++d)
        lut[d] = uint8_t(d < 10 ? 0 : d > 200 ? 255 : int((d - 10) * 255 / (190 + 0.5)));
    for (auto _ : state) {
        // Byte writes through out could alias the source or the table; __restrict rules that out,
        // so the compiler need not reload them after each store.
        const unsigned char *__restrict src = frame->m_data;
        unsigned char *__restrict out = dst.data();
        const uint8_t *__restrict map = lut;
        const size_t n = size_t(frame->m_len);
        for (size_t i = 0; i < n; ++i)
            out[i] = map[src[i]];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void BM_HistogramRgb24(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    QVector<double> r, g, b, k;
    for (auto _ : state) {
        frame->GetHistogram(r, g, b, k, QRect());
        benchmark::DoNotOptimize(k.data());
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void BM_HistogramReference(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    uint32_t r[256], g[256], b[256], k[256];
    for (auto _ : state) {
        // Cleared within the timed loop so that each pass counts exactly one frame.
        std::memset(r, 0, sizeof r);
        std::memset(g, 0, sizeof g);
        std::memset(b, 0, sizeof b);
        std::memset(k, 0, sizeof k);
        const unsigned char *p = frame->m_data;
        // Takes the frame as packed triples with no padding between rows.
        const size_t pixels = size_t(frame->m_len / 3);
        for (size_t i = 0; i < pixels; ++i, p += 3) {
            const unsigned R = p[0], G = p[1], B = p[2];
            ++r[R];
            ++g[G];
            ++b[B];
            // The weights add up to 128, so the shift by 7 keeps the index within 0 to 255: white
            // gives 255, and (200, 100, 50) gives 15850 >> 7 = 123.
            ++k[(38 * R + 75 * G + 15 * B) >> 7];
        }
        benchmark::DoNotOptimize(k);
        benchmark::ClobberMemory();
    }
    setSize(state, *frame);
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_DisplayFullRange)->Apply(sizes);
BENCHMARK(BM_MemcpyReference)->Apply(sizes);
BENCHMARK(BM_DisplayTable)->Apply(sizes);
BENCHMARK(BM_LutReference)->Apply(sizes);
BENCHMARK(BM_HistogramRgb24)->Apply(sizes);
BENCHMARK(BM_HistogramReference)->Apply(sizes);

BENCHMARK_MAIN();
