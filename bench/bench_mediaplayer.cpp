// Ratios: BM_Histogram/0 / BM_CountLuma (the frame histogram of a
// 1920 x 1080 YUV420P frame against a plain 256-bin count over its luma
// plane); BM_Histogram/1 / BM_CountRgb32 (the same for an RGB32 frame,
// whose histogram converts to RGB32 first, against a count of the gray
// values of its pixels as they are).

#include "frameprocessor.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QVideoFrame>

#include <array>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QVideoFrame makeFrame(QVideoFrame::PixelFormat format)
{
    const int bytesPerLine = format == QVideoFrame::Format_RGB32 ? kWidth * 4 : kWidth;
    const int bytes = format == QVideoFrame::Format_RGB32 ? kWidth * kHeight * 4
                                                          : kWidth * kHeight * 3 / 2;
    QVideoFrame frame(bytes, QSize(kWidth, kHeight), bytesPerLine, format);
    frame.map(QAbstractVideoBuffer::WriteOnly);
    uchar *bits = frame.bits();
    for (int i = 0; i < bytes; ++i)
        bits[i] = uchar(i * 7 + i / 1931);
    frame.unmap();
    return frame;
}

// Argument: 0 YUV420P, 1 RGB32.
void BM_Histogram(benchmark::State &state)
{
    const QVideoFrame frame = makeFrame(state.range(0) == 0 ? QVideoFrame::Format_YUV420P
                                                            : QVideoFrame::Format_RGB32);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameProcessor::histogram(frame, 128));
}

void BM_CountLuma(benchmark::State &state)
{
    QVideoFrame frame = makeFrame(QVideoFrame::Format_YUV420P);
    frame.map(QAbstractVideoBuffer::ReadOnly);
    const uchar *bits = frame.bits();
    for (auto _ : state) {
        std::array<int, 256> bins{};
        for (int i = 0; i < kWidth * kHeight; ++i)
            ++bins[bits[i]];
        benchmark::DoNotOptimize(bins);
    }
    frame.unmap();
}

void BM_CountRgb32(benchmark::State &state)
{
    QVideoFrame frame = makeFrame(QVideoFrame::Format_RGB32);
    frame.map(QAbstractVideoBuffer::ReadOnly);
    const auto *pixels = reinterpret_cast<const quint32 *>(frame.bits());
    for (auto _ : state) {
        std::array<int, 256> bins{};
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const quint32 p = pixels[i];
            ++bins[(((p >> 16) & 0xff) * 11 + ((p >> 8) & 0xff) * 16 + (p & 0xff) * 5) >> 5];
        }
        benchmark::DoNotOptimize(bins);
    }
    frame.unmap();
}

BENCHMARK(BM_Histogram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLuma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountRgb32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
