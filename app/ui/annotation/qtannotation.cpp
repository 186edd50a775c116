/*
 * Keeps a graphics item in step with its annotation and paints what the shapes have in common.
 * Point edits go through changePoints, which changes the model, moves the item, lets a subclass
 * recompute and then signals listeners. For painting, updateZoom records the scale, the subclass
 * sets label text and position, and paintLabelAndHandles carries those into the label child and
 * draws the handle squares. Hover events borrow the first view's cursor and put it back on
 * leaving. m_zoom links painting and hovering, since handle sizes and hit distances both depend on
 * it.
 */
#include "qtannotation.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationhittest.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "cgraphicstextitem.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// Types whose values show in the panel only, never in a label.
bool hasNoLabel(int type)
{
    return type == 8 || type == 32 || type == 33 || type == 37;
}

// Null without a scene or a view, so callers test the result before touching a cursor. With
// several views only the first one is served.
QWidget *firstViewport(const QGraphicsScene *scene)
{
    if (!scene || scene->views().isEmpty())
        return nullptr;
    return scene->views().first()->viewport();
}

} // namespace

// The line width loses its fraction before the outline is derived from it: a setting of 2.7 gives
// 2 and 3.5. m_outlineWidth reads m_lineWidth, so the latter must stay declared first in the
// class.
QtAnnotation::QtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                           float coordinateScale)
    : m_annotation(std::move(annotation)),
      m_coordinateScale(coordinateScale),
      m_lineStyle(annotationSettings().lineStyle),
      m_labelFont(annotationSettings().labelFont),
      m_lineWidth(float(std::trunc(annotationSettings().lineWidth))),
      m_outlineWidth(m_lineWidth + 1.5f)
{
    setParent(manager);
    // Works on the member, as the annotation parameter has already been moved from.
    syncPosition();
    setFlag(QGraphicsItem::ItemIsSelectable);
    setAcceptHoverEvents(true);
    setToolTip(tr("Alt to label"));
}

QtAnnotation::~QtAnnotation()
{
    // Deleting a child item detaches it from this one, so the base destructor does not delete it
    // again.
    delete m_labelItem;
    m_labelItem = nullptr;
}

// The hook and the signal also run when the change did nothing, for example for index 5 of a
// two-point annotation, so listeners must not take the signal as proof of a change.
template <typename Change>
void QtAnnotation::changePoints(Change change)
{
    prepareGeometryChange();
    if (m_annotation) {
        change(*m_annotation);
        syncPosition();
    }
    geometryHook();
    emit annotationChanged(this);
}

void QtAnnotation::syncPosition()
{
    // Point (100, 50) at scale 0.5 puts the item at (50, 25). Without points the position stays as
    // it was.
    if (m_annotation && m_annotation->pointCount() > 0)
        setPos(m_annotation->point(0) * qreal(m_coordinateScale));
}

void QtAnnotation::hoverNearestVertex(const QPointF &scenePos)
{
    // Cleared first, so a missing annotation ends with no hovered vertex and the size-all cursor.
    m_hoverIndex = -1;
    m_hoverNextIndex = -1;
    if (m_annotation) {
        const qreal scale = m_coordinateScale > 0 ? qreal(m_coordinateScale) : 1.0;
        // The cursor is divided by the scale to compare it with the stored points: at scale 0.5,
        // scene (50, 25) is tested as (100, 50).
        m_hoverIndex = AnnotationHitTest::nearestVertex(
            m_annotation->getCoordinates(), scenePos / scale, m_zoom > 0 ? double(m_zoom) : 1.0,
            double(annotationSettings().selectionSensitivity));
    }
    m_handleHovered = m_hoverIndex >= 0;
    if (QWidget *viewport = firstViewport(scene()))
        viewport->setCursor(m_handleHovered ? Qt::PointingHandCursor : Qt::SizeAllCursor);
}

void QtAnnotation::moveCoordinateBy(int index, const QPointF &delta)
{
    changePoints([&](Annotation &a) {
        // The range test comes before the cast, which would turn -1 into a huge index.
        if (index >= 0 && index < a.pointCount())
            a.movePoint(unsigned(index), delta);
    });
}

void QtAnnotation::moveBy(const QPointF &delta)
{
    changePoints([&](Annotation &a) { a.moveBy(delta); });
}

void QtAnnotation::setCoordinate(int index, const QPointF &scenePos)
{
    changePoints([&](Annotation &a) {
        if (index >= 0 && index < a.pointCount())
            a.setPoint(unsigned(index), scenePos);
    });
}

void QtAnnotation::finish()
{
    // From here on hoverMoveEvent may set the size-all cursor, which it holds back during drawing.
    m_finished = true;
    geometryHook();
    emit annotationChanged(this);
}

void QtAnnotation::setLabelFont(const QFont &font)
{
    // Kept even without a label, because the first paint builds the label with this font.
    m_labelFont = font;
    // The same font would only lay the label's text out again.
    if (m_labelItem && m_labelItem->font() != font)
        m_labelItem->setFont(font);
}

void QtAnnotation::setLabelColor(const QColor &color)
{
    if (m_labelItem && m_labelItem->defaultTextColor() != color)
        m_labelItem->setDefaultTextColor(color);
}

void QtAnnotation::geometryHook() {}

std::shared_ptr<Annotation> QtAnnotation::getAnnotation() const
{
    return m_annotation;
}

void QtAnnotation::appendPoint(float x, float y)
{
    changePoints([&](Annotation &a) { a.appendPoint(x, y); });
}

void QtAnnotation::appendPoint(const QPointF &point)
{
    changePoints([&](Annotation &a) { a.appendPoint(point); });
}

void QtAnnotation::insertCoordinate(int index, const QPointF &point)
{
    changePoints([&](Annotation &a) { a.insertPoint(index, point); });
}

void QtAnnotation::setCoordinates(const std::vector<QPointF> &points)
{
    changePoints([&](Annotation &a) { a.setCoordinates(points); });
}

void QtAnnotation::setActiveHandle(unsigned int index)
{
    if (!m_annotation || index >= unsigned(m_annotation->pointCount()))
        return;
    prepareGeometryChange();
    m_activeHandle = int(index);
}

void QtAnnotation::clearActiveHandle()
{
    prepareGeometryChange();
    m_activeHandle = -1;
}

int QtAnnotation::activeHandle() const
{
    return m_activeHandle;
}

void QtAnnotation::setHandleHovered(bool hovered)
{
    m_handleHovered = hovered;
}

bool QtAnnotation::isHandleHovered() const
{
    return m_handleHovered;
}

std::pair<int, int> QtAnnotation::hoverIndexes() const
{
    return {m_hoverIndex, m_hoverNextIndex};
}

void QtAnnotation::setLabelEnabled(bool enabled)
{
    m_labelEnabled = enabled;
    update();
}

bool QtAnnotation::isLabelEnabled() const
{
    return m_labelEnabled;
}

bool QtAnnotation::isFinished() const
{
    return m_finished;
}

void QtAnnotation::setLineStyle(int style)
{
    if (style == m_lineStyle)
        return;
    m_lineStyle = style;
    // The style does not alter the bounds, so a repaint is enough here.
    update();
}

int QtAnnotation::lineStyle() const
{
    return m_lineStyle;
}

void QtAnnotation::setLineWidth(float width)
{
    if (width == m_lineWidth)
        return;
    // The bounds grow with the outline.
    prepareGeometryChange();
    // Taken as given, unlike in the constructor: 2.7 stays 2.7 and the outline becomes 4.2.
    m_lineWidth = width;
    m_outlineWidth = width + 1.5f;
}

float QtAnnotation::lineWidth() const
{
    return m_lineWidth;
}

float QtAnnotation::outlineWidth() const
{
    return m_outlineWidth;
}

float QtAnnotation::coordinateScale() const
{
    return m_coordinateScale;
}

float QtAnnotation::zoom() const
{
    return m_zoom;
}

CGraphicsTextItem *QtAnnotation::labelItem() const
{
    return m_labelItem;
}

QString QtAnnotation::labelText() const
{
    return m_labelText;
}

QPointF QtAnnotation::labelPos() const
{
    return m_labelPos;
}

void QtAnnotation::setLabelText(const QString &text)
{
    m_labelText = text;
}

void QtAnnotation::setLabelPos(const QPointF &pos)
{
    m_labelPos = pos;
}

QColor QtAnnotation::paintColor() const
{
    if (!m_annotation)
        return QColor(QStringLiteral("#F4FA58"));
    // An annotation in group A, itself inside group B, takes B's colour; A's is not used.
    std::shared_ptr<AnnotationGroup> group = m_annotation->parentGroup();
    if (!group)
        return m_annotation->color();
    // Membership never forms a cycle (setParentGroup refuses one).
    while (std::shared_ptr<AnnotationGroup> parent = group->parentGroup())
        group = parent;
    return group->color();
}

QString QtAnnotation::unitSuffix()
{
    const auto settings = ORVIK::GLOBAL::SettingsManager::instance();
    const float scale = settings->scale;
    // Zero, negative, infinite and NaN scales count as uncalibrated, and units 1 to 4 then fall
    // back to pixels.
    const bool calibrated = std::isfinite(scale) && scale > 0.0f;
    switch (settings->length_unit) {
    case 0:
        return QStringLiteral(" pixels");
    case 1:
        return calibrated ? QStringLiteral(" cm") : QStringLiteral(" pixels");
    case 2:
        return calibrated ? QStringLiteral(" mm") : QStringLiteral(" pixels");
    case 3:
        return calibrated ? QStringLiteral(" \u00b5m") : QStringLiteral(" pixels");
    case 4:
        return calibrated ? QStringLiteral(" inch") : QStringLiteral(" pixels");
    default:
        return QStringLiteral(" ");
    }
}

void QtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintLabelAndHandles(painter);
}

void QtAnnotation::updateZoom(const QPainter *painter)
{
    const qreal lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const float zoom = lod > 0 && std::isfinite(lod) ? float(lod) : 1.0f;
    // Bounds depend on the zoom: a real change is announced to the scene, the
    // jitter of repeated paints is not.
    if (std::abs(zoom - m_zoom) > 0.01f) {
        // Starting from 1.0, a zoom of 1.005 is dropped and m_zoom stays 1.0, while 1.25 is
        // stored.
        prepareGeometryChange();
        m_zoom = zoom;
    }
}

void QtAnnotation::paintLabelAndHandles(QPainter *painter)
{
    const AnnotationSettings &settings = annotationSettings();
    if (!m_labelItem) {
        m_labelItem = new CGraphicsTextItem(this);
        // Keeps the text at its screen size while the view zooms.
        m_labelItem->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        m_labelItem->setFont(m_labelFont);
        m_labelItem->setDefaultTextColor(settings.textColor);
        m_labelItem->setPos(m_labelPos);
        m_labelItem->setAnchor(m_labelPos);
        m_labelItem->setPlainText(m_labelText);
    }
    const int type = m_annotation ? m_annotation->getType() : 0;
    const bool shown = !hasNoLabel(type) && settings.showLabels;
    const bool hasText = m_labelEnabled && !m_labelText.isEmpty();
    // Set once: toggling the visibility inside paint would schedule repaints.
    m_labelItem->setVisible(shown && hasText);
    // The flag is cleared only when the label is shown, so changes made while it is hidden reach
    // it at the next paint that shows it.
    if (shown && hasText && m_annotation && m_annotation->isLabelDirty()) {
        // The label's own position stays where the user dragged it.
        m_labelItem->setAnchor(m_labelPos);
        m_labelItem->setPlainText(m_labelText);
        m_annotation->clearLabelDirty();
    }

    if (!isSelected() || !m_annotation)
        return;
    const qreal z = m_zoom > 0 ? qreal(m_zoom) : 1.0;
    painter->save();
    painter->setPen(QPen(QBrush(QColor(0, 0, 0)), 1.0 / z, Qt::SolidLine, Qt::SquareCap,
                         Qt::BevelJoin));
    painter->setBrush(QColor(255, 255, 255, 120));
    // Half the side in item units: a handle size of 4 at zoom 2 gives 2, so the square is 4 units
    // wide and 8 pixels on screen.
    const qreal half = settings.handleSize / z;
    for (const QPointF &handle : m_annotation->handles()) {
        const QPointF c = mapFromScene(handle);
        painter->drawRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
    }
    painter->restore();
}

void QtAnnotation::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    if (QWidget *viewport = firstViewport(scene())) {
        // Saved so that hoverLeaveEvent can put back whatever cursor was there before.
        m_savedCursor = viewport->cursor();
        viewport->setCursor(Qt::SizeAllCursor);
    }
    QGraphicsObject::hoverEnterEvent(event);
}

void QtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (QWidget *viewport = firstViewport(scene())) {
        // Equality means Alt alone: Ctrl+Alt does not bring up the cross. Without that match, an
        // unfinished item leaves the cursor as it is.
        if (event->modifiers() == Qt::AltModifier && m_handleHovered)
            viewport->setCursor(Qt::CrossCursor);
        else if (m_finished)
            viewport->setCursor(Qt::SizeAllCursor);
    }
    QGraphicsObject::hoverMoveEvent(event);
}

void QtAnnotation::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    if (QWidget *viewport = firstViewport(scene()))
        viewport->setCursor(m_savedCursor);
    QGraphicsObject::hoverLeaveEvent(event);
}

// Without the base call a press does not make Qt select or move the item.
void QtAnnotation::mousePressEvent(QGraphicsSceneMouseEvent *) {}

QVariant QtAnnotation::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Sent before the change: isSelected() is still the old state.
    if (change == ItemSelectedChange && scene())
        emit selectdStatusChanged(isSelected());
    return QGraphicsObject::itemChange(change, value);
}
