/*
 * Builds a line edit with a drop-down button and keeps three copies of one number in step:
 * m_value, the text and the pop-up's position. Typed input goes through onValueEdit, which holds
 * it in range and passes it to the pop-up. The pop-up's valueChanged comes back to onSlideChanged,
 * which stores the value, rewrites the text and emits the field's own signal.
 */
#include "valueslider.h"

#include "cintvalidator.h"
#include "floatslider.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QToolButton>

namespace ORVIK {
namespace UI {

ValueSlider::ValueSlider(QWidget *parent)
    : QWidget(parent)
    , m_edit(nullptr)
    , m_down(nullptr)
    , m_popup(nullptr)
{
    setObjectName(QStringLiteral("ORVIK__UI__ValueSlider"));
    resize(341, 105);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowTitle(tr("Form"));

    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("widget"));
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    outer->addWidget(box);
    auto *inner = new QHBoxLayout(box);
    inner->setObjectName(QStringLiteral("horizontalLayout_3"));
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);

    m_edit = new QLineEdit(box);
    m_edit->setObjectName(QStringLiteral("value_edit_line"));
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_edit->setMinimumSize(20, 20);
    m_edit->setMaximumSize(50, QWIDGETSIZE_MAX);
    m_edit->setToolTipDuration(-1);
    m_edit->setReadOnly(false);
    inner->addWidget(m_edit);

    m_down = new QToolButton(box);
    m_down->setObjectName(QStringLiteral("down_btn"));
    m_down->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_down->setMinimumSize(20, 0);
    m_down->setMaximumSize(20, QWIDGETSIZE_MAX);
    const QString arrow = QStringLiteral(":/new/tree_icons/resource/hi_dpi/tree_icon/down_arrrow.png");
    if (QFile::exists(arrow))
        m_down->setIcon(QIcon(arrow));
    else
        m_down->setArrowType(Qt::DownArrow);
    inner->addWidget(m_down);

    // The range is set before the connections below, so nothing the pop-up emits meanwhile can
    // reach onSlideChanged.
    m_popup = new FloatSlider(this);
    m_popup->setRange(m_min, m_max, m_step);
    m_down->setVisible(true);
    m_down->setEnabled(true);

    connect(m_down, &QToolButton::clicked, this, &ValueSlider::onShowSlider);
    connect(m_popup, &FloatSlider::valueChanged, this, &ValueSlider::onSlideChanged);
    connect(m_edit, &QLineEdit::editingFinished, this, &ValueSlider::onValueEdit);
    // Routes the pop-up's events through eventFilter, which picks out the wheel.
    m_popup->installEventFilter(this);
}

ValueSlider::~ValueSlider() = default;

void ValueSlider::setRange(int min, int max, int step)
{
    m_min = min;
    m_max = max;
    m_step = step;
    m_popup->setRange(min, max, step);
    m_popup->setValue(m_value);
    // The old validator is deleted only once the line edit uses the new one. On the first call it
    // is null and the delete does nothing.
    QValidator *previous = m_validator;
    m_validator = new CIntValidator(min, max, this);
    m_edit->setValidator(m_validator);
    delete previous;
}

void ValueSlider::setValue(int v)
{
    m_value = v;
    m_edit->setText(QString::number(v));
    // Comes last: if the pop-up answers with valueChanged, onSlideChanged runs now and its value
    // replaces the one stored above.
    m_popup->setValue(v);
}

void ValueSlider::onShowSlider()
{
    // Worked out anew at each opening, since the field may have moved on the screen.
    m_popup->move(mapToGlobal(rect().bottomLeft()));
    m_popup->setVisible(true);
}

void ValueSlider::onSlideChanged(int val)
{
    m_value = val;
    m_edit->setText(QString::number(val));
    emit valueChanged(val);
}

void ValueSlider::onValueEdit()
{
    bool ok = false;
    // With the range 10 to 255, "300" becomes 255, while an empty text reads 0 and is then raised
    // to 10.
    int v = m_edit->text().toInt(&ok, 10);
    if (!ok)
        v = 0;
    if (v < m_min)
        v = m_min;
    if (v > m_max)
        v = m_max;
    m_value = v;
    m_popup->setValue(v);
}

void ValueSlider::onSlideChangedext(int val)
{
    // Same update as onSlideChanged, but without emitting valueChanged.
    m_value = val;
    m_edit->setText(QString::number(val));
}

void ValueSlider::onValuebirghtChanged(int value) { emit valuebirghtChanged(value); }

void ValueSlider::onEnableSetupValue(bool val) { emit EnableSetupValue(val); }

bool ValueSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::Wheel) {
        qDebug() << "enter wheel";
        onShowSlider();
    }
    // The base class filter returns false, so the pop-up still receives the wheel event.
    return QWidget::eventFilter(watched, event);
}

} // namespace UI
} // namespace ORVIK
