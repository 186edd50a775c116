/*
 * Draws a bar whose length follows the calibration and the view scale, with a caption above it.
 * The bar is placed from the painter's window, not from the anchor; the anchor serves the hit test
 * and is what Adjust moves. PixelLength is the shared conversion behind the drawn length, the hit
 * box and the caption in pixels.
 */
#include "scalebar.h"

#include "ioverlayermanager.h"
#include "magnification.h"
#include "measuresettingssource.h"

#include <QDebug>
#include <QPainter>
#include <QRect>

#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

bool inScaleBarBox(QPoint a0, int scaleBarWidth, QPoint p)
{
    const float scale = effectiveCalibrationScale(MeasureSettingsSource::current().calibrationScale());
    const qint64 width = ScaleBar::PixelLength(float(scaleBarWidth), scale);
    // The box starts 20 above the anchor and is 25 high, so it reaches 5 below it. The 64-bit sums
    // keep an anchor near the int limits from overflowing.
    const qint64 left = a0.x(), top = qint64(a0.y()) - 20;
    qDebug() << "rc:" << left << top << width << 25 << "point:" << p;
    return p.x() >= left && p.x() < left + width && p.y() >= top && p.y() < top + 25;
}

ScaleBar::ScaleBar(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : FixedOverlay(point, manager, showHandles, SHAPE_SCALE_BAR)
{
    if (manager && manager->CurrentProperty())
        SetProperty(*manager->CurrentProperty());
}

ScaleBar::~ScaleBar() = default;

int ScaleBar::PixelLength(float micrometres, float scale)
{
    const float pixels = micrometres / effectiveCalibrationScale(scale);
    // At an effective scale of 0.5 a bar of 100 micrometres is 200 pixels. NaN needs its own test
    // because it fails every comparison and would otherwise reach the conversion to int; an
    // infinite length is caught by the upper limit below.
    if (std::isnan(pixels) || pixels <= 0.0f)
        return 0;
    return int(std::min(pixels, float(1 << 30)));
}

QString ScaleBar::LabelText(float b, float scale, int lengthUnit)
{
    double value = 0.0;
    QString unit;
    // b is in micrometres, so 25400 gives 2.54 cm or 1 inch. An unlisted unit falls back to
    // pixels, the one case that uses the scale.
    switch (lengthUnit) {
    case 1: value = b / 10000; unit = tr(" cm"); break;
    case 2: value = b / 1000; unit = tr(" mm"); break;
    case 3: value = b; unit = QStringLiteral(" \u00b5m"); break;
    case 4: value = b / 10000 / 2.54f; unit = tr("inch"); break;
    default: value = PixelLength(b, scale); unit = tr(" pixels"); break;
    }
    return QStringLiteral("%1%2").arg(value).arg(unit);
}

void ScaleBar::Paint(QPainter *painter, bool onView, bool)
{
    if (!painter)
        return;
    const MeasureSettingsSource &settings = MeasureSettingsSource::current();
    // Saved before BeginPaint and restored on both outcomes, so the painter's state is put back
    // even when nothing is drawn.
    painter->save();
    if (BeginPaint(painter, settings.showScaleBar(), m_manager->ManagerProperty(), onView)) {
        const QSize image = m_manager->ImageSize();
        // The starting anchor needs the image height, so it is made here if there is none: a
        // height of 1000 gives (50, 960). InRange is false while there is no anchor.
        if (m_anchors.isEmpty()) {
            m_anchors.append(QPoint(50, image.height() - 40));
            m_center = m_anchors.first();
        }
        QPoint &anchor = m_anchors.first();
        if (anchor.x() < 0)
            anchor.setX(0);
        if (anchor.y() > image.height())
            anchor.setY(image.height());
        const float b = float(m_property.scaleBarWidth);
        const float scale = settings.calibrationScale();
        // The length goes from micrometres to image pixels to pixels of the target. The limit of
        // 2^30 leaves room for the 40 added below.
        const int d = qBound(0, m_manager->ImageToViewLength(PixelLength(b, scale), onView), 1 << 30);
        const QRect window = painter->window();
        const int h = window.height();
        painter->drawLine(40, h - 40, 40 + d, h - 40);
        painter->drawLine(40, h - 40, 40, h - 48);
        painter->drawLine(40 + d, h - 40, 40 + d, h - 48);
        QFont font = m_property.font;
        font.setPixelSize(cornerTextPixelSize(window.width(), m_manager->ViewSize().width()));
        painter->setFont(font);
        painter->drawText(QPoint(40, h - 60), LabelText(b, scale, settings.lengthUnit()));
    }
    painter->restore();
}

int ScaleBar::GetCursor() const
{
    return m_bodyHit ? int(Qt::SizeAllCursor) : -1;
}

void ScaleBar::Adjust(int dx, int dy, bool)
{
    // A hit index outside the list moves nothing, which also protects the call to first() below
    // from an empty list.
    if (m_hitAnchor < 0 || m_hitAnchor >= m_anchors.size())
        return;
    m_anchors[m_hitAnchor] += QPoint(dx, dy);
    m_center = m_anchors.first();
}

bool ScaleBar::InRange(QPoint point)
{
    return !m_anchors.isEmpty() && inScaleBarBox(m_anchors.first(), m_property.scaleBarWidth, point);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
