#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QSerialPort;

namespace ORVIK {
namespace UI {

// The serial port of an objective changer that each settings dialog owns.
// The program never opens it; commands reach the device only while it is
// open. GUI thread.
class ObjectiveChangerPort
{
public:
    // Creates the port object closed and lists the ports present.
    ObjectiveChangerPort();
    ~ObjectiveChangerPort();
    ObjectiveChangerPort(const ObjectiveChangerPort &) = delete;
    ObjectiveChangerPort &operator=(const ObjectiveChangerPort &) = delete;

    // Port names present at construction, in the system's order.
    QStringList portNames() const { return m_portNames; }
    bool isOpen() const;
    // Writes command as Latin-1 (one byte per character) when open.
    void send(const QString &command);
    // Sends command, waits a bounded time for it to leave, then closes;
    // nothing when the port is closed.
    void sendAndClose(const QString &command);

    // Test hook: opens the port on a device path (a pseudo-terminal).
    bool openDevice(const QString &path);

private:
    std::unique_ptr<QSerialPort> m_port;
    QStringList m_portNames;
};

} // namespace UI
} // namespace ORVIK
