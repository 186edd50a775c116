#pragma once

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QString>

namespace ORVIK {
namespace GENERAL {

// The look of every measurement and annotation graphic, one plain value.
// Field order is fixed: code that copies the record field by field relies
// on it. Lengths are in image pixels; colours are opaque.
struct MeasureProperty
{
    QFont font = QFont(QStringLiteral("Arial")); // label font; the family is what is kept
    int fontSize = 10;                           // label point size
    QColor fontColor = QColor(255, 255, 255);    // label text colour
    int lineType = 1;                            // Qt pen style, 1 solid .. 5 dash-dot-dot
    int lineWidth = 1;                           // pixels
    QColor lineColor = QColor(255, 0, 0);
    bool showLabel = true;
    int unit = 0; // 0 pixel, 1 cm, 2 mm, 3 um, 4 inch
    int gridSize = 100;
    int scaleBarSize = 100;
    int transparency = 255; // fill opacity, 255 opaque
    bool keepRatio = true;
    int decimalDigits = 2; // 1-3
};

// Entry index of the unit list <-> unit code: Pixel 0, Micron 3,
// Millimeter 2, Centimeter 1, Inch 4. The mapping is its own inverse; a
// value outside 0-4 maps to 0.
int unitCodeOfEntry(int entry);
int unitEntryOfCode(int code);
// The grid size suffix of a unit list entry (" pixel", " μm", ...); empty
// outside 0-4.
QString unitSuffixOfEntry(int entry);

// (alpha << 24) | rgb as a signed 32-bit word (opaque white is -1).
qint32 colorWord(const QColor &color);
// Only red, green and blue are taken; the result is opaque.
QColor opaqueColorOfWord(qint64 word);

} // namespace GENERAL
} // namespace ORVIK

Q_DECLARE_METATYPE(ORVIK::GENERAL::MeasureProperty)
