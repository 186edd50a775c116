/*
 * Holds one shape as a list of points and works out its measurements from them. Methods that
 * change points end in updateGeometry, which switches on the type and fills m_geometry with
 * centre, radius, axes, handles and derived points; area() and length() then combine those cached
 * values with the raw points. Set the type before the coordinates, since setType does not
 * recompute. The six-point polygon also reads its cached geometry back: its centre sits in
 * derivedPoints[0] and steers later edits.
 */
#include "annotation.h"

#include "shapegeometry.h"
#include "shapetypes.h"

#include <QJsonArray>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace ORVIK::MEASURE;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

double segment(const QPointF &a, const QPointF &b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return std::sqrt(dx * dx + dy * dy);
}

double openLength(const std::vector<QPointF> &points)
{
    double sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        sum += segment(points[i - 1], points[i]);
    return sum;
}

double closedLength(const std::vector<QPointF> &points)
{
    if (points.size() < 2)
        return 0;
    return openLength(points) + segment(points.back(), points.front());
}

// Half the absolute sum of (y_prev - y_i) * (x_i + x_prev) round the ring.
double ringArea(const std::vector<QPointF> &points)
{
    double sum = 0;
    const std::size_t n = points.size();
    // Adding n before the modulo lets point 0 pair with the last one without unsigned wrap-around.
    // For (0, 0), (2, 0), (2, 1), (0, 1) the sum is -4 and the area 2; the sign depends on the
    // direction of travel.
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF &prev = points[(i + n - 1) % n];
        sum += (prev.y() - points[i].y()) * (points[i].x() + prev.x());
    }
    return std::fabs(sum) / 2;
}

// JSON has no NaN or infinity, so such a coordinate is written as 0 and the x, y pairing of the
// array stays intact.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

Annotation::Annotation() = default;

Annotation::~Annotation() = default;

AnnotationBase::BoundingPoints Annotation::boundingPoints() const
{
    if (m_coordinates.empty())
        return {QPointF(0, 0), QPointF(0, 0)};
    QPointF lo(FLT_MAX, FLT_MAX);
    QPointF hi(-FLT_MAX, -FLT_MAX);
    for (const QPointF &p : m_coordinates) {
        lo.setX(std::min(lo.x(), p.x()));
        lo.setY(std::min(lo.y(), p.y()));
        hi.setX(std::max(hi.x(), p.x()));
        hi.setY(std::max(hi.y(), p.y()));
    }
    return {lo, hi};
}

double Annotation::area() const
{
    const std::size_t n = m_coordinates.size();
    if (n == 0)
        return 0;
    const std::vector<QPointF> &p = m_coordinates;
    // The count checks matter because updateGeometry leaves radius and axes as they were when the
    // count does not fit, so values from earlier points could still be there.
    switch (m_type) {
    case SHAPE_CIRCLE:
        return n == 2 ? kPi * m_geometry.radius * m_geometry.radius : 0;
    case SHAPE_THREE_POINT_CIRCLE:
        return n == 3 ? kPi * m_geometry.radius * m_geometry.radius : 0;
    case SHAPE_RECTANGLE:
        return n == 2 ? std::fabs((p[0].y() - p[1].y()) * (p[0].x() - p[1].x())) : 0;
    case SHAPE_ELLIPSE:
        return n == 2 ? kPi * m_geometry.semiAxisX * m_geometry.semiAxisY : 0;
    case SHAPE_CENTER_DISTANCE:
    case SHAPE_THREE_POINT_CENTER_DISTANCE:
        return 0;
    default:
        return ringArea(p);
    }
}

double Annotation::length() const
{
    const std::size_t n = m_coordinates.size();
    if (n == 0)
        return 0;
    const std::vector<QPointF> &p = m_coordinates;
    const std::vector<QPointF> &derived = m_geometry.derivedPoints;
    switch (m_type) {
    case SHAPE_CIRCLE:
        return n == 2 ? kTwoPi * m_geometry.radius : 0;
    case SHAPE_THREE_POINT_CIRCLE:
        return n == 3 ? kTwoPi * m_geometry.radius : 0;
    case SHAPE_PARALLEL_LINE:
        return (n == 3 && !derived.empty()) ? segment(derived[0], p[2]) : 0;
    case SHAPE_RECTANGLE:
        return n == 2 ? 2 * (std::fabs(p[1].x() - p[0].x()) + std::fabs(p[1].y() - p[0].y())) : 0;
    case SHAPE_POLYGON_10:
        return n == 6 ? closedLength(p) : 0;
    case SHAPE_CURVE:
        // Measured along the flattened curve, not between the stored points, which would cut the
        // bends short.
        return openLength(derived);
    case SHAPE_ELLIPSE: {
        if (n != 2)
            return 0;
        return EllipsePerimeter(m_geometry.semiAxisX, m_geometry.semiAxisY);
    }
    case SHAPE_POLYGON_17:
    case SHAPE_FREE_REGION:
        return closedLength(p);
    case SHAPE_CENTER_DISTANCE:
        // Points 0 and 2 are the two centres; 1 and 3 set the radii.
        return n == 4 ? segment(p[0], p[2]) : 0;
    case SHAPE_THREE_POINT_CENTER_DISTANCE:
        return (n == 6 && derived.size() >= 2) ? segment(derived[0], derived[1]) : 0;
    case SHAPE_CD_HOR:
        return n == 2 ? std::fabs(p[1].x() - p[0].x()) : 0;
    case SHAPE_CD_VER:
        return n == 2 ? std::fabs(p[1].y() - p[0].y()) : 0;
    default:
        return openLength(p);
    }
}

int Annotation::pointCount() const
{
    return static_cast<int>(m_coordinates.size());
}

QJsonObject Annotation::toJson(double sx, double sy) const
{
    QJsonArray coordinates;
    // Flat array of x, y, x, y: a point (12, 8) with sx 0.5 and sy 0.25 adds 6 and 2.
    for (const QPointF &p : m_coordinates) {
        coordinates.append(finiteOrZero(p.x() * sx));
        coordinates.append(finiteOrZero(p.y() * sy));
    }
    QJsonObject entry;
    entry.insert(QStringLiteral("Color"), colorText());
    entry.insert(QStringLiteral("Coordinates"), coordinates);
    entry.insert(QStringLiteral("Name"), m_name);
    entry.insert(QStringLiteral("PartOfGroup"), parentGroupName());
    entry.insert(QStringLiteral("Type"), m_type);
    entry.insert(QStringLiteral("TypeString"), m_typeString);
    if (m_type == SHAPE_TEXT || m_type == SHAPE_ARROW_TEXT)
        entry.insert(QStringLiteral("Variant"), m_variant.toString());
    return entry;
}

int Annotation::getType() const
{
    return m_type;
}

void Annotation::setType(int type)
{
    m_type = type;
    m_modified = true;
}

std::vector<QPointF> Annotation::getCoordinates() const
{
    return m_coordinates;
}

void Annotation::setCoordinates(const std::vector<QPointF> &coordinates)
{
    m_coordinates = coordinates;
    m_modified = true;
    updateGeometry();
}

void Annotation::appendPoint(float x, float y)
{
    appendPoint(QPointF(double(x), double(y)));
}

void Annotation::appendPoint(const QPointF &point)
{
    m_coordinates.push_back(point);
    m_modified = true;
    updateGeometry();
}

void Annotation::insertPoint(int index, const QPointF &point)
{
    const long long n = static_cast<long long>(m_coordinates.size());
    // A negative index counts from the end: with 4 points, -1 becomes 3 and the new point lands
    // before the last one. Clamping then turns -9 into 0 and 20 into 4, an append, so the iterator
    // stays in range.
    long long at = index < 0 ? n + index : index;
    at = std::clamp(at, 0LL, n);
    m_coordinates.insert(m_coordinates.begin() + at, point);
    m_modified = true;
    updateGeometry();
}

void Annotation::setPoint(unsigned int index, const QPointF &point)
{
    if (index >= m_coordinates.size())
        return;
    m_coordinates[index] = point;
    // Setting one corner rebuilds the hexagon around the stored centre, which keeps it regular.
    // New vertices are written from the given slot onwards and wrap at six: index 4 fills 4, 5, 0,
    // 1, 2, 3.
    if (m_type == SHAPE_POLYGON_10 && m_coordinates.size() >= 6 && !m_geometry.derivedPoints.empty()) {
        const std::vector<QPointF> vertices = RegularPolygonPoints(m_geometry.derivedPoints[0], point, 6);
        for (unsigned int i = 0; i < vertices.size(); ++i)
            m_coordinates[(index + i) % 6] = vertices[i];
    }
    updateGeometry();
}

void Annotation::movePoint(unsigned int index, const QPointF &delta)
{
    if (index >= m_coordinates.size())
        return;
    m_coordinates[index] += delta;
    updateGeometry();
}

void Annotation::moveBy(const QPointF &delta)
{
    for (QPointF &p : m_coordinates)
        p += delta;
    // The stored centre must travel along, because updateGeometry reuses it; left behind, the next
    // setPoint would build the hexagon round the old place.
    if (m_type == SHAPE_POLYGON_10 && !m_geometry.derivedPoints.empty())
        m_geometry.derivedPoints[0] += delta;
    updateGeometry();
}

QPointF Annotation::point(int index) const
{
    const long long n = static_cast<long long>(m_coordinates.size());
    const long long at = index < 0 ? n + index : index;
    // An index of -1 is the last point. Out of range gives (0, 0), which a caller cannot tell from
    // a real point there, so check pointCount() where it matters.
    if (at < 0 || at >= n)
        return QPointF();
    return m_coordinates[static_cast<std::size_t>(at)];
}

QString Annotation::typeString() const
{
    return m_typeString;
}

void Annotation::setTypeString(const QString &typeString)
{
    m_typeString = typeString;
}

AnnotationGeometry Annotation::geometry() const
{
    return m_geometry;
}

QPointF Annotation::center() const
{
    return m_geometry.center;
}

double Annotation::radius() const
{
    return m_geometry.radius;
}

std::pair<double, double> Annotation::semiAxes() const
{
    return {m_geometry.semiAxisX, m_geometry.semiAxisY};
}

double Annotation::boxWidth() const
{
    return m_geometry.boxWidth;
}

double Annotation::boxHeight() const
{
    return m_geometry.boxHeight;
}

double Annotation::angle() const
{
    // The type is checked because the cached angle is not cleared when the type changes.
    return m_type == SHAPE_ANGLE ? m_geometry.angle : 0;
}

std::vector<QPointF> Annotation::derivedPoints() const
{
    return m_geometry.derivedPoints;
}

void Annotation::setDerivedPoints(const std::vector<QPointF> &points)
{
    // The new points last only for types that do not derive their own: updateGeometry replaces
    // them for a curve, for example, and takes the first as centre for SHAPE_POLYGON_10.
    m_geometry.derivedPoints = points;
    updateGeometry();
}

std::vector<double> Annotation::derivedValues() const
{
    return m_geometry.derivedValues;
}

std::vector<QPointF> Annotation::handles() const
{
    return m_geometry.handles;
}

bool Annotation::isLabelDirty() const
{
    return m_labelDirty;
}

void Annotation::clearLabelDirty()
{
    m_labelDirty = false;
}

void Annotation::updateGeometry()
{
    m_labelDirty = true;
    AnnotationGeometry &g = m_geometry;
    // Handles start as the points themselves, and a case below replaces them where the grips lie
    // elsewhere. Fields that a case does not write keep their earlier values, so readers must
    // check type and count as area() does.
    g.handles = m_coordinates;
    const std::vector<QPointF> &p = m_coordinates;
    const std::size_t n = p.size();

    switch (m_type) {
    case SHAPE_LINE:
    case SHAPE_AUTO_LINE:
        if (n == 2) {
            // End-bar direction: 10 pixels across the line; none for coincident ends.
            const double dx = p[0].x() - p[1].x();
            const double dy = p[0].y() - p[1].y();
            const double l = segment(p[0], p[1]);
            g.derivedPoints = {l == 0 ? QPointF(0, 0) : QPointF(dy * 10 / l, dx * 10 / l)};
        }
        break;
    case SHAPE_CIRCLE:
        if (n == 2) {
            // The first point is the centre and the second lies on the rim; the rim alone gets a
            // handle.
            g.center = p[0];
            g.radius = segment(p[0], p[1]);
            g.handles = {p[1]};
        }
        break;
    case SHAPE_THREE_POINT_CIRCLE:
        if (n == 3)
            CircleFrom3Points(p[0], p[1], p[2], g.center, g.radius);
        break;
    case SHAPE_PARALLEL_LINE:
        if (n == 3)
            g.derivedPoints = {PerpendicularFoot(p[2], p[0], p[1])};
        break;
    case SHAPE_POINT_LINE_DISTANCE:
        if (n > 2) {
            g.derivedPoints.clear();
            g.derivedValues.clear();
            // Feet stay in point order while the distances are sorted afterwards: distances 5 and
            // 2 end up as 2, 5, so an index into one list does not fit the other.
            for (std::size_t k = 2; k < n; ++k) {
                g.derivedPoints.push_back(PerpendicularFoot(p[k], p[0], p[1]));
                g.derivedValues.push_back(segment(g.derivedPoints.back(), p[k]));
            }
            std::sort(g.derivedValues.begin(), g.derivedValues.end());
        }
        break;
    case SHAPE_RECTANGLE:
    case SHAPE_PICTURE:
        if (n == 2) {
            // The rectangle is not normalised: with p[1] left of p[0] the width is negative, and
            // the midpoint still holds, 10 + (-6) / 2 = 7 for x from 10 to 4. Handles 0 to 3 are
            // the corners, starting at p[0], and 4 to 7 the side middles.
            const QRectF r(p[0], p[1]);
            const double midX = r.left() + r.width() / 2;
            const double midY = r.top() + r.height() / 2;
            g.handles = {r.topLeft(),           r.bottomLeft(),        r.bottomRight(),        r.topRight(),
                         QPointF(midX, r.top()), QPointF(r.right(), midY), QPointF(midX, r.bottom()), QPointF(r.left(), midY)};
        }
        break;
    case SHAPE_POLYGON_10:
        // Made once and then kept, so changing a corner does not shift the centre; moveBy and
        // setDerivedPoints can change it.
        if (g.derivedPoints.empty() && n > 0)
            g.derivedPoints = {boxCenter(), p[0]};
        if (!g.derivedPoints.empty())
            g.center = g.derivedPoints.front();
        break;
    case SHAPE_ANGLE:
        if (n == 3) {
            double start = 0;
            double end = 0;
            AngleArc(p, start, end);
            // One QPointF carries two angles here: x is the start and y the end.
            g.derivedPoints = {QPointF(start, end)};
            g.angle = end - start;
            // The radius is half the shorter arm: arms of 40 and 100 give 20.
            g.radius = std::min(segment(p[0], p[1]), segment(p[0], p[2])) / 2;
            g.center = p[0];
        }
        break;
    case SHAPE_CURVE:
        g.derivedPoints.clear();
        if (n >= 2) {
            // toFillPolygon closes an open path by repeating its first point; dropping that point
            // keeps length() from counting the way back.
            QPolygonF outline = SmoothPath(p).toFillPolygon(QTransform());
            if (!outline.isEmpty())
                outline.removeLast();
            g.derivedPoints.assign(outline.cbegin(), outline.cend());
        }
        break;
    case SHAPE_ELLIPSE:
        if (n == 2) {
            const QPointF c = p[0];
            g.center = c;
            // p[1] is a corner of the enclosing box, not a point on the curve: centre (10, 10) and
            // p[1] (14, 7) give axes 4 and 3.
            g.semiAxisX = std::fabs(p[1].x() - p[0].x());
            g.semiAxisY = std::fabs(p[1].y() - p[0].y());
            g.handles = {QPointF(c.x() - g.semiAxisX, c.y()), QPointF(c.x() + g.semiAxisX, c.y()),
                         QPointF(c.x(), c.y() - g.semiAxisY), QPointF(c.x(), c.y() + g.semiAxisY)};
        }
        break;
    case SHAPE_FREE_LINE:
    case SHAPE_FREE_REGION:
        // The two ends alone get handles, however many points the stroke has; a single point
        // appears twice.
        if (n >= 1)
            g.handles = {p.front(), p.back()};
        break;
    case SHAPE_CENTER_DISTANCE:
        if (n == 4)
            g.derivedValues = {segment(p[0], p[1]), segment(p[2], p[3])};
        break;
    case SHAPE_THREE_POINT_CENTER_DISTANCE:
        if (n == 6) {
            QPointF c1, c2;
            double r1 = 0, r2 = 0;
            CircleFrom3Points(p[0], p[1], p[2], c1, r1);
            CircleFrom3Points(p[3], p[4], p[5], c2, r2);
            g.derivedValues = {r1, r2};
            g.derivedPoints = {c1, c2};
        }
        break;
    case SHAPE_CONCENTRIC_CIRCLE:
        if (n >= 2) {
            g.derivedValues.clear();
            for (std::size_t k = 1; k < n; ++k)
                g.derivedValues.push_back(segment(p[0], p[k]));
        }
        break;
    case SHAPE_THREE_POINT_CONCENTRIC_CIRCLE:
        if (n >= 3) {
            CircleFrom3Points(p[0], p[1], p[2], g.center, g.radius);
            g.derivedValues.clear();
            if (n == 3) {
                g.derivedValues.push_back(g.radius);
            } else {
                // Counting starts at the third point, which lies on the base circle, so its
                // distance stands for that circle's radius; five points give three radii.
                for (std::size_t k = 2; k < n; ++k)
                    g.derivedValues.push_back(segment(g.center, p[k]));
            }
        }
        break;
    default:
        break;
    }

    // The box spans the stored points, not the drawn outline: a circle with centre (0, 0) and rim
    // point (3, 4) has radius 5 but a box of 3 by 4.
    const BoundingPoints box = boundingPoints();
    g.boxWidth = std::fabs(box.second.x() - box.first.x());
    g.boxHeight = std::fabs(box.second.y() - box.first.y());
}
