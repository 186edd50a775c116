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
    static Table rows = builtIn();
    return rows;
}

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
