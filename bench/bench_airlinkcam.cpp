// The HD Wi-Fi camera plug-in's two picture paths: a decoded live picture
// copied into the one 10000 x 10000 live frame against a plain memcpy of the
// same bytes, and a 2592 x 1944 JPEG still made into a 4608 x 3456 frame
// against QImage's decode and scale alone.

#include "airlinkstill.h"
#include "framecopy.h"
#include "kxdata.h"

#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using ORVIK::GENERAL::KxData;

// Sets two copy benchmarks and two still benchmarks side by side, each pair working from identical
// input. The live pair writes a synthetic picture into the shared frame from liveFrame, one
// through the plug-in's copy and one as a single block. The still pair starts from a JPEG that
// stillJpeg encodes before timing, so only decoding, scaling and building the result are measured.
std::vector<unsigned char> picture(int width, int height)
{
    std::vector<unsigned char> bytes(size_t(width) * size_t(height) * 3);
    // The i / 4096 term shifts the pattern by one every 4096 bytes; i * 7 alone would repeat every
    // 256.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    return bytes;
}

KxData &liveFrame()
{
    // Static, so the large buffer is allocated once and both live benchmarks write to the same
    // memory.
    static KxData frame(10000, 10000, ORVIK::GENERAL::IMAGE_RGB24);
    return frame;
}

void LiveCopy(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<unsigned char> source = picture(width, height);
    KxData &frame = liveFrame();
    for (auto _ : state) {
        const bool copied = ORVIK::PLUGIN::copyRgbIntoFrame(&frame, source.data(), source.size(), width, height);
        benchmark::DoNotOptimize(copied);
        // Makes the compiler treat the written pixels as observed, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void LiveMemcpy(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<unsigned char> source = picture(width, height);
    unsigned char *target = liveFrame().GetData();
    for (auto _ : state) {
        // One contiguous run from the start of the frame, with no row stepping: 1920 x 1080 is
        // 6,220,800 bytes.
        std::memcpy(target, source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

QByteArray stillJpeg()
{
    QImage image(2592, 1944, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = uchar((x * 3 + y * 5) ^ (x / 64));
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return jpeg;
}

void StillPath(benchmark::State &state)
{
    const QByteArray jpeg = stillJpeg();
    for (auto _ : state) {
        // The unique_ptr owns the returned frame and frees it within the iteration, so its release
        // is timed too.
        std::unique_ptr<KxData> still(ORVIK::PLUGIN::airlinkStillFrame(
            reinterpret_cast<const unsigned char *>(jpeg.constData()), jpeg.size(), ORVIK::PLUGIN::kAirlinkScaledStill));
        benchmark::DoNotOptimize(still.get());
    }
}

void StillQImageDecodeScale(benchmark::State &state)
{
    const QByteArray jpeg = stillJpeg();
    for (auto _ : state) {
        // Both sides grow by the same factor, 4608 / 2592 = 3456 / 1944, so ignoring the aspect
        // ratio distorts nothing.
        const QImage image = QImage::fromData(jpeg, "jpg")
                                 .scaled(ORVIK::PLUGIN::kAirlinkScaledStill, Qt::IgnoreAspectRatio,
                                         Qt::FastTransformation);
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(LiveCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(LiveMemcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(StillPath)->Unit(benchmark::kMillisecond);
BENCHMARK(StillQImageDecodeScale)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
