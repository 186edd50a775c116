#include "systemsettingsdialog.h"

namespace ORVIK {
namespace UI {

SystemSettingsDialog::SystemSettingsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SystemSettingsDialog"));
}

SystemSettingsDialog::~SystemSettingsDialog() = default;

void SystemSettingsDialog::SendSeriesInfo(const QString &command)
{
    if (!isSerialOpen())
        return;
    Q_UNUSED(command);
}

} // namespace UI
} // namespace ORVIK
