/*
 * Builds, draws and measures a circle fitted through three control points. The constructor
 * supplies the first point, presses add the others, and the release that finds three computes the
 * circle; later Adjust and FromJson recompute it. The radius lives both in m_radius and in the
 * property, and Paint lets the property win, so code that computes a new radius during editing
 * copies it into the property.
 */
#include "threepointcircleshape.h"

#include "boxshape.h"
#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "measuresettingssource.h"

#include <QJsonObject>
#include <QPainter>

#include <climits>
#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

bool fitsInt(float v)
{
    // float(INT_MAX) rounds up to 2147483648, which int cannot hold, so the comparisons are
    // strict. Converting an out-of-range float to int would be undefined behaviour.
    return std::isfinite(v) && v > float(INT_MIN) && v < float(INT_MAX);
}

int saturated(qint64 v)
{
    return int(qBound<qint64>(INT_MIN, v, INT_MAX));
}

} // namespace

// The last argument is ignored: the base class is always told false for its handles.
ThreePointCircleShape::ThreePointCircleShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool)
    : BaseShape(point, manager, false)
{
    m_type = SHAPE_THREE_POINT_CIRCLE;
    m_controlPoints.append(point);
    RebuildAnchors();
    CreateLabel();
}

void ThreePointCircleShape::CreateLabel()
{
    CreateLabelAtReference();
}

bool ThreePointCircleShape::CircleThrough(const QList<QPoint> &points, QPoint *center, int *radius)
{
    if (points.size() < 3)
        return false;
    const float x0 = float(points.at(0).x()), y0 = float(points.at(0).y());
    const float x1 = float(points.at(1).x()), y1 = float(points.at(1).y());
    const float x2 = float(points.at(2).x()), y2 = float(points.at(2).y());
    const float v = (x2 - x0) * (y1 - y0);
    const float w = (x1 - x0) * (y2 - y0);
    // v - w is the cross product of the two edges from the first point. It is 0 when the points
    // lie on one line or two coincide: (0,0), (1,1), (2,2) give 2 - 2.
    if (v - w == 0.0f)
        return false;
    // For (0,0), (10,0), (0,10), v is 0 and w is 100: cx = -1000 / -200 = 5, cy = 1000 / 200 = 5,
    // and the radius 7.07 is stored as 7.
    const float cx = ((y2 * y2 - y0 * y0 + x2 * x2 - x0 * x0) * (y1 - y0)
                      - (y1 * y1 - y0 * y0 + x1 * x1 - x0 * x0) * (y2 - y0))
                     / (2 * (v - w));
    const float cy = ((x2 * x2 - x0 * x0 + y2 * y2 - y0 * y0) * (x1 - x0)
                      - (x1 * x1 - x0 * x0 + y1 * y1 - y0 * y0) * (x2 - x0))
                     / (2 * (w - v));
    const float r = std::sqrt((x0 - cx) * (x0 - cx) + (y0 - cy) * (y0 - cy));
    // All three values are checked before either output is written, so a failed call leaves the
    // caller's variables as they were.
    if (!fitsInt(cx) || !fitsInt(cy) || !fitsInt(r))
        return false;
    if (center)
        *center = QPoint(int(cx), int(cy));
    if (radius)
        *radius = int(r);
    return true;
}

bool ThreePointCircleShape::RecomputeCircle()
{
    QPoint center;
    int radius = 0;
    if (!CircleThrough(m_controlPoints, &center, &radius))
        return false;
    m_center = center;
    m_radius = radius;
    RebuildAnchors();
    return true;
}

void ThreePointCircleShape::RebuildAnchors()
{
    // 64-bit sums keep cx + r from overflowing before it is clamped. Centre (5,5) with radius 7
    // gives corners (-2,-2), (12,-2), (12,12), (-2,12), and the label point (12,8).
    const qint64 cx = m_center.x(), cy = m_center.y(), r = m_radius;
    m_anchors = {QPoint(saturated(cx - r), saturated(cy - r)), QPoint(saturated(cx + r), saturated(cy - r)),
                 QPoint(saturated(cx + r), saturated(cy + r)), QPoint(saturated(cx - r), saturated(cy + r))};
    m_labelPoint = QPoint(saturated(cx + r), saturated(cy + r / 2));
}

void ThreePointCircleShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    // Only the radius follows the property; the centre and the control points stay, so a later
    // RecomputeCircle returns to the circle through those points.
    if (m_property.radius != m_radius) {
        m_radius = m_property.radius;
        RebuildAnchors();
    }
    constexpr int kLimit = 1 << 30;
    const QPoint center = Drawable(m_manager->ImageToView(m_center, onView));
    const int r = qBound(0, m_manager->ImageToViewLength(m_radius, onView), kLimit);
    painter->save();
    ApplyLinePen(painter, onView);
    painter->drawEllipse(center, r, r);
    painter->restore();
    if (m_label) {
        const float radius = float(m_radius);
        // The values are entered afresh on each paint, so the label follows the current radius;
        // m_values is taken only after they are all in.
        m_label->ClearValues();
        if (MeasureSettingsSource::current().circleMode() != 0)
            m_label->AddValue(tr("Diameter"), MeasureLabel::Length, float(double(radius) * 2.0));
        else
            m_label->AddValue(tr("Radius"), MeasureLabel::Length, radius);
        m_label->AddValue(tr("Perimeter"), MeasureLabel::Length, radius * 2 * 3.14159f);
        m_label->AddValue(tr("Area"), MeasureLabel::Area, radius * radius * 3.14159f);
        m_label->SetLabelPosition(m_labelPoint);
        m_values = m_label->GetConvertedValues();
    }
    BaseShape::Paint(painter, onView, drawHandles);
}

int ThreePointCircleShape::GetCursor() const
{
    return BoxShape::CursorFor(m_hitAnchor, m_hitControlPoint, m_centerHit, m_bodyHit, m_labelHit);
}

void ThreePointCircleShape::Adjust(int dx, int dy, bool record)
{
    if (m_creating)
        return;
    if (m_hitControlPoint >= 0 && m_hitControlPoint < m_controlPoints.size())
        m_controlPoints[m_hitControlPoint] += QPoint(dx, dy);
    // Moving the label must not recompute the circle, because RebuildAnchors would put the label
    // point back at its default place.
    if (m_labelHit) {
        m_labelPoint += QPoint(dx, dy);
    } else if (RecomputeCircle()) {
        // Without this copy the next Paint would see two different radii and restore the old one.
        m_property.radius = m_radius;
    }
    BaseShape::Adjust(dx, dy, record);
}

void ThreePointCircleShape::FromJson(QJsonObject object)
{
    BaseShape::FromJson(object);
    RecomputeCircle();
}

void ThreePointCircleShape::OnMousePress(QPoint point)
{
    if (m_creating)
        m_controlPoints.append(point);
}

void ThreePointCircleShape::OnMouseRelease(QPoint)
{
    // Releases after the first and second points do nothing. The third ends creation even when the
    // points are collinear; the previous circle then stays.
    if (!m_creating || m_controlPoints.size() != 3)
        return;
    if (RecomputeCircle())
        m_property.radius = m_radius;
    m_creating = false;
}

bool ThreePointCircleShape::InRange(QPoint point)
{
    const double dx = double(point.x()) - m_center.x();
    const double dy = double(point.y()) - m_center.y();
    // The whole disc counts, rim included. Squares are formed in double because a radius of 50000
    // squared already exceeds int.
    return dx * dx + dy * dy <= double(m_radius) * m_radius;
}

QString ThreePointCircleShape::GetMeasureRow() const
{
    const float r = float(m_radius);
    // The empty fields hold column positions: the row reads Circle,,area,radius,,,perimeter,,
    // which makes nine columns.
    return tr("Circle") + QLatin1Char(',')
           + QString::asprintf(",%.2f,%.2f,,,%.2f,,", double(MeasureLabel::ConvertArea(r * r * 3.14159f)),
                               double(MeasureLabel::ConvertLength(r)),
                               double(MeasureLabel::ConvertLength(r * 2 * 3.14159f)));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
