/*
 * Builds a small bar of three buttons and a label, and turns clicks into signals that carry no
 * page state. The bar does not page anything itself: a receiver acts on playKxd, stopKxd, nextKxd
 * and previousKxd, then reports back through OnKxdPos and OnPlayFinished. The checked state of the
 * play button is the only record here of whether a play is on.
 */
#include "kxdplaytoolbar.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QToolButton>

namespace ORVIK {
namespace UI {

namespace {

const char kContext[] = "ORVIK::UI::KxdPlayToolBar";

// The parent owns the button. The object name lets style sheets and findChild pick it out.
QToolButton *makeButton(QWidget *parent, const char *name, bool checkable)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(QSize(64, 64));
    button->setCheckable(checkable);
    return button;
}

} // namespace

KxdPlayToolBar::KxdPlayToolBar(QWidget *parent) : QWidget(parent)
{
    setupUi();
}

KxdPlayToolBar::~KxdPlayToolBar() = default;

void KxdPlayToolBar::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ORVIK__UI__KxdPlayToolBar"));
    // The height is the 64 pixels of a button plus the margins of 2 above and 2 below set further
    // down.
    resize(280, 68);
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    setStyleSheet(QString::fromUtf8("font: 12pt \"\u5fae\u8f6f\u96c5\u9ed1\";"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    m_outerLayout = new QHBoxLayout(this);
    m_outerLayout->setSpacing(0);
    m_outerLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_layout = new QHBoxLayout;
    m_layout->setSpacing(2);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    const int left = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    const int right = style()->pixelMetric(QStyle::PM_LayoutRightMargin);
    m_layout->setContentsMargins(left, 2, right, 2);

    m_play = makeButton(this, "kxd_play_btn", true);
    m_previous = makeButton(this, "kxd_previous_btn", false);
    m_next = makeButton(this, "kxd_next_btn", false);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAutoFillBackground(false);
    m_label->setMargin(3);
    m_label->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));

    m_layout->addWidget(m_play);
    m_layout->addWidget(m_previous);
    m_layout->addWidget(m_next);
    m_layout->addWidget(m_label);
    // The inner layout was made without a parent, and adding it here hands it to the outer one.
    m_outerLayout->addLayout(m_layout);

    // Writes to the buttons and the label, so it has to run after they are made.
    retranslateUi();
    connect(m_play, &QToolButton::clicked, this, &KxdPlayToolBar::OnPlay);
    connect(m_previous, &QToolButton::clicked, this, &KxdPlayToolBar::OnPrevious);
    connect(m_next, &QToolButton::clicked, this, &KxdPlayToolBar::OnNext);
    setTabOrder(m_play, m_previous);
    setTabOrder(m_previous, m_next);
}

void KxdPlayToolBar::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate(kContext, "Form"));
    m_play->setToolTip(QCoreApplication::translate(kContext, "Play All Frame"));
    m_previous->setToolTip(QCoreApplication::translate(kContext, "Previous Frame"));
    m_next->setToolTip(QCoreApplication::translate(kContext, "Next Frame"));
    m_label->setText(QString());
}

QToolButton *KxdPlayToolBar::playButton() const { return m_play; }
QToolButton *KxdPlayToolBar::previousButton() const { return m_previous; }
QToolButton *KxdPlayToolBar::nextButton() const { return m_next; }
QLabel *KxdPlayToolBar::positionLabel() const { return m_label; }

// The button has already toggled when clicked arrives, so checked is the new state: true starts a
// play, false stops it.
void KxdPlayToolBar::OnPlay(bool checked)
{
    if (checked)
        emit playKxd();
    else
        emit stopKxd();
}

void KxdPlayToolBar::OnNext()
{
    emit nextKxd();
}

void KxdPlayToolBar::OnPrevious()
{
    emit previousKxd();
}

void KxdPlayToolBar::OnPlayFinished()
{
    // setChecked emits toggled, not clicked, so no stopKxd.
    m_play->setChecked(false);
}

void KxdPlayToolBar::OnKxdPos(int count, int pos)
{
    // The page comes first, so count 12 and pos 3 read 3/12.
    m_label->setText(QStringLiteral("%1/%2").arg(pos).arg(count));
}

void KxdPlayToolBar::enterEvent(QEvent *event)
{
    // A widget without a cursor of its own shows its parent's, so the bar sets an arrow to keep
    // the viewer's cursor off its buttons.
    setCursor(Qt::ArrowCursor);
    QWidget::enterEvent(event);
}

} // namespace UI
} // namespace ORVIK
