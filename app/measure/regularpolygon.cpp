/*
 * Builds, reshapes and draws a polygon whose vertices lie on a circle round m_center. The
 * constructor spreads the vertices, and dragging one in Adjust sets a new m_radius and rebuilds
 * the others from it. Paint and GetMeasureRow take their figures from the rounded vertices, while
 * InRange uses only the centre and m_radius, so those two must change together with the vertices.
 */
#include "regularpolygon.h"

#include "boxshape.h"
#include "ioverlayermanager.h"
#include "measurelabel.h"
#include "measuresettingssource.h"
#include "polyline.h"

#include <QPainter>
#include <QPolygon>

#include <climits>
#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

namespace {

constexpr double kPi = 3.1415926;

// Converting a double outside the int range is undefined, so the value is clamped first; NaN and
// infinity become 0.
int truncated(double v)
{
    return std::isfinite(v) ? int(qBound(double(INT_MIN), v, double(INT_MAX))) : 0;
}

double edgeLength(QPoint a, QPoint b)
{
    const double dx = double(a.x()) - b.x(), dy = double(a.y()) - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

RegularPolygon::RegularPolygon(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_POLYGON_17;
    m_center = point;
    const int n = qBound(kMinVertices, MeasureSettingsSource::current().polygonEdgesNumber(), kMaxVertices);
    for (int i = 0; i < n; ++i) {
        // The last term is a quarter turn, and y grows downwards. With n = 4 the angles are 90,
        // 180, 270 and 360 degrees: below, left, above and right of the centre.
        const double theta = 360.0 / n * kPi / 180 * i + 1.5707963;
        m_anchors.append(QPoint(truncated(m_radius * std::cos(theta) + point.x()),
                                truncated(m_radius * std::sin(theta) + point.y())));
    }
    CreateLabel();
    // A start at (1000, 1000) puts the label point at (1250, 1125). It is set after CreateLabel,
    // so this value stands when the constructor ends.
    m_labelPoint = QPoint(truncated(double(point.x()) + m_radius), truncated(m_radius / 2 + double(point.y())));
}

void RegularPolygon::CreateLabel()
{
    CreateLabelAtReference();
}

bool RegularPolygon::InRadius(QPoint centre, qint64 radius, QPoint point)
{
    const double dx = double(point.x()) - centre.x(), dy = double(point.y()) - centre.y();
    return double(radius) * double(radius) >= dx * dx + dy * dy;
}

bool RegularPolygon::InRange(QPoint point)
{
    // Tests the circle through the vertices, so the gaps between an edge and the circle count as
    // hits too.
    return InRadius(m_center, m_radius, point);
}

int RegularPolygon::GetCursor() const
{
    return BoxShape::CursorFor(m_hitAnchor, m_hitControlPoint, m_centerHit, m_bodyHit, m_labelHit);
}

void RegularPolygon::OnMouseRelease(QPoint)
{
    m_creating = false;
}

void RegularPolygon::Adjust(int dx, int dy, bool record)
{
    const int n = m_anchors.size();
    if (m_hitAnchor >= 0 && m_hitAnchor < n) {
        QPoint &vertex = m_anchors[m_hitAnchor];
        vertex += QPoint(dx, dy);
        m_radius = truncated(edgeLength(vertex, m_center));
        const double ex = double(vertex.x()) - m_center.x(), ey = double(vertex.y()) - m_center.y();
        for (int k = 1; k < n; ++k) {
            // The other vertices are the dragged one's offset turned about the fixed centre. The
            // angle is negative, so after a drag the list runs round the opposite way to the
            // constructor's; the perimeter and the area do not depend on that direction.
            const double t = -(360.0 / n * kPi / 180 * k);
            m_anchors[(m_hitAnchor + k) % n] = QPoint(truncated(ex * std::cos(t) - ey * std::sin(t) + m_center.x()),
                                                      truncated(ex * std::sin(t) + ey * std::cos(t) + m_center.y()));
        }
    }
    if (m_labelHit)
        m_labelPoint += QPoint(dx, dy);
    BaseShape::Adjust(dx, dy, record);
}

int RegularPolygon::Perimeter() const
{
    const int n = m_anchors.size();
    double perimeter = 0;
    // Four edges of 353.55 run 353, 706, 1059, 1412, where a plain sum would give 1414.2. The
    // modulo joins the last vertex to the first.
    for (int i = 0; i < n && n >= 2; ++i)
        perimeter = std::trunc(perimeter + edgeLength(m_anchors.at(i), m_anchors.at((i + 1) % n)));
    return truncated(perimeter);
}

void RegularPolygon::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    if (!m_anchors.isEmpty()) {
        painter->save();
        ApplyLinePen(painter, onView);
        QPolygon view;
        view.reserve(m_anchors.size());
        for (const QPoint &p : qAsConst(m_anchors))
            view << Drawable(m_manager->ImageToView(p, onView));
        painter->drawPolygon(view);
        painter->restore();
        RefreshLabel({{tr("Perimeter"), MeasureLabel::Length, float(Perimeter())},
                      {tr("Area"), MeasureLabel::Area, float(Polyline::area(m_anchors))}});
    }
    // Comes after restore, so the base class starts from the caller's painter state and paints
    // over the outline.
    BaseShape::Paint(painter, onView, drawHandles);
}

QString RegularPolygon::GetMeasureRow() const
{
    return tr("RegularPolygon") + QLatin1Char(',')
           + QString::asprintf("%.2f,%.2f,,,,,,", double(MeasureLabel::ConvertLength(float(Perimeter()))),
                               double(MeasureLabel::ConvertArea(float(Polyline::area(m_anchors)))));
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
