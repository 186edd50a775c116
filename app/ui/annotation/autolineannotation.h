#pragma once

#include "lineannotation.h"

#include <QList>
#include <QPointF>

#include <memory>

class COrvikAlgorithmDllLite;

// The line tool whose second point moves both ends onto the nearest edges of
// the viewer's frame (type 4), through operation 601 of the algorithm
// library. The algorithm object is made once, at construction, from the
// library in the application folder; without it the tool draws plain lines.
class AutoLineAnnotationTool : public LineAnnotationTool
{
    Q_OBJECT

public:
    AutoLineAnnotationTool(AnnotationManger *manager, ORVIK::MEASURE::SHAPE_TYPE type);
    ~AutoLineAnnotationTool() override;

    void mousePressEvent(QMouseEvent *event) override;
    bool hasAlgorithm() const;

    // The first two points moved onto edges of the manager's frame. The points
    // come back unchanged without an algorithm object, a frame or a usable
    // answer (success with two ends inside the frame); a failed call is
    // logged as "call OrvikAlogrithmLiteProcess failed".
    QList<QPointF> AlgoCall(const QList<QPointF> &points);

protected:
    void completeLine(QtAnnotation *item) override;

private:
    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;
};

// The auto line's item: the line item with its label at the middle of the
// line and no centre square.
class AutoLineQtAnnotation : public LineQtAnnotation
{
    Q_OBJECT

public:
    AutoLineQtAnnotation(std::shared_ptr<Annotation> annotation, AnnotationManger *manager,
                         float coordinateScale = 1.0f);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
};
