/*
 * Turns pixel measurements into the texts of the annotation panel and computes grey-level
 * statistics for a rectangle of an image. The annotation's type number chooses a table mode on the
 * panel, and the texts are then written into its rows, so the order of the texts has to match the
 * labels of that mode. The statistics run apart from this: the rectangle is cut to the frame, its
 * pixels go into a histogram, and the figures are derived from the 256 bins. Nothing is cached;
 * scale and decimals are read anew for each text.
 */
#include "annotationvaluetable.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationsettings.h"
#include "annotationwidget.h"
#include "qtannotation.h"
#include "unitscale.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The cut of rect from a w x h frame: x, y, width and height rounded down,
// then intersected with the frame. Empty when nothing is left.
QRect frameCut(const QRectF &rect, int w, int h)
{
    // A rectangle dragged to the left or upwards has negative sizes; normalising swaps its edges
    // first.
    const QRectF r = rect.normalized();
    const double values[4] = {r.x(), r.y(), r.width(), r.height()};
    long long v[4];
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(values[i]))
            return QRect();
        // Corner and size are floored separately, so x 1.6 with width 2.6 gives 1 and 2, that is
        // columns 1 and 2.
        const double f = std::floor(values[i]);
        // Beyond the int range nothing of a frame can be meant exactly; clamp.
        v[i] = (long long)std::clamp(f, -4.0e9, 4.0e9);
    }
    // A corner outside the frame loses that part of the size: x -3 with width 10 leaves columns 0
    // to 6. The edges now lie within 0 to w and h, so the int casts below lose nothing.
    const long long left = std::max(v[0], 0LL);
    const long long top = std::max(v[1], 0LL);
    const long long right = std::min(v[0] + v[2], (long long)w);
    const long long bottom = std::min(v[1] + v[3], (long long)h);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

} // namespace

QString AnnotationValueTable::number(double value)
{
    return QString::number(value, 'f', std::clamp(annotationSettings().decimals, 0, 17));
}

QString AnnotationValueTable::lengthText(double pixels)
{
    return number(pixels * GetUnitScale()) + QStringLiteral(" ") + QtAnnotation::unitSuffix();
}

QString AnnotationValueTable::areaText(double squarePixels)
{
    // An area takes the scale twice: at 0.5 units per pixel, 100 square pixels show as 25.
    const double f = GetUnitScale();
    return number(squarePixels * f * f) + QStringLiteral(" ") + QtAnnotation::unitSuffix()
           + QStringLiteral("^2");
}

QString AnnotationValueTable::angleText(double degrees)
{
    return number(degrees) + QStringLiteral(" \u00b0");
}

// Each show call empties the geometry table, so it must come before the setter that writes the
// values.
void AnnotationValueTable::fillAnnotation(AnnotationWidget *panel, const Annotation &annotation)
{
    const QString l = lengthText(annotation.length());
    const QString a = areaText(annotation.area());
    switch (annotation.getType()) {
    case 3:
    case 4:
    case 7:
    case 12:
    case 18:
    case 19:
    case 30:
    case 31:
        panel->showLengthTable();
        panel->setAngleValue(l);
        break;
    case 10:
    case 17:
    case 20:
        panel->showPolygonTable();
        panel->setLengthValue(l, a);
        break;
    case 5:
    case 6:
        panel->showCircleTable();
        panel->setCircleValues(annotation.center(), lengthText(annotation.radius()),
                               lengthText(annotation.radius() * 2), l, a);
        break;
    case 16: {
        // The pair is not taken to be ordered: the larger semi-axis goes to the long row, the
        // smaller to the short one.
        const auto axes = annotation.semiAxes();
        panel->showEllipseTable();
        panel->setCircleValues(annotation.center(), lengthText(std::max(axes.first, axes.second)),
                               lengthText(std::min(axes.first, axes.second)), l, a);
        break;
    }
    case 9:
        panel->showRectangleTable();
        panel->setRectangleValues(lengthText(annotation.boxWidth()),
                                  lengthText(annotation.boxHeight()), l, a);
        break;
    case 11:
        panel->showAngleTable();
        panel->setAngleValue(angleText(annotation.angle()));
        break;
    case 8:
    case 32:
    case 33: {
        QStringList values;
        for (double v : annotation.derivedValues())
            values << lengthText(v);
        panel->showValueTable();
        panel->setLengthValues(values);
        break;
    }
    case 13:
    case 14:
    case 15:
        panel->hideValueTable();
        break;
    // The panel keeps the mode and texts it had before.
    default:
        break;
    }
}

void AnnotationValueTable::fillGroup(AnnotationWidget *panel, const AnnotationGroup &group)
{
    panel->showPolygonTable();
    panel->setLengthValue(lengthText(group.length()), areaText(group.area()));
}

AnnotationValueTable::RegionStatistics
AnnotationValueTable::regionStatistics(const QImage &frame, const QRectF &rect)
{
    RegionStatistics s;
    const QRect cut = frameCut(rect, frame.width(), frame.height());
    if (cut.isEmpty() || frame.isNull())
        return s;
    // Only the cut is copied and converted.
    QImage region = frame.copy(cut);
    // Grayscale8 bytes are counted as they are; other formats go through RGB888, which has three
    // bytes per pixel in the order R, G, B.
    const bool grey = region.format() == QImage::Format_Grayscale8;
    if (!grey)
        region = region.convertToFormat(QImage::Format_RGB888);
    if (region.isNull())
        return s;

    std::array<qint64, 256> histogram{};
    const int w = region.width();
    for (int y = 0; y < region.height(); ++y) {
        // Rows are fetched one by one because QImage pads each line to a multiple of four bytes.
        const uchar *line = region.constScanLine(y);
        if (grey) {
            for (int x = 0; x < w; ++x)
                ++histogram[line[x]];
        } else {
            for (int x = 0; x < w; ++x) {
                const uchar *p = line + 3 * x;
                // The weights add up to 32, so the shift by 5 keeps the index within 0 to 255:
                // white gives 255, pure red 2805 >> 5 = 87.
                ++histogram[(11 * p[0] + 16 * p[1] + 5 * p[2]) >> 5];
            }
        }
    }
    qint64 sum = 0;
    // The limits start reversed so that the first filled bin sets both of them.
    s.minimum = 255;
    s.maximum = 0;
    for (int v = 0; v < 256; ++v) {
        if (!histogram[size_t(v)])
            continue;
        s.count += histogram[size_t(v)];
        sum += histogram[size_t(v)] * v;
        s.minimum = std::min(s.minimum, v);
        s.maximum = std::max(s.maximum, v);
    }
    if (s.count == 0)
        return RegionStatistics();
    s.mean = double(sum) / double(s.count);
    double squares = 0;
    for (int v = 0; v < 256; ++v) {
        const double d = v - s.mean;
        squares += double(histogram[size_t(v)]) * d * d;
    }
    // Divided by the count, not the count less one: two pixels of 10 and 20 have mean 15 and
    // squares 50, which gives 5.
    s.deviation = std::sqrt(float(squares / double(s.count)));
    return s;
}

QStringList AnnotationValueTable::regionTexts(const RegionStatistics &statistics)
{
    if (statistics.count == 0) {
        const QString zero = QString::number(0);
        return {zero, zero, zero, zero};
    }
    // Minimum and maximum are whole numbers but get the decimals too: 12 shows as 12.00 with two.
    return {number(statistics.mean), number(statistics.minimum), number(statistics.maximum),
            number(statistics.deviation)};
}
