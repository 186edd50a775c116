/*
 * Builds a page with a single button that asks CameraManager to show the camera's property dialog,
 * passing the page itself along. The page starts disabled, and EnableOnPlay(true) is the call here
 * that enables it.
 */
#include "extendedproperties.h"

#include "cameramanager.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;

ExtendedProperties::ExtendedProperties(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ExtendedProperties"));
    resize(189, 142);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QCoreApplication::translate("ExtendedProperties", "Form"));

    // The layouts and widgets below all get a Qt parent, so they are freed together with the page.
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_propertyButton = new QPushButton(
        QCoreApplication::translate("ExtendedProperties", "Extended Properties"), inner);
    m_propertyButton->setObjectName(QStringLiteral("propertyBtn"));
    column->addWidget(m_propertyButton);
    grid->addWidget(inner, 0, 0);

    connect(m_propertyButton, &QPushButton::clicked, this, &ExtendedProperties::OnShowProperty);
    // Disabling the page also disables the button inside it, so no click reaches OnShowProperty
    // until EnableOnPlay(true).
    setEnabled(false);
}

ExtendedProperties::~ExtendedProperties() = default;

void ExtendedProperties::OnShowProperty()
{
    CameraManager::instance()->ShowPropertyDlg(this);
}

void ExtendedProperties::EnableOnPlay(bool enable)
{
    if (enable)
        setEnabled(true);
}
