/*
 * Owns an ObjectiveChangerPort and forwards the serial calls to it; the destructor adds a last
 * command before the port goes away.
 */
#include "systemsettingsdialog.h"

#include "objectivechangerport.h"

namespace ORVIK {
namespace UI {

SystemSettingsDialog::SystemSettingsDialog(QWidget *parent)
    : QDialog(parent)
    , m_port(std::make_unique<ObjectiveChangerPort>())
{
    setObjectName(QStringLiteral("SystemSettingsDialog"));
}

SystemSettingsDialog::~SystemSettingsDialog()
{
    // Runs in the destructor body, while m_port still exists. On a closed port it does nothing,
    // otherwise it can block while the command drains.
    m_port->sendAndClose(QStringLiteral("CCCC"));
}

bool SystemSettingsDialog::isSerialOpen() const
{
    return m_port->isOpen();
}

QStringList SystemSettingsDialog::serialPortNames() const
{
    return m_port->portNames();
}

bool SystemSettingsDialog::openSerialDevice(const QString &path)
{
    return m_port->openDevice(path);
}

void SystemSettingsDialog::SendSeriesInfo(const QString &cmdstr)
{
    m_port->send(cmdstr);
}

} // namespace UI
} // namespace ORVIK
