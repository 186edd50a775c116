/*
 * Keeps a flip and a mirror state in three places: the check boxes, the two integers and the
 * camera. A click goes to the camera first, then into the integer, then out as
 * cameraParameterChange. Loading or resetting values touches the boxes and integers alone, and
 * SetPlaying(true) later carries them to the camera.
 */
#include "flip.h"

#include "cameramanager.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

using ORVIK::GLOBAL::CameraManager;

Flip::Flip(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Flip"));
    resize(226, 162);
    setStyleSheet(QStringLiteral("font: 10pt \"微软雅黑\";"));
    setWindowTitle(QCoreApplication::translate("Flip", "Form"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    auto *column = new QVBoxLayout(inner);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_flipBox = new QCheckBox(QCoreApplication::translate("Flip", "Vertical"), inner);
    m_flipBox->setObjectName(QStringLiteral("Flip_2"));
    m_mirrorBox = new QCheckBox(QCoreApplication::translate("Flip", "Horizontal"), inner);
    m_mirrorBox->setObjectName(QStringLiteral("Mirror"));
    column->addWidget(m_flipBox);
    column->addWidget(m_mirrorBox);
    grid->addWidget(inner, 0, 0);

    // clicked comes from the user and not from setChecked, so the setters and ResetDefault can
    // change the boxes without reaching the camera or emitting cameraParameterChange.
    connect(m_flipBox, &QCheckBox::clicked, this, &Flip::OnFlip);
    connect(m_mirrorBox, &QCheckBox::clicked, this, &Flip::OnMirror);
    setEnabled(false);
}

Flip::~Flip() = default;

void Flip::OnFlip(bool checked)
{
    CameraManager::instance()->SetFlip(checked);
    m_flip = checked ? 1 : 0;
    emit cameraParameterChange();
}

void Flip::OnMirror(bool checked)
{
    CameraManager::instance()->SetMirror(checked);
    m_mirror = checked ? 1 : 0;
    emit cameraParameterChange();
}

void Flip::SetPlaying(bool playing)
{
    // Stopping leaves m_flip and m_mirror as they are, which is what lets the next start restore
    // them.
    if (!playing) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    auto camera = CameraManager::instance();
    m_flipBox->setChecked(m_flip != 0);
    // Sent explicitly because the setChecked above does not run OnFlip.
    camera->SetFlip(m_flip != 0);
    m_mirrorBox->setChecked(m_mirror != 0);
    camera->SetMirror(m_mirror != 0);
}

void Flip::SetFlipChecked(int value)
{
    // Stored unchanged, so GetFlip returns the number given here, while a click stores 0 or 1.
    m_flip = value;
    if (value != 0)
        m_flipBox->setChecked(true);
}

void Flip::SetMirrorChecked(int value)
{
    m_mirror = value;
    if (value != 0)
        m_mirrorBox->setChecked(true);
}

int Flip::GetFlip() const
{
    return m_flip;
}

int Flip::GetMirror() const
{
    return m_mirror;
}

void Flip::ResetDefault()
{
    m_flipBox->setChecked(false);
    m_mirrorBox->setChecked(false);
    m_flip = 0;
    m_mirror = 0;
}
