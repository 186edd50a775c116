// One Z-stack page as the capture tool bar stores it (a copy of the shown
// frame, then TiffFileWriter::WriteKxData) against a direct libtiff JPEG
// write of the same RGB24 frame, at full HD and 4K. Both write into a
// temporary folder, one page per iteration into one open file.

#include "kxdata.h"
#include "tifffile.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::TiffFileWriter;

namespace {

// Compares storing one page through the project's TIFF writer with driving libtiff directly on an
// equal frame. Both benchmarks take width and height from their ranges, get the same generated
// picture and keep one file open, so each iteration adds a page. The picture repeats no flat
// colour: byte 0 is 0, while byte 4096 is 31, as the second term shifts the pattern every 4096
// bytes.
std::unique_ptr<KxData> makeFrame(int width, int height)
{
    auto frame = std::make_unique<KxData>(width, height, ORVIK::GENERAL::IMAGE_RGB24);
    unsigned char *data = frame->GetData();
    const size_t bytes = size_t(width) * size_t(height) * 3;
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>((i * 7 + i / 4096 * 31) & 0xff);
    return frame;
}

void BM_ZStackPage(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::unique_ptr<KxData> shown = makeFrame(width, height);
    QTemporaryDir dir;
    TiffFileWriter writer(QDir(dir.path()).filePath("stack.tiff"), 2);
    for (auto _ : state) {
        // The copy and its release are inside the loop on purpose: they count as part of storing a
        // page.
        const std::unique_ptr<KxData> copy(new KxData(*shown));
        benchmark::DoNotOptimize(writer.WriteKxData(copy.get()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 3);
}

void BM_DirectLibtiffJpeg(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::unique_ptr<KxData> shown = makeFrame(width, height);
    QTemporaryDir dir;
    TIFF *tif = TIFFOpen(QDir(dir.path()).filePath("direct.tiff").toLocal8Bit().constData(), "w");
    if (!tif) {
        state.SkipWithError("TIFFOpen failed");
        return;
    }
    const size_t rowBytes = size_t(width) * 3;
    std::unique_ptr<unsigned char[]> row(new unsigned char[rowBytes]);
    for (auto _ : state) {
        // TIFFWriteDirectory below starts an empty directory, so the tags have to be set again for
        // each page.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        // Must precede the quality, a tag that exists only once the JPEG codec is selected.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Asked for last, because libtiff derives the strip height from the tags already set.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        const unsigned char *pixels = shown->m_data;
        for (int y = 0; y < height; ++y) {
            // libtiff may alter the row it is given, so a scratch row keeps the source intact for
            // the next page. At 1920 pixels, row 2 starts at byte 11,520.
            std::memcpy(row.get(), pixels + rowBytes * size_t(y), rowBytes);
            TIFFWriteScanline(tif, row.get(), uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 3);
}

} // namespace

BENCHMARK(BM_ZStackPage)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLibtiffJpeg)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set before; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
