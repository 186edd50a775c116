/*
 * Covers a rectangle with evenly spaced vertical and horizontal lines. Each paint converts the
 * step to whole pixels with the current unit scale, so a changed scale shows at the next repaint
 * without a call to setStep. A spacing of 0 means no grid, and returning early on it also keeps
 * the line loops from running forever.
 */
#include "cgridlineitem.h"

#include "overlaypen_p.h"
#include "settingsmanager.h"
#include "unitscale.h"

#include <QLine>
#include <QPainter>
#include <QVector>

#include <climits>
#include <cmath>

namespace {

// Rectangle sizes beyond the int range cannot be integer coordinates.
int truncatedExtent(qreal v)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(v > 0))
        return 0;
    return v >= qreal(INT_MAX) ? INT_MAX : int(v);
}

} // namespace

CGridLineItem::CGridLineItem(QGraphicsItem *parent)
    : QGraphicsRectItem(parent)
{
}

CGridLineItem::~CGridLineItem() = default;

void CGridLineItem::setStep(int step)
{
    m_step = step;
    update();
}

int CGridLineItem::step() const
{
    return m_step;
}

int CGridLineItem::pixelSpacing(int step, double u)
{
    if (!std::isfinite(u) || u <= 0.0)
        u = 1.0;
    // Step 50 at 0.3 units per pixel gives 166, while step 1 at 2 units per pixel gives 0.
    const double e = std::trunc(double(step) / u);
    if (!(e > 0.0))
        return 0;
    return e >= double(INT_MAX) ? INT_MAX : int(e);
}

void CGridLineItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF r = rect();
    const int e = pixelSpacing(m_step, GetUnitScale());
    if (!ORVIK::GLOBAL::SettingsManager::instance()->show_grid_line || e <= 0 || r.isEmpty())
        return;
    const qreal w = r.width();
    const qreal h = r.height();
    const int wi = truncatedExtent(w);
    const int hi = truncatedExtent(h);
    QVector<QLine> lines;
    // Width 100, height 50 and spacing 25 reserve 4 + 2 + 2 = 8, matching five vertical and three
    // horizontal lines.
    lines.reserve(int(std::min<qint64>(qint64(wi) / e + qint64(hi) / e + 2, INT_MAX / 2)));
    // 64-bit positions: x + e may pass INT_MAX before the loop ends.
    for (qint64 x = 0; x <= w && x <= INT_MAX; x += e)
        lines << QLine(int(x), 0, int(x), hi);
    for (qint64 y = 0; y <= h && y <= INT_MAX; y += e)
        lines << QLine(0, int(y), wi, int(y));
    painter->setPen(overlayScreenPen(*painter));
    painter->drawLines(lines);
}
