/*
 * Installs itself as its own event filter, so a left press moves the handle before QSlider handles
 * the same press.
 */
#include "kxslider.h"

#include <QMouseEvent>
#include <QStyle>

#include <cmath>

KxSlider::KxSlider(QWidget *parent)
    : QSlider(parent)
{
    installEventFilter(this);
}

KxSlider::~KxSlider() = default;

bool KxSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && isEnabled() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int span = width();
        if (mouse->button() == Qt::LeftButton && span > 0) {
            const double x = mouse->pos().x();
            // With a width of 160, a press at 40 gives -0.25 * 16 + 40 = 36. A press at 158 gives
            // 165, which the next line cuts to 160.
            const double widened = std::trunc((x / span - 0.5) * 16 + x);
            const int position = int(qBound(0.0, widened, double(span)));
            const int target =
                QStyle::sliderValueFromPosition(minimum(), maximum(), position, span, false);
            if (std::abs(target - value()) > 2)
                setValue(target);
        }
    }
    return QSlider::eventFilter(watched, event);
}
