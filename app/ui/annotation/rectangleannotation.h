#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

class QGraphicsRectItem;

// Draws a rectangle with two clicks and a live preview (type 9), or picks the
// white-balance region (type 26), which goes to the camera instead of being
// kept.
class RectangleAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    RectangleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~RectangleAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    void appendPoint(QPointF scenePos) override;

    // The four lines of the live label for a rectangle of w x h scene pixels.
    static QString liveText(double width, double height);

private:
    void removePreview();

    QGraphicsItem *m_previewRect = nullptr;
};

// An axis-parallel rectangle spanned by its two coordinates (not normalised),
// with eight resize handles; hit near its outline only.
class RectangleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    RectangleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                          float coordinateScale = 1.0f);

    // 0-7 handle zones (corners at p0, p1, then edge middles), 8 the body,
    // 9 none.
    int handleZone() const;
    // Resizes by the zone under the pointer; the index is ignored.
    void setCoordinate(int index, const QPointF &scenePos) override;

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    // The item label for a rectangle of the annotation's size.
    QString composeLabel() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    int m_handleZone = 9;
};
