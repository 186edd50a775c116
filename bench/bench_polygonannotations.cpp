// The polygon annotations against a plain segment loop over the points they
// test; compare ours / reference:
// - contains and edgeHitTest on a 5,000-point curve (type 12) against the
//   loop over its flattened outline;
// - contains on a 10,000-vertex polygon (type 17) against the loop over its
//   vertices.
// The probe lies inside the bounds and far from every edge, so every edge is
// looked at.

#include "annotation.h"
#include "annotationmanger.h"
#include "polyannotation.h"

#include <QGraphicsScene>
#include <QGraphicsView>

#include "benchgui.h"
#include "segmentloop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QPointF kProbe(2000, 2000);

// Around a circle of radius 1500 about (2000, 2000), with a wobble.
std::vector<QPointF> ring(int count)
{
    std::vector<QPointF> points;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * 3.141592653589793 * i / count;
        const double r = 1500 + 20 * std::sin(i * 0.7);
        points.emplace_back(2000 + r * std::cos(a), 2000 + r * std::sin(a));
    }
    return points;
}

struct Shape
{
    explicit Shape(int type, int count) : scene(0, 0, 4000, 4000), view(&scene)
    {
        manager.init(&view);
        auto annotation = std::make_shared<Annotation>();
        annotation->setType(type);
        annotation->setCoordinates(ring(count));
        item = qobject_cast<PolyQtAnnotation *>(manager.addAnnotation(annotation));
    }
    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
    PolyQtAnnotation *item = nullptr;
};

void BM_CurveContains(benchmark::State &state)
{
    Shape shape(12, 5000);
    const QPointF local = shape.item->mapFromScene(kProbe);
    for (auto _ : state)
        benchmark::DoNotOptimize(shape.item->contains(local));
    state.counters["outline"] = double(shape.item->getAnnotation()->derivedPoints().size());
}
BENCHMARK(BM_CurveContains);

void BM_CurveEdgeHitTest(benchmark::State &state)
{
    Shape shape(12, 5000);
    for (auto _ : state)
        benchmark::DoNotOptimize(shape.item->edgeHitTest(kProbe));
}
BENCHMARK(BM_CurveEdgeHitTest);

void BM_CurveSegmentLoop(benchmark::State &state)
{
    Shape shape(12, 5000);
    const std::vector<QPointF> outline = shape.item->getAnnotation()->derivedPoints();
    for (auto _ : state)
        benchmark::DoNotOptimize(nearestSegmentSquared(outline, kProbe, false));
}
BENCHMARK(BM_CurveSegmentLoop);

void BM_PolygonContains(benchmark::State &state)
{
    Shape shape(17, 10000);
    shape.item->finish();
    const QPointF local = shape.item->mapFromScene(kProbe);
    for (auto _ : state)
        benchmark::DoNotOptimize(shape.item->contains(local));
}
BENCHMARK(BM_PolygonContains);

void BM_PolygonSegmentLoop(benchmark::State &state)
{
    const std::vector<QPointF> points = ring(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(nearestSegmentSquared(points, kProbe, true));
}
BENCHMARK(BM_PolygonSegmentLoop);

} // namespace

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
