#pragma once

#include "annotationtool.h"
#include "qtannotation.h"

#include <QPolygonF>

// Places a flag with one click (type 14): the press creates and commits it.
class FlagAnnotationTool : public AnnotationTool
{
    Q_OBJECT

public:
    FlagAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);

    QString name() const override;
    void mousePressEvent(QMouseEvent *event) override;
    QAction *getToolAction() override;
};

// A filled flag standing on its one coordinate, the same size on screen at
// every zoom: a pole 3 screen pixels wide and one centimetre high (the
// screen's pixels per centimetre of the settings cache) with a pennant one
// centimetre wide along its top. Hit inside the drawn polygon. No label and
// no handles.
class FlagQtAnnotation : public QtAnnotation
{
    Q_OBJECT

public:
    FlagQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                     float coordinateScale = 1.0f);

    // Item coordinates; empty without a coordinate or without a screen size.
    QPolygonF flagPolygon() const;
    float flagZoom() const;

    // Moves the foot and the item; announces no annotation change.
    void moveBy(const QPointF &delta) override;
    void geometryHook() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    void rebuildPolygon();

    QPolygonF m_flagPolygon;
    float m_flagZoom = 1.0f;
};
