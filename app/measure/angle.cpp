/*
 * Measures and draws the angle between two arms that share the first anchor. Mouse releases place
 * three anchors; from then on Paint finds each arm's direction, first as a class from the signs of
 * its offsets and then in degrees, and stores the difference. Because Paint is what refreshes the
 * stored angle, GetAngle and GetMeasureRow report the value of the latest paint that had three
 * anchors.
 */
#include "angle.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "polyline.h"

#include <QPainter>

#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

constexpr float kPi = 3.1415925f;

float degreesOf(double ratio)
{
    return std::atan(float(ratio)) * 180 / kPi;
}

} // namespace

Angle::Angle(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_ANGLE;
    m_anchors = {point};
    CreateLabel();
}

void Angle::CreateLabel()
{
    CreateLabelAtReference();
}

int Angle::GetCursor() const
{
    return LineCursor();
}

int Angle::ArmClass(qint64 dx, qint64 dy, int previous)
{
    // Screen y grows downwards, so a negative dy points north: (5, -5) is class 1 and (5, 5) is
    // class 7.
    if (dx > 0)
        return dy == 0 ? 0 : dy < 0 ? 1 : 7;
    if (dx < 0)
        return dy == 0 ? 4 : dy < 0 ? 3 : 5;
    if (dy < 0)
        return 2;
    if (dy > 0)
        return 6;
    return previous;
}

float Angle::ArmDirection(int cls, double dx, double dy)
{
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    // Classes 1, 3, 5 and 7 are the open quadrants: the ratio is chosen so that atan grows
    // counter-clockwise from the quadrant's starting axis. For (-10, -10), class 3, it is 45 + 90
    // = 135.
    switch (cls) {
    case 1: return degreesOf(ay / ax);
    case 2: return 90;
    case 3: return degreesOf(ax / ay) + 90;
    case 4: return 180;
    case 5: return degreesOf(ay / ax) + 180;
    case 6: return 270;
    case 7: return degreesOf(ax / ay) + 270;
    default: return 0;
    }
}

void Angle::OnMouseMove(QPoint point)
{
    if (m_creating && !m_anchors.isEmpty())
        m_anchors.last() = point;
}

void Angle::OnMouseRelease(QPoint point)
{
    // The constructor sets one anchor, so the first two releases each fix one and append the next,
    // and the third finishes the shape.
    if (m_creating && !m_anchors.isEmpty()) {
        m_anchors.last() = point;
        if (m_anchors.size() >= 3)
            FinishAtBoxCentre();
        else
            m_anchors.append(point);
    }
    if (m_labelHit)
        ClampLabel();
}

void Angle::Adjust(int dx, int dy, bool)
{
    AdjustVertex(dx, dy);
}

bool Angle::InRange(QPoint p)
{
    if (m_creating)
        return true;
    if (m_anchors.size() < 3)
        return false;
    const QPoint a0 = m_anchors.at(0), a1 = m_anchors.at(1), a2 = m_anchors.at(2);
    using Polyline::triangleArea;
    // A point inside splits the triangle into three whose areas add up to the whole; outside, the
    // sum is larger. The tolerance absorbs rounding.
    return std::fabs(triangleArea(p, a0, a1) + triangleArea(p, a1, a2) + triangleArea(p, a2, a0)
                     - triangleArea(a0, a1, a2))
           < 0.001;
}

void Angle::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (!m_anchors.isEmpty()) {
        painter->save();
        ApplyLinePen(painter, onView);
        const QPoint vertex = Drawable(m_manager->ImageToView(m_anchors.at(0), onView));
        for (int i = 1; i < m_anchors.size(); ++i)
            painter->drawLine(vertex, Drawable(m_manager->ImageToView(m_anchors.at(i), onView)));
        if (m_anchors.size() >= 3) {
            const QPoint a0 = m_anchors.at(0), a1 = m_anchors.at(1), a2 = m_anchors.at(2);
            // Widened before subtracting, so far-apart int coordinates cannot overflow.
            const qint64 dx1 = qint64(a1.x()) - a0.x(), dy1 = qint64(a1.y()) - a0.y();
            const qint64 dx2 = qint64(a2.x()) - a0.x(), dy2 = qint64(a2.y()) - a0.y();
            m_firstClass = ArmClass(dx1, dy1, m_firstClass);
            m_secondClass = ArmClass(dx2, dy2, m_secondClass);
            const float c1 = ArmDirection(m_firstClass, double(dx1), double(dy1));
            const float c2 = ArmDirection(m_secondClass, double(dx2), double(dy2));
            // Adding a full turn when the second direction is the smaller one keeps the result
            // from going negative: 315 and 45 give 405 - 315 = 90.
            m_angle = (c1 > c2 ? c2 + 360 : c2) - c1;
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock,
            // hence the factor 16.
            painter->drawArc(QRect(vertex.x() - 50, vertex.y() - 50, 100, 100), int(c1) * 16, int(m_angle * 16));
            if (!m_creating && m_label) {
                m_label->ClearValues();
                m_label->AddValue(tr("Angle"), MeasureLabel::Angle, m_angle);
                m_label->SetLabelPosition(m_labelPoint);
            }
        }
        painter->restore();
    }
    BaseShape::Paint(painter, onView, drawHandles);
}

QString Angle::GetMeasureRow() const
{
    return tr("Angle") + QLatin1Char(',') + QString::asprintf(",,,,,,,%.2f", double(m_angle));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
