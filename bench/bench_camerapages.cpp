// One region-metering tick of the exposure page over a full-frame rectangle
// (frame copy, display buffer, weighted sum) against a memcpy of the frame
// plus a plain weighted-sum loop over the same RGB24 buffer.

#include "cameramanager.h"
#include "exposure.h"
#include "kxdata.h"

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;

namespace {

// Since 7 and 251 have no common factor, the bytes run through all values from 0 to 250 before
// repeating; byte 36 holds 252 % 251 = 1.
std::unique_ptr<KxData> patternFrame(int width, int height)
{
    auto frame = std::make_unique<KxData>(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    unsigned char *p = frame->GetData();
    for (size_t i = 0; i < frame->m_len; ++i)
        p[i] = static_cast<unsigned char>((i * 7) % 251);
    return frame;
}

void meteringTick(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::unique_ptr<KxData> source = patternFrame(width, height);
    Exposure page;
    qint64 now = 0;
    // The page gets its time from now, so the loop can move it on by 1000 per tick without really
    // waiting.
    page.setClock([&now] { return now; });
    page.setAERectSource([=] { return QRect(0, 0, width, height); });
    // Each call makes a new copy of the frame, which is the copy that the reference stands in for
    // with memcpy.
    page.setFrameSource([&source] { return new KxData(*source); });
    page.SetBrightness(250);
    page.OnAutoExposeRegion(true);
    for (auto _ : state) {
        now += 1000;
        page.meterRegion();
    }
    // Metering is switched off while the variables its lambdas refer to still exist.
    page.OnAutoExposeRegion(false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->m_len));
}

void copyAndSumReference(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::unique_ptr<KxData> source = patternFrame(width, height);
    std::vector<unsigned char> copy(source->m_len);
    for (auto _ : state) {
        std::memcpy(copy.data(), source->m_data, source->m_len);
        const unsigned char *p = copy.data();
        int64_t sum = 0;
        // The bound i + 2 keeps all three reads inside the buffer. The sum is cut to an integer at
        // each pixel: (5, 5, 6) weighs 5.1 and adds 5 to a sum of 0.
        for (size_t i = 0; i + 2 < copy.size(); i += 3)
            sum = static_cast<int64_t>(sum + 0.3 * p[i] + 0.6 * p[i + 1] + 0.1 * p[i + 2]);
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source->m_len));
}

} // namespace

BENCHMARK(meteringTick)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(copyAndSumReference)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    // Must come before gui.run, which runs the benchmarks that build the page.
    ORVIK::GLOBAL::CameraManager::setPluginFolder(QStringLiteral("/nonexistent-camera-plugins"));
    const int result = gui.run(argc, argv);
    // Released after the benchmarks, while gui still exists.
    ORVIK::GLOBAL::CameraManager::release();
    return result;
}
