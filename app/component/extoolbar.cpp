/*
 * Routes drops on the tool bar to a CustomToolbar: a panel command is added, a dragged button is
 * moved. dragEnterEvent admits panel commands only, while dropEvent handles both formats because
 * button drops are handed to it from outside. In both handlers the drag must come from this
 * program.
 */
#include "extoolbar.h"

#include "customtoolbar.h"
#include "toolbarmime.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace ORVIK {
namespace GLOBAL {

ExToolBar::ExToolBar(QWidget *parent)
    : QToolBar(parent)
{
    setAcceptDrops(true);
}

ExToolBar::~ExToolBar() = default;

CustomToolbar *ExToolBar::target() const
{
    return m_toolbar ? m_toolbar.data() : CustomToolbar::instance();
}

void ExToolBar::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(ToolbarMime::kItemData) && ToolbarMime::isInternalDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ExToolBar::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !ToolbarMime::isInternalDrop(event)) {
        event->ignore();
        return;
    }
    if (data->hasFormat(ToolbarMime::kToolButton)) {
        int position = 0;
        if (!ToolbarMime::decodePosition(data->data(ToolbarMime::kToolButton), &position)) {
            qWarning() << "ExToolBar: \"toolbtn_id\" drop holds no button position, ignored";
            return;
        }
        event->acceptProposedAction();
        // Turns parent coordinates into bar coordinates: with the bar at (0, 30), a drop at (100,
        // 45) becomes (100, 15).
        target()->updateDragAction(position, event->pos() - pos());
        return;
    }
    ToolbarMime::Command command;
    // A drop with neither format also gets here, with an empty byte array to decode.
    if (!ToolbarMime::decodeCommand(data->data(ToolbarMime::kItemData), &command)) {
        qWarning() << "ExToolBar: \"item_data\" drop holds no command, ignored";
        return;
    }
    event->acceptProposedAction();
    target()->addCommand(command.id, command.icon, command.text, command.checkable);
}

} // namespace GLOBAL
} // namespace ORVIK
