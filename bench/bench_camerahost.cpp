// Live-frame path of the camera view and the stabiliser against plain
// references: the full-HD crop plus the recorder's copy against two memcpy,
// and operation 911 against OpenCV's phase correlation of the whole frame.

#include "algorithmlibrary.h"
#include "cameraviewer.h"
#include "kxdata.h"
#include "orvikalgorithm.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QRect>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::UI::CameraViewer;

namespace {

std::vector<unsigned char> texture(int w, int h, int channels, int shift)
{
    std::vector<unsigned char> out(size_t(w) * h * channels);
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                out[i++] = static_cast<unsigned char>(((x + shift) * 7 + y * 13 + c * 29) ^ (x * y));
    return out;
}

// The region the view keeps: full HD centred in a 4K frame, 1280 x 720 in a
// 1080p one.
QRect regionFor(int w, int h)
{
    const int rw = w > 1920 ? 1920 : 1280;
    const int rh = h > 1080 ? 1080 : 720;
    return QRect((w - rw) / 2, (h - rh) / 2, rw, rh);
}

// cropInPlace plus the recorder's copy of the cropped frame (RecordThread's
// feedFrame is one memcpy of the recording size). The frame is refilled
// outside the timing, as a plug-in would hand over a new one.
void LiveCropAndRecorderCopy(benchmark::State &state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const QRect region = regionFor(w, h);
    const std::vector<unsigned char> source = texture(w, h, 3, 0);
    KxData frame(w, h, ORVIK::GENERAL::IMAGE_RGB24);
    const uint64_t len = frame.m_len;
    std::vector<unsigned char> recorder(size_t(region.width()) * region.height() * 3);
    for (auto _ : state) {
        state.PauseTiming();
        frame.m_width = w;
        frame.m_height = h;
        frame.m_len = len;
        std::memcpy(frame.GetData(), source.data(), source.size());
        state.ResumeTiming();
        CameraViewer::cropInPlace(&frame, region);
        std::memcpy(recorder.data(), frame.GetData(), recorder.size());
        benchmark::DoNotOptimize(recorder.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(recorder.size()));
}

// The reference: memcpy of the region row by row plus one memcpy of a frame.
void RegionMemcpyPlusFrame(benchmark::State &state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const QRect region = regionFor(w, h);
    const std::vector<unsigned char> source = texture(w, h, 3, 0);
    std::vector<unsigned char> crop(size_t(region.width()) * region.height() * 3);
    std::vector<unsigned char> frame(source.size());
    const size_t row = size_t(region.width()) * 3;
    for (auto _ : state) {
        for (int y = 0; y < region.height(); ++y)
            std::memcpy(crop.data() + row * y,
                        source.data() + (size_t(region.y() + y) * w + region.x()) * 3, row);
        std::memcpy(frame.data(), source.data(), frame.size());
        benchmark::DoNotOptimize(crop.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(crop.size()));
}

COrvikAlgorithmDllLite *algorithm()
{
    static std::unique_ptr<COrvikAlgorithmDllLite> alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    return alg.get();
}

OrvikSignal record(unsigned char *data, int w, int h)
{
    OrvikSignal r;
    r.inputs = {data};
    r.outputs = {data};
    r.inCount = 1;
    r.outCount = 1;
    r.height = h;
    r.width = w;
    r.inChannels = 3;
    r.outChannels = 3;
    r.bitsPerSample = 8;
    return r;
}

// Operation 911 on a 1080p RGB24 frame moved by (5, 0) against its reference.
void Stabilise911(benchmark::State &state)
{
    constexpr int w = 1920;
    constexpr int h = 1080;
    COrvikAlgorithmDllLite *alg = algorithm();
    if (!alg) {
        state.SkipWithError("algorithm library not found");
        return;
    }
    std::vector<unsigned char> reference = texture(w, h, 3, 0);
    OrvikSignal ref = record(reference.data(), w, h);
    const double m = 21.0;
    ref.doubleParams = {m, m, 0.0};
    alg->OrvikAlogrithmLiteProcess(&ref, ORVIK_ALG_STABILISE_REFERENCE);
    const std::vector<unsigned char> moved = texture(w, h, 3, 5);
    std::vector<unsigned char> frame(moved.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.data(), moved.data(), moved.size());
        state.ResumeTiming();
        OrvikSignal call = record(frame.data(), w, h);
        call.intParams = {0};
        benchmark::DoNotOptimize(alg->OrvikAlogrithmLiteProcess(&call, ORVIK_ALG_STABILISE));
    }
}

// The reference: cv::phaseCorrelate of the whole gray frame plus one frame copy.
void PhaseCorrelateFullFrame(benchmark::State &state)
{
    constexpr int w = 1920;
    constexpr int h = 1080;
    const std::vector<unsigned char> a = texture(w, h, 3, 0);
    const std::vector<unsigned char> b = texture(w, h, 3, 5);
    cv::Mat ga;
    cv::cvtColor(cv::Mat(h, w, CV_8UC3, const_cast<unsigned char *>(a.data())), ga, cv::COLOR_RGB2GRAY);
    cv::Mat fa;
    ga.convertTo(fa, CV_64F);
    std::vector<unsigned char> copy(b.size());
    for (auto _ : state) {
        cv::Mat gb, fb;
        cv::cvtColor(cv::Mat(h, w, CV_8UC3, const_cast<unsigned char *>(b.data())), gb, cv::COLOR_RGB2GRAY);
        gb.convertTo(fb, CV_64F);
        benchmark::DoNotOptimize(cv::phaseCorrelate(fa, fb));
        std::memcpy(copy.data(), b.data(), b.size());
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(LiveCropAndRecorderCopy)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(RegionMemcpyPlusFrame)->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(Stabilise911)->Unit(benchmark::kMillisecond);
BENCHMARK(PhaseCorrelateFullFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QCoreApplication::applicationDirPath() + "/../bin");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
