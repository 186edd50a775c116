/*
 * Shows a two-page picture card and reports through signals when it moves on or ends. The
 * constructor builds the controls once, hdialog_Init stores the screen positions and moves the
 * card to its first place, and the Next button advances the page counter that painting and layout
 * both read. Each text or page change that affects the layout is followed by placeControls. The
 * dialog does not close itself: it emits exitprog and leaves the hiding to whoever is connected.
 */
#include "helpdialog.h"

#include "settingsmanager.h"

#include <QCheckBox>
#include <QDebug>
#include <QPainter>
#include <QToolButton>

namespace {

// The page number replaces %1, so page 1 loads EN_help_1.png and page 2 EN_help_2.png.
const QString kPicture = QStringLiteral(":/new/icon_files/resource/hi_dpi/help_img/EN_help_%1.png");

// The card is white in both themes: its text stays dark.
const char kCheckBoxStyle[] =
    "QCheckBox{background-color:rgb(255,255,255);color:rgb(60,60,60);}"
    "QCheckBox::indicator{height:18px;width:18px;}"
    "QCheckBox::indicator:unchecked{image:url(:/qss/flatwhite/checkbox_unchecked.png);}"
    "QCheckBox::indicator:unchecked:disabled{image:url(:/qss/flatwhite/"
    "checkbox_unchecked_disable.png);}"
    "QCheckBox::indicator:checked{image:url(:/qss/flatwhite/checkbox_checked.png);}"
    "QCheckBox::indicator:checked:disabled{image:url(:/qss/flatwhite/"
    "checkbox_checked_disable.png);}"
    "QCheckBox::indicator:indeterminate{image:url(:/qss/flatwhite/checkbox_parcial.png);}"
    "QCheckBox::indicator:indeterminate:disabled{image:url(:/qss/flatwhite/"
    "checkbox_parcial_disable.png);}";

// The # selectors match the object names given in the constructor; a renamed button would lose its
// background colour.
const char kButtonStyle[] =
    "QToolButton{border:none;border-radius:6px;padding:4px 12px;color:rgb(255,255,255);}"
    "QToolButton#toolBtn_next{background-color:rgb(30,120,220);}"
    "QToolButton#toolBtn_next:hover{background-color:rgb(20,90,180);}"
    "QToolButton#toolBtn_skip{background-color:rgb(140,140,140);}"
    "QToolButton#toolBtn_skip:hover{background-color:rgb(110,110,110);}";

const int kMargin = 12;
const QSize kMinimumButton(70, 30);

} // namespace

helpDialog::helpDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("helpDialog"));
    resize(329, 199);
    toolBtn_next = new QToolButton(this);
    toolBtn_next->setObjectName(QStringLiteral("toolBtn_next"));
    toolBtn_next->setGeometry(10, 150, 70, 30);
    toolBtn_next->setAutoFillBackground(false);
    toolBtn_next->setPopupMode(QToolButton::DelayedPopup);
    toolBtn_next->setAutoRaise(true);
    toolBtn_skip = new QToolButton(this);
    toolBtn_skip->setObjectName(QStringLiteral("toolBtn_skip"));
    toolBtn_skip->setGeometry(230, 150, 70, 30);
    toolBtn_skip->setAutoRaise(true);
    m_checkBox = new QCheckBox(this);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setGeometry(210, 160, 20, 20);
    m_checkBox->setMinimumSize(0, 0);
    m_checkBox->setStyleSheet(QString());
    m_checkBox->setIconSize(QSize(20, 20));
    setWindowTitle(tr("Dialog"));
    // Connects the on_toolBtn_..._clicked slots by object name, so the buttons must exist and be
    // named before this call. An explicit connect as well would run the slot twice a click.
    QMetaObject::connectSlotsByName(this);

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    resize(293, 244);
    toolBtn_next->move(9, 219);
    toolBtn_skip->move(225, 219);
    m_page = 1;
    setAttribute(Qt::WA_TranslucentBackground);
    toolBtn_next->setAutoRaise(true);
    toolBtn_skip->setAutoRaise(true);
    m_checkBox->setChecked(true);
    // Ticked but hidden until page 2. Skipping on page 1 therefore never reads the tick and leaves
    // the setting as it was.
    m_checkBox->hide();

    toolBtn_next->setText(tr("Next"));
    toolBtn_skip->setText(tr("Skip"));
    m_checkBox->setText(tr("Don't show again"));
    toolBtn_next->setStyleSheet(QLatin1String(kButtonStyle));
    toolBtn_skip->setStyleSheet(QLatin1String(kButtonStyle));
    // Comes after the texts and style sheets, because the size hints it works from depend on both.
    placeControls();
}

helpDialog::~helpDialog() = default;

void helpDialog::hdialog_Init(int first_y, int second_x, int, int, int centre_y, int centre_x)
{
    // The parameters hide the members of the same name, so the assignments need this->.
    this->first_y = first_y;
    this->second_x = second_x;
    this->centre_y = centre_y;
    this->centre_x = centre_x;
    // With centre_x 640 the accepted range is 0 to 1280; a second_x of 1500 is replaced by 640.
    if (second_x < 0 || second_x > 2 * centre_x)
        this->second_x = centre_x;
    qDebug() << "i1:" << first_y << "i2:" << this->second_x << "h:" << centre_y << "w:" << centre_x;
    move(centre_x, first_y);
}

void helpDialog::placeControls()
{
    const QSize next = toolBtn_next->sizeHint().expandedTo(kMinimumButton);
    const QSize skip = toolBtn_skip->sizeHint().expandedTo(kMinimumButton);
    const QSize box = m_checkBox->sizeHint();
    // Page 2 has the check box in place of Skip, so the needed width differs by page. With two
    // 70-pixel buttons page 1 needs 12 + 70 + 12 + 70 + 12 = 176 pixels, and a card of 293 stays
    // as it is.
    const int row = m_page == 2 ? kMargin + next.width() + kMargin + box.width() + kMargin
                                : kMargin + next.width() + kMargin + skip.width() + kMargin;
    if (width() < row)
        resize(row, height());
    // For a card 244 high and a button 30 high, y is 244 - 12 - 30 = 202.
    const int y = height() - kMargin - next.height();
    toolBtn_next->setGeometry(QRect(QPoint(kMargin, y), next));
    toolBtn_skip->setGeometry(QRect(QPoint(width() - kMargin - skip.width(), y), skip));
    m_checkBox->setGeometry(
        QRect(QPoint(2 * kMargin + next.width(), y + (next.height() - box.height()) / 2), box));
}

void helpDialog::paintEvent(QPaintEvent *)
{
    // Pictures exist for pages 1 and 2; after the last click the counter stands at 3 and nothing
    // is drawn.
    if (m_page != 1 && m_page != 2)
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), QPixmap(kPicture.arg(m_page)));
}

void helpDialog::on_toolBtn_next_clicked()
{
    ++m_page;
    if (m_page == 2) {
        move(second_x, centre_y);
        resize(315, 227);
        toolBtn_next->setText(tr("Finish"));
        m_checkBox->setStyleSheet(QLatin1String(kCheckBoxStyle));
        m_checkBox->show();
        toolBtn_skip->hide();
        // Must follow the resize and the new button text, since it lays the row out from the
        // current card size and size hints.
        placeControls();
    } else if (m_page == 3) {
        if (m_checkBox->isChecked())
            ORVIK::GLOBAL::SettingsManager::instance()->help_status = false;
        emit exitprog();
    }
    update();
    // The page counter has already advanced here, so a listener that repaints by page() sees the
    // new page.
    emit repaintui();
}

void helpDialog::on_toolBtn_skip_clicked()
{
    emit exitprog();
}
