#pragma once

#include <QFont>
#include <QString>

class QJsonObject;

namespace ORVIK {
namespace MEASURE {

// Drawing style of one overlay shape, copied by value (font included). The
// comment after each field is its overlay text member; the font is not
// written. Colours are 0xAARRGGBB words.
struct ShapeProperty
{
    int lineSize = 0;             // "shape_line_size", pixels
    quint32 lineColor = 0;        // "shape_line_color"
    int lineStyle = 0;            // "shape_line_style", a Qt::PenStyle
    int radius = 0;               // "radius"
    quint32 textColor = 0;        // "shape_text_color"
    bool showMeasureText = false; // "show_measure_text"
    QFont font;
    int fontSize = 0;             // "font_size", points
    bool keepRatio = false;       // "keep_ratio"
    int transparent = 0;          // "transparent", 0-255
    int gridWidth = 0;            // "grid_width"
    int scaleBarWidth = 0;        // "scale_bar_width"

    // The overlay manager's style for new shapes; the radius is the screen's
    // pixels per centimetre (MeasureSettingsSource).
    static ShapeProperty managerDefaults();

    // The eleven style members as overlay text, in field order and separated
    // by ",", without a leading or trailing comma.
    QString toOverlayMembers() const;
    // Reads the eleven style members; a missing member or one of another JSON
    // type reads as 0 or false, an integer holding a fraction as 0. The font
    // is left as it is.
    void readOverlayMembers(const QJsonObject &shape);
};

} // namespace MEASURE
} // namespace ORVIK
