/*
 * Measures how far any number of points lie from one base line. A press ends the base line; from
 * then on OnMouseMove records in m_onLine whether the pointer is over it, and the cursor, the
 * highlight and the next press all read that flag. A press there appends a control point and marks
 * it as hit, so Adjust can pull it away from the line. HitTest sets the hit indices that Adjust
 * and Paint use. Distances are derived from the stored points at each paint or export, so moving
 * an anchor changes them all.
 */
#include "parallelgroup.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "polyline.h"
#include "shapegeometry.h"

#include <QDebug>
#include <QPainter>

#include <algorithm>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

// s + a - b without overflowing int.
QPoint shifted(QPoint s, QPoint a, QPoint b)
{
    // The sum is formed in 64 bits and then clamped to plus or minus 2^30, which fits an int. Only
    // a clamped end can leave the parallel.
    constexpr qint64 kLimit = 1 << 30;
    return QPoint(int(qBound(-kLimit, qint64(s.x()) + a.x() - b.x(), kLimit)),
                  int(qBound(-kLimit, qint64(s.y()) + a.y() - b.y(), kLimit)));
}

} // namespace

ParallelGroup::ParallelGroup(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_POINT_LINE_DISTANCE;
    // Both ends start at the same point, so drawing only has to move the second one.
    m_anchors = {point, point};
    CreateLabel();
}

void ParallelGroup::CreateLabel()
{
    CreateLabelAtReference();
}

float ParallelGroup::BaseDistance(QPoint p) const
{
    if (m_anchors.size() < 2)
        return 0.0f;
    return float(PointLineDistance(QLineF(m_anchors.at(0), m_anchors.at(1)), p));
}

void ParallelGroup::OnMouseMove(QPoint point)
{
    if (m_anchors.size() < 2)
        return;
    if (m_creating) {
        m_anchors[1] = point;
        m_center = Polyline::midpoint(m_anchors.at(0), m_anchors.at(1));
        return;
    }
    const QPoint m = Polyline::midpoint(m_anchors.at(0), m_anchors.at(1));
    // The circle around the midpoint through a0 limits the hover to the segment, since closeness
    // to the line alone could also hold beyond its ends. With a0 (0,0) and a1 (100,0), the point
    // (120,1) is 4901 from the midpoint in squared distance, above 2500, and is rejected.
    m_onLine = Polyline::squaredDistance(m, point) <= Polyline::squaredDistance(m, m_anchors.at(0))
               && float(m_manager->ViewToImageLength(3)) > BaseDistance(point);
}

void ParallelGroup::OnMousePress(QPoint point)
{
    if (m_anchors.size() < 2)
        return;
    if (m_creating) {
        m_anchors[1] = point;
        m_center = Polyline::midpoint(m_anchors.at(0), m_anchors.at(1));
        // The label goes to the right of the line at mid-height: with ends at x 20 and 100 it
        // lands at 120 when the second anchor is the right one, and at 100 when the first is.
        m_labelPoint = m_anchors.at(1).x() < m_anchors.at(0).x() ? QPoint(m_anchors.at(0).x(), m_center.y())
                                                                 : QPoint(m_anchors.at(1).x() + 20, m_center.y());
        m_creating = false;
    }
    // The flag is not set while drawing, so the press that ends the base line does not add a point
    // as well.
    if (m_onLine) {
        m_controlPoints.append(point);
        // Marking the new point as hit lets the following Adjust calls drag it, and makes Paint
        // show its dotted parallel.
        m_hitControlPoint = m_controlPoints.size() - 1;
    }
}

void ParallelGroup::OnMouseRelease(QPoint)
{
    if (m_labelHit)
        ClampLabel();
}

HIT_TYPE ParallelGroup::HitTest(QPoint point)
{
    if (!m_visible || m_removed)
        return HIT_NONE;
    const qint64 tolerance = m_manager->ViewToImageLength(25);
    if (m_selected) {
        // Hits are cleared and searched only on a selected shape. The first match wins, in the
        // order anchors, control points, centre, label, body. With a tolerance of 25, a point up
        // to 5 image pixels away counts, as 5 squared is 25.
        m_hitAnchor = m_hitControlPoint = -1;
        m_centerHit = m_bodyHit = m_labelHit = false;
        for (int i = 0; i < m_anchors.size(); ++i)
            if (Polyline::squaredDistance(m_anchors.at(i), point) <= tolerance) {
                m_hitAnchor = i;
                // An anchor also lies on the base line; clearing the flag makes a following press
                // grab the anchor instead of adding a point.
                m_onLine = false;
                qDebug("hit the %d anchor", i);
                return HIT_ANCHOR;
            }
        for (int i = 0; i < m_controlPoints.size(); ++i)
            if (Polyline::squaredDistance(m_controlPoints.at(i), point) <= tolerance) {
                m_hitControlPoint = i;
                qDebug("hit the %d control point", i);
                return HIT_CONTROL;
            }
        if (Polyline::squaredDistance(m_center, point) <= tolerance) {
            m_centerHit = true;
            qDebug("hit the center point");
            return HIT_CENTER;
        }
        if (BaseShape::HitTest(point) == HIT_LABEL)
            return HIT_LABEL;
        m_bodyHit = InRange(point);
    }
    return InRange(point) ? HIT_BODY : HIT_NONE;
}

int ParallelGroup::GetCursor() const
{
    return m_onLine ? int(Qt::CrossCursor) : LineCursor();
}

bool ParallelGroup::InBox(QPoint p) const
{
    const QList<QPoint> all = QList<QPoint>{m_center} + m_anchors + m_controlPoints;
    qint64 left = all.first().x(), right = left, top = all.first().y(), bottom = top;
    for (const QPoint &q : all) {
        left = std::min<qint64>(left, q.x());
        right = std::max<qint64>(right, q.x());
        top = std::min<qint64>(top, q.y());
        bottom = std::max<qint64>(bottom, q.y());
    }
    return left < p.x() && p.x() < right && top < p.y() && p.y() < bottom;
}

bool ParallelGroup::InRange(QPoint point)
{
    // Close to the line, the foot alone decides and the box is not asked. This makes a horizontal
    // or vertical base line hittable, whose own box is empty under InBox's strict comparisons. For
    // a line (0,0)-(100,0), point (50,1) is in range, while (120,1) has its foot at (120,0) and is
    // not.
    if (m_anchors.size() >= 2 && BaseDistance(point) < 3.0f) {
        const QPoint a0 = m_anchors.at(0), a1 = m_anchors.at(1);
        const QPoint f = IntegerPerpendicularFoot(point, a0, a1);
        return std::min(a0.x(), a1.x()) <= f.x() && f.x() <= std::max(a0.x(), a1.x())
               && std::min(a0.y(), a1.y()) <= f.y() && f.y() <= std::max(a0.y(), a1.y());
    }
    return InBox(point);
}

void ParallelGroup::Adjust(int dx, int dy, bool record)
{
    const QPoint d(dx, dy);
    bool moved = false;
    // One point moves per call, a control point before an anchor. The bounds tests also cover the
    // value -1 that HitTest sets when nothing is hit.
    if (m_hitControlPoint >= 0 && m_hitControlPoint < m_controlPoints.size()) {
        m_controlPoints[m_hitControlPoint] += d;
        moved = true;
    } else if (m_hitAnchor >= 0 && m_hitAnchor < m_anchors.size()) {
        m_anchors[m_hitAnchor] += d;
        moved = true;
    }
    // A drag of the label alone leaves the centre as it is.
    if (moved)
        m_center = Polyline::boxCentre(m_anchors + m_controlPoints);
    if (m_labelHit)
        m_labelPoint += d;
    BaseShape::Adjust(dx, dy, record);
}

void ParallelGroup::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (m_anchors.size() >= 2) {
        painter->save();
        ApplyLinePen(painter, onView);
        const QPoint v0 = Drawable(m_manager->ImageToView(m_anchors.at(0), onView));
        const QPoint v1 = Drawable(m_manager->ImageToView(m_anchors.at(1), onView));
        const QPen shapePen = painter->pen();
        if (m_creating) {
            QPen dotted = shapePen;
            dotted.setStyle(Qt::DotLine);
            painter->setPen(dotted);
            painter->drawLine(v0, v1);
        } else {
            if (m_onLine) {
                // The translucent red line is drawn wider and first, so it shows as a border
                // around the normal line painted over it.
                QPen highlight(QColor(200, 0, 0, 100));
                highlight.setWidth(m_property.lineSize + 2);
                painter->setPen(highlight);
                painter->drawLine(v0, v1);
                painter->setPen(shapePen);
            }
            painter->drawLine(v0, v1);
            painter->setFont(ShapeFont(onView));
            QList<LabelEntry> entries;
            for (int i = 0; i < m_controlPoints.size(); ++i) {
                const QString name = QString::asprintf("line_%d", i + 1);
                const QPoint s = Drawable(m_manager->ImageToView(m_controlPoints.at(i), onView));
                // The foot is computed in view coordinates for drawing only. The value in the
                // label comes from the image points, so it does not change with the zoom.
                const QPoint f = IntegerPerpendicularFoot(s, v0, v1);
                painter->drawLine(s, f);
                painter->drawText(Polyline::midpoint(s, f), name);
                if (i == m_hitControlPoint) {
                    QPen dotted = shapePen;
                    dotted.setStyle(Qt::DotLine);
                    painter->setPen(dotted);
                    // The base line is shifted so that it passes through the point: s (30,40) with
                    // foot (30,0) and base (0,0)-(100,0) gives (0,40)-(100,40).
                    painter->drawLine(shifted(s, v0, f), shifted(s, v1, f));
                    painter->setPen(shapePen);
                }
                entries.append({name, MeasureLabel::Length, BaseDistance(m_controlPoints.at(i))});
            }
            RefreshLabel(entries);
        }
        painter->restore();
    }
    BaseShape::Paint(painter, onView, drawHandles);
}

QString ParallelGroup::GetMeasureRow() const
{
    QStringList rows;
    for (int i = 0; i < m_controlPoints.size(); ++i)
        rows << QString::asprintf("%d,,,,,,%.2f,", i + 1,
                                  double(MeasureLabel::ConvertLength(BaseDistance(m_controlPoints.at(i)))));
    // Two points give "ParallelGroup,1,,,,,,12.50," and then "2,,,,,,8.00,"; without points only
    // the name and its comma remain.
    return tr("ParallelGroup") + QLatin1Char(',') + rows.join(QStringLiteral("\r\n"));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
