// The viewer's display pass and pixel step against references on the same
// data: memcpy (neutral pass), cv::LUT plus memcpy (levels and brightness),
// OpenCV RGB -> HLS -> RGB (hue and saturation). Compare ours / reference.

#include "colortransfer.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "uimanager.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "benchgui.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::IMAGE_RGB24;
using ORVIK::GENERAL::KxData;
using ORVIK::UI::ColorParameters;
using ORVIK::UI::ColorTables;
using ORVIK::UI::KxDataViewer;
namespace ColorTransfer = ORVIK::UI::ColorTransfer;


namespace {

// Times how long the viewer takes to show a frame and how much of that is the pixel step, at three
// frame sizes. makeFrame builds the same pseudo-random RGB frame for a run and its reference, and
// setBytes turns its length into a byte rate. The pass runs go through a KxDataViewer and the Qt
// event loop, while the step runs call adjustRgb24 directly from one buffer to another. Sizes
// reach the runs as range(0) for the width and range(1) for the height.
std::unique_ptr<KxData> makeFrame(int width, int height)
{
    std::unique_ptr<KxData> frame(new KxData(width, height, IMAGE_RGB24));
    unsigned char *data = frame->GetData();
    uint32_t seed = 12345;
    for (uint64_t i = 0; i < frame->m_len; ++i) {
        // A linear congruential step modulo 2^32; unsigned wrap-around is defined. The top byte is
        // used because the low bits of such a sequence repeat after few steps. The first step
        // turns 12345 into 87628868, whose top byte is 5.
        seed = seed * 1664525u + 1013904223u;
        data[i] = uint8_t(seed >> 24);
    }
    return frame;
}

// Counts the frame's bytes once per iteration, however many copies or conversions a run makes, so
// rates compare within a group.
void setBytes(benchmark::State &state, const KxData &frame)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.m_len));
}

// Has to match the levels and brightness set in BM_B2_LevelsBrightnessPass, or the pass, the step
// and the cv::LUT reference would time different settings.
ColorParameters levelsAndBrightness()
{
    ColorParameters p;
    p.brightness = 10;
    p.leftLevel = 20;
    p.rightLevel = 230;
    return p;
}

// B1: a neutral live pass.
void BM_B1_NeutralLivePass(benchmark::State &state)
{
    // Declared before the viewer, which is handed a bare pointer to it, so the frame is destroyed
    // last.
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    KxDataViewer viewer;
    viewer.setLiveView(true);
    for (auto _ : state) {
        viewer.setData(frame.get(), false);
        // Delivers what setData leaves queued, so that the display work falls into this iteration
        // instead of piling up in the event queue.
        QCoreApplication::processEvents();
    }
    setBytes(state, *frame);
}

void BM_B1_Memcpy(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    std::vector<unsigned char> dst(frame->m_len);
    for (auto _ : state) {
        std::memcpy(dst.data(), frame->m_data, frame->m_len);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    setBytes(state, *frame);
}

// B2: levels plus brightness, the whole live pass and the pixel step alone.
void BM_B2_LevelsBrightnessPass(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    // The levels travel with the frame, while the brightness is set on the viewer.
    frame->SetLevels(20, 230, 1.0);
    KxDataViewer viewer;
    viewer.setLiveView(true);
    viewer.setBrightness(10);
    for (auto _ : state) {
        viewer.setData(frame.get(), false);
        QCoreApplication::processEvents();
    }
    setBytes(state, *frame);
}

void BM_B2_LevelsBrightnessStep(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    // Built once before the loop, so the time covers the pixels and not the table construction.
    const ColorTables tables =
        ColorTransfer::buildTransferTables(levelsAndBrightness(), ColorTables::identity(), true);
    std::vector<unsigned char> dst(frame->m_len);
    const size_t pixels = size_t(frame->m_width) * size_t(frame->m_height);
    for (auto _ : state) {
        // The two zeros stand where the B3 step passes 30 and 40, so hue and saturation stay
        // neutral here.
        ColorTransfer::adjustRgb24(frame->m_data, dst.data(), pixels, tables, 0, 0, false);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, *frame);
}

void BM_B2_CvLutMemcpy(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    const ColorTables tables =
        ColorTransfer::buildTransferTables(levelsAndBrightness(), ColorTables::identity(), true);
    // One row of 256 three-channel entries: cv::LUT looks up each channel of a pixel in the same
    // channel of the entry, so the three tables can differ.
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec3b>(0, i) =
            cv::Vec3b(tables.channel[0][i], tables.channel[1][i], tables.channel[2][i]);
    // A view of the frame's bytes. No step is passed, so OpenCV takes the rows as packed: 1920
    // pixels make 5760 bytes.
    const cv::Mat src(frame->m_height, frame->m_width, CV_8UC3, frame->m_data);
    cv::Mat mapped(src.size(), CV_8UC3);
    std::vector<unsigned char> shown(frame->m_len);
    for (auto _ : state) {
        cv::LUT(src, lut, mapped);
        std::memcpy(shown.data(), mapped.data, frame->m_len);
        benchmark::DoNotOptimize(shown.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, *frame);
}

// B3: hue and saturation.
void BM_B3_HueSaturationStep(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    // Identity tables change no value, which leaves the hue and saturation work to be timed.
    const ColorTables tables = ColorTables::identity();
    std::vector<unsigned char> dst(frame->m_len);
    const size_t pixels = size_t(frame->m_width) * size_t(frame->m_height);
    for (auto _ : state) {
        ColorTransfer::adjustRgb24(frame->m_data, dst.data(), pixels, tables, 30, 40, false);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, *frame);
}

void BM_B3_CvHls(benchmark::State &state)
{
    auto frame = makeFrame(int(state.range(0)), int(state.range(1)));
    const cv::Mat src(frame->m_height, frame->m_width, CV_8UC3, frame->m_data);
    // Left empty: the first conversion allocates each, and later ones reuse them because size and
    // type stay the same.
    cv::Mat hls, out;
    for (auto _ : state) {
        cv::cvtColor(src, hls, cv::COLOR_RGB2HLS);
        cv::cvtColor(hls, out, cv::COLOR_HLS2RGB);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
    setBytes(state, *frame);
}

// The largest size, 5472 x 3648, makes 59885568 bytes a frame.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Args({5472, 3648})->Unit(benchmark::kMillisecond);
}

// Wall time, since the library's default is the main thread's CPU time, which would miss work done
// on other threads.
BENCHMARK(BM_B1_NeutralLivePass)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B1_Memcpy)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B2_LevelsBrightnessPass)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B2_LevelsBrightnessStep)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B2_CvLutMemcpy)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B3_HueSaturationStep)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_B3_CvHls)->Apply(sizes)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before a benchmark body creates a viewer, and lives until run returns.
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
