/*
 * Draws a text block and hit-tests it against the box of its last paint. Paint measures the
 * description, stores the result in m_box and draws from it; InRange only compares with that box,
 * so before the first paint the box is empty and nothing hits.
 */
#include "text.h"

#include "ioverlayermanager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

namespace ORVIK {
namespace MEASURE {
namespace SHAPE {

Text::Text(QPoint point, INTERFACES::IOverlayerManager *manager, bool showHandles)
    : BaseShape(point, manager, showHandles)
{
    m_type = SHAPE_TEXT;
    // The constructor's point is the only one needed, so creation ends here.
    m_creating = false;
}

// Text has nothing to measure, so no label is made.
void Text::CreateLabel() {}

int Text::GetCursor() const
{
    return m_bodyHit ? Qt::SizeAllCursor : -1;
}

void Text::OnMouseDoubleClick(QPoint point)
{
    if (m_manager)
        emit m_manager->ShowTextEditWindow(m_manager->ImageToView(point, true), m_describe);
}

bool Text::InRange(QPoint point)
{
    const QPoint v = m_manager->ImageToView(point, true);
    return m_box.x() < v.x() && v.x() < m_box.right() && m_box.y() < v.y() && v.y() < m_box.bottom();
}

void Text::Paint(QPainter *painter, bool onView, bool drawHandles)
{
    if (!painter || m_removed || !m_visible)
        return;
    painter->save();
    const QFont font = ShapeFont(onView);
    painter->setFont(font);
    const QFontMetrics metrics(font, painter->device());
    const QPoint v = Drawable(m_manager->ImageToView(m_center, onView));
    const int lines = m_describe.count(QLatin1Char('\n')) + 1;
    const qint64 height = qint64(lines) * (metrics.height() + 2);
    // "a\nb" counts as two lines, giving 2 * (font height + 2). The product is formed in 64 bits
    // and capped at 2^30 so that a very long text cannot overflow int.
    m_box = QRect(v.x(), v.y(), metrics.horizontalAdvance(m_describe), int(qMin<qint64>(height, 1 << 30)));
    ApplyLinePen(painter, onView);
    // The selection underline is drawn before the pen changes, so it has the line colour rather
    // than the text colour.
    if (m_selected)
        painter->drawLine(QPoint(m_box.x(), m_box.bottom()), QPoint(m_box.right(), m_box.bottom()));
    if (!m_describe.isEmpty()) {
        QPen pen = painter->pen();
        pen.setColor(QColor::fromRgba(m_property.textColor));
        painter->setPen(pen);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        painter->drawText(QRectF(v.x(), v.y() - metrics.descent(), m_box.width(), m_box.height()), m_describe,
                          option);
    }
    painter->restore();
    BaseShape::Paint(painter, onView, drawHandles);
}

} // namespace SHAPE
} // namespace MEASURE
} // namespace ORVIK
