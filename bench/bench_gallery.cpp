// Ratios: BM_ThumbnailsSerial / BM_ThumbnailsPool (the same files, one call
// after another on this thread against the global pool); BM_ThumbnailsPool
// (JPEG) / BM_Mogrify (`mogrify -define jpeg:size=200x160 -thumbnail 100x80`
// into another folder, one process for all files); BM_ShowFolder (the GUI
// thread's part of a listing: list, clear, start the job) / BM_LsT (`ls -t`
// on the same folder, including its process start).
// Argument: the number of files. 4000 x 3000 JPEGs, 2448 x 2048 TIFFs.

#include "benchgui.h"

#include "galleyscene.h"
#include "thumbnailloader.h"
#include "tifffile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtConcurrent>

#include <map>

namespace {

// The image files are made on demand by files(), under the folder main stores in g_root, and kept
// for later benchmarks with the same kind and count. The thumbnail benchmarks decode large JPEGs
// or TIFFs, whereas the listing ones use thousands of tiny PNGs, where the number of entries
// matters and not their size. Each benchmark gets its count from the Arg of its registration and
// prepares its files before the timed loop.
enum Kind { kJpeg = 0, kTiff = 1, kSmallPng = 2 };

// Must be set before gui.run(), since files() builds its paths from it.
QString g_root;

// Files of kind made once per count, reused by every benchmark.
QStringList files(Kind kind, int count)
{
    static std::map<std::pair<int, int>, QStringList> made;
    // A reference into the map, so the paths appended below are what the next call with this kind
    // and count returns.
    auto &list = made[{kind, count}];
    if (!list.isEmpty())
        return list;
    // Kind and count both go into the name, so sets don't mix: 5000 small PNGs land in k2n5000.
    const QString folder = QDir(g_root).filePath(QString("k%1n%2").arg(kind).arg(count));
    QDir().mkpath(folder);
    QImage image(kind == kJpeg ? QSize(4000, 3000)
                 : kind == kTiff ? QSize(2448, 2048)
                                 : QSize(32, 24),
                 QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        // Runs over bytes, three to a pixel. The sum wraps at 256, which gives a repeating
        // diagonal ramp.
        for (int x = 0; x < image.width() * 3; ++x)
            row[x] = uchar(x * 7 + y * 3);
    }
    for (int i = 0; i < count; ++i) {
        const QString suffix = kind == kJpeg ? "jpg" : kind == kTiff ? "tif" : "png";
        const QString path = QDir(folder).filePath(QString("f%1.%2").arg(i).arg(suffix));
        // Only the first large image is encoded, and the rest are copies of that file, which keeps
        // the setup short. Small PNGs are each saved on their own.
        if (i == 0 || kind == kSmallPng) {
            if (kind == kTiff) {
                // The writer goes out of scope at the end of this block, before the next turn
                // copies the file.
                ORVIK::GENERAL::TiffFileWriter writer(path, 2);
                writer.WriteImage(image);
            } else {
                image.save(path);
            }
        } else {
            // list.first() is f0, appended at the end of the first turn.
            QFile::copy(list.first(), path);
        }
        list << path;
    }
    return list;
}

void BM_ThumbnailsSerial(benchmark::State &state, Kind kind)
{
    const QStringList paths = files(kind, int(state.range(0)));
    for (auto _ : state) {
        for (const QString &path : paths) {
            QImage thumb;
            benchmark::DoNotOptimize(ThumbnailLoader::paintThumbnail(path, &thumb));
        }
    }
}

void BM_ThumbnailsPool(benchmark::State &state, Kind kind)
{
    const QStringList paths = files(kind, int(state.range(0)));
    std::function<void(const QString &)> paint = [](const QString &path) {
        QImage thumb;
        ThumbnailLoader::paintThumbnail(path, &thumb);
    };
    // blockingMap returns once every path has been handled, so one pass covers the whole list as
    // in the serial benchmark.
    for (auto _ : state)
        QtConcurrent::blockingMap(paths, paint);
}

void BM_Mogrify(benchmark::State &state)
{
    const QStringList paths = files(kJpeg, int(state.range(0)));
    const QString out = QDir(g_root).filePath("mogrify");
    QDir().mkpath(out);
    // With -path the results go to a folder of their own, so the source JPEGs stay as they are for
    // the other benchmarks.
    QStringList args{"-path", out, "-define", "jpeg:size=200x160", "-thumbnail", "100x80"};
    args << paths;
    for (auto _ : state) {
        // execute waits for the process and returns -2 if it can't start and -1 if it crashes, so
        // a missing program is reported too.
        if (QProcess::execute("mogrify", args) != 0)
            state.SkipWithError("mogrify failed");
    }
}

void BM_ShowFolder(benchmark::State &state)
{
    const QString folder = QFileInfo(files(kSmallPng, int(state.range(0))).first()).path();
    GalleyScene scene;
    for (auto _ : state) {
        scene.showFolder(folder);
        state.PauseTiming();
        // The wait is left out of the timing, yet it's needed: without it the next showFolder
        // could run while the previous job is still at work.
        scene.waitForJob(600000);
        state.ResumeTiming();
    }
}

// QDir's own time-sorted listing, which showFolder avoids.
void BM_ListFolder(benchmark::State &state)
{
    const QString folder = QFileInfo(files(kSmallPng, int(state.range(0))).first()).path();
    for (auto _ : state) {
        // QDir keeps the entries it has read, so a new object per pass makes it read and sort the
        // folder again.
        QDir dir(folder);
        dir.setNameFilters({"*.bmp", "*.jpeg", "*.jpg", "*.png", "*.tiff", "*.tif", "*.ico"});
        dir.setSorting(QDir::Time);
        benchmark::DoNotOptimize(dir.entryInfoList().size());
    }
}

void BM_LsT(benchmark::State &state)
{
    const QString folder = QFileInfo(files(kSmallPng, int(state.range(0))).first()).path();
    for (auto _ : state) {
        QProcess ls;
        // Output is discarded, so passing 5000 names through a pipe isn't part of the time.
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start("ls", {"-t", folder});
        ls.waitForFinished(60000);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ThumbnailsSerial, jpeg, kJpeg)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailsPool, jpeg, kJpeg)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mogrify)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailsSerial, tiff, kTiff)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailsPool, tiff, kTiff)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowFolder)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolder)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsT)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Installed before the GUI object is made, so it also covers messages from its construction.
    // Debug text is dropped and the rest goes to stderr, away from results printed on stdout.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    BenchGui gui(argc, argv);
    g_root = gui.folder();
    return gui.run(argc, argv);
}
