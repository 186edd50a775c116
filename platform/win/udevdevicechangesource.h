#pragma once

#include "devicechangesource.h"

#include <memory>

namespace TvWin {

// Device changes from the udev daemon's netlink monitor, filtered in the
// kernel socket by subsystem and device type. The monitor socket is read
// through a QSocketNotifier of the thread that creates the source, so events
// are emitted there (the GUI thread for the program's watch).
//
// Without a running udev daemon libudev still makes the monitor but it stays
// silent; the source is active then and simply never emits.
class UdevDeviceChangeSource : public DeviceChangeSource
{
    Q_OBJECT

public:
    // An empty subsystem watches every device; an empty devType every type
    // of the subsystem.
    explicit UdevDeviceChangeSource(const QString &subsystem = QString::fromLatin1(kSubsystemUsb),
                                    const QString &devType = QString::fromLatin1(kDevTypeUsbDevice),
                                    QObject *parent = nullptr);
    ~UdevDeviceChangeSource() override;

    bool isActive() const override;
    QString errorString() const override;

private:
    struct Monitor;

    void readEvents();

    std::unique_ptr<Monitor> m_monitor; // null when it could not be made
    QString m_error;
};

} // namespace TvWin
