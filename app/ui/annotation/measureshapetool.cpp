/*
 * Runs the shared flow of drawing a shape point by point with temporary aids. Moves hand the
 * growing annotation and the cursor to the subclass. Points go into the item the manager is
 * generating until the completing one, which commits the item, removes the aids and resets the
 * drawing state, in that order.
 */
#include "measureshapetool.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineF>
#include <QMouseEvent>

void MeasureShapeTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removeAids();
}

void MeasureShapeTool::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView *v = view();
    if (!v)
        return;
    AnnotationTool::mouseMoveEvent(event);
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    QGraphicsScene *scene = v->scene();
    if (m_drawing && generating && generating->getAnnotation() && scene) {
        // On the first move the remembered scene is null, so removeAids also runs when no aid
        // exists yet and has to cope with that.
        if (m_aidScene != scene)
            removeAids();
        m_aidScene = scene;
        updateAids(*generating->getAnnotation(), v->mapToScene(event->pos()), scene);
    }
    event->accept();
}

void MeasureShapeTool::updateAids(const Annotation &, const QPointF &, QGraphicsScene *) {}

void MeasureShapeTool::finishWithAtLeast(QPoint viewPos, int points)
{
    if (!m_drawing)
        return;
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    // The point goes through the virtual appendPoint, so the subclass decides whether it also ends
    // the drawing.
    if (generating && generating->getAnnotation() && generating->getAnnotation()->pointCount() >= points
        && view())
        appendPoint(view()->mapToScene(viewPos));
    else
        cancelAnnotation();
}

void MeasureShapeTool::appendOrCommit(const QPointF &scenePos, int completeAt)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (!m_drawing || !generating || !generating->getAnnotation()
        || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
    // The count is taken before the new point goes in: with completeAt 2 the first two points only
    // extend the shape, and the third commits it.
    const bool complete = generating->getAnnotation()->pointCount() >= completeAt;
    generating->appendPoint(float(scenePos.x()), float(scenePos.y()));
    if (!complete) {
        m_lastPoint = scenePos;
        return;
    }
    m_manager->endGenerating(false);
    removeAids();
    resetDrawing();
}

QPen MeasureShapeTool::aidPen() const
{
    return previewPen(annotationSettings().lineColor, annotationSettings().lineWidth);
}

void MeasureShapeTool::showValueLabel(const QString &text, const QPointF &scenePos)
{
    showLiveLabel(text, scenePos);
    if (m_liveLabel)
        m_liveLabel->setDefaultTextColor(annotationSettings().textColor);
}

void MeasureShapeTool::selectItemAt(QPoint viewPos)
{
    if (!view() || !m_manager)
        return;
    if (QtAnnotation *picked = pickAnnotation(viewPos))
        m_manager->selectTreeItem(picked);
}
