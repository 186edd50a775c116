/*
 * Turns a numeric shape type into a shape object through a table of factory functions, one slot
 * per type from kFirst to kLast. The table is filled with the built-in classes on first use;
 * create and contains read it, and registerClass overwrites a slot, so a replacement affects
 * shapes created afterwards and not existing ones. Apart from the table, reportShortPoints checks
 * a finished shape's point counts and logs a warning when there are too few.
 */
#include "overlayshapeclasses.h"

#include "angle.h"
#include "autolineshape.h"
#include "bessel.h"
#include "brokenline.h"
#include "circleshape.h"
#include "ellispe.h"
#include "flag.h"
#include "freeline.h"
#include "parallel.h"
#include "parallelgroup.h"
#include "penshape.h"
#include "picture.h"
#include "polygon.h"
#include "rectangle.h"
#include "regularpolygon.h"
#include "shapetypes.h"
#include "text.h"
#include "threepointcircleshape.h"

#include <algorithm>
#include <array>

namespace ORVIK {
namespace MEASURE {
namespace OverlayShapeClasses {

namespace {

constexpr int kFirst = SHAPE_LINE;
constexpr int kLast = SHAPE_FREE_REGION;

using Table = std::array<OverlayShapeFactory, kLast - kFirst + 1>;

// One row per shape class that overlay text may name.
Table builtIn()
{
    // Value-initialised, so a type in the range that gets no row below holds a null factory;
    // create then returns null and contains returns false.
    Table table{};
    const auto row = [&table](int type, OverlayShapeFactory factory) { table[size_t(type - kFirst)] = factory; };
    row(SHAPE_LINE, &makeOverlayShape<SHAPE::LineShape>);
    row(SHAPE_AUTO_LINE, &makeOverlayShape<SHAPE::AutoLineShape>);
    row(SHAPE_CIRCLE, &makeOverlayShape<SHAPE::CircleShape>);
    row(SHAPE_THREE_POINT_CIRCLE, &makeOverlayShape<SHAPE::ThreePointCircleShape>);
    row(SHAPE_PARALLEL_LINE, &makeOverlayShape<SHAPE::Parallel>);
    row(SHAPE_POINT_LINE_DISTANCE, &makeOverlayShape<SHAPE::ParallelGroup>);
    row(SHAPE_RECTANGLE, &makeOverlayShape<SHAPE::Rectangle>);
    // Here 10 is the clicked polygon and 17 the regular one; the annotation
    // layer numbers them the other way.
    row(SHAPE_POLYGON_10, &makeOverlayShape<SHAPE::Polygon>);
    row(SHAPE_ANGLE, &makeOverlayShape<SHAPE::Angle>);
    row(SHAPE_CURVE, &makeOverlayShape<SHAPE::Bessel>);
    row(SHAPE_TEXT, &makeOverlayShape<SHAPE::Text>);
    row(SHAPE_FLAG, &makeOverlayShape<SHAPE::Flag>);
    row(SHAPE_PICTURE, &makeOverlayShape<SHAPE::Picture>);
    row(SHAPE_ELLIPSE, &makeOverlayShape<SHAPE::Ellispe>);
    row(SHAPE_POLYGON_17, &makeOverlayShape<SHAPE::RegularPolygon>);
    row(SHAPE_BROKEN_LINE, &makeOverlayShape<SHAPE::BrokenLine>);
    row(SHAPE_FREE_LINE, &makeOverlayShape<SHAPE::FreeLine>);
    row(SHAPE_FREE_REGION, &makeOverlayShape<SHAPE::PenShape>);
    return table;
}

Table &table()
{
    // Built on the first call, so code that registers a class during static initialisation still
    // finds the built-in rows in place and its own row is not overwritten later.
    static Table rows = builtIn();
    return rows;
}

// Must be checked before a slot is indexed: for a type below kFirst, the difference is negative
// and its cast to size_t would give a huge index.
bool served(int type)
{
    return type >= kFirst && type <= kLast;
}

} // namespace

BaseShape *create(int type, QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
{
    if (!served(type))
        return nullptr;
    const OverlayShapeFactory factory = table()[size_t(type - kFirst)];
    return factory ? factory(point, manager, showHandles) : nullptr;
}

bool contains(int type)
{
    return served(type) && table()[size_t(type - kFirst)] != nullptr;
}

// True means the shape is short of points and a warning was logged; the shape itself is not
// changed. Null gives false, and so do types without a row in kNeeds, such as text, flag and free
// line, whose points are not checked.
bool reportShortPoints(const BaseShape *shape)
{
    if (!shape)
        return false;
    const int type = shape->GetType();
    const int anchors = shape->GetAnchors().size();
    const int controls = shape->GetControlPoints().size();
    // Fewest anchors and control points each type draws in full; a curve
    // needs two controls per segment.
    struct Needs {
        int type, anchors, controls;
    };
    static const Needs kNeeds[] = {{SHAPE_LINE, 2, 0},        {SHAPE_AUTO_LINE, 2, 0},
                                   {SHAPE_CIRCLE, 0, 1},      {SHAPE_THREE_POINT_CIRCLE, 0, 3},
                                   {SHAPE_PARALLEL_LINE, 4, 2}, {SHAPE_POINT_LINE_DISTANCE, 2, 0},
                                   {SHAPE_RECTANGLE, 4, 0},   {SHAPE_POLYGON_10, 2, 0},
                                   {SHAPE_ANGLE, 3, 0},       {SHAPE_CURVE, 2, 0},
                                   {SHAPE_PICTURE, 4, 0},     {SHAPE_ELLIPSE, 4, 0},
                                   {SHAPE_POLYGON_17, 3, 0},  {SHAPE_BROKEN_LINE, 2, 0},
                                   {SHAPE_FREE_REGION, 2, 0}};
    for (const Needs &needs : kNeeds) {
        if (needs.type != type)
            continue;
        // A curve with 4 anchors has 3 segments and needs 6 control points. The max keeps the
        // count at 0 when there are no anchors, where the formula alone would give -2.
        const int wantedControls = type == SHAPE_CURVE ? 2 * std::max(0, anchors - 1) : needs.controls;
        if (anchors >= needs.anchors && controls >= wantedControls)
            return false;
        qWarning("overlay shape %s of type %d has %d anchors and %d control points, it needs %d and %d: drawn as "
                 "far as they go",
                 qPrintable(shape->GetId()), type, anchors, controls, needs.anchors, wantedControls);
        return true;
    }
    return false;
}

// The last registration for a type wins, over a built-in class too. A null factory is refused, so
// a row can be replaced but not emptied; false means the table is unchanged.
bool registerClass(int type, OverlayShapeFactory factory)
{
    if (!served(type) || !factory)
        return false;
    table()[size_t(type - kFirst)] = factory;
    return true;
}

} // namespace OverlayShapeClasses
} // namespace MEASURE
} // namespace ORVIK
