/*
 * Draws, measures and edits circles and axis-parallel ellipses given by a centre and a second
 * point. For a circle the second point lies on the outline; for an ellipse its horizontal and
 * vertical offsets from the centre give the semi-axes. The tool previews the shape and its values
 * while the mouse moves, and one item class serves both shapes, switching on its shape text.
 * Hovering an ellipse records which axis end is under the cursor and setCoordinate then moves that
 * end, so the hover has to come first. Painting refreshes the zoom behind the pixel tolerances.
 */
#include "circleannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "qgraphicstextitemwithbackground.h"
#include "settingsmanager.h"
#include "shapegeometry.h"
#include "unitscale.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

using AnnotationDraw::valueText;

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

CircleAnnotationTool::CircleAnnotationTool(AnnotationManger *manager,
                                           ORVIK::MEASURE::SHAPE_TYPE type)
    : MeasureShapeTool(manager, type)
{
}

CircleAnnotationTool::~CircleAnnotationTool()
{
    // Called here because the base class destructor no longer dispatches to this override.
    removeAids();
}

QString CircleAnnotationTool::name() const
{
    return QStringLiteral("circletannotation");
}

QAction *CircleAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("CircleAnnotation"), tr("Circle"), name());
}

// The cursor is a corner of the ellipse's box but a rim point of the circle: from centre (0, 0) to
// cursor (30, 40) the ellipse has semi-axes 40 and 30, while the circle has radius 50. Ellipse
// lengths are multiplied by the unit scale once and the area twice.
QString CircleAnnotationTool::liveText(const QPointF &center, const QPointF &cursor) const
{
    const double s = GetUnitScale();
    const QString unit = QtAnnotation::unitSuffix();
    auto line = [&](const QString &name, double value, const char *tail = "") {
        return name + ":" + valueText(value) + " " + unit + QLatin1String(tail);
    };
    if (m_shapeType == int(ORVIK::MEASURE::SHAPE_ELLIPSE)) {
        const double rx = std::abs(center.x() - cursor.x());
        const double ry = std::abs(center.y() - cursor.y());
        const double a = std::max(rx, ry);
        const double b = std::min(rx, ry);
        // The perimeter the committed annotation reports.
        return line(tr("Minor Axis"), s * b) + "\n" + line(tr("Major Axis"), s * a) + "\n"
               + line(tr("Perimeter"), s * ORVIK::MEASURE::EllipsePerimeter(a, b)) + "\n"
               + line(tr("Area"), s * s * kPi * a * b, "^2");
    }
    const double r = QLineF(center, cursor).length();
    return AnnotationDraw::circleValueLines({tr("Radius"), tr("Diameter"), tr("Perimeter"), tr("Area")}, r,
                                            2 * kPi * r, kPi * r * r, ":");
}

void CircleAnnotationTool::removeAids()
{
    removeAid(m_previewOutline);
    removeLiveLabel();
}

void CircleAnnotationTool::appendPoint(QPointF scenePos)
{
    // One stored point, the centre, is enough for the next click to complete the shape.
    appendOrCommit(scenePos, 1);
}

void CircleAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    if (m_drawing && v->scene()) {
        // Aids left in another scene are dropped, so that label and outline are built again in the
        // scene this view shows now.
        if (m_previewOutline && m_previewOutline->scene() != v->scene())
            removeAids();
        const QPointF c = v->mapToScene(event->pos());
        const QPointF &m = m_lastPoint;
        QRectF shape;
        if (m_shapeType == int(ORVIK::MEASURE::SHAPE_ELLIPSE)) {
            const double rx = std::abs(m.x() - c.x());
            const double ry = std::abs(m.y() - c.y());
            shape = QRectF(m.x() - rx, m.y() - ry, 2 * rx, 2 * ry);
        } else {
            const double r = QLineF(m, c).length();
            shape = QRectF(m.x() - r, m.y() - r, 2 * r, 2 * r);
        }
        showLiveLabel(liveText(m, c), c);
        if (m_liveLabel)
            m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
        auto *outline = AnnotationDraw::ensureAid<QGraphicsEllipseItem>(m_previewOutline, v->scene());
        outline->setPen(previewPen(annotationSettings().lineColor, annotationSettings().lineWidth));
        outline->setRect(shape);
    }
    event->accept();
}

CircleQtAnnotation::CircleQtAnnotation(std::shared_ptr<Annotation> annotation,
                                       AnnotationManger *manager, float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale)
{
}

QString CircleQtAnnotation::shapeText() const
{
    return m_shapeText;
}

void CircleQtAnnotation::setShapeText(const QString &text)
{
    // The text decides which radii the bounds are made of, so the scene has to be told before it
    // changes.
    prepareGeometryChange();
    m_shapeText = text;
}

int CircleQtAnnotation::hoveredAxisEnd() const
{
    return m_hoveredAxisEnd;
}

bool CircleQtAnnotation::isEllipse() const
{
    // Other texts, an empty one included, are handled as a circle.
    return m_shapeText == QLatin1String("Ellipse");
}

bool CircleQtAnnotation::hasShape() const
{
    return m_annotation && m_annotation->pointCount() == 2;
}

// The result's x and y are the horizontal and vertical radius, not a position. Callers check
// hasShape first, because the annotation is used here without a null test.
QPointF CircleQtAnnotation::radii() const
{
    const double k = double(m_coordinateScale);
    if (isEllipse()) {
        const std::pair<double, double> axes = m_annotation->semiAxes();
        return QPointF(axes.first * k, axes.second * k);
    }
    return QPointF(m_annotation->radius() * k, m_annotation->radius() * k);
}

// For an ellipse the index is ignored: the axis end found by the last hover decides what moves,
// and a value above 3 means none. With the centre at (100, 100) and point 1 at (130, 80), dragging
// end 2 to (150, 100) gives distance 50 and puts point 1 at (150, 80), so the vertical offset
// stays 20.
void CircleQtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    if (!isEllipse()) {
        QtAnnotation::setCoordinate(index, scenePos);
        return;
    }
    if (!hasShape() || m_hoveredAxisEnd > 3)
        return;
    const QPointF c = m_annotation->center();
    const QPointF p1 = m_annotation->point(1);
    // The straight distance to the centre counts, not just its part along the axis: for a centre
    // at (100, 100), dragging to (130, 140) also gives 50.
    const double d = QLineF(scenePos, c).length();
    QPointF moved;
    // Ends 0 and 3 are top and bottom, 1 and 2 left and right. Point 1 stays on its own side of
    // the centre whichever of the two opposite ends is dragged.
    if (m_hoveredAxisEnd == 0 || m_hoveredAxisEnd == 3)
        moved = QPointF(p1.x(), p1.y() >= c.y() ? c.y() + d : c.y() - d);
    else
        moved = QPointF(p1.x() >= c.x() ? c.x() + d : c.x() - d, p1.y());
    QtAnnotation::setCoordinate(1, moved);
}

QRectF CircleQtAnnotation::boundingRect() const
{
    if (!hasShape())
        return QRectF();
    const QPointF c = mapFromScene(m_annotation->center() * qreal(m_coordinateScale));
    const QPointF r = radii();
    // Makes room for the pick tolerance in item units; contains tests this box first and would
    // lose outer hits without it.
    const double grow = (double(annotationSettings().selectionSensitivity) + double(m_outlineWidth))
                        / AnnotationDraw::safeZoom(m_zoom);
    return QRectF(c - r, c + r).adjusted(-grow, -grow, grow, grow);
}

bool CircleQtAnnotation::contains(const QPointF &point) const
{
    if (!hasShape() || !boundingRect().contains(point))
        return false;
    const double scale = m_coordinateScale > 0 ? double(m_coordinateScale) : 1.0;
    const QPointF q = mapToScene(point) / scale;
    const double t = double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
    const QPointF c = m_annotation->point(0);
    const double d = QLineF(q, c).length();
    double m;
    if (isEllipse()) {
        const double rx = m_annotation->semiAxes().first;
        const double ry = m_annotation->semiAxes().second;
        // Distance from the centre to each focus, which lies on the longer axis. Semi-axes 50 and
        // 30 give 40; a point 5 beyond the long end has focal distances 15 and 95, and half of 110
        // - 100 is 5. Beyond the short end the same gap reads as about 3.15, so the tolerance
        // reaches further there.
        const double e = std::sqrt(std::abs(rx * rx - ry * ry));
        const QPointF offset = rx > ry ? QPointF(e, 0) : QPointF(0, e);
        const QPointF f1 = m_annotation->center() + offset;
        const QPointF f2 = m_annotation->center() - offset;
        // Half the excess of the focal distances: the distance from the
        // outline when the ellipse is round.
        m = std::abs(QLineF(q, f1).length() + QLineF(q, f2).length() - 2 * std::max(rx, ry)) / 2;
    } else {
        m = std::abs(d - m_annotation->radius());
    }
    // The centre can be hit as well as the outline, with the same tolerance.
    return t > m || t > d;
}

bool CircleQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Only the path's last position is tested, so the path acts as a point whatever the selection
    // mode.
    return contains(path.currentPosition());
}

QString CircleQtAnnotation::composeLabel() const
{
    if (!m_annotation)
        return QString();
    if (!isEllipse())
        return AnnotationDraw::circleValueLines({tr("Radius"), tr("Diameter"), tr("Perimeter"), tr("Area")},
                                                m_annotation->radius(), m_annotation->length(), m_annotation->area(),
                                                QStringLiteral(": "), AnnotationDraw::circleLineSwitches());
    const double s = GetUnitScale();
    const QString unit = unitSuffix();
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    struct Line
    {
        bool on;
        const char *name;
        double value;
        bool area;
    };
    const std::pair<double, double> axes = m_annotation->semiAxes();
    // QT_TR_NOOP only marks the names for translation; tr looks them up when a line is added. The
    // area takes the unit scale squared, so 400 square pixels at scale 0.5 become 100.
    const Line lines[] = {
        {settings->show_ellipse_majorAxis, QT_TR_NOOP("Major Axis"), s * std::max(axes.first, axes.second), false},
        {settings->show_ellipse_minorAxis, QT_TR_NOOP("Minor Axis"), s * std::min(axes.first, axes.second), false},
        {settings->show_ellipse_perimeter, QT_TR_NOOP("Perimeter"), s * m_annotation->length(), false},
        {settings->show_ellipse_area, QT_TR_NOOP("Area"), s * s * m_annotation->area(), true},
    };
    QString label;
    for (const Line &line : lines) {
        if (!line.on)
            continue;
        // The break goes only between lines, so switched-off entries leave no gaps, and with all
        // four off the label is empty.
        if (!label.isEmpty())
            label += "\n";
        label += tr(line.name) + ": " + valueText(line.value) + " " + unit + (line.area ? "^2" : "");
    }
    return label;
}

void CircleQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    if (!m_annotation)
        return;
    // Must precede the drawing, because the pen width and the centre dot depend on the zoom.
    updateZoom(painter);
    if (!hasShape())
        return;
    const QPointF c = mapFromScene(m_annotation->center() * qreal(m_coordinateScale));
    setLabelPos(c);
    setLabelText(composeLabel());
    const QPointF r = radii();
    painter->save();
    painter->setPen(AnnotationDraw::outlinePen(paintColor(), m_lineWidth, m_zoom, m_lineStyle));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(c, r.x(), r.y());
    painter->restore();
    AnnotationDraw::drawCentreDot(painter, c, m_zoom);
    QtAnnotation::paint(painter, option, widget);
}

void CircleQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    if (!hasShape())
        return;
    const QPointF q = event->scenePos();
    const double z = AnnotationDraw::safeZoom(m_zoom);
    const double sensitivity = double(annotationSettings().selectionSensitivity);
    bool onHandle = false;
    if (!isEllipse()) {
        const double d = QLineF(q, m_annotation->point(0)).length();
        // The rim is the circle's only handle. Index 1 is set there, and elsewhere the index stays
        // as the base class left it. At zoom 2 a gap of 3 units counts as 6 pixels.
        onHandle = z * std::abs(m_annotation->radius() - d) < sensitivity;
        if (onHandle)
            m_hoverIndex = 1;
    } else {
        const QPointF c = m_annotation->center();
        const double rx = m_annotation->semiAxes().first;
        const double ry = m_annotation->semiAxes().second;
        const struct
        {
            QPointF at;
            int end;
        } ends[] = {
            {QPointF(c.x() - rx, c.y()), 1},
            {QPointF(c.x() + rx, c.y()), 2},
            {QPointF(c.x(), c.y() - ry), 0},
            {QPointF(c.x(), c.y() + ry), 3},
        };
        // Reset on each move so that leaving the ends clears the choice; setCoordinate then does
        // nothing for the ellipse.
        m_hoveredAxisEnd = 4;
        for (const auto &end : ends) {
            // The first end in reach wins, in the order left, right, top, bottom. On an ellipse
            // too small to tell them apart the left end is taken.
            if (QLineF(q, end.at).length() * z < sensitivity) {
                m_hoveredAxisEnd = end.end;
                onHandle = true;
                break;
            }
        }
    }
    setHandleHovered(onHandle);
    AnnotationDraw::setViewCursor(this, onHandle ? Qt::PointingHandCursor : Qt::SizeAllCursor);
}

TV_ANNOTATION_TOOL_REGISTRATION(CircleAnnotationTool);

TV_ANNOTATION_ITEM_REGISTRATION(CircleQtAnnotation)
{
    const struct
    {
        int type;
        const char *shape;
    } rows[] = {{5, "Circle"}, {16, "Ellipse"}};
    for (const auto &row : rows) {
        const QString shape = QString::fromLatin1(row.shape);
        // Both types share one item class and differ only in the shape text given by the second
        // callback. That callback captures the text by value, since the loop variable is gone once
        // the pass ends, and its cast holds because the first callback creates exactly this class.
        AnnotationItemFactory::instance().registerItem(
            row.type,
            [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
                return new CircleQtAnnotation(annotation, manager, 1.0f);
            },
            [shape](QtAnnotation *item) { static_cast<CircleQtAnnotation *>(item)->setShapeText(shape); });
    }
}
