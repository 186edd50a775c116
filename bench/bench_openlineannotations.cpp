// The open-line annotations against the plain work they are built on, on the
// same data; compare ours / reference:
// - contains plus a hover move on a 10,000-point free line against a loop of
//   point-to-segment distances over the same points;
// - one pen move with 100,000 points already in the stroke against one with
//   1,000 (a move's cost does not grow with the stroke);
// - the auto line's edge snap (frame copy, display buffer, operation 601) on
//   a 5472 x 3648 RGB24 frame against one memcpy of that frame.

#include "algorithmlibrary.h"
#include "annotation.h"
#include "annotationmanger.h"
#include "autolineannotation.h"
#include "kxdata.h"
#include "penannotation.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QMouseEvent>

#include "benchgui.h"
#include "segmentloop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<QPointF> stroke()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 10000; ++i)
        points.emplace_back(100 + i * 0.3, 300 + 200 * std::sin(i * 0.01));
    return points;
}

// Far from every segment: every edge is looked at.
const QPointF kProbe(50, 50);

void BM_FreeLineHitAndHover(benchmark::State &state)
{
    QGraphicsScene scene(0, 0, 4000, 1000);
    QGraphicsView view(&scene);
    AnnotationManger manager;
    manager.init(&view);
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(19);
    annotation->setCoordinates(stroke());
    auto *item = manager.addAnnotation(annotation);
    item->finish();
    const QPointF local = item->mapFromScene(kProbe);
    QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverMove);
    hover.setScenePos(kProbe);
    hover.setPos(local);
    for (auto _ : state) {
        benchmark::DoNotOptimize(item->contains(local));
        scene.sendEvent(item, &hover);
    }
}
BENCHMARK(BM_FreeLineHitAndHover);

void BM_SegmentDistanceLoop(benchmark::State &state)
{
    const std::vector<QPointF> points = stroke();
    for (auto _ : state)
        benchmark::DoNotOptimize(nearestSegmentSquared(points, kProbe, false));
}
BENCHMARK(BM_SegmentDistanceLoop);

void BM_PenMove(benchmark::State &state)
{
    QGraphicsScene scene(0, 0, 4000, 4000);
    QGraphicsView view(&scene);
    view.resize(800, 800);
    AnnotationManger manager;
    manager.init(&view);
    PenAnnotationTool tool(&manager, ORVIK::MEASURE::SHAPE_FREE_LINE);
    auto send = [&tool](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        if (type == QEvent::MouseMove)
            tool.mouseMoveEvent(&event);
        else
            tool.mousePressEvent(&event);
    };
    send(QEvent::MouseButtonPress, QPoint(10, 10));
    int i = 0;
    auto at = [&i]() { ++i; return QPoint(10 + i % 700, 10 + (i / 700) % 700); };
    for (int k = 0; k < state.range(0); ++k)
        send(QEvent::MouseMove, at());
    for (auto _ : state)
        send(QEvent::MouseMove, at());
    tool.cancelAnnotation();
}
BENCHMARK(BM_PenMove)->Arg(1000)->Arg(100000);

std::shared_ptr<ORVIK::GENERAL::KxData> bigFrame()
{
    static const auto frame = [] {
        auto f = std::make_shared<ORVIK::GENERAL::KxData>(5472, 3648, ORVIK::GENERAL::IMAGE_RGB24);
        unsigned char *data = f->GetData();
        for (int y = 0; y < 3648; ++y)
            for (int x = 0; x < 5472; ++x) {
                const unsigned char v = (x >= 2000 && x < 3000 && y >= 1700 && y < 1900) ? 200 : 40;
                std::memset(data + (size_t(y) * 5472 + x) * 3, v, 3);
            }
        return f;
    }();
    return frame;
}

void BM_AutoLineAlgoCall(benchmark::State &state)
{
    ORVIK::GENERAL::AlgorithmLibrary::setFolder(QStringLiteral(TV_BENCH_LIBRARY_DIR));
    QGraphicsScene scene(0, 0, 5472, 3648);
    QGraphicsView view(&scene);
    AnnotationManger manager;
    manager.init(&view);
    const auto frame = bigFrame();
    manager.setFrameSource([frame] { return new ORVIK::GENERAL::KxData(*frame); });
    AutoLineAnnotationTool tool(&manager, ORVIK::MEASURE::SHAPE_AUTO_LINE);
    if (!tool.hasAlgorithm()) {
        state.SkipWithError("algorithm library not found");
        return;
    }
    const QList<QPointF> points = {QPointF(1990, 1800), QPointF(3010, 1800)};
    for (auto _ : state)
        benchmark::DoNotOptimize(tool.AlgoCall(points));
}
BENCHMARK(BM_AutoLineAlgoCall)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State &state)
{
    const auto frame = bigFrame();
    std::vector<unsigned char> copy(frame->m_len);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame->m_data, frame->m_len);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
