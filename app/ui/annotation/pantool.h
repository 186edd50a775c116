#pragma once

#include "annotationtool.h"

class AnnotationViewControls;

// The viewer's mode without a drawing tool: a press and drag scroll the view
// like a hand, a double click selects the nearest annotation, and a scale bar
// can still be dragged. Never creates annotations.
class PanTool : public AnnotationTool
{
    Q_OBJECT

public:
    PanTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;

    bool isDraggingScaleItem() const;

private:
    AnnotationViewControls *controls() const;

    bool m_draggingScaleItem = false;
};
