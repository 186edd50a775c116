/*
 * Turns a shape's drawing style into members of the overlay's JSON text and back, and supplies the
 * starting style for new shapes. Writing formats each value with the member overload for its type;
 * reading looks the same OverlayKey names up again, so a field added to one direction needs its
 * counterpart in the other. The font passes through neither.
 */
#include "shapeproperty.h"

#include "measuresettingssource.h"
#include "overlaytext.h"

#include <QJsonObject>
#include <QStringList>

namespace ORVIK {
namespace MEASURE {

namespace {

QString member(const char *key, int value)
{
    return QStringLiteral("\"%1\":%2").arg(QLatin1String(key)).arg(value);
}

// JSON booleans must be the words true and false: toBool gives false for a number, so a written 1
// would be lost on reading.
QString member(const char *key, bool value)
{
    return QStringLiteral("\"%1\":%2").arg(QLatin1String(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

int readInt(const QJsonObject &shape, const char *key)
{
    return shape.value(QLatin1String(key)).toInt();
}

bool readBool(const QJsonObject &shape, const char *key)
{
    return shape.value(QLatin1String(key)).toBool();
}

} // namespace

ShapeProperty ShapeProperty::managerDefaults()
{
    ShapeProperty p;
    p.lineSize = 1;
    // Opaque light red: alpha FF, red FF, green 40, blue 40.
    p.lineColor = 0xFFFF4040u;
    p.lineStyle = 1;
    p.radius = MeasureSettingsSource::current().screenPixelsPerCm();
    p.textColor = 0xFFFF4040u;
    p.showMeasureText = false;
    p.font = QFont();
    p.fontSize = 10;
    p.keepRatio = true;
    p.transparent = 255;
    p.gridWidth = 100;
    p.scaleBarWidth = 100;
    return p;
}

QString ShapeProperty::toOverlayMembers() const
{
    using namespace OverlayKey;
    // The join puts commas only between entries, so the caller supplies the braces and any
    // neighbouring members.
    const QStringList members = {
        member(kLineSize, lineSize),
        member(kLineColor, argbToSigned(lineColor)),
        member(kLineStyle, lineStyle),
        member(kRadius, radius),
        member(kTextColor, argbToSigned(textColor)),
        member(kShowMeasureText, showMeasureText),
        member(kFontSize, fontSize),
        member(kKeepRatio, keepRatio),
        member(kTransparent, transparent),
        member(kGridWidth, gridWidth),
        member(kScaleBarWidth, scaleBarWidth),
    };
    return members.join(QLatin1Char(','));
}

void ShapeProperty::readOverlayMembers(const QJsonObject &shape)
{
    using namespace OverlayKey;
    // Nothing is merged: a member missing from the object replaces the field's former value with 0
    // or false.
    lineSize = readInt(shape, kLineSize);
    // Colours do not go through readInt, because an opaque word such as 0xFFFF4040 stored as a
    // positive number is beyond int and toInt would turn it into 0.
    lineColor = readArgb(shape.value(QLatin1String(kLineColor)), 0);
    lineStyle = readInt(shape, kLineStyle);
    radius = readInt(shape, kRadius);
    textColor = readArgb(shape.value(QLatin1String(kTextColor)), 0);
    showMeasureText = readBool(shape, kShowMeasureText);
    fontSize = readInt(shape, kFontSize);
    keepRatio = readBool(shape, kKeepRatio);
    transparent = readInt(shape, kTransparent);
    gridWidth = readInt(shape, kGridWidth);
    scaleBarWidth = readInt(shape, kScaleBarWidth);
}

} // namespace MEASURE
} // namespace ORVIK
