#include "measureshapetool.h"

#include "annotation.h"
#include "annotationmanger.h"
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
