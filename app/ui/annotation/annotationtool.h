#pragma once

#include "shapetypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QGraphicsView;
class QKeyEvent;
class QMouseEvent;
class AnnotationManger;

// Base of the interactive annotation tools. A tool keeps the shape type it
// draws (its key in AnnotationToolManager) and receives the viewer's own
// events; the base handles none of them. A tool refers to the items it picked
// through QPointer only: the manager deletes removed items later. GUI thread.
class AnnotationTool : public QObject
{
    Q_OBJECT

public:
    AnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type,
                   QObject *parent = nullptr);
    ~AnnotationTool() override;

    ORVIK::MEASURE::SHAPE_TYPE type() const;
    // The tool's id text ("pan", "polyannotation", ...).
    virtual QString name() const;
    virtual bool isDrawing() const;

    virtual void mousePressEvent(QMouseEvent *event);
    virtual void mouseMoveEvent(QMouseEvent *event);
    virtual void mouseReleaseEvent(QMouseEvent *event);
    virtual void mouseDoubleClickEvent(QMouseEvent *event);
    virtual void keyPressEvent(QKeyEvent *event);

    // Also takes the manager's view as the tool's view when it is not null; a
    // null manager leaves the view as it was.
    void setAnnotationManager(AnnotationManger *manager);
    AnnotationManger *annotationManager() const;
    QGraphicsView *view() const;

public slots:
    // Discards the manager's generating item, if any.
    virtual void cancelAnnotation();

private:
    QPointer<AnnotationManger> m_manager;
    QPointer<QGraphicsView> m_view;
    ORVIK::MEASURE::SHAPE_TYPE m_type;
};
