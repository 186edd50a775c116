#include "helpdialog.h"

#include "settingsmanager.h"

#include <QCheckBox>
#include <QDebug>
#include <QPainter>
#include <QToolButton>

namespace {

const QString kPicture = QStringLiteral(":/new/icon_files/resource/hi_dpi/help_img/EN_help_%1.png");

const char kCheckBoxStyle[] =
    "QCheckBox{background-color:rgb(255,255,255);}QCheckBox::indicator{height:18px;width:18px;}"
    "QCheckBox::indicator:unchecked{image:url(:/qss/flatwhite/checkbox_unchecked.png);}"
    "QCheckBox::indicator:unchecked:disabled{image:url(:/qss/flatwhite/"
    "checkbox_unchecked_disable.png);}"
    "QCheckBox::indicator:checked{image:url(:/qss/flatwhite/checkbox_checked.png);}"
    "QCheckBox::indicator:checked:disabled{image:url(:/qss/flatwhite/"
    "checkbox_checked_disable.png);}"
    "QCheckBox::indicator:indeterminate{image:url(:/qss/flatwhite/checkbox_parcial.png);}"
    "QCheckBox::indicator:indeterminate:disabled{image:url(:/qss/flatwhite/"
    "checkbox_parcial_disable.png);}";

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
    m_checkBox->hide();
}

helpDialog::~helpDialog() = default;

void helpDialog::hdialog_Init(int first_y, int second_x, int, int, int centre_y, int centre_x)
{
    this->first_y = first_y;
    this->second_x = second_x;
    this->centre_y = centre_y;
    this->centre_x = centre_x;
    if (second_x < 0 || second_x > 2 * centre_x)
        this->second_x = centre_x;
    qDebug() << "i1:" << first_y << "i2:" << this->second_x << "h:" << centre_y << "w:" << centre_x;
    move(centre_x, first_y);
}

void helpDialog::paintEvent(QPaintEvent *)
{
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
        toolBtn_next->move(25, 180);
        toolBtn_skip->move(146, 180);
        m_checkBox->move(129, 189);
        m_checkBox->setStyleSheet(QLatin1String(kCheckBoxStyle));
        m_checkBox->show();
        toolBtn_skip->hide();
    } else if (m_page == 3) {
        if (m_checkBox->isChecked())
            ORVIK::GLOBAL::SettingsManager::instance()->help_status = false;
        emit exitprog();
    }
    update();
    emit repaintui();
}

void helpDialog::on_toolBtn_skip_clicked()
{
    emit exitprog();
}
