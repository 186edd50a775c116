// The pointer moving over axis distance items, whose bounds are the whole
// scene (so every move asks each of them for a hit), against the same over
// line items of ordinary bounds; compare ours / reference. 200 items each in
// a 2000 x 2000 scene, 100 moves per iteration through the scene's own
// mouse-move dispatch (hover and hit tests).

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "cdannotation.h"
#include "polylineqtannotation.h"
#include "settingsmanager.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kItems = 200;
constexpr int kMoves = 100;

std::shared_ptr<Annotation> annotationOf(int type, const QPointF &a, const QPointF &b)
{
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(type);
    annotation->setCoordinates({a, b});
    return annotation;
}

void movePointer(benchmark::State &state, bool axisItems)
{
    QGraphicsScene scene(0, 0, 2000, 2000);
    QGraphicsView view(&scene);
    AnnotationManger manager;
    manager.init(&view);
    for (int i = 0; i < kItems; ++i) {
        const QPointF a(5 + 9.5 * i, 10 + 9 * i);
        const QPointF b(a.x() + 40, a.y() + 30);
        QtAnnotation *item = axisItems ? static_cast<QtAnnotation *>(new CDQtAnnotation(annotationOf(34, a, b), &manager))
                                       : new PolylineQtAnnotation(annotationOf(3, a, b), &manager);
        item->finish();
        scene.addItem(item);
    }
    for (auto _ : state) {
        for (int k = 0; k < kMoves; ++k) {
            QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
            const QPointF at(20 * k, 13 * k + 7);
            move.setScenePos(at);
            move.setScreenPos(at.toPoint());
            move.setButtons(Qt::NoButton);
            QApplication::sendEvent(&scene, &move);
        }
    }
    state.counters["items"] = kItems;
}

void BM_PointerOverAxisDistanceItems(benchmark::State &state)
{
    movePointer(state, true);
}

void BM_PointerOverLineItems(benchmark::State &state)
{
    movePointer(state, false);
}

} // namespace

BENCHMARK(BM_PointerOverAxisDistanceItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointerOverLineItems)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = 0;
    return gui.run(argc, argv);
}
