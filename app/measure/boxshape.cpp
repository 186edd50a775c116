/*
 * Holds an axis-aligned box as four corner anchors, leaving the outline and the label text to
 * derived classes. While the shape is being created, mouse moves and the release go through
 * DragCorner, which rebuilds corners 1 to 3 round the fixed corner 0; later edits arrive in
 * Adjust, which shifts the corners belonging to the hit handle. Both paths end in Recompute,
 * because the centre and the control points are derived from the anchors. Paint measures the
 * anchors afresh and refreshes the label before it hands over to BaseShape.
 */
#include "boxshape.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"

#include <QPainter>

#include <algorithm>
#include <climits>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

constexpr int kBoxCorners = 4;

// Clamps instead of wrapping: a side from -2000000000 to 2000000000 is 4000000000 long and becomes
// 2147483647.
int saturated(qint64 v)
{
    return int(qBound<qint64>(INT_MIN, v, INT_MAX));
}

} // namespace

BoxShape::BoxShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles, int type)
    : BaseShape(point, manager, showHandles)
{
    m_type = type;
    // With four copies of the start point HasBox holds from construction on, so DragCorner can
    // write anchors by index at the first mouse move.
    for (int i = 0; i < kBoxCorners; ++i) {
        m_anchors.append(point);
        m_controlPoints.append(point);
    }
    CreateLabel();
}

void BoxShape::CreateLabel()
{
    CreateLabelAtReference();
}

bool BoxShape::HasBox() const
{
    return m_anchors.size() >= kBoxCorners;
}

// Taking minimum and maximum makes the result independent of the drag direction: corner 0 at
// (50,40) and corner 2 at (10,90) give left 10, right 50, top 40, bottom 90. Anchors past the
// fourth are ignored, and no anchors give an all-zero box.
BoxShape::Box BoxShape::Bounds() const
{
    Box box;
    if (m_anchors.isEmpty())
        return box;
    box.left = box.right = m_anchors.first().x();
    box.top = box.bottom = m_anchors.first().y();
    for (int i = 1; i < std::min(int(m_anchors.size()), kBoxCorners); ++i) {
        const QPoint &p = m_anchors.at(i);
        box.left = std::min<qint64>(box.left, p.x());
        box.right = std::max<qint64>(box.right, p.x());
        box.top = std::min<qint64>(box.top, p.y());
        box.bottom = std::max<qint64>(box.bottom, p.y());
    }
    return box;
}

void BoxShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (HasBox()) {
        const Box box = Bounds();
        constexpr int kLimit = 1 << 30;
        const QPoint topLeft = Drawable(m_manager->ImageToView(QPoint(int(box.left), int(box.top)), onView));
        // The side is subtracted in 64 bits and clamped before it is converted; the view length is
        // then held to 0..2^30, so the rectangle never gets a negative size.
        const int w = qBound(0, m_manager->ImageToViewLength(saturated(box.right - box.left), onView), kLimit);
        const int h = qBound(0, m_manager->ImageToViewLength(saturated(box.bottom - box.top), onView), kLimit);
        painter->save();
        ApplyLinePen(painter, onView);
        DrawOutline(painter, QRect(topLeft.x(), topLeft.y(), w, h));
        painter->restore();
        if (m_label) {
            // The values come from the box in image pixels, not from the view rectangle, so the
            // zoom does not change what is measured.
            m_label->ClearValues();
            FillLabel(m_label, box.width(), box.height());
            m_label->SetLabelPosition(m_labelPoint);
            m_values = m_label->GetConvertedValues();
        }
    }
    // Called after restore, so the base painting does not inherit the line pen.
    BaseShape::Paint(painter, onView, drawHandles);
}

// The order of the tests is the priority: a corner wins over a control point, then centre, body
// and label. A point that hits both body and label therefore gets 13.
int BoxShape::CursorFor(int hitAnchor, int hitControlPoint, bool centerHit, bool bodyHit, bool labelHit)
{
    if (hitAnchor == 0 || hitAnchor == 2)
        return Qt::SizeFDiagCursor;
    if (hitAnchor == 1 || hitAnchor == 3)
        return Qt::SizeBDiagCursor;
    if (hitControlPoint == 0 || hitControlPoint == 2)
        return Qt::SizeVerCursor;
    if (hitControlPoint == 1 || hitControlPoint == 3)
        return Qt::SizeHorCursor;
    if (centerHit)
        return Qt::SizeAllCursor;
    if (bodyHit)
        return 13;
    if (labelHit)
        return Qt::SizeAllCursor;
    return -1;
}

int BoxShape::GetCursor() const
{
    return CursorFor(m_hitAnchor, m_hitControlPoint, m_centerHit, m_bodyHit, m_labelHit);
}

void BoxShape::Recompute()
{
    if (!HasBox())
        return;
    const Box box = Bounds();
    // The sums are 64-bit, so they cannot overflow; the division drops the half pixel, so sides at
    // 10 and 15 give 12.
    m_center = QPoint(int((box.left + box.right) / 2), int((box.top + box.bottom) / 2));
    // Each control point follows its own corners rather than the sorted bounds. After an upward
    // drag, with corner 0 at y 90 and corner 2 at y 40, control point 0 lies at y 90, still on the
    // edge that Adjust moves for it.
    m_controlPoints = {QPoint(m_center.x(), m_anchors.at(0).y()), QPoint(m_anchors.at(1).x(), m_center.y()),
                       QPoint(m_center.x(), m_anchors.at(2).y()), QPoint(m_anchors.at(3).x(), m_center.y())};
}

void BoxShape::DragCorner(QPoint point)
{
    if (!HasBox())
        return;
    // With corner 0 at (10,20) and the cursor at (50,80), corner 1 becomes (50,20) and corner 3
    // (10,80). The centre is then (30,50) and the label goes to x 20 + 30 + 10 = 60, ten pixels
    // right of the box.
    m_anchors[2] = point;
    m_anchors[1] = QPoint(point.x(), m_anchors.at(0).y());
    m_anchors[3] = QPoint(m_anchors.at(0).x(), point.y());
    Recompute();
    const Box box = Bounds();
    m_labelPoint = QPoint(saturated((box.right - box.left) / 2 + m_center.x() + 10), m_center.y());
}

void BoxShape::OnMouseMove(QPoint point)
{
    if (m_creating)
        DragCorner(point);
}

void BoxShape::OnMouseRelease(QPoint point)
{
    if (!m_creating)
        return;
    // The release point counts as a last move; clearing the flag afterwards stops further mouse
    // moves from resizing the box.
    DragCorner(point);
    m_creating = false;
}

void BoxShape::Adjust(int dx, int dy, bool record)
{
    if (HasBox()) {
        const auto moveX = [this, dx](int i) { m_anchors[i].rx() += dx; };
        const auto moveY = [this, dy](int i) { m_anchors[i].ry() += dy; };
        // A dragged corner takes its two neighbours along so that the box
        // stays axis-aligned; a control point moves its edge.
        switch (m_hitAnchor) {
        // Moving corner 0 of (10,20), (50,20), (50,80), (10,80) by (5,3) gives (15,23), (50,23),
        // (50,80), (15,80): the opposite corner stays put.
        case 0: moveX(0), moveY(0), moveY(1), moveX(3); break;
        case 1: moveX(1), moveY(1), moveX(2), moveY(0); break;
        case 2: moveX(2), moveY(2), moveX(1), moveY(3); break;
        case 3: moveX(3), moveY(3), moveX(0), moveY(2); break;
        default: break;
        }
        switch (m_hitControlPoint) {
        case 0: moveY(0), moveY(1); break;
        case 1: moveX(1), moveX(2); break;
        case 2: moveY(2), moveY(3); break;
        case 3: moveX(3), moveX(0); break;
        default: break;
        }
        // Without this the centre and the control points would stay where they were before the
        // corners moved.
        Recompute();
    }
    if (m_labelHit)
        m_labelPoint += QPoint(dx, dy);
    BaseShape::Adjust(dx, dy, record);
}

bool BoxShape::InRange(QPoint point)
{
    if (!HasBox())
        return false;
    // As the comparisons are strict, a box of zero width or height contains no point at all.
    const Box box = Bounds();
    return box.left < point.x() && point.x() < box.right && box.top < point.y() && point.y() < box.bottom;
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
