/*
 * Maintains a circle as a centre and a whole-pixel radius, from which RebuildHandles derives the
 * anchors, the control points and the label point. The radius exists twice, in m_radius and in the
 * property: drawing and loading set both, while a difference found by Paint is taken as a change
 * to the property and applied to the shape. Adjust works the other way round, from the moved top
 * edge back to the radius.
 */
#include "circleshape.h"

#include "boxshape.h"
#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "measuresettingssource.h"
#include "regularpolygon.h"

#include <QDebug>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

// Used by both the label and the exported row, so a change here alters both alike.
constexpr float kPi = 3.14159f;
constexpr int kLimit = 1 << 30;

} // namespace

CircleShape::CircleShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_CIRCLE;
    // Set before the first paint, which would otherwise take the difference for a requested
    // resize.
    m_property.radius = m_radius;
    RebuildHandles();
    CreateLabel();
}

void CircleShape::CreateLabel()
{
    CreateLabelAtReference();
}

// Centre (100,100) with radius 5 gives corners from (95,95) to (105,105) and the label at
// (105,102). The label point is overwritten too, so a label dragged elsewhere returns to the right
// side on each rebuild. The sums are 64-bit and clamped, so a centre near the int limits cannot
// wrap.
void CircleShape::RebuildHandles()
{
    const qint64 cx = m_center.x(), cy = m_center.y(), r = m_radius;
    const auto at = [](qint64 x, qint64 y) {
        return QPoint(int(qBound<qint64>(INT_MIN, x, INT_MAX)), int(qBound<qint64>(INT_MIN, y, INT_MAX)));
    };
    m_anchors = {at(cx - r, cy - r), at(cx + r, cy - r), at(cx + r, cy + r), at(cx - r, cy + r)};
    m_controlPoints = {at(cx, cy - r), at(cx + r, cy), at(cx, cy + r), at(cx - r, cy)};
    m_labelPoint = at(cx + r, cy + r / 2);
}

void CircleShape::FromJson(QJsonObject object)
{
    BaseShape::FromJson(object);
    if (m_controlPoints.isEmpty()) {
        // Without control points there is no distance to measure, so the radius the shape already
        // has is used.
        m_property.radius = m_radius; // kept
        return;
    }
    // Held within 2^30 so that the handles round the centre stay in int.
    const qint64 r = std::llabs(qint64(m_center.y()) - m_controlPoints.at(0).y());
    m_radius = int(std::min<qint64>(r, kLimit));
    m_property.radius = m_radius;
}

void CircleShape::OnMouseMove(QPoint point)
{
    if (!m_creating)
        return;
    // Only the vertical distance counts: with the centre at (100,100), a cursor at (180,130) gives
    // radius 30.
    m_radius = int(std::min<qint64>(std::llabs(qint64(point.y()) - m_center.y()), kLimit));
    m_property.radius = m_radius;
    RebuildHandles();
}

void CircleShape::OnMouseRelease(QPoint)
{
    m_creating = false;
}

int CircleShape::GetCursor() const
{
    return BoxShape::CursorFor(m_hitAnchor, m_hitControlPoint, m_centerHit, m_bodyHit, m_labelHit);
}

// A corner resizes only when dragged along its own diagonal, and then by dx alone. At corner 2 a
// move of (4,7) grows the circle by 4, while (4,-3) or a purely horizontal move changes nothing.
// The product is taken in 64 bits so that large moves keep the right sign.
void CircleShape::Adjust(int dx, int dy, bool record)
{
    int grow = 0; // every side moves outward by grow
    switch (m_hitAnchor) {
    case 0:
        if (qint64(dx) * dy > 0) {
            grow = -dx;
            qDebug("dx:%d,dy:%d,grow_x:%d,grow_y:%d", dx, dy, dx, dx);
        }
        break;
    case 1: grow = qint64(dx) * dy < 0 ? dx : 0; break;
    case 2: grow = qint64(dx) * dy > 0 ? dx : 0; break;
    case 3: grow = qint64(dx) * dy < 0 ? -dx : 0; break;
    default: break;
    }
    // Runs after the corner switch, so a hit control point overrides the corner's result.
    switch (m_hitControlPoint) {
    case 0: grow = -dy; break;
    case 1: grow = dx; break;
    case 2: grow = dy; break;
    case 3: grow = -dx; break;
    default: break;
    }
    const qint64 top = m_controlPoints.isEmpty() ? m_center.y() : qint64(m_controlPoints.at(0).y()) - grow;
    if (m_labelHit) {
        m_labelPoint += QPoint(dx, dy);
    } else if (!m_controlPoints.isEmpty()) {
        // With the centre at y 100 and the top at 95, growing by 4 moves the top to 91 and gives
        // radius 9. Shrinking by 8 puts the top at 103, past the centre: the property becomes -3
        // and m_radius 3, and the next Paint sets the property to 3 as well.
        m_property.radius = int(qBound<qint64>(-kLimit, qint64(m_center.y()) - top, kLimit));
        m_radius = std::abs(m_property.radius);
        RebuildHandles();
    }
    BaseShape::Adjust(dx, dy, record);
}

bool CircleShape::InRange(QPoint point)
{
    return RegularPolygon::InRadius(m_center, m_radius, point);
}

void CircleShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (!m_creating && m_property.radius != m_radius) {
        // The inner bound comes first so that abs never meets INT_MIN, whose absolute value does
        // not fit in int.
        m_radius = int(qBound(0, std::abs(qBound(-kLimit, m_property.radius, kLimit)), kLimit));
        m_property.radius = m_radius;
        RebuildHandles();
    }
    painter->save();
    ApplyLinePen(painter, onView);
    const int r = qBound(0, m_manager->ImageToViewLength(m_radius, onView), kLimit);
    painter->drawEllipse(Drawable(m_manager->ImageToView(m_center, onView)), r, r);
    painter->restore();
    // Squared in 64 bits: a radius of 50000 gives 2500000000, more than an int holds.
    const qint64 r64 = m_radius;
    const bool diameter = MeasureSettingsSource::current().circleMode() != 0;
    RefreshLabel({diameter ? LabelEntry{tr("Diameter"), MeasureLabel::Length, float(m_radius * 2.0)}
                           : LabelEntry{tr("Radius"), MeasureLabel::Length, float(m_radius)},
                  {tr("Area"), MeasureLabel::Area, float(r64 * r64) * kPi},
                  {tr("Perimeter"), MeasureLabel::Length, float(r64 * 2) * kPi}});
    BaseShape::Paint(painter, onView, drawHandles);
}

// Fills the second to fourth of nine fields: perimeter, area, and the radius or diameter.
QString CircleShape::GetMeasureRow() const
{
    const float length = MeasureLabel::ConvertLength(float(m_radius));
    const float area = MeasureLabel::ConvertArea(float(qint64(m_radius) * m_radius) * kPi);
    const float shown = MeasureSettingsSource::current().circleMode() == 1 ? length * 2 : length;
    return tr("circle") + QLatin1Char(',')
           + QString::asprintf("%.2f,%.2f,%.2f,,,,,", double(length * 2 * kPi), double(area), double(shown));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
