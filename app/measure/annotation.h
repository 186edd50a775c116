#pragma once

#include "annotationbase.h"
#include "annotationgeometry.h"

#include <vector>

// One drawn annotation: its type (a SHAPE_TYPE number), the points the user
// placed in order of placement, and the values derived from them, recomputed
// by every point change. Points are scene units (image pixels). An index that
// is out of range changes nothing; where an index may be negative it counts
// from the end (-1 is the last point).
//
// The modified flag: set by setType, setCoordinates, appendPoint and
// insertPoint; left alone by setPoint, movePoint, moveBy, renaming and
// recolouring (moving is not an edit of the set).
class Annotation : public AnnotationBase
{
public:
    Annotation();
    ~Annotation() override;

    BoundingPoints boundingPoints() const override;
    double area() const override;
    double length() const override;
    int pointCount() const override;
    QJsonObject toJson(double sx, double sy) const override;

    int getType() const;
    // Does not recompute.
    void setType(int type);

    std::vector<QPointF> getCoordinates() const;
    void setCoordinates(const std::vector<QPointF> &coordinates);
    // The point widened from single precision.
    void appendPoint(float x, float y);
    void appendPoint(const QPointF &point);
    // Before the point at index; past the end appends, before the start
    // inserts first (-1: before the last point).
    void insertPoint(int index, const QPointF &point);
    // Replaces a point. A type-10 polygon with six or more points is rebuilt
    // round its centre as a regular hexagon whose vertex at index is point.
    void setPoint(unsigned int index, const QPointF &point);
    void movePoint(unsigned int index, const QPointF &delta);
    // Moves every point (and a type-10 polygon's centre).
    void moveBy(const QPointF &delta);
    // The point at index; (0, 0) when out of range.
    QPointF point(int index) const;

    QString typeString() const;
    void setTypeString(const QString &typeString);

    AnnotationGeometry geometry() const;
    QPointF center() const;
    double radius() const;
    std::pair<double, double> semiAxes() const;
    double boxWidth() const;
    double boxHeight() const;
    // The angle of type 11, 0 for every other type.
    double angle() const;
    std::vector<QPointF> derivedPoints() const;
    // Replaces the derived points (a type-10 polygon: [centre, first
    // vertex]), then recomputes.
    void setDerivedPoints(const std::vector<QPointF> &points);
    std::vector<double> derivedValues() const;
    std::vector<QPointF> handles() const;

    // Set by every recomputation; cleared by the item once its label shows
    // the new values.
    bool isLabelDirty() const;
    void clearLabelDirty();

    void updateGeometry();

private:
    int m_type = 0;
    AnnotationGeometry m_geometry;
    std::vector<QPointF> m_coordinates;
    QString m_typeString;
    bool m_labelDirty = true;
};
