#pragma once

#include <QPoint>

namespace ORVIK {
namespace INTERFACES {
class IOverlayerManager;
}

namespace MEASURE {
class BaseShape;

// Builds a measuring shape of one class with (point, manager, showHandles).
using OverlayShapeFactory = BaseShape *(*)(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);

template <class Shape>
BaseShape *makeOverlayShape(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
{
    return new Shape(point, manager, showHandles);
}

// The overlay reader's table from "type" to shape class: the measuring shapes
// (types 3 to 20) that overlay text may hold. The built-in rows are listed in
// overlayshapeclasses.cpp, one per class; a type without a row is skipped by
// the reader. GUI thread only.
namespace OverlayShapeClasses {

// A new shape of the type, or null when no class serves it.
BaseShape *create(int type, QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles);
bool contains(int type);
// Adds or replaces the row of a type; false (nothing changed) for a type
// outside 3..20 or a null factory.
bool registerClass(int type, OverlayShapeFactory factory);
// Logs a line naming the shape when it was read with fewer anchors or
// control points than its type draws in full; true when it did.
bool reportShortPoints(const BaseShape *shape);

} // namespace OverlayShapeClasses
} // namespace MEASURE
} // namespace ORVIK
