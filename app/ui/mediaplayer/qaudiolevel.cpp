/*
 * Paints a level as two adjoining rectangles; setLevel only stores the value and schedules the
 * repaint.
 */
#include "qaudiolevel.h"

#include <QPainter>

QAudioLevel::QAudioLevel(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(15);
    setMaximumHeight(50);
}

QAudioLevel::~QAudioLevel() = default;

void QAudioLevel::setLevel(qreal level)
{
    if (m_level == level)
        return;
    m_level = level;
    update();
}

void QAudioLevel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Truncates: level 0.5 on 101 pixels gives 50 red and 51 black.
    const int split = int(width() * m_level);
    painter.fillRect(0, 0, split, height(), Qt::red);
    painter.fillRect(split, 0, width() - split, height(), Qt::black);
}
