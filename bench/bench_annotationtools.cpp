// The annotation tools and the manager's restyle against the plain work they
// are built on, on the same data; compare ours / reference:
// - a tool's pickAnnotation among 200 rectangles on a shown view against a
//   plain loop over all their coordinates for the nearest one;
// - applyStyle on 1,000 painted rectangles (labels, outlines, value table,
//   one change signal) against 1,000 updateGeometry calls on their
//   annotations.

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationtool.h"
#include "measurestyle.h"
#include "qtannotation.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineF>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

class ProbeTool : public AnnotationTool
{
public:
    explicit ProbeTool(AnnotationManger *manager)
        : AnnotationTool(manager, ORVIK::MEASURE::SHAPE_NONE)
    {
    }
    QString name() const override { return QStringLiteral("probe"); }
};

// n rectangles of 40 x 30 in rows of 20, 50 pixels apart, on a shown view
// at 100 % that has painted them once.
struct Scene
{
    explicit Scene(int n)
    {
        scene.setSceneRect(0, 0, 1200, 3000);
        view.setScene(&scene);
        view.resize(1200, 900);
        view.show();
        manager.init(&view);
        for (int i = 0; i < n; ++i) {
            const QPointF corner(10 + 50 * (i % 20), 10 + 50 * (i / 20));
            auto annotation = std::make_shared<Annotation>();
            annotation->setType(9);
            annotation->setName(QStringLiteral("Annotation %1").arg(i + 1));
            annotation->setCoordinates({corner, corner + QPointF(40, 30)});
            manager.addAnnotation(annotation);
        }
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

// On the left edge of the 47th rectangle.
const QPointF kPick(10 + 50 * 6, 10 + 50 * 2 + 12);

void BM_PickAnnotation200(benchmark::State &state)
{
    Scene s(200);
    ProbeTool tool(&s.manager);
    const QPoint at = s.view.mapFromScene(kPick);
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.pickAnnotation(at));
}

void BM_NearestCoordinateLoop200(benchmark::State &state)
{
    Scene s(200);
    std::vector<std::shared_ptr<Annotation>> annotations;
    for (QtAnnotation *item : s.manager.getItems())
        annotations.push_back(item->getAnnotation());
    for (auto _ : state) {
        const QPointF p = s.view.mapToScene(s.view.mapFromScene(kPick));
        const Annotation *best = nullptr;
        double bestDistance = std::numeric_limits<double>::max();
        for (const std::shared_ptr<Annotation> &a : annotations)
            for (const QPointF &c : a->getCoordinates()) {
                const double d = QLineF(p, c).length();
                if (d <= bestDistance) {
                    bestDistance = d;
                    best = a.get();
                }
            }
        benchmark::DoNotOptimize(best);
    }
}

void BM_ApplyStyle1000(benchmark::State &state)
{
    Scene s(1000);
    MeasureStyle style;
    style.decimalDigits = 3;
    for (auto _ : state)
        s.manager.applyStyle(style);
}

void BM_UpdateGeometry1000(benchmark::State &state)
{
    Scene s(1000);
    std::vector<std::shared_ptr<Annotation>> annotations;
    for (QtAnnotation *item : s.manager.getItems())
        annotations.push_back(item->getAnnotation());
    for (auto _ : state)
        for (const std::shared_ptr<Annotation> &a : annotations)
            a->updateGeometry();
}

} // namespace

BENCHMARK(BM_PickAnnotation200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestCoordinateLoop200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyStyle1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateGeometry1000)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
