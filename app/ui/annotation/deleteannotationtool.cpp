/*
 * Gathers annotations in the manager's selection while the button is held and removes that
 * selection on release. A press clears the old selection, prepares the band and selects the
 * annotation under the cursor; moves add those the band encloses. m_pressed ties the three events
 * together, and m_bandScene tells whether m_band still points to a living item.
 */
#include "deleteannotationtool.h"

#include "annotationdraw_p.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "qtannotation.h"

#include <QDebug>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>

// On by default; a drag over many annotations writes two lines per
// annotation on every move, which "tessaview.annotation.delete.debug=false"
// in the logging rules silences.
Q_LOGGING_CATEGORY(lcDeleteTool, "tessaview.annotation.delete")

DeleteAnnotationTool::DeleteAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

DeleteAnnotationTool::~DeleteAnnotationTool()
{
    removeBand();
}

QString DeleteAnnotationTool::name() const
{
    return QStringLiteral("deleteannotation");
}

QAction *DeleteAnnotationTool::getToolAction()
{
    return AnnotationDraw::toolAction(m_toolAction, QStringLiteral("DeleteAnnotation"), tr("Delete"), name());
}

QGraphicsRectItem *DeleteAnnotationTool::band() const
{
    return m_bandScene ? static_cast<QGraphicsRectItem *>(m_band) : nullptr;
}

void DeleteAnnotationTool::removeBand()
{
    // A null scene pointer means the band was deleted along with its scene, so the stale pointer
    // is dropped before removeAid could use it.
    if (!m_bandScene)
        m_band = nullptr;
    removeAid(m_band);
    m_bandScene = nullptr;
}

void DeleteAnnotationTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    // The release that follows now returns at once, so whatever the drag had selected is not
    // removed.
    m_pressed = false;
    removeBand();
}

void DeleteAnnotationTool::appendPoint(QPointF) {}

void DeleteAnnotationTool::mousePressEvent(QMouseEvent *event)
{
    if (!m_manager)
        return;
    m_manager->clearSelection();
    if (!m_view || !m_view->scene())
        return;
    QGraphicsScene *scene = m_view->scene();
    // Also true when the old scene is gone and m_bandScene is null, which clears the stale m_band
    // before it is tested below.
    if (m_bandScene != scene)
        removeBand();
    if (!m_band) {
        auto *band = AnnotationDraw::ensureAid<QGraphicsRectItem>(m_band, scene);
        band->setPen(Qt::NoPen);
        band->setBrush(QColor(0, 0, 255, 120));
        band->hide();
        m_bandScene = scene;
    }
    m_origin = m_view->mapToScene(event->pos());
    m_pressed = true;
    {
        const QSignalBlocker blocker(m_view);
        // The view lists items topmost first, so the loop stops at the first annotation; labels
        // and other items fail the cast and are passed over.
        for (QGraphicsItem *item : m_view->items(event->pos())) {
            if (auto *annotation = qobject_cast<QtAnnotation *>(item->toGraphicsObject())) {
                qCDebug(lcDeleteTool) << "DeleteAnnotationTool press";
                m_manager->selectTreeItem(annotation);
                break;
            }
        }
    }
    event->accept();
}

void DeleteAnnotationTool::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_view || !m_manager || !band())
        return;
    // Dragging up or left gives negative sizes: from (100, 80) to (40, 20) becomes a 60 by 60
    // rectangle at (40, 20).
    const QRectF rect = QRectF(m_origin, m_view->mapToScene(event->pos())).normalized();
    QGraphicsRectItem *rubber = band();
    rubber->show();
    rubber->setRect(rect);
    // Selecting a row again costs a pass over the tree's selection.
    const QSet<QtAnnotation *> selected = m_manager->selectedAnnotations();
    for (QtAnnotation *item : m_manager->getItems()) {
        qCDebug(lcDeleteTool) << "deleteRect:" << rect;
        qCDebug(lcDeleteTool) << "item:" << item->boundingRect();
        // A null box, such as that of a concentric circle item with fewer than two points, is
        // never contained.
        if (!selected.contains(item) && rect.contains(item->mapRectToScene(item->boundingRect())))
            m_manager->selectTreeItem(item);
    }
    event->accept();
}

void DeleteAnnotationTool::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_view || !m_manager)
        return;
    const int selected = m_manager->selectedAnnotations().size();
    qCDebug(lcDeleteTool) << "mouseReleaseEvent";
    qCDebug(lcDeleteTool) << "size:" << selected;
    // Cleared before the removal, so the drag already counts as over while annotations go.
    m_pressed = false;
    if (selected > 0)
        m_manager->removeSelected();
    if (QGraphicsRectItem *rubber = band())
        rubber->hide();
    event->accept();
}

TV_ANNOTATION_TOOL_REGISTRATION(DeleteAnnotationTool);
