#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

#include <QGraphicsItem>
#include <QList>
#include <QPointF>

// Draws an angle with three presses (type 11): the vertex, the end of the
// first arm, the end of the second. While drawing, a preview shows the arms
// and the arc, and the live label the first arm's length, then the angle.
// The third point commits.
class AngleAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    // The preview: the vertex, the arms to the further points and, with three
    // points, the arc from the first arm counter-clockwise to the second.
    // Points are scene units.
    class CAngleGraphicsItem : public QGraphicsItem
    {
    public:
        CAngleGraphicsItem();
        ~CAngleGraphicsItem() override;

        void setPoints(const QList<QPointF> &points);
        QList<QPointF> points() const;
        double startAngle() const;
        double endAngle() const;

        QRectF boundingRect() const override;
        void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                   QWidget *widget = nullptr) override;

    private:
        // Half the shortest arm.
        double arcRadius() const;

        QList<QPointF> m_points;
        double m_start = 0;
        double m_end = 0;
        double m_levelOfDetail = 1;
    };

    AngleAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~AngleAnnotationTool() override;

    QString name() const override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
    void cancelAnnotation() override;
    // Completes an angle that has its two first points; otherwise cancels.
    void finishAnnotation(QPoint viewPos) override;
    void appendPoint(QPointF scenePos) override;

private:
    void removePreview();

    CAngleGraphicsItem *m_preview = nullptr;
    QList<QPointF> m_previewPoints;
};

// An angle of three coordinates (vertex, first arm end, second arm end):
// both arms, the arc of half the shorter arm's radius and the label
// "<angle> °" at the vertex. The angle runs counter-clockwise on screen from
// the first arm to the second, 0 up to 360. Hit near the arms only; any of
// the three points can be dragged. With another point count nothing is
// painted or hit.
class AngleQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    AngleQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                      float coordinateScale = 1.0f);

    QRectF boundingRect() const override;
    bool contains(const QPointF &point) const override;
    bool collidesWithPath(const QPainterPath &path,
                          Qt::ItemSelectionMode mode = Qt::IntersectsItemShape) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

    QString composeLabel() const;
    double shownAngle() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    double m_shownAngle = 0;
};
