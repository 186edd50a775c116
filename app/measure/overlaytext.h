#pragma once

#include <QString>

class QJsonObject;
class QJsonValue;

namespace ORVIK {
namespace MEASURE {

// Member names of a shape object in the measurement overlay text, in the order
// a shape writes them. The style members follow ShapeProperty's field order.
namespace OverlayKey {
constexpr char kType[] = "type";
constexpr char kLineComplete[] = "line_complete"; // auto lines only, right after kType
constexpr char kDescribe[] = "discribe";          // the description, as written
constexpr char kDescribeAlternate[] = "describe"; // read when kDescribe is absent
constexpr char kSelect[] = "select";
constexpr char kRemoved[] = "removed";
constexpr char kShapeId[] = "shape_id";
constexpr char kVisible[] = "visible";
constexpr char kValues[] = "values";
constexpr char kLineSize[] = "shape_line_size";
constexpr char kLineColor[] = "shape_line_color";
constexpr char kLineStyle[] = "shape_line_style";
constexpr char kRadius[] = "radius";
constexpr char kTextColor[] = "shape_text_color";
constexpr char kShowMeasureText[] = "show_measure_text";
constexpr char kFontSize[] = "font_size";
constexpr char kKeepRatio[] = "keep_ratio";
constexpr char kTransparent[] = "transparent";
constexpr char kGridWidth[] = "grid_width";
constexpr char kScaleBarWidth[] = "scale_bar_width";
constexpr char kCenter[] = "center";
constexpr char kAnchors[] = "anchors";
constexpr char kControlPoints[] = "control_points";
constexpr char kLabelPoint[] = "label_point";
} // namespace OverlayKey

// A text as a JSON string literal: quotation marks around it, '"', '\\' and
// control characters escaped, everything else kept (the overlay text is
// UTF-8), so a description or name can never end its string early.
QString overlayString(const QString &text);

// The description of a shape object: "discribe", else "describe", else empty.
QString readOverlayDescription(const QJsonObject &shape);

// ARGB colour words (0xAARRGGBB) are written as signed 32-bit integers, so an
// opaque colour is negative (0xFFFF4040 is -49088).
int argbToSigned(quint32 argb);
quint32 argbFromSigned(int value);
// An ARGB word read from a JSON number: an integral value in the signed or
// the unsigned 32-bit range gives that word; anything else (fractions, other
// types, values outside 32 bits) gives fallback.
quint32 readArgb(const QJsonValue &value, quint32 fallback);

} // namespace MEASURE
} // namespace ORVIK
