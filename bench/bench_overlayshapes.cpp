// Painting long overlay outlines into a 5472 x 3648 capture against the Qt
// call that draws the same geometry: a 10,000-point freehand outline against
// QPainter::drawPolygon, a 1,000-segment curve against QPainter::drawPath.
// Compare ours / reference. Run with QT_LOGGING_RULES="*.debug=false".

#include "benchgui.h"
#include "bessel.h"
#include "penshape.h"
#include "polygon.h"

#include "ioverlayermanager.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace ORVIK::MEASURE;

const QSize kCapture(5472, 3648);

// Image scale, zoom 1.
class FlatManager : public ORVIK::INTERFACES::IOverlayerManager
{
public:
    void AddItem(void *) override {}
    QList<void *> GetItems() const override { return {}; }
    int ImageToViewLength(int length, bool) const override { return length; }
    QPoint ImageToView(QPoint p, bool) const override { return p; }
    QPoint ViewToImage(QPoint p) const override { return p; }
    int ViewToImageLength(int length) const override { return length; }
    QString ToJson() const override { return QString(); }
    void Reset() override {}
    double Zoom() const override { return 1.0; }
    QSize ImageSize() const override { return kCapture; }
    void RecordHistory(BaseShape *, int, int, int, int, int, bool) override {}
};

// A ring with 37 waves around the centre of the capture. The radius runs from 1300 to 1700, so all
// points stay inside 5472 x 3648. Point 0 is (4236, 1824), and it is not repeated at the end: n
// points give n - 1 segments unless the drawing call closes them.
QPolygon outline(int n)
{
    QPolygon points;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * i / n;
        const double r = 1500 + 200 * std::sin(t * 37);
        points << QPoint(int(2736 + r * std::cos(t)), int(1824 + r * std::sin(t)));
    }
    return points;
}

// Points become one flat list x0, y0, x1, y1 and so on, twice as long as the polygon; an empty
// polygon gives an empty array.
QJsonArray flat(const QPolygon &points)
{
    QJsonArray out;
    for (const QPoint &p : points)
        out << p.x() << p.y();
    return out;
}

QJsonObject shapeObject(int type, const QPolygon &anchors, const QPolygon &controls)
{
    // As a signed 32-bit ARGB value, -65536 is 0xFFFF0000, opaque red. Colour and width must match
    // the pen in paintReference, or the two sides draw different strokes.
    return QJsonObject{{"type", type}, {"visible", true}, {"select", false}, {"anchors", flat(anchors)},
                       {"control_points", flat(controls)}, {"shape_line_size", 2}, {"shape_line_color", -65536},
                       {"shape_line_style", 1}, {"font_size", 10}};
}

// Controls a third and two thirds along each chord of the closed outline.
QPolygon curveControls(const QPolygon &anchors)
{
    // Segment i owns controls 2i and 2i + 1, so 1001 anchors give 2000 controls. They are pushed
    // 20 pixels to opposite sides, which bends each segment: from (0, 0) to (30, 0) they are (10,
    // 20) and (20, -20).
    QPolygon controls;
    for (int i = 0; i + 1 < anchors.size(); ++i) {
        const QPoint a = anchors.at(i), b = anchors.at(i + 1);
        controls << a + (b - a) / 3 + QPoint(0, 20) << a + (b - a) * 2 / 3 - QPoint(0, 20);
    }
    return controls;
}

void paintShape(benchmark::State &state, BaseShape &shape)
{
    // The image is filled once, outside the timing, so later passes paint over the same outline.
    // Creating and ending the painter is timed, as in paintReference.
    QImage image(kCapture, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&image);
        shape.Paint(&painter, false, false);
    }
}

// The same capture and the shapes' pen (width 2, red) for a reference call.
template <typename Draw>
void paintReference(benchmark::State &state, Draw draw)
{
    QImage image(kCapture, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Building the pen is timed too, so the reference pays for its painter state on every pass.
    for (auto _ : state) {
        QPainter painter(&image);
        QPen pen(QColor(255, 0, 0));
        pen.setWidth(2);
        painter.setPen(pen);
        draw(painter);
    }
}

void BM_PenShape10000(benchmark::State &state)
{
    // Declared before the shape, which gets its address, so it is destroyed after the shape.
    FlatManager manager;
    SHAPE::PenShape shape(QPoint(), &manager, false);
    shape.FromJson(shapeObject(SHAPE_FREE_REGION, outline(10000), {}));
    paintShape(state, shape);
}

void BM_DrawPolygonReference10000(benchmark::State &state)
{
    const QPolygon points = outline(10000);
    // drawPolygon joins the last point to the first. The painter has no brush by default, so only
    // the stroke is drawn.
    paintReference(state, [&](QPainter &painter) { painter.drawPolygon(points); });
}

void BM_Bessel1000(benchmark::State &state)
{
    FlatManager manager;
    SHAPE::Bessel shape(QPoint(), &manager, false);
    // One more anchor than segments: 1001 points for 1,000 curves.
    const QPolygon anchors = outline(1001);
    shape.FromJson(shapeObject(SHAPE_CURVE, anchors, curveControls(anchors)));
    paintShape(state, shape);
}

void BM_DrawPathReference1000(benchmark::State &state)
{
    const QPolygon anchors = outline(1001);
    const QPolygon controls = curveControls(anchors);
    // The path starts at the first anchor and each cubicTo continues from the previous end. It
    // stays open and is built before the timing, so only drawing it is measured.
    QPainterPath path(anchors.at(0));
    for (int i = 0; i + 1 < anchors.size(); ++i)
        path.cubicTo(controls.at(2 * i), controls.at(2 * i + 1), anchors.at(i + 1));
    paintReference(state, [&](QPainter &painter) { painter.drawPath(path); });
}

} // namespace

BENCHMARK(BM_PenShape10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPolygonReference10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bessel1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPathReference1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    BenchGui gui(argc, argv);
    return gui.run(argc, argv);
}
