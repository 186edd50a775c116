#pragma once

#include <QCursor>
#include <QFont>
#include <QGraphicsObject>
#include <QPointF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class Annotation;
class AnnotationManger;
class CGraphicsTextItem;

// The graphics item of one annotation on a viewer's scene, bound to its model
// object by a shared pointer (the annotation list holds the other reference).
// The annotation's coordinates are scene units (image pixels); the item sits
// at the first coordinate times coordinateScale, so subclasses draw in item
// coordinates through mapFromScene. Every point change runs
// prepareGeometryChange first, then geometryHook, then annotationChanged.
//
// Subclasses draw the shape: their paint stores the painter's level of detail
// as the zoom (widths and handle sizes are divided by it so they keep their
// screen size), composes the label text and position and ends with
// paintLabelAndHandles. Items never take mouse presses; the active tool
// drives them. The QObject parent is the manager. GUI thread only.
class QtAnnotation : public QGraphicsObject
{
    Q_OBJECT

public:
    QtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                 float coordinateScale = 1.0f);
    ~QtAnnotation() override;

    // May be moved by; index is below the point count or nothing happens to
    // the model.
    virtual void moveCoordinateBy(int index, const QPointF &delta);
    virtual void moveBy(const QPointF &delta);
    virtual void setCoordinate(int index, const QPointF &scenePos);
    // Drawing of the item has ended (kept or discarded).
    virtual void finish();
    virtual void setLabelFont(const QFont &font);
    // The label's text colour; not kept when there is no label yet.
    virtual void setLabelColor(const QColor &color);
    // Runs after every change of points; empty here.
    virtual void geometryHook();

    std::shared_ptr<Annotation> getAnnotation() const;
    void appendPoint(float x, float y);
    void appendPoint(const QPointF &point);
    void insertCoordinate(int index, const QPointF &point);
    void setCoordinates(const std::vector<QPointF> &points);

    // Index of the coordinate being dragged; -1 for none.
    void setActiveHandle(unsigned int index);
    void clearActiveHandle();
    int activeHandle() const;
    void setHandleHovered(bool hovered);
    bool isHandleHovered() const;
    std::pair<int, int> hoverIndexes() const;
    void setLabelEnabled(bool enabled);
    bool isLabelEnabled() const;
    bool isFinished() const;
    // The outline's Qt::PenStyle and width (screen pixels); the outline width,
    // the band hit tests and bounds use, is the line width + 1.5.
    void setLineStyle(int style);
    int lineStyle() const;
    void setLineWidth(float width);
    float lineWidth() const;
    float outlineWidth() const;
    float coordinateScale() const;
    float zoom() const;
    // Created by the first paint; a child of this item.
    CGraphicsTextItem *labelItem() const;
    QString labelText() const;
    QPointF labelPos() const;

    // The outermost group's colour when the annotation is in a group, else its
    // own; "#F4FA58" without an annotation.
    QColor paintColor() const;
    // The label unit text by the length unit, with its leading blank.
    static QString unitSuffix();

    QRectF boundingRect() const override = 0;
    // The common part: label and handles.
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

signals:
    void annotationChanged(QtAnnotation *item);
    // Carries the selection state before the change.
    void selectdStatusChanged(bool wasSelected);

protected:
    // The label (made on first use), its visibility and text, and the
    // selection handles.
    void paintLabelAndHandles(QPainter *painter);
    // Stores the painter's level of detail as the zoom (1 when degenerate);
    // a change above 0.01 runs prepareGeometryChange first.
    void updateZoom(const QPainter *painter);
    void setLabelText(const QString &text);
    void setLabelPos(const QPointF &pos);
    // The item position follows the first coordinate.
    void syncPosition();
    // The vertex hover of the point-chain items: hoverIndex becomes the
    // coordinate nearest to the cursor within the selection sensitivity
    // (screen pixels), handleHovered says whether there is one, and the
    // first view shows the pointing hand on it, the size-all cursor elsewhere.
    void hoverNearestVertex(const QPointF &scenePos);

    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // prepareGeometryChange, the model change (when there is an annotation),
    // position, geometryHook, annotationChanged.
    template <typename Change>
    void changePoints(Change change);

    std::shared_ptr<Annotation> m_annotation;
    float m_coordinateScale;
    int m_activeHandle = -1;
    bool m_handleHovered = false;
    bool m_finished = false;
    int m_lineStyle;
    QFont m_labelFont;
    int m_hoverIndex = -1;
    int m_hoverNextIndex = -1;
    CGraphicsTextItem *m_labelItem = nullptr;
    QPointF m_labelPos;
    QString m_labelText;
    float m_lineWidth;
    float m_outlineWidth;
    float m_zoom = 1.0f;
    bool m_labelEnabled = true;
    QCursor m_savedCursor;
};
