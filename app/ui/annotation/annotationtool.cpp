#include "annotationtool.h"

#include "annotationmanger.h"

#include <QGraphicsView>

AnnotationTool::AnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type,
                               QObject *parent)
    : QObject(parent), m_type(type)
{
    setAnnotationManager(manager);
}

AnnotationTool::~AnnotationTool() = default;

ORVIK::MEASURE::SHAPE_TYPE AnnotationTool::type() const
{
    return m_type;
}

QString AnnotationTool::name() const
{
    return QString();
}

bool AnnotationTool::isDrawing() const
{
    return false;
}

void AnnotationTool::mousePressEvent(QMouseEvent *) {}
void AnnotationTool::mouseMoveEvent(QMouseEvent *) {}
void AnnotationTool::mouseReleaseEvent(QMouseEvent *) {}
void AnnotationTool::mouseDoubleClickEvent(QMouseEvent *) {}
void AnnotationTool::keyPressEvent(QKeyEvent *) {}
void AnnotationTool::cancelAnnotation()
{
    if (m_manager && m_manager->generatingAnnotation())
        m_manager->endGenerating(true);
}

void AnnotationTool::setAnnotationManager(AnnotationManger *manager)
{
    m_manager = manager;
    if (manager)
        m_view = manager->view();
}

AnnotationManger *AnnotationTool::annotationManager() const
{
    return m_manager;
}

QGraphicsView *AnnotationTool::view() const
{
    return m_view;
}
