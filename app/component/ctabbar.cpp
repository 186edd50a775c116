/*
 * Remembers on a left press which tab was hit and decides on the release whether it was dragged
 * out; a press on the first tab or on empty space (index -1) starts no drag.
 */
#include "ctabbar.h"

#include <QMouseEvent>
#include <QStyle>

CTabBar::CTabBar(QWidget *parent)
    : QTabBar(parent)
{
}

CTabBar::~CTabBar() = default;

void CTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_index = tabAt(event->pos());
        if (pressed_index >= 1)
            dragging = true;
    }
    QTabBar::mousePressEvent(event);
}

void CTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && dragging) {
        dragging = false;
        // The pressed tab may have gone while the button was down.
        if (pressed_index >= 1 && pressed_index < count()
            && !tabRect(pressed_index).contains(event->pos())) {
            QPoint position = mapToGlobal(event->pos());
            // With a title bar of 30 pixels, a release at global y 5 is reported as y 30.
            position.setY(qMax(position.y(), style()->pixelMetric(QStyle::PM_TitleBarHeight,
                                                                  nullptr, this)));
            emit sig_tabDrag(pressed_index, position);
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}
