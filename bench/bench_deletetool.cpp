// One drag step of the rubber-band delete tool over 1,000 line annotations
// (the band covering about a quarter of them) against the scene's own
// search for the items wholly inside the same band. The tool's debug lines
// (two per annotation and move) go to a handler that drops them, or are
// switched off by the logging rules ("Quiet"). Compare ours / reference.

#include "annotation.h"
#include "annotationmanger.h"
#include "deleteannotationtool.h"
#include "qtannotation.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QMouseEvent>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kItems = 1000;

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

struct DragScene
{
    DragScene()
    {
        scene.setSceneRect(0, 0, 2000, 2200);
        view.setScene(&scene);
        view.resize(2000, 2200);
        manager.init(&view);
        for (int i = 0; i < kItems; ++i) {
            auto annotation = std::make_shared<Annotation>();
            annotation->setType(3);
            const QPointF start(50 + 60 * (i % 30), 50 + 60 * (i / 30));
            annotation->setCoordinates({start, start + QPointF(30, 10)});
            manager.addAnnotation(annotation);
        }
    }
    QRectF band(int step) const { return QRectF(view.mapToScene(QPoint(0, 0)), view.mapToScene(end(step))); }
    static QPoint end(int step) { return QPoint(1000 + step % 2, 1100); }

    QGraphicsScene scene;
    QGraphicsView view;
    AnnotationManger manager;
};

void BM_DeleteToolDragStep(benchmark::State &state)
{
    const bool quiet = state.range(0) != 0;
    QLoggingCategory::setFilterRules(quiet ? QStringLiteral("tessaview.annotation.delete.debug=false")
                                           : QString());
    DragScene s;
    DeleteAnnotationTool tool(&s.manager, ORVIK::MEASURE::SHAPE_DELETE_TOOL);
    const QtMessageHandler previous = qInstallMessageHandler(dropMessages);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    tool.mousePressEvent(&press);
    int step = 0;
    for (auto _ : state) {
        QMouseEvent move(QEvent::MouseMove, QPointF(DragScene::end(step++)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        tool.mouseMoveEvent(&move);
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    state.counters["selected"] = double(s.manager.selectedAnnotations().size());
}

void BM_SceneItemsInBand(benchmark::State &state)
{
    DragScene s;
    int step = 0;
    int found = 0;
    for (auto _ : state) {
        const QList<QGraphicsItem *> inside = s.scene.items(s.band(step++), Qt::ContainsItemBoundingRect);
        found = inside.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["selected"] = double(found);
}

} // namespace

BENCHMARK(BM_DeleteToolDragStep)->ArgName("quiet")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SceneItemsInBand)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
