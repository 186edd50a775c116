#pragma once

// A measuring shape for tests of the shape base and its text: a real label,
// a body hit only when asked, and its fields open to the test.

#include "baseshape.h"
#include "measurelabel.h"

#include <QImage>
#include <QPainter>

namespace ShapeTest {

using namespace ORVIK::MEASURE;


// A shape with a real label whose body is never hit unless asked.
class ProbeShape : public BaseShape
{
public:
    ProbeShape(QPoint point, ORVIK::INTERFACES::IOverlayerManager *manager) : BaseShape(point, manager, true)
    {
        m_type = SHAPE_LINE;
        m_property.lineSize = 2;
        m_property.fontSize = 10;
        m_property.lineColor = 0xff00ff00;
        m_property.lineStyle = Qt::SolidLine;
    }
    int GetCursor() const override { return LineCursor(); }
    bool InRange(QPoint) override { return bodyAnswer; }
    void CreateLabel() override { CreateLabelAtReference(); }

    // Paints the label once so that it has a box, at the label point.
    void paintLabel()
    {
        QImage image(640, 480, QImage::Format_ARGB32);
        QPainter painter(&image);
        m_creating = false;
        RefreshLength(12.0f);
        Paint(&painter, true, true);
    }
    int penWidth(bool onView)
    {
        QImage image(8, 8, QImage::Format_ARGB32);
        QPainter painter(&image);
        ApplyLinePen(&painter, onView);
        return painter.pen().width();
    }

    using BaseShape::ClampLabel;
    using BaseShape::m_anchors;
    using BaseShape::m_bodyHit;
    using BaseShape::m_centerHit;
    using BaseShape::m_controlPoints;
    using BaseShape::m_hitAnchor;
    using BaseShape::m_hitControlPoint;
    using BaseShape::m_label;
    using BaseShape::m_labelHit;
    using BaseShape::m_labelPoint;
    using BaseShape::m_selected;
    using BaseShape::m_creating;
    using BaseShape::m_describe;
    using BaseShape::m_removed;
    using BaseShape::m_visible;
    using BaseShape::m_values;
    using BaseShape::m_property;
    using BaseShape::m_center;
    bool bodyAnswer = false;
};


} // namespace ShapeTest
