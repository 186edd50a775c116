/*
 * Turns mouse input without a drawing tool into scrolling, scale bar dragging or selection. A
 * press picks one of two modes that lasts until release: a picked scale bar goes to the base class
 * handlers and sets a flag, while other presses start panning in the view. Move and release follow
 * that flag, so they depend on the press having run first.
 */
#include "pantool.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationtoolmanager.h"
#include "annotationviewcontrols.h"
#include "qtannotation.h"

#include <QAction>
#include <QGraphicsView>
#include <QMouseEvent>

PanTool::PanTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type)
    : AnnotationTool(manager, type)
{
}

QString PanTool::name() const
{
    return QStringLiteral("pan");
}

QAction *PanTool::getToolAction()
{
    if (!m_toolAction) {
        m_toolAction = new QAction(QStringLiteral("Pan"));
        m_toolAction->setToolTip(tr("Drag"));
        m_toolAction->setObjectName(name());
    }
    return m_toolAction;
}

bool PanTool::isDraggingScaleItem() const
{
    return m_draggingScaleItem;
}

AnnotationViewControls *PanTool::controls() const
{
    // Null when the view does not implement the control interface; the callers check for that and
    // then skip panning.
    return dynamic_cast<AnnotationViewControls *>(view());
}

void PanTool::mousePressEvent(QMouseEvent *event)
{
    if (!view())
        return;
    QtAnnotation *picked = pickAnnotation(event->pos());
    // The comparison is exact: Alt alone pans even over a scale bar, whereas Alt together with
    // Shift still drags it.
    if (picked && event->modifiers() != Qt::AltModifier && picked->getAnnotation()
        && picked->getAnnotation()->getType() == int(ORVIK::MEASURE::SHAPE_SCALE_BAR)) {
        AnnotationTool::mousePressEvent(event);
        m_draggingScaleItem = true;
        return;
    }
    if (AnnotationViewControls *viewer = controls())
        viewer->SetPanning(true, event->pos());
    event->accept();
}

void PanTool::mouseMoveEvent(QMouseEvent *event)
{
    if (!view())
        return;
    if (m_draggingScaleItem)
        AnnotationTool::mouseMoveEvent(event);
    AnnotationViewControls *viewer = controls();
    if (viewer && viewer->isPanning()) {
        viewer->PanTo(event->pos());
        event->accept();
    }
}

void PanTool::mouseReleaseEvent(QMouseEvent *event)
{
    if (!view())
        return;
    if (m_draggingScaleItem) {
        AnnotationTool::mouseReleaseEvent(event);
        m_draggingScaleItem = false;
        return;
    }
    if (AnnotationViewControls *viewer = controls())
        viewer->SetPanning(false, event->pos());
    event->accept();
}

void PanTool::mouseDoubleClickEvent(QMouseEvent *event)
{
    AnnotationManger *manager = annotationManager();
    if (!view() || !manager)
        return;
    QtAnnotation *picked = pickAnnotation(event->pos());
    if (!picked) {
        manager->clearSelection();
    } else {
        // Picking a different item drops the old selection first, while a repeated double click on
        // the current one keeps it.
        if (picked != manager->currentItem())
            manager->clearSelection();
        if (!manager->selectedAnnotations().contains(picked))
            manager->selectTreeItem(picked);
    }
    event->accept();
}

TV_ANNOTATION_TOOL_REGISTRATION(PanTool);
