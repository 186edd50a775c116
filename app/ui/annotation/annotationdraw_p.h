#pragma once

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QString>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <Qt>

#include <cfloat>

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
