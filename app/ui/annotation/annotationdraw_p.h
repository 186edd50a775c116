#pragma once

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <Qt>

#include <array>
#include <cfloat>
#include <utility>
#include <vector>

class QAction;
class QPainter;

// Drawing and hit-test pieces shared by the circle, concentric, centre
// distance and axis distance items. GUI thread only.
namespace AnnotationDraw {

// A zoom usable as a divisor: 1 when zero, negative or not finite.
double safeZoom(float zoom);
// The outline pen: width lineWidth / zoom (screen constant), square cap,
// bevel join.
QPen outlinePen(const QColor &color, float lineWidth, float zoom, int style);
// The centre dot: black outline, translucent grey fill, half side
// handleSize / zoom; the painter state is kept.
void drawCentreDot(QPainter *painter, const QPointF &center, float zoom);
// A value with the annotation decimals, format 'f'.
QString valueText(double value);
// The band hit tests and bounds add round a shape: sensitivity plus the
// outline width, in view pixels, divided by the zoom.
double hitMargin(float outlineWidth, float zoom);
// The square round a circle.
QRectF circleRect(const QPointF &center, double radius);
// The point nearest to at (the first of equal ones) and its distance times
// zoom (view pixels); -1 and the largest double for no points.
std::pair<int, double> nearestPoint(const std::vector<QPointF> &points, const QPointF &at,
                                    double zoom);

// A circle's value lines in the length unit, joined by line feeds: radius,
// diameter, perimeter, area (scene units; the area gets the unit factor twice
// and "^2"). Each name (translated by the caller, in that order) is followed
// by separator, the value, a blank and the unit text. shown switches the
// lines.
QString circleValueLines(const std::array<QString, 4> &names, double radius, double perimeter,
                         double area, const QString &separator,
                         const std::array<bool, 4> &shown = {true, true, true, true});
// The four circle line switches of the settings cache.
std::array<bool, 4> circleLineSwitches();

// Sets the cursor of the first view showing the item's scene.
void setViewCursor(const QGraphicsItem *item, Qt::CursorShape shape);

// A tool's action, made into slot on the first call: text, tool tip, object
// name and the measure icon.
QAction *toolAction(QAction *&slot, const QString &text, const QString &toolTip,
                    const QString &objectName);

// A tool's drawing aid of the given item class, made on first use, topmost
// on the scene; the tool owns it (AnnotationTool::removeAid).
template <typename Item>
Item *ensureAid(QGraphicsItem *&aid, QGraphicsScene *scene)
{
    if (!aid) {
        aid = new Item;
        aid->setZValue(double(FLT_MAX));
        scene->addItem(aid);
    }
    return static_cast<Item *>(aid);
}

} // namespace AnnotationDraw
