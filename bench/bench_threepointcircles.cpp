// Painting three-point circles and three-point concentric items (10 circles
// each) against plain ellipse items, 1,000 of each (and 10,000 for the
// concentric circles one by one), at zoom 1 and 8; and a
// pan over 100 circles with and without one collinear (so very large)
// circle. Compare ours / reference.

#include "annotation.h"
#include "annotationmanger.h"
#include "settingsmanager.h"
#include "threepointcircleannotation.h"
#include "tpconcentriccircleannotation.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include "benchgui.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Measures painting in two ways. paintItems builds a grid of items and calls their paint methods
// directly, so scene lookup and culling stay out of the figures; pan renders through the scene,
// where the items' bounds decide what is drawn. Both take their geometry from pointsAt, so
// annotation and ellipse items cover the same circles. Each paints once before timing, and main
// sets up the GUI before any item exists.
constexpr int kItems = 1000;

// The type must suit the item class built on the result: here 6 goes with the three-point circle
// and 33 with the concentric item.
std::shared_ptr<Annotation> annotationOf(int type, const std::vector<QPointF> &points)
{
    auto annotation = std::make_shared<Annotation>();
    annotation->setType(type);
    annotation->setCoordinates(points);
    return annotation;
}

// Rim points of a circle of radius 20 about the grid cell's centre, and for
// the concentric shape nine more points further out.
std::vector<QPointF> pointsAt(int i, bool concentric)
{
    // Thirty cells to a row, 60 apart: item 31 is in column 1, row 1, with its centre at (110,
    // 110). Item 999 is in column 9, row 33, at (590, 2030), still inside the scene of 2000 x
    // 2200.
    const QPointF c(50 + 60 * (i % 30), 50 + 60 * (i / 30));
    std::vector<QPointF> points = {c + QPointF(-20, 0), c + QPointF(0, -20), c + QPointF(20, 0)};
    // Each further point lies straight below the centre and sets one radius, 22 for k = 1 up to 38
    // for k = 9. With the rim circle of radius 20 that makes ten circles.
    if (concentric)
        for (int k = 1; k <= 9; ++k)
            points.push_back(c + QPointF(0, 20 + k * 2));
    return points;
}

enum class Kind { Circle, Concentric, Ellipse, TenEllipses };

void paintItems(benchmark::State &state, Kind kind)
{
    // The zoom comes from the Arg values at the registrations below.
    const qreal zoom = qreal(state.range(0));
    QGraphicsScene scene(0, 0, 2000, 2200);
    QGraphicsView view(&scene);
    AnnotationManger manager;
    manager.init(&view);
    std::vector<QGraphicsItem *> items;
    for (int i = 0; i < kItems; ++i) {
        QGraphicsItem *item = nullptr;
        if (kind == Kind::TenEllipses) {
            // The concentric item's circles as plain items.
            const QPointF c = pointsAt(i, false)[0] + QPointF(20, 0);
            // Radii 20, 22 and so on to 38, the same as pointsAt gives the concentric item; the
            // two must be changed together.
            for (int k = 0; k < 10; ++k) {
                const qreal r = 20 + 2 * k;
                auto *ellipse = new QGraphicsEllipseItem(c.x() - r, c.y() - r, 2 * r, 2 * r);
                ellipse->setPen(QPen(Qt::red, 3));
                scene.addItem(ellipse);
                items.push_back(ellipse);
            }
            // These ellipses are already in the scene and the list, so the shared step at the end
            // of the loop must be skipped.
            continue;
        }
        if (kind == Kind::Circle)
            item = new ThreePointCircleQtAnnotation(annotationOf(6, pointsAt(i, false)), &manager);
        else if (kind == Kind::Concentric)
            item = new TpConcentricCircleQtAnnotation(annotationOf(33, pointsAt(i, true)), &manager);
        else {
            // The first point is the left end of the rim, so adding the radius gives the centre:
            // (30, 50) becomes (50, 50) for item 0.
            const QPointF c = pointsAt(i, false)[0] + QPointF(20, 0);
            auto *ellipse = new QGraphicsEllipseItem(c.x() - 20, c.y() - 20, 40, 40);
            ellipse->setPen(QPen(Qt::red, 3));
            item = ellipse;
        }
        scene.addItem(item);
        items.push_back(item);
    }
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    auto paintAll = [&] {
        QPainter painter(&image);
        for (QGraphicsItem *item : items) {
            // Replaces the whole transform, so the shift by one item's position does not add up
            // over the list. At zoom 8 the image shows only scene x up to 100 and y up to 75;
            // items beyond that still have paint called but fall outside the image.
            painter.setWorldTransform(QTransform::fromScale(zoom, zoom));
            painter.translate(item->pos());
            item->paint(&painter, &option, nullptr);
        }
    };
    // The first paint makes the labels.
    paintAll();
    for (auto _ : state)
        paintAll();
    state.counters["items"] = kItems;
}

void BM_PaintThreePointCircles(benchmark::State &state)
{
    paintItems(state, Kind::Circle);
}

void BM_PaintConcentricItems(benchmark::State &state)
{
    paintItems(state, Kind::Concentric);
}

void BM_PaintEllipseItems(benchmark::State &state)
{
    paintItems(state, Kind::Ellipse);
}

void BM_PaintTenEllipseItemsEach(benchmark::State &state)
{
    paintItems(state, Kind::TenEllipses);
}

// 40 steps of a 640 x 480 window moving across the scene, rendered as the
// view does.
void pan(benchmark::State &state, bool withCollinear)
{
    QGraphicsScene scene(0, 0, 2000, 2200);
    QGraphicsView view(&scene);
    AnnotationManger manager;
    manager.init(&view);
    // A step of 7 cells spreads the circles over all thirty columns, as 7 and 30 share no factor.
    // The last one is cell 693, in column 3, row 23.
    for (int i = 0; i < 100; ++i)
        scene.addItem(new ThreePointCircleQtAnnotation(annotationOf(6, pointsAt(i * 7, false)), &manager));
    // Three points on the line y = 100 have no finite circle through them, which is the extreme
    // case for the item's bounds.
    if (withCollinear)
        scene.addItem(new ThreePointCircleQtAnnotation(
            annotationOf(6, {QPointF(100, 100), QPointF(200, 100), QPointF(300, 100)}), &manager));
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    {
        // An untimed first render takes the one-off work out of the loop. The block ends this
        // painter before the loop opens another, since an image can have only one active painter.
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480));
    }
    for (auto _ : state) {
        QPainter painter(&image);
        // Source and target are both 640 x 480, so nothing is scaled. The last step starts at
        // (1170, 780) and ends at (1810, 1260), inside the scene.
        for (int step = 0; step < 40; ++step)
            scene.render(&painter, QRectF(0, 0, 640, 480), QRectF(step * 30, step * 20, 640, 480));
    }
}

void BM_PanWithCollinearCircle(benchmark::State &state)
{
    pan(state, true);
}

void BM_PanWithoutCollinearCircle(benchmark::State &state)
{
    pan(state, false);
}

} // namespace

BENCHMARK(BM_PaintThreePointCircles)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintConcentricItems)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintEllipseItems)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTenEllipseItemsEach)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanWithCollinearCircle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanWithoutCollinearCircle)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    // Fixes the length unit for the whole run, before any benchmark builds an item.
    ORVIK::GLOBAL::SettingsManager::instance()->length_unit = 0;
    return gui.run(argc, argv);
}
