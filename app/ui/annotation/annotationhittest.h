#pragma once

#include <QPointF>

#include <vector>

// Hit tests shared by the items of open and closed point chains (lines,
// broken lines, strokes, angles, polygons). Points are scene units; the
// tolerances are scene units too (screen pixels divided by the zoom), except
// where a zoom is passed.
namespace AnnotationHitTest {

// The index of the point nearest to q whose distance times zoom is below
// sensitivity (screen pixels); the first of equal ones; -1 for none.
int nearestVertex(const std::vector<QPointF> &points, const QPointF &q, double zoom,
                  double sensitivity);

// The edge test of the line family: the edge a-b is examined only when the
// square of side 2d whose top-left corner is q - (d/2, d/2) meets the edge's
// box widened by d/2; q is then projected onto the infinite line through a
// and b (not clamped to the edge). True when the squared distance from q to
// the foot is below d * d; it is stored in squaredDistance. An edge of zero
// length is never hit.
bool edgeHit(const QPointF &a, const QPointF &b, const QPointF &q, double d,
             double *squaredDistance = nullptr);

// A chain of points (closed: with the edge from the last point back to the
// first, when it has three or more) is hit when q lies within g of a vertex
// or, by edgeHit, of an edge.
bool chainHit(const std::vector<QPointF> &points, const QPointF &q, double g, bool closed);

} // namespace AnnotationHitTest
