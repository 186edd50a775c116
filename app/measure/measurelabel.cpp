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
    m_entries.insert(name, Entry{kind, value});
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
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->kind == Length)
            converted.insert(it.key(), ConvertLength(it->value));
    return converted;
}

float MeasureLabel::ConvertLength(float pixels)
{
    const MeasureSettingsSource &settings = MeasureSettingsSource::current();
    const float s = effectiveCalibrationScale(settings.calibrationScale());
    switch (settings.lengthUnit()) {
    case 1: return pixels * s / 10000;
    case 2: return pixels * s / 1000;
    case 3: return pixels * s;
    case 4: return pixels * s / 10000 / 2.54f;
    default: return pixels;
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
    QFont font = m_property.font;
    int size = m_property.fontSize;
    if (!onView) {
        const double zoom = m_manager ? m_manager->Zoom() : 1.0;
        const double effective = (std::isfinite(zoom) && zoom > 0.0) ? zoom : 1.0;
        size = int(m_property.fontSize / effective + 1.0);
    }
    if (size > 0)
        font.setPointSize(size);
    font.setWeight(87);
    painter->save();
    painter->setFont(font);
    const QFontMetrics metrics = painter->fontMetrics();
    QStringList lines;
    int widest = 0;
    const QMap<QString, float> converted = GetConvertedValues();
    for (auto it = converted.cbegin(); it != converted.cend(); ++it) {
        const QString line = QString::asprintf("%s: %.2f %s", qUtf8Printable(it.key()), double(it.value()),
                                               qUtf8Printable(LengthUnitText()));
        lines << line;
        widest = qMax(widest, metrics.horizontalAdvance(line));
    }
    const QPoint anchor = Drawable(m_manager ? m_manager->ImageToView(m_center, onView) : m_center);
    m_box = QRect(anchor.x() - 5, anchor.y() - 5, widest + 10, lines.size() * metrics.height());
    painter->setPen(QColor::fromRgba(m_property.textColor));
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
    m_center += QPoint(dx, dy);
}

QString MeasureLabel::ToString() const
{
    return QStringLiteral("Measure_Label");
}

bool MeasureLabel::InRange(QPoint point)
{
    const QPoint p = m_manager ? m_manager->ImageToView(point, true) : point;
    return p.x() > m_box.left() && p.x() < m_box.right() && p.y() > m_box.top() && p.y() < m_box.bottom();
}

void MeasureLabel::CreateLabel() {}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
