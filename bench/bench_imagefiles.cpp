// Ratios: BM_StillConversion / BM_Memcpy (the still's bytes copied once),
// BM_SaveGray16Tiff / BM_TiffcpNone (tiffcp rewriting the same file
// uncompressed; includes its process start).

#include "kxdata.h"
#include "stillimage.h"
#include "uimanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Builds a frame with a fixed byte pattern, so runs are repeatable; the caller owns it. The value
// is cut to a byte: i = 20 gives 265, stored as 9. As 13 is odd, each run of 256 bytes holds every
// value once.
std::unique_ptr<KxData> still(ORVIK::GENERAL::image_type type)
{
    std::unique_ptr<KxData> frame(new KxData(kWidth, kHeight, type));
    unsigned char *data = frame->GetData();
    for (uint64_t i = 0; i < frame->m_len; ++i)
        data[i] = uchar(i * 13 + 5);
    return frame;
}

void BM_Memcpy(benchmark::State &state)
{
    // The image type travels as the benchmark's integer argument and is cast back here;
    // BM_StillConversion does the same, so the two can be paired by type.
    const std::unique_ptr<KxData> frame = still(ORVIK::GENERAL::image_type(state.range(0)));
    std::vector<unsigned char> out(frame->m_len);
    for (auto _ : state) {
        std::memcpy(out.data(), frame->m_data, frame->m_len);
        benchmark::DoNotOptimize(out.data());
    }
}

// Picture of the still, then the offered RGB24 frame.
void BM_StillConversion(benchmark::State &state)
{
    const std::unique_ptr<KxData> frame = still(ORVIK::GENERAL::image_type(state.range(0)));
    for (auto _ : state) {
        const QImage image = ORVIK::UI::StillImage::toImage(frame.get());
        // toRgbFrame hands over a frame that the unique_ptr frees each round, so allocation and
        // release are part of the measured time.
        std::unique_ptr<KxData> offered(ORVIK::UI::StillImage::toRgbFrame(image));
        benchmark::DoNotOptimize(offered.get());
    }
}

void BM_SaveGray16Tiff(benchmark::State &state)
{
    // The folder and the files in it are deleted when dir goes out of scope.
    QTemporaryDir dir;
    const std::unique_ptr<KxData> frame = still(ORVIK::GENERAL::IMAGE_GRAY16);
    // One path for every iteration: the first creates the file, later ones write over it.
    const QString path = dir.filePath("g16.tif");
    for (auto _ : state)
        benchmark::DoNotOptimize(ORVIK::GLOBAL::UIManager::SaveGray16Tiff(frame.get(), path));
}

void BM_TiffcpNone(benchmark::State &state)
{
    const QString tiffcp = QStandardPaths::findExecutable("tiffcp");
    // Without the tool the benchmark reports an error and returns before the loop, instead of
    // timing failed process starts.
    if (tiffcp.isEmpty()) {
        state.SkipWithError("tiffcp (libtiff-tools) is not installed");
        return;
    }
    QTemporaryDir dir;
    const std::unique_ptr<KxData> frame = still(ORVIK::GENERAL::IMAGE_GRAY16);
    const QString source = dir.filePath("source.tif");
    // Written once before the loop, so making the input is not timed; it is the same picture
    // BM_SaveGray16Tiff saves.
    ORVIK::GLOBAL::UIManager::SaveGray16Tiff(frame.get(), source);
    for (auto _ : state) {
        // execute waits for the process to exit, so an iteration covers its start, the copy and
        // its end.
        QProcess::execute(tiffcp, {"-c", "none", source, dir.filePath("copy.tif")});
    }
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(ORVIK::GENERAL::IMAGE_RGB24)->Arg(ORVIK::GENERAL::IMAGE_GRAY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillConversion)->Arg(ORVIK::GENERAL::IMAGE_RGB24)->Arg(ORVIK::GENERAL::IMAGE_GRAY16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGray16Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffcpNone)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Hand-written main because the Qt application object must exist before the benchmarks run,
    // QProcess among them. argc and argv must outlive app, which keeps references to them.
    QCoreApplication app(argc, argv);
    // Takes the benchmark's own flags out of argc and argv before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
