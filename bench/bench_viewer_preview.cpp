// The viewer's stitch, blend and playback paths against references on the
// same data:
//   finishStitch of 100 tiles (10 x 10 of 1000 x 1000) into a 10000 x 10000
//     mosaic vs a QPainter::drawImage loop into one image (peak RSS counter);
//   op 635 on a 1920 x 1080 tile with a left overlap strip vs a plain mean
//     loop over the same strip;
//   a 2048 x 2048 page shown through the playback thread (command to kxdPos)
//     vs ReadNext + setData on the calling thread, gray8 and gray16; the
//     counter margin_ms is 40 ms minus the time per page.

#include "algorithmlibrary.h"
#include "kxdata.h"
#include "kxdataviewer.h"
#include "kxdplaythread.h"
#include "orvikalgorithm.h"
#include "tifffile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsScene>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::UI::KxDataViewer;
using ORVIK::UI::KxdPlayThread;

namespace {

constexpr int kTile = 1000;
constexpr int kTilesPerSide = 10;

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QImage tileImage(int i)
{
    QImage image(kTile, kTile, QImage::Format_RGB888);
    image.fill(QColor((i * 37) % 256, (i * 91) % 256, (i * 13) % 256));
    return image;
}

void BM_FinishStitch(benchmark::State &state)
{
    QSettings().setValue(QStringLiteral("ganeral/Stitch_enable_merge"), false);
    for (auto _ : state) {
        state.PauseTiming();
        auto viewer = std::make_unique<KxDataViewer>();
        viewer->scene()->setSceneRect(0, 0, 40000, 40000);
        // Offsets from the scene centre so that the tiles tile the mosaic.
        for (int i = 0; i < kTilesPerSide * kTilesPerSide; ++i) {
            QImage tile = tileImage(i);
            const QPointF offset((i % kTilesPerSide) * kTile, (i / kTilesPerSide) * kTile);
            viewer->addStitchItem(tile, offset, Qt::blue, true);
        }
        state.ResumeTiming();
        viewer->finishStitch();
        viewer->waitForStitchResult();
        state.PauseTiming();
        benchmark::DoNotOptimize(viewer->currentData());
        viewer.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

void BM_DrawImageLoop(benchmark::State &state)
{
    std::vector<QImage> tiles;
    for (int i = 0; i < kTilesPerSide * kTilesPerSide; ++i)
        tiles.push_back(tileImage(i));
    for (auto _ : state) {
        QImage mosaic(kTile * kTilesPerSide, kTile * kTilesPerSide, QImage::Format_RGB888);
        mosaic.fill(Qt::black);
        QPainter painter(&mosaic);
        for (int i = 0; i < int(tiles.size()); ++i)
            painter.drawImage(QPoint((i % kTilesPerSide) * kTile, (i / kTilesPerSide) * kTile), tiles[i]);
        painter.end();
        benchmark::DoNotOptimize(mosaic.constBits());
    }
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

struct BlendData
{
    static constexpr int w = 1920, h = 1080;
    std::vector<unsigned char> tile = std::vector<unsigned char>(size_t(w) * h * 3, 200);
    std::vector<unsigned char> background = std::vector<unsigned char>(size_t(w) * h * 3, 30);
    std::vector<unsigned char> mask = std::vector<unsigned char>(size_t(w) * h * 3, 255);
    BlendData()
    {
        for (int y = 0; y < h; ++y)
            std::memset(mask.data() + size_t(y) * w * 3, 0, size_t(w / 5) * 3); // left fifth overlaps
    }
};

void BM_BlendTile635(benchmark::State &state)
{
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QCoreApplication::applicationDirPath() + "/../bin");
    std::unique_ptr<COrvikAlgorithmDllLite> alg = ORVIK::GENERAL::AlgorithmLibrary::create();
    if (!alg) {
        state.SkipWithError("libOrvikAlgorithmDllLite.so not found in <build>/bin");
        return;
    }
    BlendData d;
    const std::vector<unsigned char> original = d.tile;
    for (auto _ : state) {
        state.PauseTiming();
        d.tile = original;
        state.ResumeTiming();
        OrvikSignal r;
        r.inputs = {d.tile.data(), d.background.data(), d.mask.data()};
        r.outputs = {d.tile.data()};
        r.height = BlendData::h;
        r.width = BlendData::w;
        r.inChannels = 3;
        r.inCount = 3;
        r.flag = 1;
        r.intParams = {0};
        benchmark::DoNotOptimize(alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_BLEND_TILE));
    }
}

void BM_PlainMeanLoop(benchmark::State &state)
{
    BlendData d;
    for (auto _ : state) {
        for (int y = 0; y < BlendData::h; ++y) {
            const size_t row = size_t(y) * BlendData::w * 3;
            for (int x = 0; x < BlendData::w; ++x) {
                const size_t i = row + size_t(x) * 3;
                if (d.mask[i] >= 128)
                    continue;
                for (int c = 0; c < 3; ++c)
                    d.tile[i + c] = uint8_t((d.tile[i + c] + d.background[i + c] + 1) / 2);
            }
        }
        benchmark::DoNotOptimize(d.tile.data());
    }
}

QString writePages(const QString &folder, ORVIK::GENERAL::image_type type)
{
    const QString path = folder + (type == ORVIK::GENERAL::IMAGE_GRAY8 ? "/gray8.tif" : "/gray16.tif");
    ORVIK::GENERAL::TiffFileWriter writer(path, 0);
    for (int i = 0; i < 4; ++i) {
        KxData page(2048, 2048, type);
        uint8_t *p = page.GetData();
        for (uint64_t b = 0; b < page.m_len; ++b)
            p[b] = uint8_t((b * 7 + uint64_t(i) * 31) >> 3);
        writer.WriteKxData(&page);
    }
    return path;
}

QTemporaryDir &benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_PlaybackPage(benchmark::State &state)
{
    const auto type = ORVIK::GENERAL::image_type(state.range(0));
    const QString path = writePages(benchFolder().path(), type);
    KxDataViewer viewer;
    viewer.LoadMultiFrameTiff(path);
    KxdPlayThread *thread = viewer.playThread();
    if (!thread || thread->pageCount() == 0) {
        state.SkipWithError("the page file does not open");
        return;
    }
    // The GUI thread blocks in its event loop until kxdPos arrives (queued,
    // after the viewer's frameChanged, so the page is on the image item by
    // then). Polling instead would take a core from the playback thread.
    QEventLoop loop;
    int reports = 0;
    QObject::connect(thread, &KxdPlayThread::kxdPos, &loop, [&](int, int) {
        ++reports;
        loop.quit();
    });
    auto waitForReport = [&](int before) {
        while (reports == before)
            loop.exec();
        // Busy ends just after the report: the thread only relocks.
        while (thread->isBusy())
            QThread::yieldCurrentThread();
    };
    waitForReport(0);
    QElapsedTimer timer;
    qint64 total = 0;
    for (auto _ : state) {
        timer.start();
        const int before = reports;
        thread->issue(KxdPlayThread::Next);
        waitForReport(before);
        total += timer.nsecsElapsed();
    }
    state.SetLabel(type == ORVIK::GENERAL::IMAGE_GRAY8 ? "gray8" : "gray16");
    const double perPage = state.iterations() ? double(total) / 1e6 / double(state.iterations()) : 0;
    state.counters["margin_ms"] = 40.0 - perPage;
}

// The reference delivers the viewer's queued frameChanged too, as the
// playback run does, so that both put the page on the image item.
void BM_ReadNextSetData(benchmark::State &state)
{
    const auto type = ORVIK::GENERAL::image_type(state.range(0));
    const QString path = writePages(benchFolder().path(), type);
    KxDataViewer viewer;
    ORVIK::GENERAL::TiffFileReader reader(path);
    for (auto _ : state) {
        KxData *page = reader.ReadNext();
        viewer.setData(page, true);
        QCoreApplication::processEvents();
    }
    state.SetLabel(type == ORVIK::GENERAL::IMAGE_GRAY8 ? "gray8" : "gray16");
}

} // namespace

BENCHMARK(BM_FinishStitch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DrawImageLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BlendTile635)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMeanLoop)->Unit(benchmark::kMillisecond);
// Real time: the calling thread sleeps while the playback thread works.
BENCHMARK(BM_PlaybackPage)->Arg(ORVIK::GENERAL::IMAGE_GRAY8)->Arg(ORVIK::GENERAL::IMAGE_GRAY16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadNextSetData)->Arg(ORVIK::GENERAL::IMAGE_GRAY8)->Arg(ORVIK::GENERAL::IMAGE_GRAY16)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TessaviewBench"));
    return gui.run(argc, argv);
}
