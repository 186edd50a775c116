#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// How measurements and annotations look, as the measure settings hold it.
// A plain record: whoever applies it reads the fields it needs (the
// annotation manager all but the unit, the grid size and the scale-bar size;
// the view the grid size). Sizes are screen pixels, the font size points.
struct MeasureStyle
{
    QFont labelFont{QStringLiteral("Arial"), 10};
    int fontSize = 10;
    QColor fontColor{Qt::white};
    int lineType = 1; // a Qt::PenStyle: the line-type list index plus 1
    int lineWidth = 3;
    QColor lineColor{Qt::red};
    bool showLabel = true;
    int lengthUnit = 0; // "measure/length_unit"
    int gridSize = 50;
    int scaleBarSize = 100;
    int transparency = 255; // 0-255
    bool keepRatio = false;
    int decimals = 2;
};
