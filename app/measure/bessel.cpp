/*
 * Draws, edits and measures a smooth chain of cubic curves built click by click. Each release
 * during drawing appends an anchor and two control points, mouse moves shape the open last
 * segment, and a double click drops that segment and ends the drawing. Throughout, n anchors go
 * with 2(n - 1) control points, and the index arithmetic relies on this. Painting also refreshes
 * the length that the label and the export row use.
 */
#include "bessel.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Bessel::Bessel(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_CURVE;
    m_anchors = {point};
    m_center = point;
    // Called from a constructor, this runs Bessel's own version, never an override in a further
    // derived class.
    CreateLabel();
}

void Bessel::CreateLabel()
{
    CreateLabelAtReference();
}

int Bessel::Segments() const
{
    // Incomplete data shortens the chain: 4 anchors and 5 control points give min(3, 2) = 2
    // segments. The lower bound of 0 covers an empty anchor list, which would give -1.
    return std::max(0, std::min(int(m_anchors.size()) - 1, int(m_controlPoints.size()) / 2));
}

QPainterPath Bessel::Path(bool onView) const
{
    QPainterPath path;
    if (m_anchors.isEmpty())
        return path;
    const auto v = [this, onView](QPoint p) { return QPointF(Drawable(m_manager->ImageToView(p, onView))); };
    path.moveTo(v(m_anchors.at(0)));
    for (int i = 0; i < Segments(); ++i)
        path.cubicTo(v(m_controlPoints.at(2 * i)), v(m_controlPoints.at(2 * i + 1)), v(m_anchors.at(i + 1)));
    return path;
}

int Bessel::GetCursor() const
{
    return LineCursor();
}

void Bessel::OnMouseRelease(QPoint point)
{
    if (m_creating) {
        m_anchors.append(point);
        // Both controls start on the new anchor as placeholders, until the next mouse move places
        // them.
        m_controlPoints << point << point;
    }
    if (m_labelHit)
        ClampLabel();
}

void Bessel::OnMouseMove(QPoint point)
{
    if (!m_creating || m_anchors.isEmpty())
        return;
    const int n = m_anchors.size();
    // Before the first release the starting anchor itself follows the pointer.
    if (n == 1) {
        m_anchors[0] = point;
        return;
    }
    // The lines below write up to index 2n - 3, so the open segment must have both its controls.
    if (m_controlPoints.size() < 2 * n - 2)
        return;
    m_anchors[n - 1] = point;
    const QPoint prev = m_anchors.at(n - 2);
    // With the previous anchor at (0, 0) and the pointer at (100, 40), the second control becomes
    // (50, 0); for a first segment the other control becomes (50, 40). The sum is taken in 64 bits
    // so that it cannot overflow.
    m_controlPoints[2 * n - 3] = QPoint(int((qint64(prev.x()) + point.x()) / 2), prev.y());
    if (n == 2) {
        m_controlPoints[0] = QPoint(int((qint64(m_anchors.at(0).x()) + point.x()) / 2), point.y());
    } else {
        // The mirror of the previous segment's second control about the
        // shared anchor keeps the joint smooth.
        const QPoint previous = m_controlPoints.at(2 * n - 5);
        // For a shared anchor at (100, 40) and a previous control at (50, 0), the mirrored point
        // is (150, 80).
        m_controlPoints[2 * n - 4] = QPoint(2 * prev.x() - previous.x(), 2 * prev.y() - previous.y());
    }
}

void Bessel::OnMouseDoubleClick(QPoint)
{
    if (!m_creating)
        return;
    m_creating = false;
    // The last anchor only followed the pointer, so it goes together with its two controls: 4
    // anchors and 6 controls become 3 and 4. A lone starting anchor stays.
    if (m_anchors.size() > 1)
        m_anchors.removeLast();
    for (int i = 0; i < 2 && !m_controlPoints.isEmpty(); ++i)
        m_controlPoints.removeLast();
    const QRectF box = Path(false).boundingRect();
    m_center = QPoint(int(box.x() + box.width() * 0.5), int(box.y() + box.height() * 0.5));
    m_labelPoint = QPoint(int(box.right()), int(box.y() + box.height() * 0.5));
}

void Bessel::Adjust(int dx, int dy, bool record)
{
    const QPoint d(dx, dy);
    const int n = m_anchors.size();
    // Ignores indices outside the list, including the -1 that stands for no hit.
    const auto moveControl = [this, d](int i) {
        if (i >= 0 && i < m_controlPoints.size())
            m_controlPoints[i] += d;
    };
    if (m_hitAnchor >= 0 && m_hitAnchor < n) {
        m_anchors[m_hitAnchor] += d;
        if (m_hitAnchor == 0) {
            moveControl(0);
        } else {
            // An anchor takes its neighbouring controls along, which keeps the curve's direction
            // there. Of 4 anchors, number 2 moves controls 3 and 4, while the last, number 3, has
            // only control 5. A control dragged by itself moves alone.
            moveControl(2 * m_hitAnchor - 1);
            if (m_hitAnchor < n - 1)
                moveControl(2 * m_hitAnchor);
        }
    } else {
        moveControl(m_hitControlPoint);
    }
    const QRectF box = Path(false).boundingRect();
    m_center = QPoint(int(box.x() + box.width() * 0.5), int(box.y() + box.height() * 0.5));
    BaseShape::Adjust(dx, dy, record);
}

bool Bessel::InRange(QPoint point)
{
    // While drawing, every point counts as inside.
    return m_creating || Path(false).boundingRect().contains(point);
}

void Bessel::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    ApplyLinePen(painter, onView);
    painter->drawPath(Path(onView));
    const int n = m_anchors.size();
    if (m_selected && n >= 2) {
        QPen pen = painter->pen();
        pen.setColor(QColor(255, 0, 0));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        const auto v = [this, onView](QPoint p) { return Drawable(m_manager->ImageToView(p, onView)); };
        const auto handle = [&](int control, int anchor) {
            if (control >= 0 && control < m_controlPoints.size())
                painter->drawLine(v(m_controlPoints.at(control)), v(m_anchors.at(anchor)));
        };
        handle(0, 0);
        for (int i = 1; i < n - 1; ++i) {
            handle(2 * i - 1, i);
            handle(2 * i, i);
        }
        // The last anchor has only the incoming control, as the first has only the outgoing one.
        handle(2 * n - 3, n - 1);
    }
    painter->restore();
    if (!m_creating) {
        // Measured on the image-pixel path, so the zoom has no influence; the fraction is cut off,
        // 152.9 giving 152.
        m_length = float(int(Path(false).length()));
        if (m_label) {
            m_label->ClearValues();
            m_label->AddValue(tr("Length"), MeasureLabel::Length, m_length);
            m_label->SetLabelPosition(m_labelPoint);
        }
    }
    BaseShape::Paint(painter, onView, drawHandles);
}

QString Bessel::GetMeasureRow() const
{
    // The length stands in the seventh of eleven fields, converted to the current unit. It dates
    // from the last paint and is 0 before one.
    return tr("Bessel") + QLatin1Char(',')
           + QString::asprintf(",,,,,%.2f,,,,", double(MeasureLabel::ConvertLength(m_length)));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
