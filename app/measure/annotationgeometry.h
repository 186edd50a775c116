#pragma once

#include <QPointF>

#include <vector>

// The values an annotation derives from its points by shape type (pixels,
// degrees). Which fields a type fills is the annotation's updateGeometry;
// fields a type does not use keep their last values.
struct AnnotationGeometry
{
    QPointF center;
    double radius = 0;
    double semiAxisX = 0; // horizontal half axis of an ellipse
    double semiAxisY = 0; // vertical half axis
    double boxWidth = 0;  // of the normalised bounding box
    double boxHeight = 0;
    double angle = 0;                   // angle annotations (type 11)
    std::vector<QPointF> derivedPoints; // feet, centres, arc angles, outlines, by type
    std::vector<double> derivedValues;  // distances and radii, by type
    std::vector<QPointF> handles;       // where items draw selection handles
};
