#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>

class Annotation;
class AnnotationGroup;
class AnnotationWidget;
class QImage;

// The value texts of the annotation panel and the grey-level statistics of a
// rectangle. Values come in image pixels and are shown times GetUnitScale
// (areas times its square) with the annotation decimals. GUI thread only.
class AnnotationValueTable
{
public:
    struct RegionStatistics
    {
        qint64 count = 0;
        double mean = 0;
        int minimum = 0;
        int maximum = 0;
        float deviation = 0; // population standard deviation
    };

    // number, " ", unit suffix (which begins with a blank itself).
    static QString lengthText(double pixels);
    // number, " ", unit suffix, "^2".
    static QString areaText(double squarePixels);
    // Degrees, not scaled: number and " °".
    static QString angleText(double degrees);
    static QString number(double value);

    // The geometry table for the annotation's type; nothing for types without
    // a table (24, 34-39, ...). Rectangles fill only their geometry here.
    static void fillAnnotation(AnnotationWidget *panel, const Annotation &annotation);
    static void fillGroup(AnnotationWidget *panel, const AnnotationGroup &group);

    // Grey values (11 R + 16 G + 5 B) >> 5 of the pixels of frame inside rect
    // (scene units = pixels; normalised, corner rounded down, then cut to the
    // frame). Nothing outside the frame counts.
    static RegionStatistics regionStatistics(const QImage &frame, const QRectF &rect);
    // Average, min, max, deviation with the decimals; "0" four times for an
    // empty region.
    static QStringList regionTexts(const RegionStatistics &statistics);
};
