/*
 * Stores the broadcast flag and the window style it is told; nothing here acts on either.
 */
#include "cameratoolbar.h"

CameraToolbar::CameraToolbar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CameraToolbar"));
}

CameraToolbar::~CameraToolbar() = default;

void CameraToolbar::NotifyBroadcast(bool enable)
{
    m_broadcastEnabled = enable;
}

void CameraToolbar::SetWindowsStyle(int style)
{
    m_style = style;
}
