/*
 * Passes injected device events on as deviceChanged signals, always from the thread the source
 * lives on. inject() either delivers directly or queues to that thread, and deliver() drops the
 * event while a failure text is set. usbEvent() builds sample events to inject.
 */
#include "fakedevicechangesource.h"

#include <QThread>

namespace TvWin {

FakeDeviceChangeSource::FakeDeviceChangeSource(QObject *parent)
    : DeviceChangeSource(parent)
{
}

FakeDeviceChangeSource::~FakeDeviceChangeSource() = default;

bool FakeDeviceChangeSource::isActive() const { return m_failure.isEmpty(); }

QString FakeDeviceChangeSource::errorString() const { return m_failure; }

void FakeDeviceChangeSource::setFailure(const QString &reason) { m_failure = reason; }

void FakeDeviceChangeSource::inject(const DeviceChangeEvent &event)
{
    // The queued call captures the event by value, so the caller's copy may be gone by the time it
    // runs.
    if (QThread::currentThread() == thread())
        deliver(event);
    else
        QMetaObject::invokeMethod(this, [this, event] { deliver(event); }, Qt::QueuedConnection);
}

// Port 1 gives the path /sys/devices/fake/usb1/1-1. A device also gets the node
// /dev/bus/usb/001/002 (port + 1, padded to three digits); an interface gets /1-1:1.0 appended and
// no node.
DeviceChangeEvent FakeDeviceChangeSource::usbEvent(const QString &action, const QString &devType,
                                                   quint16 vendorId, quint16 productId, int port)
{
    DeviceChangeEvent event;
    event.action = action;
    event.subsystem = QString::fromLatin1(kSubsystemUsb);
    event.devType = devType;
    event.sysPath = QStringLiteral("/sys/devices/fake/usb1/1-%1").arg(port);
    if (devType == QLatin1String(kDevTypeUsbInterface))
        event.sysPath += QStringLiteral("/1-%1:1.0").arg(port);
    else if (devType == QLatin1String(kDevTypeUsbDevice))
        event.devNode = QStringLiteral("/dev/bus/usb/001/%1").arg(port + 1, 3, 10, QLatin1Char('0'));
    event.vendorId = vendorId;
    event.productId = productId;
    return event;
}

void FakeDeviceChangeSource::deliver(const DeviceChangeEvent &event)
{
    // Tested at delivery, so an event queued before setFailure() is dropped if the failure is set
    // by then.
    if (isActive())
        emit deviceChanged(event);
}

} // namespace TvWin
