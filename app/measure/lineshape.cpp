/*
 * A measuring line between two anchors. While it is being created, mouse moves set the second
 * anchor, held level or upright by the lock, and the centre and label follow. Later edits go
 * through Adjust, which moves only the part that was hit. Label text and export row both start
 * from WholeLength, so they rest on the same whole number of image pixels.
 */
#include "lineshape.h"

#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "polyline.h"
#include "measuresettingssource.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

LineShape::LineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : LineShape(point, manager, showHandles, QGuiApplication::queryKeyboardModifiers())
{
}

LineShape::LineShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles,
                     Qt::KeyboardModifiers modifiers)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_LINE;
    // Both ends exist from the start, so code that needs two anchors works before the first mouse
    // move.
    m_anchors = {point, point};
    CreateLabel();
    // The keys are read once, so pressing or releasing one during the drag does not change the
    // lock.
    m_lock = lockFor(MeasureSettingsSource::current().lineConstraint(), modifiers);
}

int LineShape::lockFor(int setting, Qt::KeyboardModifiers modifiers)
{
    // A fixed setting wins over the keys. The comparisons below are exact, so Shift and Control
    // together give no lock.
    if (setting == 1 || setting == 2)
        return setting;
    if (modifiers == Qt::ShiftModifier)
        return 1;
    if (modifiers == Qt::ControlModifier)
        return 2;
    return 0;
}

int LineShape::GetCursor() const
{
    return LineCursor();
}

void LineShape::SetSecondEnd(QPoint point)
{
    if (m_anchors.size() < 2)
        return;
    const QPoint first = m_anchors.at(0);
    // With the first end at (10, 20) and the mouse at (50, 60), lock 1 gives (50, 20) and lock 2
    // gives (10, 60).
    m_anchors[1] = m_lock == 1 ? QPoint(point.x(), first.y()) : m_lock == 2 ? QPoint(first.x(), point.y()) : point;
    PlaceReferenceAndLabel();
}

void LineShape::PlaceReferenceAndLabel()
{
    m_center = Polyline::midpoint(m_anchors.at(0), m_anchors.at(1));
    m_labelPoint = QPoint(m_center.x() + m_manager->ImageToViewLength(10, true), m_center.y());
}

void LineShape::OnMouseMove(QPoint point)
{
    if (m_creating)
        SetSecondEnd(point);
}

void LineShape::Adjust(int dx, int dy, bool record)
{
    if (m_labelHit)
        m_labelPoint += QPoint(dx, dy);
    // An anchor moves freely here, without the lock. The centre is recomputed, but the label point
    // keeps its place.
    if (m_hitAnchor >= 0 && m_hitAnchor < m_anchors.size()) {
        m_anchors[m_hitAnchor] += QPoint(dx, dy);
        if (m_anchors.size() >= 2)
            m_center = Polyline::midpoint(m_anchors.at(0), m_anchors.at(1));
    }
    BaseShape::Adjust(dx, dy, record);
}

bool LineShape::InRange(QPoint p)
{
    if (m_anchors.size() < 2)
        return false;
    const QPoint a0 = m_anchors.at(0), a1 = m_anchors.at(1);
    const QPoint m = Polyline::midpoint(a0, a1);
    // The circle over the line as diameter cuts off the line's extension, which the distance test
    // below would accept. For (0, 0) to (10, 0), the point (12, 0) is 7 from the middle and fails
    // against 5.
    if (Polyline::squaredDistance(m, p) > Polyline::squaredDistance(a0, m))
        return false;
    const double a = double(a0.x()) - a1.x();
    const double b = double(a1.y()) - a0.y();
    const double c = (double(a1.x()) - a0.x()) * a0.y() - (double(a1.y()) - a0.y()) * a0.x();
    const double norm = std::sqrt(a * a + b * b);
    const double r = m_manager->ViewToImageLength(3);
    if (norm == 0.0)
        return std::sqrt(Polyline::squaredDistance(a0, p)) < r;
    // Distance from the infinite line, against three view pixels in image units. For the same
    // line, (5, 2) gives 20 / 10 = 2, a hit at zoom 1.
    return r > std::fabs(b * p.x() + a * p.y() + c) / norm;
}

void LineShape::PaintSegment(QPainter *painter, bool onView, bool ticks)
{
    if (m_anchors.size() < 2)
        return;
    painter->save();
    ApplyLinePen(painter, onView);
    const QPoint v0 = Drawable(m_manager->ImageToView(m_anchors.at(0), onView));
    const QPoint v1 = Drawable(m_manager->ImageToView(m_anchors.at(1), onView));
    painter->drawLine(v0, v1);
    if (ticks && v0 != v1) {
        const double ex = double(v0.x()) - v1.x();
        const double ey = double(v0.y()) - v1.y();
        const double d = std::sqrt(ex * ex + ey * ey);
        // The end ticks are perpendicular and reach about 20 pixels to each side at any zoom. From
        // (0, 0) to (30, 40), d is 50, tx is -16 and ty is -12. Equal ends are skipped above
        // because d would be 0.
        const int tx = int(ey * 20 / d);
        const int ty = int(ex * 20 / d);
        painter->drawLine(QPoint(v0.x() + tx, v0.y() - ty), QPoint(v0.x() - tx, v0.y() + ty));
        painter->drawLine(QPoint(v1.x() + tx, v1.y() - ty), QPoint(v1.x() - tx, v1.y() + ty));
    }
    painter->restore();
    RefreshLength(float(WholeLength()));
}

void LineShape::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    PaintSegment(painter, onView, true);
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

void LineShape::CreateLabel()
{
    CreateLabelAtReference();
}

int LineShape::WholeLength() const
{
    if (m_anchors.size() < 2)
        return 0;
    return int(std::sqrt(Polyline::squaredDistance(m_anchors.at(0), m_anchors.at(1))));
}

QString LineShape::GetMeasureRow() const
{
    // Six commas put the length in the seventh of nine columns. asprintf writes a decimal point in
    // every locale, so the number cannot split the row.
    return tr("Line") + QLatin1Char(',')
           + QString::asprintf(",,,,,%.2f,,", double(MeasureLabel::ConvertLength(float(WholeLength()))));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
