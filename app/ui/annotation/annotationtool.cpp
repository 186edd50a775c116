/*
 * Turns viewport mouse and key events into drawing, picking, selecting and dragging of annotations
 * on a graphics view. A press either extends the shape in progress, takes hold of a label or
 * annotation under the cursor, or starts a new shape through the manager. Moves and the release
 * then act on the flags that press left behind. Points go through the virtual appendPoint, which
 * ends a shape with endGenerating(false), while cancelling passes true. Thresholds for closing and
 * spacing points are measured in view pixels, so they feel the same at each zoom level.
 */
#include "annotationtool.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationviewcontrols.h"
#include "cgraphicstextitem.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Every live tool, so that a manager going away reaches the tools working
// for it.
QList<AnnotationTool *> &liveTools()
{
    static QList<AnnotationTool *> tools;
    return tools;
}

double viewDistance(const QGraphicsView *view, const QPointF &a, const QPointF &b)
{
    // mapFromScene yields whole viewport pixels, so the result is a screen distance that does not
    // depend on the zoom.
    return QLineF(view->mapFromScene(a), view->mapFromScene(b)).length();
}

} // namespace

AnnotationTool::AnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type,
                               QObject *parent)
    : QObject(parent), m_shapeType(int(type))
{
    liveTools().append(this);
    // m_manager is still null here, so this call does not reach the virtual cancelAnnotation while
    // the object is under construction.
    setAnnotationManager(manager);
}

AnnotationTool::~AnnotationTool()
{
    // Leaving the list first keeps releaseManager from reaching a tool that is being destroyed.
    liveTools().removeAll(this);
    removeLiveLabel();
    delete m_toolAction;
}

ORVIK::MEASURE::SHAPE_TYPE AnnotationTool::type() const
{
    return ORVIK::MEASURE::SHAPE_TYPE(m_shapeType);
}

bool AnnotationTool::isDrawing() const
{
    return m_drawing;
}

QAction *AnnotationTool::getToolAction()
{
    return m_toolAction;
}

void AnnotationTool::setAnnotationManager(AnnotationManger *manager)
{
    // The cancel has to come before the assignment: cancelAnnotation ends the generating item
    // through m_manager, which must still be the previous manager. Passing the same manager again
    // cancels nothing and only refreshes the view.
    if (m_manager && m_manager != manager)
        cancelAnnotation();
    m_manager = manager;
    if (manager)
        m_view = manager->view();
}

void AnnotationTool::releaseManager(AnnotationManger *manager)
{
    // Iterates over a copy, because cancelAnnotation is virtual and the live list may change while
    // the loop runs.
    const QList<AnnotationTool *> tools = liveTools();
    for (AnnotationTool *tool : tools)
        if (tool->m_manager == manager)
            tool->cancelAnnotation();
}

AnnotationManger *AnnotationTool::annotationManager() const
{
    return m_manager;
}

QGraphicsView *AnnotationTool::view() const
{
    return m_view;
}

CGraphicsTextItem *AnnotationTool::hitLabel() const
{
    return m_hitLabel;
}

void AnnotationTool::mousePressEvent(QMouseEvent *event)
{
    if (!m_view || !m_manager)
        return;
    const QPointF s = m_view->mapToScene(event->pos());
    // Remembered for mouseReleaseEvent, which compares it with the release position to tell a drag
    // from a click.
    m_pressViewPos = event->pos();
    if (m_drawing) {
        m_pressDrew = true;
        // A virtual call: a shape tool may commit here and clear m_drawing, in which case the
        // release that follows adds no further point.
        appendPoint(s);
        event->accept();
        return;
    }
    // Holding exactly Alt skips picking, so a new shape can be started on top of an existing one.
    if (event->modifiers() != Qt::AltModifier) {
        QtAnnotation *picked = pickAnnotation(event->pos());
        // A label wins over an annotation found at the same position. Its position is saved
        // because the move handler computes the new one from the start of the drag.
        if (m_hitLabel) {
            m_draggingLabel = true;
            m_pressPoint = s;
            m_labelStartPos = m_hitLabel->pos();
            event->accept();
            return;
        }
        if (picked) {
            m_draggingItem = true;
            m_pressedOnItem = true;
            m_pressPoint = s;
            // Control toggles the picked item in the selection and leaves the other selected items
            // alone.
            if (event->modifiers() == Qt::ControlModifier) {
                if (m_manager->selectedAnnotations().contains(picked))
                    m_manager->deselectTreeItem(picked);
                else
                    m_manager->selectTreeItem(picked);
            } else {
                // Pressing an item that is already selected keeps the whole selection, so that
                // several items can be dragged together.
                if (!m_manager->selectedAnnotations().contains(picked)) {
                    m_manager->clearSelection();
                    m_manager->selectTreeItem(picked);
                }
                // A handle becomes active only on the current item, and only when the first hover
                // index is set and the second is not.
                const std::pair<int, int> hover = picked->hoverIndexes();
                if (picked == m_manager->currentItem() && hover.first >= 0 && hover.second < 0)
                    picked->setActiveHandle(unsigned(hover.first));
            }
            return;
        }
    }
    // Types without an item class (the white-balance region) draw without one.
    m_manager->createQtAnnotation(float(s.x()), float(s.y()), type());
    m_drawing = true;
    m_pressDrew = true;
    m_draggingItem = false;
    // m_startPoint stays fixed as the target of the closing test in appendPoint, while m_lastPoint
    // follows each added point.
    m_startPoint = m_lastPoint = s;
    event->accept();
}

void AnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_view || !m_manager)
        return;
    const QPointF s = m_view->mapToScene(event->pos());
    // Moves outside the scene rectangle are dropped without updating m_pressPoint, so the next
    // move inside it covers the whole gap in one step.
    if (!m_view->sceneRect().contains(s))
        return;
    if (!m_drawing) {
        if (m_draggingLabel) {
            if (m_hitLabel && m_hitLabel->parentItem()) {
                QGraphicsItem *parent = m_hitLabel->parentItem();
                // An item's position is in its parent's coordinates, so both scene points are
                // mapped there before subtracting. The offset counts from the press, not from the
                // last move: with a start position of (10, 5), a press at (100, 100) and the
                // cursor at (130, 90), the label goes to (40, -5).
                m_hitLabel->setPos(parent->mapFromScene(s) - parent->mapFromScene(m_pressPoint)
                                   + m_labelStartPos);
            }
        } else if (m_draggingItem) {
            QtAnnotation *current = m_manager->currentItem();
            // With a handle hovered, only that coordinate of the current item follows the cursor;
            // otherwise all selected items shift by the step since the last move.
            if (current && current->isHandleHovered()) {
                current->setCoordinate(current->activeHandle(), s);
            } else {
                const QPointF delta = s - m_pressPoint;
                for (QtAnnotation *item : m_manager->selectedAnnotations())
                    item->moveBy(delta);
            }
            m_pressPoint = s;
        }
    } else if (event->buttons() == Qt::LeftButton) {
        // With only the left button held, this one polygon type is drawn freehand: a point is
        // added once the cursor is more than 40 view pixels from the last one. appendPoint then
        // moves m_lastPoint, which restarts the measure.
        QtAnnotation *generating = m_manager->generatingAnnotation();
        if (generating && generating->getAnnotation()
            && generating->getAnnotation()->getType() == int(ORVIK::MEASURE::SHAPE_POLYGON_17)
            && viewDistance(m_view, m_lastPoint, s) > 40)
            appendPoint(s);
    }
    event->accept();
}

void AnnotationTool::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_view)
        return;
    // A drag that drew ends as a click at its release would: the tool's own
    // press takes the point (axis rule, commit), so a dragged shape is
    // committed like a clicked one.
    const bool dragged = m_pressDrew && m_drawing && event->button() == Qt::LeftButton
        && (event->pos() - m_pressViewPos).manhattanLength() >= QApplication::startDragDistance();
    // Cleared before the synthetic press and again after it, because mousePressEvent sets the flag
    // when it draws.
    m_pressDrew = false;
    if (dragged) {
        // The released button is added back to the button state, since a press event reports its
        // own button as held.
        QMouseEvent press(QEvent::MouseButtonPress, event->localPos(), event->windowPos(),
                          event->screenPos(), event->button(), event->buttons() | event->button(),
                          event->modifiers());
        mousePressEvent(&press);
        m_pressDrew = false;
    }
    if (m_draggingItem || m_draggingLabel)
        m_pressPoint = QPointF(-1, -1);
    m_draggingItem = false;
    m_draggingLabel = false;
    m_pressedOnItem = false;
    event->accept();
}

void AnnotationTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_view || !m_manager)
        return;
    const QPointF s = m_view->mapToScene(event->pos());
    // This distance is in scene units, unlike the view-pixel limits elsewhere. After a cancel the
    // handler goes on to pick and select the annotation under the cursor.
    if (m_drawing && QLineF(s, m_lastPoint).length() < 2)
        cancelAnnotation();
    if (QtAnnotation *picked = pickAnnotation(event->pos()))
        m_manager->selectTreeItem(picked);
}

void AnnotationTool::keyPressEvent(QKeyEvent *event)
{
    // Keys typed into an editable text (an arrow's box) are the text's: a
    // Delete there must not remove the selected annotation.
    if (m_view && m_view->scene()) {
        // Both the focus item and the cast may give null, which means that no text is being
        // edited.
        auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(m_view->scene()->focusItem());
        if (text && (text->textInteractionFlags() & Qt::TextEditable))
            return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        cancelAnnotation();
        break;
    case Qt::Key_Delete:
        if (m_drawing)
            cancelAnnotation();
        else if (m_manager)
            m_manager->removeSelected();
        if (event->modifiers() != Qt::ShiftModifier) {
            if (auto *viewer = dynamic_cast<AnnotationViewControls *>(m_view.data()))
                viewer->UpdateCursor();
        }
        break;
    case Qt::Key_Alt:
        // Announces the Alt press that draws over existing items. Type 0, the pan row of the
        // registry, keeps its cursor.
        if (m_view && m_shapeType != 0)
            m_view->viewport()->setCursor(Qt::CrossCursor);
        break;
    default:
        break;
    }
}

void AnnotationTool::resetDrawing()
{
    m_drawing = false;
    m_startPoint = m_lastPoint = QPointF(-1, -1);
}

void AnnotationTool::cancelAnnotation()
{
    // The manager's generating item goes also when this tool did not start it
    // (a type switch or a clear cancels every tool).
    if (m_manager && m_manager->generatingAnnotation())
        m_manager->endGenerating(true);
    resetDrawing();
}

void AnnotationTool::finishAnnotation(QPoint viewPos)
{
    if (!m_drawing)
        return;
    // The point is added first, so a shape that it completes is committed before anything left
    // over is dropped.
    if (m_view)
        appendPoint(m_view->mapToScene(viewPos));
    if (m_manager)
        m_manager->endGenerating(true);
    resetDrawing();
}

void AnnotationTool::appendPoint(QPointF scenePos)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (!generating || !m_view)
        return;
    const std::shared_ptr<Annotation> annotation = generating->getAnnotation();
    // The count is taken before the new point, so a triangle closes on the fourth click, and that
    // click is not stored. With the start at view position (100, 100), a click at (106, 108) is 10
    // pixels away and commits; one exactly 12 away is appended.
    if (annotation && annotation->getCoordinates().size() >= 3
        && viewDistance(m_view, scenePos, m_startPoint) < 12) {
        m_manager->endGenerating(false);
        resetDrawing();
        return;
    }
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    m_lastPoint = scenePos;
}

QtAnnotation *AnnotationTool::pickAnnotation(QPoint viewPos)
{
    // Reset on each pick, so that hitLabel() does not report a label from an earlier press.
    m_hitLabel = nullptr;
    if (!m_view)
        return nullptr;
    const QPointF s = m_view->mapToScene(viewPos);
    QtAnnotation *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    const QList<QGraphicsItem *> items = m_view->items(viewPos);
    for (QGraphicsItem *item : items) {
        // Null for items that are not graphics objects; both casts then fail and the item is
        // skipped.
        QGraphicsObject *object = item->toGraphicsObject();
        if (auto *annotationItem = qobject_cast<QtAnnotation *>(object)) {
            const std::shared_ptr<Annotation> annotation = annotationItem->getAnnotation();
            if (!annotation)
                continue;
            for (const QPointF &c : annotation->getCoordinates()) {
                // Distance is taken to the stored coordinates, not to the outline. For a click at
                // (50, 0), a line from (0, 0) to (100, 0) scores 50 and loses to an item with a
                // coordinate at (60, 0), which scores 10.
                const double d = QLineF(s, c).length();
                if (d <= bestDistance) {
                    bestDistance = d;
                    best = annotationItem;
                }
            }
        } else if (auto *label = qobject_cast<CGraphicsTextItem *>(object)) {
            // items() lists the topmost item first, so of several overlapping labels the lowest
            // one is kept.
            m_hitLabel = label;
        }
    }
    return best;
}

void AnnotationTool::constrainToAxis(QMouseEvent *event)
{
    if (!m_view || !m_manager || event->modifiers() != Qt::ShiftModifier)
        return;
    QtAnnotation *item = m_manager->generatingAnnotation();
    if (!item)
        item = m_manager->currentItem();
    if (!item || !item->getAnnotation())
        return;
    const std::vector<QPointF> coordinates = item->getAnnotation()->getCoordinates();
    const int n = int(coordinates.size());
    if (n < 1)
        return;
    const int handle = item->activeHandle();
    // The reference is the coordinate before the active handle. Handle 0 or no handle (-1) wraps
    // to the last one: with four coordinates, handle 2 gives index 1 and handle 0 gives index 3.
    // The point-line type steps back one more, which can reach -1 and leave the event unchanged.
    int reference = (handle != -1 && handle != 0 ? handle : n) - 1;
    if (item->getAnnotation()->getType() == int(ORVIK::MEASURE::SHAPE_POINT_LINE_DISTANCE))
        --reference;
    if (reference < 0 || reference >= n)
        return;
    const QPoint r = m_view->mapFromScene(coordinates[size_t(reference)]);
    QPointF pos = event->localPos();
    // The larger offset is kept and the smaller one flattened, with a tie going to the horizontal.
    // From a reference at (100, 100), a cursor at (130, 110) becomes (130, 100).
    if (std::abs(pos.x() - r.x()) >= std::abs(pos.y() - r.y()))
        pos.setY(r.y());
    else
        pos.setX(r.x());
    event->setLocalPos(pos);
}

double AnnotationTool::viewScale() const
{
    const double m11 = m_view ? m_view->transform().m11() : 1.0;
    // Zero, negative and non-finite scales become 1, because callers divide by the result.
    return std::isfinite(m11) && m11 > 0 ? m11 : 1.0;
}

QPen AnnotationTool::previewPen(const QColor &color, double width) const
{
    // A width of 2 at scale 4 gives a pen of 0.5 scene units, which is 2 pixels on screen.
    return QPen(color, width / viewScale(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void AnnotationTool::showLiveLabel(const QString &text, const QPointF &scenePos)
{
    if (!m_view || !m_view->scene())
        return;
    // The scene owns the label once it is added. If the scene deletes it, the QPointer turns null
    // and the next call makes a new one.
    if (!m_liveLabel) {
        m_liveLabel = new QGraphicsTextItemWithBackground(text);
        m_liveLabel->setZValue(double(FLT_MAX));
        m_liveLabel->setFlag(QGraphicsItem::ItemIgnoresTransformations, true);
        m_view->scene()->addItem(m_liveLabel);
    } else {
        m_liveLabel->setPlainText(text);
    }
    // The label ignores the view's scale but its position does not, so the offset is divided: at
    // scale 2 it is 10 scene units.
    const double offset = 20 / viewScale();
    m_liveLabel->setPos(scenePos + QPointF(offset, offset));
}

void AnnotationTool::removeAid(QGraphicsItem *&item)
{
    if (!item)
        return;
    // removeItem hands ownership back to the caller, which makes the delete below the only one.
    if (item->scene())
        item->scene()->removeItem(item);
    delete item;
    item = nullptr;
}

void AnnotationTool::removeLiveLabel()
{
    // removeAid needs a plain item pointer by reference, so it works on a local copy and the
    // member is cleared here.
    QGraphicsItem *label = m_liveLabel.data();
    m_liveLabel = nullptr;
    removeAid(label);
}
