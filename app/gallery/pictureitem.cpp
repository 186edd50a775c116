/*
 * Draws a thumbnail's pixmap, then its shortened name centred below and, when selected, a frame
 * inside its edge.
 */
#include "pictureitem.h"

#include "settingsmanager.h"

#include <QFontMetrics>
#include <QPainter>

namespace ORVIK {
namespace UI {

namespace {
constexpr int kLabelLength = 12;
}

PictureItem::PictureItem(const QString &filePath, const QString &fileName, int index,
                         QGraphicsItem *parent)
    : QGraphicsPixmapItem(parent)
    , m_filePath(filePath)
    , m_fileName(fileName)
    , m_index(index)
{
    setFlag(QGraphicsItem::ItemIsSelectable);
    setAcceptHoverEvents(true);
}

// A name of 12 characters is painted whole; one of 13 becomes 12 characters plus three dots.
QString PictureItem::labelText(const QString &fileName)
{
    if (fileName.size() <= kLabelLength)
        return fileName;
    return fileName.left(kLabelLength) + QStringLiteral("...");
}

void PictureItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                        QWidget *widget)
{
    QGraphicsPixmapItem::paint(painter, option, widget);
    const QRectF bounds = boundingRect();
    const QFontMetrics metrics(painter->font());
    // Only the first 12 characters are measured, so the dots of a shortened name hang over to the
    // right. Bounds 100 wide from 0 and a text of 60 give x = 20.
    const qreal x =
        (bounds.width() - metrics.horizontalAdvance(m_fileName.left(kLabelLength))) * 0.5
        + bounds.left();
    const qreal y = bounds.height() + metrics.height() - 5;
    // Read at every paint, so a changed style shows at the next repaint.
    const bool night = GLOBAL::SettingsManager::instance()->windows_style != 0;
    painter->save();
    painter->setPen(night ? QColor(255, 255, 255, 204) : QColor(0, 100, 200));
    painter->drawText(QPointF(x, y), labelText(m_fileName));
    if (isSelected()) {
        painter->setPen(QPen(QColor(0, 0, 200), 2));
        painter->setBrush(Qt::NoBrush);
        // The inset keeps the 2 wide pen inside the bounds.
        painter->drawRect(bounds.adjusted(2, 2, -2, -2));
    }
    painter->restore();
}

} // namespace UI
} // namespace ORVIK
