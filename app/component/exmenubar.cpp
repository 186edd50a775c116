/*
 * Takes a tool-bar button off the bar when it is dropped on the menu bar. dragEnterEvent decides
 * whether the drag may enter; dropEvent checks again, decodes the position and passes it to
 * removeAction. The target is the toolbar set here or, if none was set or it has been deleted, the
 * shared instance.
 */
#include "exmenubar.h"

#include "customtoolbar.h"
#include "toolbarmime.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace ORVIK {
namespace GLOBAL {

ExMenuBar::ExMenuBar(QWidget *parent)
    : QMenuBar(parent)
{
    setAcceptDrops(true);
}

ExMenuBar::~ExMenuBar() = default;

void ExMenuBar::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(ToolbarMime::kToolButton)
        && ToolbarMime::isInternalDrop(event)) {
        // Overrides the action the drag proposes, so accept() is used here; acceptProposedAction()
        // would put the proposed one back.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ExMenuBar::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasFormat(ToolbarMime::kToolButton)
        || !ToolbarMime::isInternalDrop(event)) {
        event->ignore();
        return;
    }
    int position = 0;
    if (!ToolbarMime::decodePosition(data->data(ToolbarMime::kToolButton), &position)) {
        qWarning() << "ExMenuBar: \"toolbtn_id\" drop holds no button position, ignored";
        return;
    }
    event->acceptProposedAction();
    (m_toolbar ? m_toolbar.data() : CustomToolbar::instance())->removeAction(position);
}

} // namespace GLOBAL
} // namespace ORVIK
