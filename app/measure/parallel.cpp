/*
 * Builds and edits a pair of parallel lines and measures the gap between them. While m_creating is
 * set, the number of anchors is the drawing state: one while the first line is pulled out, four
 * while the second is placed. Mouse moves preview what the next press fixes. Afterwards Adjust
 * moves the hit point and derives the opposite line again, so the lines stay parallel. The
 * distance is not stored but computed from the two control points whenever the shape is painted or
 * exported.
 */
#include "parallel.h"

#include "ioverlayermanager.h"
#include "lineshape.h"
#include "measurelabel.h"
#include "measuresettingssource.h"
#include "polyline.h"
#include "shapegeometry.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Parallel::Parallel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : Parallel(point, manager, showHandles, QGuiApplication::queryKeyboardModifiers())
{
}

Parallel::Parallel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
                   Qt::KeyboardModifiers modifiers)
    : BaseShape(point, manager, showHandles)
    , m_pending(point)
{
    m_type = SHAPE_PARALLEL_LINE;
    m_anchors = {point};
    m_center = point;
    CreateLabel();
    // The lock is decided once, from the setting and the keys held at construction; later key
    // changes do not affect this shape.
    m_lock = LineShape::lockFor(MeasureSettingsSource::current().lineConstraint(), modifiers);
}

void Parallel::CreateLabel()
{
    CreateLabelAtReference();
}

// Guards the fixed indices used below. It already holds while the second line is being placed, so
// it does not mean that drawing has ended; m_creating tells that.
bool Parallel::IsComplete() const
{
    return m_anchors.size() >= 4 && m_controlPoints.size() >= 2;
}

// Lock 1 keeps the first anchor's y, lock 2 its x, and other values leave the point free. With a0
// (10,20) and point (50,33), lock 1 gives (50,20) and lock 2 gives (10,33).
QPoint Parallel::Locked(QPoint point) const
{
    const QPoint a0 = m_anchors.value(0);
    return m_lock == 1 ? QPoint(point.x(), a0.y()) : m_lock == 2 ? QPoint(a0.x(), point.y()) : point;
}

void Parallel::Recentre()
{
    int halfWidth = 0;
    m_center = Polyline::boxCentre(m_anchors + m_controlPoints, &halfWidth);
    // Adding half the box width puts the label at the right side of the box, at mid-height.
    m_labelPoint = QPoint(m_center.x() + halfWidth, m_center.y());
}

void Parallel::PlaceSecondLine(QPoint point)
{
    if (!IsComplete())
        return;
    // The foot of the point on the first line gives one offset for both ends, so the second line
    // is an exact integer shift of the first. With a0 (0,0), a1 (100,0) and point (30,40), the
    // foot is (30,0), the offset (0,40) and the second line runs from (0,40) to (100,40).
    m_controlPoints[0] = IntegerPerpendicularFoot(point, m_anchors.at(0), m_anchors.at(1));
    m_controlPoints[1] = point;
    const QPoint offset = m_controlPoints.at(1) - m_controlPoints.at(0);
    m_anchors[2] = m_anchors.at(0) + offset;
    m_anchors[3] = m_anchors.at(1) + offset;
    Recentre();
}

void Parallel::OnMousePress(QPoint point)
{
    if (!m_creating)
        return;
    if (m_anchors.size() == 1) {
        const QPoint q = Locked(point);
        // The second line starts on top of the first at distance 0. Filling all four anchors and
        // both control points here makes IsComplete true, which lets the next moves and the next
        // press place it.
        m_anchors = {m_anchors.at(0), q, m_anchors.at(0), q};
        m_controlPoints = {q, q};
    } else if (IsComplete()) {
        // Placed again from the pressed point, so the result does not depend on a move having
        // arrived there first.
        PlaceSecondLine(point);
        m_creating = false;
    }
}

void Parallel::OnMouseMove(QPoint point)
{
    if (!m_creating)
        return;
    if (m_anchors.size() == 1) {
        m_pending = Locked(point);
    } else if (IsComplete()) {
        PlaceSecondLine(point);
        qDebug() << "anchors:" << m_anchors;
        qDebug() << "point:foot" << point << m_controlPoints.at(0);
    }
}

void Parallel::OnMouseRelease(QPoint)
{
    if (m_labelHit)
        ClampLabel();
}

void Parallel::Adjust(int dx, int dy, bool record)
{
    if (m_creating || (dx == 0 && dy == 0))
        return;
    const QPoint d(dx, dy);
    if (IsComplete()) {
        // These references stay valid because nothing below changes the size of either list.
        QPoint &a0 = m_anchors[0], &a1 = m_anchors[1], &a2 = m_anchors[2], &a3 = m_anchors[3];
        QPoint &c0 = m_controlPoints[0], &c1 = m_controlPoints[1];
        // Moving one side re-projects the other side's measuring end onto it
        // and shifts the other line along.
        const auto followFirst = [&] {
            a0 = a2 + (c0 - c1);
            a1 = a3 + (c0 - c1);
        };
        const auto followSecond = [&] {
            a2 = a0 + (c1 - c0);
            a3 = a1 + (c1 - c0);
        };
        // Control points are tested before anchors, and one branch runs per call. Dragging c0 from
        // (30,0) to (35,-10) against a second line (0,40)-(100,40) gives c1 (35,40), and the first
        // line becomes (0,-10)-(100,-10).
        if (m_hitControlPoint == 0) {
            c0 += d;
            c1 = IntegerPerpendicularFoot(c0, a2, a3);
            followFirst();
        } else if (m_hitControlPoint == 1) {
            c1 += d;
            c0 = IntegerPerpendicularFoot(c1, a0, a1);
            followSecond();
        } else if (m_hitAnchor == 0 || m_hitAnchor == 1) {
            // Moving one anchor turns its line. The opposite control point stays where it is, and
            // the other line takes the new direction through it.
            m_anchors[m_hitAnchor] += d;
            c0 = IntegerPerpendicularFoot(c1, a0, a1);
            followSecond();
        } else if (m_hitAnchor == 2 || m_hitAnchor == 3) {
            m_anchors[m_hitAnchor] += d;
            c1 = IntegerPerpendicularFoot(c0, a2, a3);
            followFirst();
        }
    }
    if (m_labelHit)
        m_labelPoint += d;
    // Only the centre is recomputed; Recentre would also put the label back at the box and undo a
    // drag of it.
    m_center = Polyline::boxCentre(m_anchors + m_controlPoints);
    BaseShape::Adjust(dx, dy, record);
}

int Parallel::GetCursor() const
{
    return LineCursor();
}

bool Parallel::InRange(QPoint point)
{
    if (m_creating)
        return true;
    // Starting with the centre keeps the list non-empty, so first() is valid for a shape read
    // without points. The comparisons are strict, so a box of zero width or height contains no
    // point.
    const QList<QPoint> all = QList<QPoint>{m_center} + m_anchors + m_controlPoints;
    qint64 left = all.first().x(), right = left, top = all.first().y(), bottom = top;
    for (const QPoint &p : all) {
        left = std::min<qint64>(left, p.x());
        right = std::max<qint64>(right, p.x());
        top = std::min<qint64>(top, p.y());
        bottom = std::max<qint64>(bottom, p.y());
    }
    return left < point.x() && point.x() < right && top < point.y() && point.y() < bottom;
}

float Parallel::Distance() const
{
    if (m_controlPoints.size() < 2)
        return 0.0f;
    const double dx = double(m_controlPoints.at(0).x()) - m_controlPoints.at(1).x();
    const double dy = double(m_controlPoints.at(0).y()) - m_controlPoints.at(1).y();
    return std::sqrt(float(dx * dx + dy * dy));
}

void Parallel::DrawLines(QPainter *painter, bool onView)
{
    // The index is not checked here; each use below stands behind a test of the list size.
    const auto v = [this, onView](int i) { return Drawable(m_manager->ImageToView(m_anchors.at(i), onView)); };
    if (m_anchors.size() >= 2)
        painter->drawLine(v(0), v(1));
    if (m_anchors.size() >= 4)
        painter->drawLine(v(2), v(3));
    QPen pen = painter->pen();
    // The dotted pen serves both the centre line and the measuring line, so it is set after the
    // two shape lines; Paint's restore() undoes it.
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    if (m_anchors.size() >= 4 && MeasureSettingsSource::current().showCenterline())
        painter->drawLine(Polyline::midpoint(v(0), v(2)), Polyline::midpoint(v(1), v(3)));
    if (m_controlPoints.size() >= 2) {
        painter->drawLine(Drawable(m_manager->ImageToView(m_controlPoints.at(0), onView)),
                          Drawable(m_manager->ImageToView(m_controlPoints.at(1), onView)));
        RefreshLabel({{tr("Distance"), MeasureLabel::Length, Distance()}});
    }
}

void Parallel::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    ApplyLinePen(painter, onView);
    if (m_creating) {
        QPen pen = painter->pen();
        pen.setStyle(Qt::SolidLine);
        painter->setPen(pen);
        if (m_anchors.size() == 1)
            painter->drawLine(Drawable(m_manager->ImageToView(m_anchors.at(0), onView)),
                              Drawable(m_manager->ImageToView(m_pending, onView)));
        else if (IsComplete())
            DrawLines(painter, true);
    } else {
        DrawLines(painter, onView);
    }
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

QString Parallel::GetMeasureRow() const
{
    // Seven commas stand between the name and the distance, as in "Parallel,,,,,,,12.50,".
    return tr("Parallel") + QLatin1Char(',')
           + QString::asprintf(",,,,,,%.2f,", double(MeasureLabel::ConvertLength(Distance())));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
