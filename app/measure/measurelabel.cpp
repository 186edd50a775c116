/*
 * Keeps the named raw values of a shape and draws them as lines of text in the display unit.
 * Values stay raw in m_entries and are converted when they are painted or fetched, so a change of
 * unit or calibration shows without the shape adding them again. Paint also stores the rectangle
 * it covered in m_box, and InRange tests against it, so hits depend on an earlier paint. The
 * conversion functions and the unit texts switch on the same settings and must stay in step.
 */
#include "measurelabel.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

MeasureLabel::MeasureLabel(QPoint position, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(position, manager, showHandles)
{
    m_type = SHAPE_MEASURE_LABEL;
}

MeasureLabel::~MeasureLabel() = default;

void MeasureLabel::AddValue(const QString &name, int kind, float value)
{
    // The map is sorted by name, so the label lines appear in name order and not in the order they
    // were added.
    m_entries.insert(name, Entry{kind, value, QString()});
}

void MeasureLabel::AddText(const QString &name, const QString &text)
{
    m_entries.insert(name, Entry{Text, 0.0f, text});
}

void MeasureLabel::ClearValues()
{
    m_entries.clear();
}

void MeasureLabel::SetLabelPosition(QPoint position)
{
    m_center = position;
}

QPoint MeasureLabel::GetLabelPosition() const
{
    return m_center;
}

QMap<QString, float> MeasureLabel::GetConvertedValues() const
{
    QMap<QString, float> converted;
    // The kinds are listed one by one, so an entry of an unknown kind is left out here, although
    // Converted would treat it as a length.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->kind == Length || it->kind == Angle || it->kind == Area)
            converted.insert(it.key(), Converted(*it));
    return converted;
}

float MeasureLabel::Converted(const Entry &entry)
{
    switch (entry.kind) {
    case Angle: return ConvertAngle(entry.value);
    case Area: return ConvertArea(entry.value);
    default: return ConvertLength(entry.value);
    }
}

float MeasureLabel::ConvertLength(float pixels)
{
    const MeasureSettingsSource &settings = MeasureSettingsSource::current();
    const float s = effectiveCalibrationScale(settings.calibrationScale());
    // The product pixels * s is in micrometres. With s = 0.5, 200 pixels are 100 μm, 0.1 mm, 0.01
    // cm or about 0.0039 inch. An unknown unit gives the raw pixels, and LengthUnitText then gives
    // no unit.
    switch (settings.lengthUnit()) {
    case 1: return pixels * s / 10000;
    case 2: return pixels * s / 1000;
    case 3: return pixels * s;
    case 4: return pixels * s / 10000 / 2.54f;
    default: return pixels;
    }
}

float MeasureLabel::ConvertArea(float x)
{
    const MeasureSettingsSource &settings = MeasureSettingsSource::current();
    const float s = effectiveCalibrationScale(settings.calibrationScale());
    // An area scales with the square of the calibration: 2000 square pixels at 0.5 are 500 square
    // micrometres, or 0.0005 square millimetres. Regrouping the factors can change the last digits
    // in single precision.
    const float a = x * s * s;
    switch (settings.lengthUnit()) {
    case 0: return x;
    case 1: return a / 1000 / 1000 / 100;
    case 2: return a / 1000 / 1000;
    case 3: return a;
    case 4: return a / 1000 / 1000 / 100 / 2.54f / 2.54f;
    default: return x;
    }
}

float MeasureLabel::ConvertAngle(float degrees)
{
    // 90 degrees become 1.570795. AngleUnitText reads the same switch, so number and unit agree.
    if (MeasureSettingsSource::current().angleInRadians())
        return degrees * 3.14159f / 180;
    return degrees;
}

QString MeasureLabel::AreaUnitText()
{
    switch (MeasureSettingsSource::current().lengthUnit()) {
    case 0: return tr("pixels");
    case 1: return tr("cm^2");
    case 2: return tr("mm^2");
    case 3: return tr("μm^2");
    case 4: return tr("inch^2");
    default: return QString();
    }
}

QString MeasureLabel::AngleUnitText()
{
    return MeasureSettingsSource::current().angleInRadians() ? QStringLiteral("rad") : QStringLiteral(" °");
}

QString MeasureLabel::UnitText(int kind)
{
    // The default matches the one in Converted, so a kind handled there as a length also gets a
    // length unit.
    switch (kind) {
    case Angle: return AngleUnitText();
    case Area: return AreaUnitText();
    default: return LengthUnitText();
    }
}

QString MeasureLabel::LengthUnitText()
{
    switch (MeasureSettingsSource::current().lengthUnit()) {
    case 0: return tr("pixels");
    case 1: return tr("cm");
    case 2: return tr("mm");
    case 3: return tr("μm");
    case 4: return tr("inch");
    default: return QString();
    }
}

void MeasureLabel::Paint(QPainter *painter, bool onView, bool)
{
    if (!painter || !MeasureSettingsSource::current().showMeasureLabel())
        return;
    QFont font = ShapeFont(onView);
    font.setWeight(87);
    painter->save();
    painter->setFont(font);
    // The metrics are taken after setFont, so they measure the label font on the device being
    // painted.
    const QFontMetrics metrics = painter->fontMetrics();
    QStringList lines;
    int widest = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Text entries go out without their name. The others read like "Length: 0.10 mm"; asprintf
        // expects UTF-8 for %s, which is why names and units are passed through qUtf8Printable.
        const QString line = it->kind == Text
                                 ? it->text
                                 : QString::asprintf("%s: %.2f %s", qUtf8Printable(it.key()), double(Converted(*it)),
                                                     qUtf8Printable(UnitText(it->kind)));
        lines << line;
        widest = qMax(widest, metrics.horizontalAdvance(line));
    }
    const QPoint anchor = Drawable(m_manager ? m_manager->ImageToView(m_center, onView) : m_center);
    m_box = QRect(anchor.x() - 5, anchor.y() - 5, widest + 10, lines.size() * metrics.height());
    painter->setPen(QColor::fromRgba(m_property.textColor));
    // drawText wants the baseline, so the descent is taken off each line's bottom. With the anchor
    // at y 50, height 16 and descent 3, the baselines are 63 and 79.
    for (int i = 0; i < lines.size(); ++i)
        painter->drawText(QPoint(anchor.x(), anchor.y() + metrics.height() - metrics.descent() + i * metrics.height()),
                          lines.at(i));
    painter->restore();
}

int MeasureLabel::GetCursor() const
{
    return -1;
}

void MeasureLabel::Adjust(int dx, int dy, bool)
{
    // Moves the image position; m_box follows with the next paint.
    m_center += QPoint(dx, dy);
}

QString MeasureLabel::ToString() const
{
    return QStringLiteral("Measure_Label");
}

bool MeasureLabel::InRange(QPoint point)
{
    // The point comes in image pixels and is mapped because m_box holds view pixels.
    // QRect::right() is left + width - 1, so a box from 95 with width 100 accepts x from 96 to
    // 193. Before the first paint the box is empty and nothing hits.
    const QPoint p = m_manager ? m_manager->ImageToView(point, true) : point;
    return p.x() > m_box.left() && p.x() < m_box.right() && p.y() > m_box.top() && p.y() < m_box.bottom();
}

void MeasureLabel::CreateLabel() {}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
