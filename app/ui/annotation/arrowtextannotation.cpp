/*
 * Lets the user draw an arrow with two presses and type a text along it. The tool stores the tail
 * as point 0 and the head as point 1, previews the head while the mouse moves, and ends the
 * generation at the second press. The item draws line and head and, once finish has run, owns a
 * child text box laid along the line. Typed text goes back into the annotation's variant, from
 * which finish fills the box of a loaded arrow. Painting also keeps the box in step with zoom,
 * colour and selection.
 */
#include "arrowtextannotation.h"

#include "annotation.h"
#include "annotationdraw_p.h"
#include "annotationitemfactory.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtoolmanager.h"
#include "shapegeometry.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

ArrowCommitTool::ArrowCommitTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

QString ArrowCommitTool::name() const
{
    return QStringLiteral("arrowtextannotation");
}

QAction *ArrowCommitTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("ArrowTextAnnotation"), tr("ArrowText"),
                                      name());
}

void ArrowCommitTool::mousePressEvent(QMouseEvent *event)
{
    // constrainToAxis gets the event before the base handler reads it.
    if (m_drawing)
        constrainToAxis(event);
    AnnotationTool::mousePressEvent(event);
}

void ArrowCommitTool::mouseMoveEvent(QMouseEvent *event)
{
    QtAnnotation *current = m_manager ? m_manager->currentItem() : nullptr;
    if (m_draggingItem && current && current->isHandleHovered())
        constrainToAxis(event);
    AnnotationTool::mouseMoveEvent(event);
    // Fetched after the base handler has run, so that a change it made to the generating item is
    // seen.
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (m_drawing && generating && generating->getAnnotation() && m_view) {
        constrainToAxis(event);
        const QPointF p = m_view->mapToScene(event->pos());
        // The first move after the tail adds the head as a second point and makes it the active
        // handle. Later moves overwrite point 1, so previewing does not pile up points.
        if (generating->getAnnotation()->pointCount() == 1) {
            generating->appendPoint(p);
            generating->setActiveHandle(1);
        } else {
            generating->setCoordinate(1, p);
        }
    }
    event->accept();
}

// The first point becomes the tail, the next one fixes the head and ends the drawing. A position
// equal to the last stored point is ignored, so a repeated press on the tail does not finish an
// arrow of zero length.
void ArrowCommitTool::appendPoint(QPointF scenePos)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (!generating || !generating->getAnnotation() || scenePos == m_lastPoint)
        return;
    const int n = generating->getAnnotation()->pointCount();
    if (n == 0) {
        generating->appendPoint(scenePos);
        m_lastPoint = scenePos;
        return;
    }
    // No move came between the presses: the press is the head.
    if (n == 1)
        generating->appendPoint(scenePos);
    else
        generating->setCoordinate(1, scenePos);
    // The generating pointer is not used after this call.
    m_manager->endGenerating(false);
    resetDrawing();
}

// m_labelFont is rescaled with the zoom later on, so its size at zoom 1 is kept apart in
// m_fontPointSize.
TextArrowQtAnnotation::TextArrowQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                                             float coordinateScale)
    : QtAnnotation(std::move(annotation), manager, coordinateScale), m_fontPointSize(m_labelFont.pointSizeF())
{
}

// The drawing and hit-test code asks this before it reads points 0 and 1, so an annotation with
// any other number of points is neither drawn nor hit.
bool TextArrowQtAnnotation::hasArrow() const
{
    return m_annotation && m_annotation->pointCount() == 2;
}

QGraphicsTextItem *TextArrowQtAnnotation::textBox() const
{
    return m_textBox;
}

// Marks the item as pickable and creates the text box once; a second call returns early. Without
// two points there is no box, but a later call can still create it.
void TextArrowQtAnnotation::finish()
{
    m_finished = true;
    if (m_textBox || !hasArrow())
        return;
    // The box becomes part of boundingRect, so the scene has to be told before it exists.
    prepareGeometryChange();
    m_textBox = new QGraphicsTextItem(this);
    m_textBox->setFont(m_labelFont);
    m_textBox->setDefaultTextColor(paintColor());
    if (m_annotation->variant().type() == QVariant::String)
        m_textBox->setPlainText(m_annotation->variant().toString());
    placeTextBox(paintColor());
    m_textBox->setTextInteractionFlags(Qt::TextEditorInteraction);
    m_textBox->setAcceptHoverEvents(false);
    // Connected only after the stored text is in place; otherwise loading an arrow would run
    // storeTypedText.
    connect(m_textBox->document(), &QTextDocument::contentsChanged, this, &TextArrowQtAnnotation::storeTypedText);
    // A loaded arrow is not selected: typing goes to the one just drawn.
    if (isSelected())
        m_textBox->setFocus(Qt::OtherFocusReason);
}

void TextArrowQtAnnotation::storeTypedText()
{
    if (!m_annotation || !m_textBox)
        return;
    // Typing may grow the box.
    prepareGeometryChange();
    const QString text = m_textBox->toPlainText();
    // contentsChanged also comes for formatting changes; with the same text the annotation must
    // not be marked as modified.
    if (m_annotation->variant().type() == QVariant::String && m_annotation->variant().toString() == text)
        return;
    m_annotation->setVariant(text);
    m_annotation->setModified(true);
}

void TextArrowQtAnnotation::setLabelFont(const QFont &font)
{
    QtAnnotation::setLabelFont(font);
    // The new size counts as the size at zoom 1; placeTextBox derives the scaled one from it.
    m_fontPointSize = font.pointSizeF();
}

// Lays the box from the tail along the line and wraps its text at the line's length. As the box is
// a child, its position is in this item's coordinates, hence mapFromScene.
void TextArrowQtAnnotation::placeTextBox(const QColor &color)
{
    if (!m_textBox || !hasArrow())
        return;
    const qreal scale = qreal(m_coordinateScale);
    const QLineF l(mapFromScene(m_annotation->point(0) * scale), mapFromScene(m_annotation->point(1) * scale));
    // The size shown at zoom 1 divided by the zoom, also at zoom 1.
    if (m_fontPointSize > 0)
        m_labelFont.setPointSizeF(m_fontPointSize / AnnotationDraw::safeZoom(m_zoom));
    // QLineF counts angles counter-clockwise, item rotation runs clockwise: a line straight down
    // has angle 270 and needs 90. The fmod turns 360 into 0 for a line to the right.
    const qreal rotation = std::fmod(360.0 - l.angle(), 360.0);
    // Only what changed: each setter schedules another paint, and the box
    // is part of the bounds.
    const bool moved = m_textBox->pos() != l.p1() || m_textBox->font() != m_labelFont
                       || m_textBox->rotation() != rotation || m_textBox->textWidth() != l.length();
    if (moved) {
        prepareGeometryChange();
        m_textBox->setPos(l.p1());
        m_textBox->setFont(m_labelFont);
        m_textBox->setRotation(rotation);
        m_textBox->setTextWidth(l.length());
    }
    if (m_textBox->defaultTextColor() != color)
        m_textBox->setDefaultTextColor(color);
}

QRectF TextArrowQtAnnotation::boundingRect() const
{
    if (!hasArrow())
        return QRectF();
    const qreal scale = qreal(m_coordinateScale);
    const QPointF p1 = mapFromScene(m_annotation->point(0) * scale);
    const QPointF p2 = mapFromScene(m_annotation->point(1) * scale);
    const QLineF l(p1, p2);
    QPointF half;
    // A vector across the line, half the head's width long on screen. A line of zero length has no
    // direction and would divide by zero.
    if (l.length() > 0)
        half = QPointF(-l.dy(), l.dx()) / l.length() * (kHeadWidth / AnnotationDraw::safeZoom(m_zoom) / 2);
    QRectF bounds = QPolygonF({p1 - half, p1 + half, p2 - half, p2 + half}).boundingRect();
    if (m_textBox)
        bounds = bounds.united(m_textBox->mapRectToParent(m_textBox->boundingRect()));
    const qreal grow = AnnotationDraw::hitMargin(m_outlineWidth, m_zoom);
    return bounds.adjusted(-grow, -grow, grow, grow);
}

// Measures the distance to the segment in the annotation's own coordinates, so the scene position
// is divided by the scale first. An arrow still being drawn is not hit.
bool TextArrowQtAnnotation::contains(const QPointF &point) const
{
    if (!m_finished || !hasArrow() || !boundingRect().contains(point))
        return false;
    const qreal scale = qreal(m_coordinateScale > 0 ? m_coordinateScale : 1.0f);
    const QPointF q = mapToScene(point) / scale;
    const QPointF p1 = m_annotation->point(0);
    const QPointF p2 = m_annotation->point(1);
    const double length = QLineF(p1, p2).length();
    double d;
    if (length == 0) {
        d = QLineF(q, p1).length();
    } else {
        const QPointF foot = ORVIK::MEASURE::PerpendicularFoot(q, p1, p2);
        d = QLineF(q, foot).length();
        // A foot beyond an end makes the sum exceed the length by twice the overshoot. At length
        // 100, a foot 2 past the end sums to 104 and still counts; 3 past sums to 106, and the
        // nearer end is used instead.
        if (QLineF(foot, p1).length() + QLineF(foot, p2).length() > length + 5)
            d = std::min(QLineF(q, p1).length(), QLineF(q, p2).length());
    }
    // Dividing by the zoom keeps the reach the same on screen.
    return d < double(annotationSettings().selectionSensitivity) / AnnotationDraw::safeZoom(m_zoom);
}

bool TextArrowQtAnnotation::collidesWithPath(const QPainterPath &path, Qt::ItemSelectionMode) const
{
    // Only the path's current position is tested; its shape and the selection mode play no part.
    return contains(path.currentPosition());
}

void TextArrowQtAnnotation::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (!m_annotation)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Has to come first: pen widths, head, font and handles below are all divided by this zoom.
    updateZoom(painter);
    if (hasArrow()) {
        const QColor color = paintColor();
        const qreal z = AnnotationDraw::safeZoom(m_zoom);
        const qreal scale = qreal(m_coordinateScale);
        const QLineF l(mapFromScene(m_annotation->point(0) * scale), mapFromScene(m_annotation->point(1) * scale));
        painter->setPen(AnnotationDraw::outlinePen(color, m_lineWidth, m_zoom, m_lineStyle));
        painter->setBrush(Qt::NoBrush);
        painter->drawLine(l);
        if (l.length() > 0) {
            // The head: two strokes leaving P2 backwards at +-30 degrees.
            for (const qreal turn : {30.0, -30.0}) {
                QLineF stroke = QLineF::fromPolar(15 / z, l.angle() + 180 + turn);
                stroke.translate(l.p2());
                painter->drawLine(stroke);
            }
        }
        if (m_textBox) {
            placeTextBox(color);
            // A deselected arrow gives up focus and marked text, or keys would still go into its
            // box. The cursor is set only when something is marked, which avoids asking for a
            // repaint on each paint.
            if (!isSelected()) {
                if (m_textBox->hasFocus())
                    m_textBox->clearFocus();
                QTextCursor cursor = m_textBox->textCursor();
                if (cursor.hasSelection()) {
                    cursor.clearSelection();
                    m_textBox->setTextCursor(cursor);
                }
            } else if (m_textBox->document()->isEmpty()) {
                painter->save();
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor(255, 255, 255, 128));
                painter->drawPolygon(m_textBox->mapToParent(m_textBox->boundingRect()));
                painter->restore();
            }
        }
        if (isSelected()) {
            painter->setPen(QPen(QBrush(QColor(255, 255, 255, 255)), 1 / z, Qt::SolidLine, Qt::SquareCap,
                                 Qt::BevelJoin));
            // Handles are filled with the stored colour, not with the paintColor used for the
            // line, and are drawn last so that they lie on top.
            painter->setBrush(m_annotation->storedColor());
            const qreal r = annotationSettings().handleSize / z;
            for (const QPointF &p : {l.p1(), l.p2()})
                painter->drawEllipse(p, r, r);
        }
    }
    painter->restore();
}

void TextArrowQtAnnotation::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    QtAnnotation::hoverMoveEvent(event);
    hoverNearestVertex(event->scenePos());
}

TV_ANNOTATION_TOOL_REGISTRATION(ArrowCommitTool);

TV_ANNOTATION_ITEM_REGISTRATION(TextArrowQtAnnotation)
{
    // Type 39 leads to this item. Scale 1 means that the annotation's points are used as scene
    // positions unchanged.
    AnnotationItemFactory::instance().registerItem(
        39, [](const std::shared_ptr<Annotation> &annotation, AnnotationManger *manager) {
            return new TextArrowQtAnnotation(annotation, manager, 1.0f);
        });
}
