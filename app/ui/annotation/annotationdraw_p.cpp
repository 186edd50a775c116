/*
 * Supplies pens, hit margins, value texts and tool actions for drawing annotations. Sizes given in
 * screen pixels are divided by the zoom through safeZoom, so that they look the same at any
 * magnification. Values are formatted with the decimals of the shared annotation settings, and
 * circleValueLines converts them to the length unit first. No state is kept here: results depend
 * on the arguments, the settings and, for toolAction, the caller's slot.
 */
#include "annotationdraw_p.h"

#include "annotationsettings.h"
#include "qtannotation.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QAction>
#include <QBrush>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QIcon>
#include <QLineF>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <limits>

namespace AnnotationDraw {

double safeZoom(float zoom)
{
    return zoom > 0 && std::isfinite(zoom) ? double(zoom) : 1.0;
}

QPen outlinePen(const QColor &color, float lineWidth, float zoom, int style)
{
    // With lineWidth 3 and zoom 2 the pen is 1.5 scene units wide, which the view scales back to 3
    // pixels.
    return QPen(QBrush(color), double(lineWidth) / safeZoom(zoom), Qt::PenStyle(style),
                Qt::SquareCap, Qt::BevelJoin);
}

void drawCentreDot(QPainter *painter, const QPointF &center, float zoom)
{
    const double half = annotationSettings().handleSize / safeZoom(zoom);
    painter->save();
    painter->setPen(QColor(0, 0, 0, 255));
    painter->setBrush(QColor(100, 100, 100, 120));
    painter->drawEllipse(QRectF(center.x() - half, center.y() - half, 2 * half, 2 * half));
    painter->restore();
}

QString valueText(double value)
{
    return QString::number(value, 'f', annotationSettings().decimals);
}

double hitMargin(float outlineWidth, float zoom)
{
    return (double(annotationSettings().selectionSensitivity) + double(outlineWidth)) / safeZoom(zoom);
}

QRectF circleRect(const QPointF &center, double radius)
{
    return QRectF(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
}

std::pair<int, double> nearestPoint(const std::vector<QPointF> &points, const QPointF &at,
                                    double zoom)
{
    std::pair<int, double> best(-1, std::numeric_limits<double>::max());
    for (int i = 0; i < int(points.size()); ++i) {
        // Multiplying by the zoom gives pixels: 4 scene units at zoom 0.5 count as 2.
        const double d = QLineF(at, points[size_t(i)]).length() * zoom;
        if (d < best.second)
            best = {i, d};
    }
    return best;
}

QString circleValueLines(const std::array<QString, 4> &names, double radius, double perimeter,
                         double area, const QString &separator, const std::array<bool, 4> &shown)
{
    const double s = GetUnitScale();
    const QString unit = QtAnnotation::unitSuffix();
    // With a unit factor of 0.5, a radius of 10 shows as 5, while an area of 300 shows as 75,
    // because it is scaled twice.
    const double values[] = {s * radius, s * 2 * radius, s * perimeter, s * s * area};
    QStringList text;
    for (size_t i = 0; i < 4; ++i)
        if (shown[i])
            text << names[i] + separator + valueText(values[i]) + " " + unit + (i == 3 ? "^2" : "");
    return text.join(QLatin1Char('\n'));
}

std::array<bool, 4> circleLineSwitches()
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    return {settings->show_circle_rad, settings->show_circle_diameter, settings->show_circle_permeter,
            settings->show_circle_area};
}

void setViewCursor(const QGraphicsItem *item, Qt::CursorShape shape)
{
    const QGraphicsScene *scene = item->scene();
    if (scene && !scene->views().isEmpty())
        scene->views().first()->viewport()->setCursor(shape);
}

QAction *toolAction(QAction *&slot, const QString &text, const QString &toolTip,
                    const QString &objectName)
{
    // Later calls return the same action and ignore the texts passed. The action has no parent, so
    // its lifetime rests with the holder of slot.
    if (!slot) {
        slot = new QAction(text);
        slot->setToolTip(toolTip);
        slot->setObjectName(objectName);
        slot->setIcon(QIcon(QStringLiteral(":/AnnotationManger_icons/measure.png")));
    }
    return slot;
}

} // namespace AnnotationDraw
