/*
 * Turns the white balance buttons into camera calls and signals. An "AWB" click emits
 * autoWhiteBalanceChange, which this page also receives itself in OnAutoWhiteBalance, where the
 * camera is set, the flag stored and cameraParameterChange emitted. The rectangle is only
 * requested by signal and not drawn here.
 */
#include "whitebalance.h"

#include "cameramanager.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;

WhiteBalance::WhiteBalance(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WhiteBalance"));
    resize(314, 253);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QCoreApplication::translate("WhiteBalance", "Form"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout"));
    QMargins margins = column->contentsMargins();
    margins.setBottom(9);
    column->setContentsMargins(margins);
    auto *buttons = new QVBoxLayout();
    buttons->setObjectName(QStringLiteral("verticalLayout_2"));
    buttons->setSpacing(6);
    m_awbButton = new QPushButton(QCoreApplication::translate("WhiteBalance", "AWB"), inner);
    m_awbButton->setObjectName(QStringLiteral("btn_auto_white_balance"));
    m_auxButton = new QPushButton(QCoreApplication::translate("WhiteBalance", "AUX WB"), inner);
    m_auxButton->setObjectName(QStringLiteral("btn_showawbaux"));
    m_auxButton->setCheckable(true);
    m_auxButton->setVisible(false);
    buttons->addWidget(m_awbButton);
    buttons->addWidget(m_auxButton);
    column->addLayout(buttons);
    grid->addWidget(inner, 0, 0);
    // Connects the two on_..._clicked slots by matching the object names, so the buttons must
    // exist and be named before this call, and renaming one cuts its slot off.
    QMetaObject::connectSlotsByName(this);

    // Replaces the sheet set at the top rather than adding to it.
    setStyleSheet(QStringLiteral(
        "QPushButton#btn_auto_white_balance{font-size:10pt;}"
        "QPushButton#btn_showawbaux{font-size: 10pt;}"
        "QPushButton#btn_showawbaux:checked{background-color:#385ED5;color:#FFFFFF}"));
    connect(this, &WhiteBalance::autoWhiteBalanceChange, this, &WhiteBalance::OnAutoWhiteBalance);
    setEnabled(false);
}

WhiteBalance::~WhiteBalance() = default;

void WhiteBalance::on_btn_auto_white_balance_clicked()
{
    // Hides the rectangle before automatic mode starts. The explicit call is needed because
    // setChecked(false) does not emit clicked. One click thus emits cameraParameterChange twice,
    // first from here and then from OnAutoWhiteBalance.
    OnShowAWBRect(false);
    m_auxButton->setChecked(false);
    m_autoWhiteBalance = 1;
    emit autoWhiteBalanceChange(1);
}

void WhiteBalance::on_btn_showawbaux_clicked(bool checked)
{
    OnShowAWBRect(checked);
}

void WhiteBalance::OnAutoWhiteBalance(int flag)
{
    // Any non-zero flag counts as on and is stored as 1.
    CameraManager::instance()->SetAutoWhiteBalance(flag != 0);
    m_autoWhiteBalance = flag != 0 ? 1 : 0;
    emit cameraParameterChange();
}

void WhiteBalance::OnShowAWBRect(bool show)
{
    emit showAWBRectRequested(show);
    emit cameraParameterChange();
}

void WhiteBalance::ApplyPlayState(bool playing)
{
    if (playing) {
        setEnabled(true);
        // The button has its own enabled flag, which SetPageEnabled(false) or
        // SetAwbRectEnabled(false) may have cleared; enabling the page alone would leave it grey.
        m_auxButton->setEnabled(true);
    } else {
        // The button is disabled along with its page, but keeps its own flag.
        setEnabled(false);
    }
}

void WhiteBalance::SetPageEnabled(bool enable)
{
    setEnabled(enable);
    m_auxButton->setEnabled(enable);
}

void WhiteBalance::SetAwbRectEnabled(bool enable)
{
    m_auxButton->setEnabled(enable);
}

void WhiteBalance::SetAwbRectChecked(bool checked)
{
    m_auxButton->setChecked(checked);
}

void WhiteBalance::ClearAutoWhiteBalance()
{
    m_autoWhiteBalance = 0;
    emit cameraParameterChange();
}

int WhiteBalance::GetAutoWhiteBalance() const
{
    return m_autoWhiteBalance;
}

int WhiteBalance::GetTempTint() const
{
    return m_tempTint;
}

void WhiteBalance::SetTempTint(int value)
{
    m_tempTint = value;
}
