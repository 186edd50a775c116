// RGB24 conversions against memcpy of the converted frame's bytes (width *
// height * 3) at the same size. Ratios: BM_ToRGB24 / BM_Memcpy (whole call,
// with its allocation), BM_Loop / BM_Memcpy per form (into a reused buffer).

#include "benchframes.h"
#include "kxdata.h"
#include "torgb24.h"
#include "torgb24_kernels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::image_type;
using ORVIK::GENERAL::KxData;
namespace torgb24 = ORVIK::GENERAL::torgb24;

using TvBench::BM_Memcpy;
using TvBench::rgbBytes;

namespace {

// Compares whole conversions and bare conversion loops with a plain copy of the output size. The
// benchmark arguments carry the case: width, height, image type and, for BM_Loop, the form, in
// that order, so the registration helpers and the range() indexes must agree. Each benchmark
// builds its source frame here, before its loop. All of them count the RGB bytes written, whatever
// the source type, so their rates can be divided directly.
std::unique_ptr<KxData> frameOf(const benchmark::State &state)
{
    return TvBench::patternFrame(int(state.range(0)), int(state.range(1)),
                                 image_type(state.range(2)));
}

void BM_ToRGB24(benchmark::State &state)
{
    const std::unique_ptr<KxData> frame = frameOf(state);
    for (auto _ : state) {
        // The caller owns the returned frame; holding it in a unique_ptr frees it in each pass, so
        // the time covers both allocation and release.
        std::unique_ptr<KxData> rgb(frame->ToRGB24());
        benchmark::DoNotOptimize(rgb->m_data);
        benchmark::ClobberMemory();
    }
    state.SetLabel(torgb24::chosenForm());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgbBytes(state)));
}

using Loop = void (*)(unsigned char *, const unsigned char *, std::size_t);

// range(3): 0 scalar, 1 the chosen form.
Loop loopOf(const benchmark::State &state)
{
    const bool chosen = state.range(3) != 0;
    // RGBA32 is handled by the default branch. A type added to kTypes without a case of its own
    // would be run through the RGBA32 loops.
    switch (state.range(2)) {
    case ORVIK::GENERAL::IMAGE_GRAY8:
        return chosen ? torgb24::gray8ToRgb24 : torgb24::scalar::gray8;
    case ORVIK::GENERAL::IMAGE_GRAY16:
        return chosen ? torgb24::gray16ToRgb24 : torgb24::scalar::gray16;
    default:
        return chosen ? torgb24::rgba32ToRgb24 : torgb24::scalar::rgba32;
    }
}

void BM_Loop(benchmark::State &state)
{
    const std::unique_ptr<KxData> frame = frameOf(state);
    const Loop loop = loopOf(state);
    // The loops take a count of pixels, not bytes: 1920 x 1080 is 2,073,600 pixels, for which the
    // output buffer holds 6,220,800 bytes.
    const size_t pixels = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<unsigned char> out(rgbBytes(state));
    for (auto _ : state) {
        loop(out.data(), frame->m_data, pixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The label shows which form really ran, as the chosen one is decided by the library.
    state.SetLabel(state.range(3) ? torgb24::chosenForm() : "scalar");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgbBytes(state)));
}

const int kTypes[] = {ORVIK::GENERAL::IMAGE_GRAY8, ORVIK::GENERAL::IMAGE_GRAY16,
                      ORVIK::GENERAL::IMAGE_RGBA32};

// Only width and height, since the copy depends on the output size and not on a source type.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

void sizesAndTypes(benchmark::internal::Benchmark *b)
{
    for (const int type : kTypes)
        b->Args({1920, 1080, type})->Args({3840, 2160, type});
    b->Unit(benchmark::kMicrosecond);
}

void sizesTypesAndForms(benchmark::internal::Benchmark *b)
{
    // Three types, two forms and two sizes give twelve rows, with scalar and chosen next to each
    // other for each type.
    for (const int type : kTypes) {
        for (const int form : {0, 1})
            b->Args({1920, 1080, type, form})->Args({3840, 2160, type, form});
    }
    b->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_ToRGB24)->Apply(sizesAndTypes);
BENCHMARK(BM_Loop)->Apply(sizesTypesAndForms);

BENCHMARK_MAIN();
