/*
 * Shows one check box that switches the camera's automatic black balance, passing each click
 * straight to the camera manager.
 */
#include "blackbalance.h"

#include "cameramanager.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;

BlackBalance::BlackBalance(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BlackBalance"));
    resize(162, 130);
    setStyleSheet(QString());
    setWindowTitle(QCoreApplication::translate("BlackBalance", "Form"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("BlackBalanceWidget"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_autoBox = new QCheckBox(QCoreApplication::translate("BlackBalance", "ABB"), inner);
    m_autoBox->setObjectName(QStringLiteral("auto_black_balance"));
    m_autoBox->setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    m_autoBox->setCheckable(true);
    m_autoBox->setChecked(false);
    column->addWidget(m_autoBox);
    grid->addWidget(inner, 0, 0);

    // Connected to clicked, not toggled, so that only the user's action reaches the camera and a
    // setChecked() from code does not.
    connect(m_autoBox, &QCheckBox::clicked, this, &BlackBalance::OnAutoBlackBalance);
    // The page starts disabled, so the box takes no clicks until the page is enabled.
    setEnabled(false);
}

BlackBalance::~BlackBalance() = default;

void BlackBalance::OnAutoBlackBalance(bool checked)
{
    CameraManager::instance()->SetAutoBlackBalance(checked);
}

// Unchecks the box without telling the camera; a caller that wants the camera's setting changed
// too has to do that separately.
void BlackBalance::ResetDefault()
{
    m_autoBox->setCheckable(true);
    m_autoBox->setChecked(false);
}

// Reports the state of the box, which is not read back from the camera.
bool BlackBalance::isAutoBlackBalanceChecked() const
{
    return m_autoBox->isChecked();
}
