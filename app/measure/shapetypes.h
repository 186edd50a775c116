#pragma once

#include <QMetaType>
#include <QString>

namespace ORVIK {
namespace MEASURE {

// Shape type numbers shared by the measurement overlay, the annotation tools
// and items, the overlay text ("type") and the annotation file ("Type"). The
// values are stored as plain ints and never change. 10 and 17 are polygons in
// both layers but not the same ones (the overlay reads 10 as a vertex polygon
// and 17 as a regular polygon, the annotation tools the other way round), so
// their names say only "polygon" and the number.
enum SHAPE_TYPE {
    SHAPE_NONE = 0, // select / pan tool; also "no shape"
    SHAPE_MEASURE_LABEL = 1,
    SHAPE_UNUSED_2 = 2,
    SHAPE_LINE = 3,
    SHAPE_AUTO_LINE = 4,
    SHAPE_CIRCLE = 5,
    SHAPE_THREE_POINT_CIRCLE = 6,
    SHAPE_PARALLEL_LINE = 7,
    SHAPE_POINT_LINE_DISTANCE = 8,
    SHAPE_RECTANGLE = 9,
    SHAPE_POLYGON_10 = 10,
    SHAPE_ANGLE = 11,
    SHAPE_CURVE = 12,
    SHAPE_TEXT = 13,
    SHAPE_FLAG = 14,
    SHAPE_PICTURE = 15,
    SHAPE_ELLIPSE = 16,
    SHAPE_POLYGON_17 = 17,
    SHAPE_BROKEN_LINE = 18,
    SHAPE_FREE_LINE = 19,
    SHAPE_FREE_REGION = 20,
    SHAPE_UNUSED_21 = 21,
    SHAPE_CROSS_BAR = 22,
    SHAPE_GRID_LINE = 23,
    SHAPE_SCALE_BAR = 24,
    SHAPE_RULER = 25,
    SHAPE_REGION_RECT = 26, // white-balance / auto-exposure rectangle tool
    SHAPE_UNUSED_27 = 27,
    SHAPE_UNUSED_28 = 28,
    SHAPE_MAGNIFICATION = 29,
    SHAPE_CENTER_DISTANCE = 30,
    SHAPE_THREE_POINT_CENTER_DISTANCE = 31,
    SHAPE_CONCENTRIC_CIRCLE = 32,
    SHAPE_THREE_POINT_CONCENTRIC_CIRCLE = 33,
    SHAPE_CD_HOR = 34,
    SHAPE_CD_VER = 35,
    SHAPE_CD_BOTH = 36,
    SHAPE_OFFSET = 37,
    SHAPE_EBR = 38,
    SHAPE_ARROW_TEXT = 39,
    SHAPE_DELETE_TOOL = 40,
};

constexpr int kShapeTypeCount = 41;

// Result of a shape's hit test.
enum HIT_TYPE {
    HIT_NONE = 0,
    HIT_BODY = 1,    // outline or area
    HIT_CENTER = 2,  // the reference point
    HIT_ANCHOR = 3,  // an anchor; the shape keeps its index
    HIT_CONTROL = 4, // a control point; the shape keeps its index
    HIT_LABEL = 5,   // the measurement label
};

// Translation context of the type names.
constexpr char kShapeTypeContext[] = "AnnotationManger";

// Untranslated source text of a type's name, or nullptr for a number without
// one (0-2, 21-23, 25-29, 40 and anything outside 0-40).
const char *shapeTypeSource(int type);
// The type's name translated in kShapeTypeContext; empty without a source.
QString shapeTypeName(int type);

// Registers SHAPE_TYPE under "ORVIK::MEASURE::SHAPE_TYPE" so that it travels
// in queued signals. Idempotent; every overlay manager runs it.
void registerShapeTypeMetaType();

} // namespace MEASURE
} // namespace ORVIK

Q_DECLARE_METATYPE(ORVIK::MEASURE::SHAPE_TYPE)
