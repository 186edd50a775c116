#pragma once

#include "annotationtool.h"

#include <QPointer>

class QGraphicsRectItem;
class QGraphicsScene;

// Removes annotations with the mouse (type 40), without asking, when the
// button is released: a click the topmost one under the cursor, a drag every
// one whose scene bounding box lies wholly inside the dragged band. A drag
// only adds to what it removes; shrinking the band keeps what it covered.
// Never draws. The band is a drawing aid on the scene of the press; it
// leaves that scene when the tool's manager changes or goes, and the next
// press makes a new one.
class DeleteAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    DeleteAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~DeleteAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    // Ends a press without removing anything; the band goes.
    void cancelAnnotation() override;
    void appendPoint(QPointF scenePos) override;

    // Null between the manager's changes and the next press.
    QGraphicsRectItem *band() const;

private:
    void removeBand();

    bool m_pressed = false;
    QGraphicsItem *m_band = nullptr;
    // The band's scene; a scene that went took the band with it.
    QPointer<QGraphicsScene> m_bandScene;
    QPointF m_origin;
};
