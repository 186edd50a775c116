/*
 * Wraps one slider in a small frameless dialog and turns button clicks, wheel turns and handle
 * releases into valueChanged. The slider holds the only copy of the value, the range and the page
 * step. Buttons and both wheel paths end in the same two step slots, so they clamp and report
 * alike. Call setRange before setValue, because the slider clamps to the range in force at that
 * moment.
 */
#include "floatslider.h"

#include "component/expendslider.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWheelEvent>

namespace ORVIK {
namespace UI {

FloatSlider::FloatSlider(QWidget *parent)
    : QDialog(parent)
    , m_minus(new QPushButton(QStringLiteral("-"), this))
    , m_slider(new ExpendSlider(this))
    , m_add(new QPushButton(QStringLiteral("+"), this))
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("ORVIK__UI__FloatSlider"));
    resize(186, 34);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMaximumSize(200, 200);
    setWindowTitle(tr("Form"));

    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_minus->setObjectName(QStringLiteral("btn_minus"));
    m_minus->setMaximumSize(32, 32);
    m_slider->setObjectName(QStringLiteral("slider"));
    m_slider->setOrientation(Qt::Horizontal);
    m_slider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_slider->setMinimumSize(120, 0);
    m_slider->setMaximumSize(120, QWIDGETSIZE_MAX);
    m_add->setObjectName(QStringLiteral("btn_add"));
    m_add->setMaximumSize(32, 32);
    layout->addWidget(m_minus);
    layout->addWidget(m_slider);
    layout->addWidget(m_add);

    // Finds the buttons by object name, so it must run after btn_minus and btn_add are named. It
    // is the buttons' only link to their on_..._clicked slots: renaming an object or a slot on one
    // side cuts it without a compile error.
    QMetaObject::connectSlotsByName(this);
    connect(m_slider, &QSlider::sliderReleased, this, &FloatSlider::onSliderRelease);
    connect(m_slider, &ExpendSlider::wheelBigEvent, this, &FloatSlider::on_btn_add_clicked);
    connect(m_slider, &ExpendSlider::wheelSmallEvent, this, &FloatSlider::on_btn_minus_clicked);
}

FloatSlider::~FloatSlider() = default;

void FloatSlider::setRange(int min, int max, int step)
{
    m_slider->setRange(min, max);
    m_slider->setPageStep(step);
}

void FloatSlider::setValue(int v)
{
    m_slider->setValue(v);
    // Reads the value back instead of passing v on: with a range of 0 to 100, setValue(150)
    // reports 100.
    emit valueChanged(m_slider->value());
}

void FloatSlider::on_btn_add_clicked()
{
    // The sum is made in 64 bits so that a value near the int limit cannot overflow before it is
    // cut to the maximum. With value 95, page step 10 and maximum 100, 105 becomes 100.
    const qint64 v = qMin<qint64>(qint64(m_slider->value()) + m_slider->pageStep(),
                                  m_slider->maximum());
    m_slider->setValue(int(v));
    emit valueChanged(int(v));
}

void FloatSlider::on_btn_minus_clicked()
{
    const qint64 v = qMax<qint64>(qint64(m_slider->value()) - m_slider->pageStep(),
                                  m_slider->minimum());
    m_slider->setValue(int(v));
    emit valueChanged(int(v));
}

void FloatSlider::onSliderRelease()
{
    emit valueChanged(m_slider->value());
}

void FloatSlider::slider_mousePressEvent(QMouseEvent *)
{
    qDebug() << "slider_mousePressEvent";
}

void FloatSlider::onValueChanged(int val) { emit valueChanged(val); }

void FloatSlider::onValuebirghtChanged(int value) { emit valuebirghtChanged(value); }

void FloatSlider::onEnableSetupValue(bool val) { emit EnableSetupValue(val); }

bool FloatSlider::event(QEvent *event)
{
    // ActivationChange also arrives when the dialog gains activation, so without the
    // isActiveWindow() test it would close as it opens.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        close();
    return QDialog::event(event);
}

void FloatSlider::wheelEvent(QWheelEvent *event)
{
    // Only the sign counts: one page step per event, however large the delta, and none for a
    // purely horizontal scroll.
    const int delta = event->angleDelta().y();
    if (delta > 0)
        on_btn_add_clicked();
    else if (delta < 0)
        on_btn_minus_clicked();
}

void FloatSlider::mousePressEvent(QMouseEvent *)
{
    qDebug() << "mousePressEvent";
}

void FloatSlider::mouseMoveEvent(QMouseEvent *)
{
    qDebug() << "mouseMoveEvent";
}

void FloatSlider::mouseReleaseEvent(QMouseEvent *)
{
    qDebug() << "mouseReleaseEvent";
}

} // namespace UI
} // namespace ORVIK
