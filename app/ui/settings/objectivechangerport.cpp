/*
 * Wraps one serial port: it lists the port names once, at construction, and passes commands on
 * while the port is open. Sending on a closed port does nothing.
 */
#include "objectivechangerport.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace ORVIK {
namespace UI {

namespace {
// Limit of a single wait, in milliseconds, not of the whole drain.
const int kDrainBoundMs = 1000;
}

ObjectiveChangerPort::ObjectiveChangerPort()
    : m_port(std::make_unique<QSerialPort>())
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        m_portNames.append(info.portName());
}

ObjectiveChangerPort::~ObjectiveChangerPort() = default;

bool ObjectiveChangerPort::isOpen() const
{
    return m_port->isOpen();
}

void ObjectiveChangerPort::send(const QString &command)
{
    if (!m_port->isOpen())
        return;
    m_port->write(command.toLatin1());
    m_port->flush();
}

void ObjectiveChangerPort::sendAndClose(const QString &command)
{
    if (!m_port->isOpen())
        return;
    send(command);
    // Closing drops what is still buffered, so the loop waits while bytes keep leaving and gives
    // up at the first wait that times out or fails.
    while (m_port->bytesToWrite() > 0 && m_port->waitForBytesWritten(kDrainBoundMs)) {
    }
    m_port->close();
}

bool ObjectiveChangerPort::openDevice(const QString &path)
{
    // An open QSerialPort refuses a second open(), so it is closed first.
    if (m_port->isOpen())
        m_port->close();
    m_port->setPortName(path);
    return m_port->open(QIODevice::ReadWrite);
}

} // namespace UI
} // namespace ORVIK
