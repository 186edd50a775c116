/*
 * Writes the objective magnification into the bottom-right corner of the painted area. Paint
 * refreshes the look from the manager and the value from the measure settings, turns the value
 * into words with Text and scales the letters with cornerTextPixelSize. The anchor plays no part
 * in where the text lands: it serves InRange and Adjust, and the first completed paint creates it.
 * Once the overlay is shown, Paint needs a manager, because it asks for the image and view sizes.
 */
#include "magnification.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"
#include "scalebar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

int cornerTextPixelSize(int paintedWidth, int viewWidth)
{
    // Painting 1600 units wide for a view 800 wide gives ratio 2 and 30-pixel letters, so the text
    // keeps its proportion to the picture.
    const double ratio = viewWidth > 0 ? double(paintedWidth) / viewWidth : 1.0;
    const double size = ratio * 15;
    if (!std::isfinite(size))
        return 15;
    // A small ratio truncates to 0, as 100 / 2000 x 15 = 0.75 does, and QFont takes no pixel size
    // below 1.
    return qBound(1, int(size), 4096);
}

Magnification::Magnification(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
    , m_prefix(tr("Objective:"))
{
    m_type = SHAPE_MAGNIFICATION;
    m_creating = false;
    if (manager && manager->CurrentProperty())
        m_property = *manager->CurrentProperty();
}

QString Magnification::Text(double value) const
{
    // Both values go in with one arg call, so a percent sign in a translated prefix is not taken
    // for a placeholder.
    return QStringLiteral("%1%2 X").arg(m_prefix, QString::number(value, 'g', 6));
}

void Magnification::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || !m_shown || m_removed || !m_visible)
        return;
    const QSize image = m_manager->ImageSize();
    if (image.width() <= 0 || image.height() <= 0)
        return;
    if (m_anchors.isEmpty()) {
        // The position depends on the image height, so it waits for the first paint with a known
        // image size. Later paints keep the anchor and merely clamp its left and bottom sides.
        m_anchors.append(QPoint(50, image.height() - 40));
        m_center = m_anchors.first();
    }
    if (m_manager->CurrentProperty())
        SetProperty(*m_manager->CurrentProperty());
    QPoint &anchor = m_anchors.first();
    if (anchor.x() < 0)
        anchor.setX(0);
    if (anchor.y() > image.height())
        anchor.setY(image.height());
    // The settings win over SetValue: a value set from outside lasts until a paint reaches this
    // line.
    m_value = MeasureSettingsSource::current().objectiveMagnification();
    const QString text = Text(m_value);

    painter->save();
    ApplyLinePen(painter, onView);
    QFont font = m_property.font;
    font.setPixelSize(cornerTextPixelSize(painter->window().width(), m_manager->ViewSize().width()));
    painter->setFont(font);
    const QRect window = painter->window();
    const int width = painter->fontMetrics().horizontalAdvance(text);
    // The point is the left end of the baseline. In an 800 x 600 window a text 120 wide starts at
    // (640, 560), which leaves 40 units to the right and below.
    painter->drawText(QPoint(window.width() - width - 40, window.height() - 40), text);
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

int Magnification::GetCursor() const
{
    return m_bodyHit ? int(Qt::SizeAllCursor) : -1;
}

void Magnification::Adjust(int dx, int dy, bool)
{
    if (m_hitAnchor < 0 || m_hitAnchor >= m_anchors.size())
        return;
    // The anchor list is empty before the first paint, and the index check above covers that case
    // too. The reference point follows the first anchor.
    m_anchors[m_hitAnchor] += QPoint(dx, dy);
    m_center = m_anchors.first();
}

QString Magnification::ToString() const
{
    // Empty text makes OverlayerManager::ToJson leave this overlay out of the saved layers.
    return QString();
}

QString Magnification::GetMeasureRow() const
{
    return QString();
}

bool Magnification::InRange(QPoint point)
{
    return !m_anchors.isEmpty() && inScaleBarBox(m_anchors.first(), m_property.scaleBarWidth, point);
}

void Magnification::CreateLabel() {}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
