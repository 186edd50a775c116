#pragma once

#include "shapetypes.h"

#include <QObject>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>

class CGraphicsTextItem;
class QAction;
class QColor;
class QGraphicsItem;
class QGraphicsView;
class QGraphicsTextItemWithBackground;
class QKeyEvent;
class QMouseEvent;
class AnnotationManger;
class QtAnnotation;

// Base of the interactive annotation tools, one per shape type (its key in
// AnnotationToolManager). The viewer forwards its view's events in viewport
// coordinates; the base picks, selects and drags items, handles and labels,
// handles keys and draws point by point. A shape tool supplies its name and
// action and commits in its appendPoint as soon as its shape is complete.
//
// A tool lives for the program while managers and scenes live per tab: before
// its manager is destroyed or replaced the tool cancels, so its drawing aids
// leave their scene while it still exists. Items are referred to through
// QPointer only. GUI thread.
class AnnotationTool : public QObject
{
    Q_OBJECT

public:
    AnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type,
                   QObject *parent = nullptr);
    ~AnnotationTool() override;

    // The tool's id text ("pan", "polyannotation", ...).
    virtual QString name() const = 0;
    virtual void mouseMoveEvent(QMouseEvent *event);
    virtual void mousePressEvent(QMouseEvent *event);
    virtual void mouseReleaseEvent(QMouseEvent *event);
    virtual void mouseDoubleClickEvent(QMouseEvent *event);
    // Nothing while the scene's focus item is an editable text.
    virtual void keyPressEvent(QKeyEvent *event);
    // Created once, on first request; null for a tool without one.
    virtual QAction *getToolAction();

public slots:
    // Drops the annotation being drawn.
    virtual void cancelAnnotation();
    // Adds the point at viewPos, then drops whatever is still incomplete.
    virtual void finishAnnotation(QPoint viewPos);

public:
    // The closing polygon rule: with three or more points a point within 12
    // view pixels of the first one commits; otherwise the point is added.
    virtual void appendPoint(QPointF scenePos);

    ORVIK::MEASURE::SHAPE_TYPE type() const;
    bool isDrawing() const;

    // Cancels for the previous manager first; a null manager keeps the view.
    void setAnnotationManager(AnnotationManger *manager);
    AnnotationManger *annotationManager() const;
    QGraphicsView *view() const;

    // The annotation item under viewPos nearest by its coordinates (a tie goes
    // to the later item); also finds the label under it.
    QtAnnotation *pickAnnotation(QPoint viewPos);
    CGraphicsTextItem *hitLabel() const;

    // With exactly Shift held, moves the event's position onto the horizontal
    // or vertical through the reference coordinate of the item being drawn
    // (or the current item).
    void constrainToAxis(QMouseEvent *event);

    // Every tool working for the manager cancels; run by a manager going away.
    static void releaseManager(AnnotationManger *manager);

protected:
    // The view's horizontal scale (1 when degenerate).
    double viewScale() const;
    // A pen whose width keeps its screen size: width/m11, square cap, bevel
    // join.
    QPen previewPen(const QColor &color, double width = 1.0) const;
    // The live label next to the cursor: made on first use on the view's
    // scene, topmost, unscaled, at scenePos + 20 view pixels.
    void showLiveLabel(const QString &text, const QPointF &scenePos);
    // Takes a drawing aid off its scene and deletes it; nulls the pointer.
    static void removeAid(QGraphicsItem *&item);
    void removeLiveLabel();
    // Ends the drawing state without touching the generating item.
    void resetDrawing();

    QPointer<AnnotationManger> m_manager;
    QPointer<QGraphicsView> m_view;
    bool m_drawing = false;
    QPointF m_startPoint{-1, -1};
    QPointF m_lastPoint{-1, -1};
    bool m_draggingItem = false;
    bool m_draggingLabel = false;
    bool m_pressedOnItem = false;
    QPointF m_pressPoint{-1, -1};
    // Where the last press was and whether it started or extended a shape.
    QPoint m_pressViewPos;
    bool m_pressDrew = false;
    QPointF m_labelStartPos;
    int m_shapeType;
    QAction *m_toolAction = nullptr;
    QPointer<CGraphicsTextItem> m_hitLabel;
    QPointer<QGraphicsTextItemWithBackground> m_liveLabel;
};
