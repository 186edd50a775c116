/*
 * Sets up a video surface and turns a double click and two key combinations into full-screen
 * changes.
 */
#include "videowidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

VideoWidget::VideoWidget(QWidget *parent)
    : QVideoWidget(parent)
{
    // Ignored makes layouts disregard the video's size hint, so the picture's size does not
    // dictate the window's.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoWidget::~VideoWidget() = default;

void VideoWidget::mousePressEvent(QMouseEvent *event)
{
    QVideoWidget::mousePressEvent(event);
}

void VideoWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    setFullScreen(!isFullScreen());
    event->accept();
}

void VideoWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        setFullScreen(false);
        event->accept();
    } else if (event->key() == Qt::Key_Enter && event->modifiers() & Qt::AltModifier) {
        setFullScreen(!isFullScreen());
        event->accept();
    } else {
        // Escape outside full screen also ends up here and is left to the base class.
        QVideoWidget::keyPressEvent(event);
    }
}
