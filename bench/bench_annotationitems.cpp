// The annotation items and manager against the plain work they are built on,
// on the same data; compare ours / reference:
// - the statistics of a 500 x 500 rectangle on a 5472 x 3648 RGB24 frame
//   against a tight loop over the same pixels;
// - the grid item at spacing 1 against one drawLines of the same lines;
// - buildFromModel of 1,000 annotations with a listener that publishes
//   toJsonText on every change signal against the same without a listener.

#include "annotation.h"
#include "annotationitemfactory.h"
#include "annotationlist.h"
#include "annotationmanger.h"
#include "annotationservice.h"
#include "annotationvaluetable.h"
#include "cgridlineitem.h"
#include "polylineqtannotation.h"
#include "settingsmanager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLine>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QVector>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Pairs annotation work with hand-written equivalents: region statistics with a pixel loop, the
// grid item with one line batch, and a model build with a change listener with the same build
// without one. The inputs are generated in memory, so no file access enters the times. Grid and
// build benchmarks use process-wide objects, the settings and the item factory, and what they set
// there stays for later runs.
const QRect kRegion(2000, 1500, 500, 500);

QImage frame()
{
    // Built once; returning by value shares the pixel data, and the benchmarks only read it, so no
    // deep copy is made.
    static const QImage image = [] {
        QImage im(5472, 3648, QImage::Format_RGB888);
        for (int y = 0; y < im.height(); ++y) {
            uchar *line = im.scanLine(y);
            for (int x = 0; x < im.width() * 3; ++x)
                line[x] = uchar((x * 7 + y * 13) & 0xff);
        }
        return im;
    }();
    return image;
}

void BM_RectangleStatistics(benchmark::State &state)
{
    const QImage image = frame();
    for (auto _ : state) {
        const auto s = AnnotationValueTable::regionStatistics(image, QRectF(kRegion));
        benchmark::DoNotOptimize(s.mean);
    }
}

void BM_RectangleStatisticsTightLoop(benchmark::State &state)
{
    const QImage image = frame();
    for (auto _ : state) {
        // 64-bit sums are needed: 250,000 pixels with squares up to 65,025 can reach about 16
        // billion.
        int64_t sum = 0, squares = 0;
        int lo = 255, hi = 0;
        // QRect::bottom() is the last row inside, 1500 + 500 - 1 = 1999, hence <= to visit all 500
        // rows.
        for (int y = kRegion.top(); y <= kRegion.bottom(); ++y) {
            const uchar *p = image.constScanLine(y) + 3 * kRegion.left();
            for (int x = 0; x < kRegion.width(); ++x, p += 3) {
                // The weights add up to 32, so the shift by 5 keeps v within 0 to 255. The
                // region's first pixel has bytes 60, 67 and 74: (660 + 1072 + 370) >> 5 = 65.
                const int v = (11 * p[0] + 16 * p[1] + 5 * p[2]) >> 5;
                sum += v;
                squares += v * v;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        const double n = double(kRegion.width()) * kRegion.height();
        const double mean = double(sum) / n;
        // Standard deviation as the root of the mean square minus the squared mean, so one pass
        // over the pixels is enough.
        benchmark::DoNotOptimize(std::sqrt(float(double(squares) / n - mean * mean)));
        benchmark::DoNotOptimize(lo + hi);
    }
}

void BM_GridSpacing1(benchmark::State &state)
{
    // These settings belong to the shared instance and are not restored afterwards.
    ORVIK::GLOBAL::SettingsManager::instance()->show_grid_line = true;
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = 0;
    CGridLineItem grid;
    grid.setRect(0, 0, 1000, 800);
    grid.setStep(1);
    QImage target(1000, 800, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    for (auto _ : state) {
        // A new painter per iteration, as in the reference, so painter setup weighs on both sides.
        QPainter painter(&target);
        grid.paint(&painter, &option, nullptr);
    }
}

void BM_GridSpacing1OneDrawLines(benchmark::State &state)
{
    QVector<QLine> lines;
    // Both ends are included, giving 1001 vertical and 801 horizontal lines, 1802 in one call.
    for (int x = 0; x <= 1000; ++x)
        lines << QLine(x, 0, x, 800);
    for (int y = 0; y <= 800; ++y)
        lines << QLine(0, y, 1000, y);
    QImage target(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.setPen(QPen(QBrush(Qt::red), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLines(lines);
    }
}

QJsonObject thousandAnnotations()
{
    QJsonArray shapes;
    // Each shape is a two-point line with coordinates as a flat x, y list; i = 10 runs from (10,
    // 10) to (60, 30). All use type 3, the one type buildFromModel registers.
    for (int i = 0; i < 1000; ++i)
        shapes.append(QJsonObject{{"Color", "#ff0000"},
                                  {"Coordinates", QJsonArray{i, i, i + 50, i + 20}},
                                  {"Name", QString("a%1").arg(i)},
                                  {"PartOfGroup", "None"},
                                  {"Type", 3},
                                  {"TypeString", "Line"}});
    return QJsonObject{{"Groups", QJsonArray{}}, {"Shapes", shapes}};
}

void buildFromModel(benchmark::State &state, bool listener)
{
    AnnotationItemFactory::instance().registerItem(
        3, [](const std::shared_ptr<Annotation> &a, AnnotationManger *m) {
            return new PolylineQtAnnotation(a, m, 1.0f);
        });
    const QJsonObject file = thousandAnnotations();
    QGraphicsScene scene(0, 0, 2000, 2000);
    QGraphicsView view(&scene);
    int published = 0;
    for (auto _ : state) {
        // Creating, connecting and loading the manager is left out of the time, and so is its
        // deletion below.
        state.PauseTiming();
        auto *manager = new AnnotationManger;
        manager->init(&view);
        if (listener)
            QObject::connect(manager, &AnnotationManger::annotaionMangerChanged, manager,
                             [manager, &published] {
                                 // The comparison adds 1 for each non-empty text, so this counts
                                 // publications, not characters.
                                 published += manager->toJsonText().size() > 0;
                             });
        manager->service()->load(file, 1, 1);
        state.ResumeTiming();
        manager->buildFromModel();
        state.PauseTiming();
        delete manager;
        // The timer must be running again when the loop turns, because the next iteration begins
        // by pausing it.
        state.ResumeTiming();
    }
    // Average publications per build; it stays 0 without the listener.
    state.counters["published"] = double(published) / double(state.iterations());
}

void BM_BuildFromModelWithListener(benchmark::State &state)
{
    buildFromModel(state, true);
}

void BM_BuildFromModelWithoutListener(benchmark::State &state)
{
    buildFromModel(state, false);
}

} // namespace

BENCHMARK(BM_RectangleStatistics)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectangleStatisticsTightLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridSpacing1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridSpacing1OneDrawLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFromModelWithListener)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFromModelWithoutListener)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The scene views are widgets and need an application object, which BENCHMARK_MAIN would not
    // create, so control goes through BenchGui.
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
