/*
 * Turns a left-button drag on a list item into a drag of the encoded command. A press records the
 * point and the item, later moves are measured against them, and dragData packs the item's roles
 * once the distance is reached.
 */
#include "exlistwidget.h"

#include "toolbarmime.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

namespace ORVIK {
namespace GLOBAL {

ExListWidget::ExListWidget(QWidget *parent)
    : QListWidget(parent)
{
}

ExListWidget::~ExListWidget() = default;

QMimeData *ExListWidget::dragData(const QListWidgetItem *item)
{
    if (!item)
        return nullptr;
    ToolbarMime::Command command;
    command.icon = item->data(Qt::UserRole).toString();
    command.text = item->data(Qt::UserRole + 1).toString();
    command.id = item->data(Qt::UserRole + 2).toInt();
    command.checkable = item->data(Qt::UserRole + 3).toBool();
    auto *data = new QMimeData;
    data->setData(ToolbarMime::kItemData, ToolbarMime::encodeCommand(command));
    return data;
}

void ExListWidget::mousePressEvent(QMouseEvent *event)
{
    m_pressPoint = event->pos();
    m_pressedItem = QPersistentModelIndex(indexAt(event->pos()));
    QListWidget::mousePressEvent(event);
}

void ExListWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Gives null once the pressed row has been removed, where a stored item pointer would dangle.
    QListWidgetItem *pressed = itemFromIndex(m_pressedItem);
    if (!(event->buttons() & Qt::LeftButton) || !pressed)
        return;
    if ((event->pos() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData(pressed));
    // Blocks until the drop or cancel. The drag object owns the data and Qt deletes the drag
    // itself afterwards.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

} // namespace GLOBAL
} // namespace ORVIK
