/*
 * Brackets a mouse drag with EnableSetupValue(false) at the press and a delayed true begun at the
 * release, and turns wheel steps into signals.
 */
#include "expendslider.h"

#include "workthread.h"

#include <QDebug>
#include <QMouseEvent>
#include <QWheelEvent>

ExpendSlider::ExpendSlider(QWidget *parent)
    : QSlider(parent)
{
}

ExpendSlider::~ExpendSlider() = default;

void ExpendSlider::onEnableSetupValue(bool value) { emit EnableSetupValue(value); }

void ExpendSlider::mousePressEvent(QMouseEvent *event)
{
    emit EnableSetupValue(false);
    QSlider::mousePressEvent(event);
}

void ExpendSlider::mouseMoveEvent(QMouseEvent *event) { QSlider::mouseMoveEvent(event); }

void ExpendSlider::mouseReleaseEvent(QMouseEvent *event)
{
    qDebug() << "ExpendSlider mouseReleaseEvent";
    auto *worker = new WorkThread(true, this);
    worker->start(QThread::InheritPriority);
    QSlider::mouseReleaseEvent(event);
}

void ExpendSlider::wheelEvent(QWheelEvent *event)
{
    // Only the sign counts: 120 and 240 each emit one signal. A purely sideways turn gives 0 and
    // emits none.
    const int delta = event->angleDelta().y();
    if (delta > 0)
        emit wheelBigEvent();
    else if (delta < 0)
        emit wheelSmallEvent();
    // Accepted in every case, so a surrounding scroll area does not scroll as well.
    event->accept();
}
