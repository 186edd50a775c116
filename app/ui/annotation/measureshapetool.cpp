#include "measureshapetool.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "qgraphicstextitemwithbackground.h"
#include "qtannotation.h"

#include <QLineF>

void MeasureShapeTool::cancelAnnotation()
{
    AnnotationTool::cancelAnnotation();
    removeAids();
}

void MeasureShapeTool::appendOrCommit(const QPointF &scenePos, int completeAt)
{
    QtAnnotation *generating = m_manager ? m_manager->generatingAnnotation() : nullptr;
    if (!m_drawing || !generating || !generating->getAnnotation()
        || QLineF(scenePos, m_lastPoint).length() == 0)
        return;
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
