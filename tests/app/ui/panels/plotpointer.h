#pragma once

// Pointer events sent straight to a plot's drawing surface, so a drag needs
// no real cursor: press, moves and release reach the widget in order with
// the left button held.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace TvTest {

inline void sendPointer(QWidget *target, QEvent::Type type, const QPoint &pos,
                        Qt::MouseButtons buttons = Qt::LeftButton)
{
    const Qt::MouseButton button =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(pos), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void drag(QWidget *target, const QPoint &from, const QPoint &to)
{
    sendPointer(target, QEvent::MouseButtonPress, from);
    sendPointer(target, QEvent::MouseMove, to);
    sendPointer(target, QEvent::MouseButtonRelease, to);
}

} // namespace TvTest
