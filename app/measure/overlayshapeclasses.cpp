#include "overlayshapeclasses.h"

#include "autolineshape.h"
#include "brokenline.h"
#include "ellispe.h"
#include "freeline.h"
#include "rectangle.h"
#include "shapetypes.h"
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
    row(SHAPE_AUTO_LINE, &makeOverlayShape<SHAPE::AutoLineShape>);
    row(SHAPE_THREE_POINT_CIRCLE, &makeOverlayShape<SHAPE::ThreePointCircleShape>);
    row(SHAPE_RECTANGLE, &makeOverlayShape<SHAPE::Rectangle>);
    row(SHAPE_ELLIPSE, &makeOverlayShape<SHAPE::Ellispe>);
    row(SHAPE_BROKEN_LINE, &makeOverlayShape<SHAPE::BrokenLine>);
    row(SHAPE_FREE_LINE, &makeOverlayShape<SHAPE::FreeLine>);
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
