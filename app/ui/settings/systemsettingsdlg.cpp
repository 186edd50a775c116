#include "systemsettingsdlg.h"

#include "component/customconfig.h"

#include <QSettings>

namespace ORVIK {
namespace UI {

SystemsettingsDlg::SystemsettingsDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SystemsettingsDlg"));
}

SystemsettingsDlg::~SystemsettingsDlg() = default;

void SystemsettingsDlg::SendSeriesInfo(const QString &command)
{
    if (!isSerialOpen())
        return;
    Q_UNUSED(command);
}

void SystemsettingsDlg::UpdateCustomPrefix(const QString &prefixes)
{
    m_customPrefix = prefixes;
}

bool SystemsettingsDlg::ReadIni(const QString &page) const
{
    return GLOBAL::openCustomConfig()->value(QStringLiteral("UIDisplay/") + page, true).toBool();
}

void SystemsettingsDlg::setPageShown(const QString &page, bool shown)
{
    GLOBAL::openCustomConfig()->setValue(QStringLiteral("UIDisplay/") + page, shown);
}

void SystemsettingsDlg::SetCameraListChecked(bool checked)
{
    setPageShown(QStringLiteral("CameraList"), checked);
}

void SystemsettingsDlg::SetCameraParameterChecked(bool checked)
{
    setPageShown(QStringLiteral("CameraParameter"), checked);
}

void SystemsettingsDlg::SetCaptureRecordChecked(bool checked)
{
    setPageShown(QStringLiteral("CaptureRecord"), checked);
}

void SystemsettingsDlg::SetExposureChecked(bool checked)
{
    setPageShown(QStringLiteral("Exposure"), checked);
}

void SystemsettingsDlg::SetExtendedPropertiesChecked(bool checked)
{
    setPageShown(QStringLiteral("ExtendedProperties"), checked);
}

void SystemsettingsDlg::SetFlipChecked(bool checked)
{
    setPageShown(QStringLiteral("Flip"), checked);
}

void SystemsettingsDlg::SetWhiteBalanceChecked(bool checked)
{
    setPageShown(QStringLiteral("WhiteBalance"), checked);
}

void SystemsettingsDlg::SetBlackBalanceChecked(bool checked)
{
    setPageShown(QStringLiteral("BlackBalance"), checked);
}

} // namespace UI
} // namespace ORVIK
