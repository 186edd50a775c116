#pragma once

#include <QColor>
#include <QFont>

// The program-wide values of the annotation layer, one of each for all viewer
// tabs, read directly by the managers, tools and items (so a change shows at
// their next repaint). Nothing is stored: every run starts with the values
// set by the constructor. GUI thread only, no lock.
struct AnnotationSettings
{
    AnnotationSettings();

    QFont labelFont;             // "Arial", 10 points
    QColor textColor;            // label text; white
    QColor lineColor;            // outlines without their own colour, new groups; red
    double lineWidth;            // pixels, items truncate it; 3.0
    int lineStyle;               // a Qt::PenStyle; 1, solid
    int decimals;                // of every value text; 2
    bool showLabels;             // true
    unsigned int pictureOpacity; // 0-255; 255
    bool keepPictureAspect;      // false
    float selectionSensitivity;  // screen pixels, 1-100; 10.0
    double handleSize;           // half side of handle squares, screen pixels; 3.0
    double loadedAnnotationScale; // "Scale" of the last annotation file read; -1 when none
};

// The program's values, created with their start values on first use.
AnnotationSettings &annotationSettings();
// Back to the start values; tests run it before each case.
void resetAnnotationSettings();
