/*
 * Maps shape type numbers to their names and registers the enum with Qt's meta-type system. The
 * names sit in a table indexed by type number, marked for translation but kept as source text;
 * shapeTypeName fetches the source through shapeTypeSource and translates it on each call. The
 * table's order must therefore follow SHAPE_TYPE exactly.
 */
#include "shapetypes.h"

#include <QCoreApplication>

namespace ORVIK {
namespace MEASURE {

namespace {

// Indexed by type number.
const char *const kTypeSources[kShapeTypeCount] = {
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("AnnotationManger", "Line"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Auto Line"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Circle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Three Point Circle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Parallel Line"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Point-Line Distance"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Rectangle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Polygon"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Angle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Bezier"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Text"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Flag"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Picture"),
    QT_TRANSLATE_NOOP("AnnotationManger", "Ellipse"),
    QT_TRANSLATE_NOOP("AnnotationManger", "IrregularPolygon"),
    QT_TRANSLATE_NOOP("AnnotationManger", "BrokenLine"),
    QT_TRANSLATE_NOOP("AnnotationManger", "FreeLine"),
    QT_TRANSLATE_NOOP("AnnotationManger", "IrregularROI"),
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("AnnotationManger", "Ruler"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    QT_TRANSLATE_NOOP("AnnotationManger", "CenterDistance"),
    QT_TRANSLATE_NOOP("AnnotationManger", "ThreePointCenterDistance"),
    QT_TRANSLATE_NOOP("AnnotationManger", "ConcentricCircle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "ThreePointConcentricCircle"),
    QT_TRANSLATE_NOOP("AnnotationManger", "CD_HOR"),
    QT_TRANSLATE_NOOP("AnnotationManger", "CD_VER"),
    QT_TRANSLATE_NOOP("AnnotationManger", "CD_BOTH"),
    QT_TRANSLATE_NOOP("AnnotationManger", "OFFSET"),
    QT_TRANSLATE_NOOP("AnnotationManger", "EBR"),
    QT_TRANSLATE_NOOP("AnnotationManger", "ARROWText"),
    nullptr,
};

} // namespace

const char *shapeTypeSource(int type)
{
    // The check keeps numbers read from stored text or files from indexing outside the table's 41
    // entries, 0 to 40.
    if (type < 0 || type >= kShapeTypeCount)
        return nullptr;
    return kTypeSources[type];
}

QString shapeTypeName(int type)
{
    const char *source = shapeTypeSource(type);
    // Type 3 finds "Line" and returns its translation; type 22 finds nullptr and returns an empty
    // string. Translating here rather than in the table lets the name follow the translators
    // installed at the time of the call.
    return source ? QCoreApplication::translate(kShapeTypeContext, source) : QString();
}

void registerShapeTypeMetaType()
{
    // The function-local static runs the registration on the first call only; later calls find it
    // initialised.
    static const int id = qRegisterMetaType<SHAPE_TYPE>("ORVIK::MEASURE::SHAPE_TYPE");
    Q_UNUSED(id)
}

} // namespace MEASURE
} // namespace ORVIK
