/*
 * Paints two bands along the view's edges with ticks and numbers in image pixels, and marks the
 * cursor on both. Paint reads the settings, the zoom and the image origin afresh each time, so
 * nothing has to be told of a change beyond a repaint. The only state that comes from outside
 * Paint is the cursor position, which OnMouseMove stores for the next paint.
 */
#include "ruler.h"

#include "ioverlayermanager.h"
#include "measuresettingssource.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Ruler::Ruler(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : FixedOverlay(point, manager, showHandles, SHAPE_RULER)
{
}

Ruler::~Ruler() = default;

void Ruler::SetTheme(int theme)
{
    if (theme == 0) {
        m_background = QColor(255, 255, 255);
        m_tickColor = QColor(50, 50, 50);
    } else if (theme == 1) {
        m_background = QColor(80, 80, 80);
        m_tickColor = QColor(255, 255, 255);
    }
}

void Ruler::OnMouseMove(QPoint point)
{
    m_cursor = point;
}

qint64 Ruler::TickStep(double zoom, QSize image)
{
    const qint64 largest = std::max(image.width(), image.height());
    qint64 s = 10;
    // At zoom 0.25 the step goes 10, 20, 40 and stops, since 40 image pixels cover 10 view pixels.
    // The size condition ends the doubling when the zoom is tiny or zero.
    while (double(s) * zoom < 8 && s <= largest)
        s *= 2;
    return s;
}

void Ruler::Paint(QPainter *painter, bool, bool)
{
    const MeasureSettingsSource &settings = MeasureSettingsSource::current();
    if (!painter || !settings.showRulerBar() || m_removed || !m_visible)
        return;
    SetTheme(settings.windowsStyle());
    const QSize image = m_manager->ImageSize();
    const QSize view = m_manager->ViewSize();
    const double z = m_manager->Zoom();
    // These returns come before painter->save(), so they leave the painter's state stack balanced.
    // Past them the zoom is finite and positive, and each tick lies further along than the one
    // before, which the early break in the loops relies on.
    if (image.width() <= 0 || image.height() <= 0 || view.width() <= 0 || view.height() <= 0 || !std::isfinite(z)
        || z <= 0)
        return;
    const QPoint offset = m_manager->ImageToView(QPoint(0, 0), true);
    const double ox = offset.x(), oy = offset.y();

    painter->save();
    painter->setPen(QPen(m_tickColor, 1, Qt::SolidLine));
    const QFontMetrics metrics = painter->fontMetrics();
    // t is the thickness of the bands and b the text baseline. With a font height of 16 and a
    // descent of 4, t is 21 and b is 12, so long ticks span 13 to 17 and short ones 14 to 16,
    // inside the band.
    const int t = metrics.height() + 5;
    const int b = metrics.height() - metrics.descent();
    painter->fillRect(QRect(0, 0, view.width(), t), m_background);
    painter->fillRect(QRect(0, 0, t, view.height()), m_background);
    const qint64 s = TickStep(z, image);
    // A large zoom can put an end of the image far outside the int range; the limit of 2^30 keeps
    // the conversion defined.
    const auto clamped = [](double v) { return int(qBound(-double(1 << 30), v, double(1 << 30))); };

    // Ticks past the view's far edge are not visible; the loops end there.
    for (qint64 f = 0; f < image.width(); f += s) {
        const double x = ox + double(f) * z;
        if (x > view.width() + 1)
            break;
        // Only ticks that fall on a multiple of 100 get a number: with a step of 40 these are 0,
        // 200, 400 and so on.
        if (f % 100 == 0) {
            const QString number = QString::number(f);
            const int w = metrics.horizontalAdvance(number);
            // Numbers and ticks that would start within the first t pixels are dropped, which
            // keeps the corner where the bands meet free.
            if (t < x - w / 2)
                painter->drawText(QPoint(clamped(x - w / 2), b), number);
            if (t < x)
                painter->drawLine(clamped(x), b + 1, clamped(x), b + 5);
        } else if (t < x) {
            painter->drawLine(clamped(x), b + 4, clamped(x), b + 2);
        }
    }
    painter->drawText(QPoint(clamped(ox + image.width() * z), b), QString::number(image.width()));

    // The text runs upwards from y after the turn. A centred number therefore starts half its
    // width below its tick, and the image height starts a full width below the image's bottom edge
    // so that it ends there.
    const auto vertical = [&](double y, const QString &text) {
        painter->save();
        painter->translate(b, y);
        painter->rotate(-90);
        painter->drawText(QPoint(0, 0), text);
        painter->restore();
    };
    for (qint64 f = 0; f <= image.height(); f += s) {
        const double y = oy + double(f) * z;
        if (y > view.height() + 1)
            break;
        if (f % 100 == 0) {
            const QString number = QString::number(f);
            const int w = metrics.horizontalAdvance(number);
            if (t < y + w / 2)
                vertical(clamped(y + w / 2), number);
            if (t < y)
                painter->drawLine(b + 1, clamped(y), b + 5, clamped(y));
        } else if (t < y) {
            painter->drawLine(b + 4, clamped(y), b + 2, clamped(y));
        }
    }
    const QString height = QString::number(image.height());
    vertical(clamped(oy + image.height() * z + metrics.horizontalAdvance(height)), height);

    painter->setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
    painter->drawLine(m_cursor.x(), 0, m_cursor.x(), 15);
    painter->drawLine(0, m_cursor.y(), 15, m_cursor.y());
    painter->restore();
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
