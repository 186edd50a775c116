#pragma once

#include "devicechangesource.h"

namespace TvWin {

// A device-change source driven by its owner: tests, and simulated devices
// that announce their own plugging. It emits exactly what is injected, with
// no filtering, so receivers' own filters can be checked.
class FakeDeviceChangeSource : public DeviceChangeSource
{
    Q_OBJECT

public:
    explicit FakeDeviceChangeSource(QObject *parent = nullptr);
    ~FakeDeviceChangeSource() override;

    // Active unless a failure is set.
    bool isActive() const override;
    QString errorString() const override;

    // A non-empty reason makes the source one that could not be made: it is
    // inactive and drops what is injected. An empty reason restores it.
    // Call on the source's thread.
    void setFailure(const QString &reason);

    // Emits the event as the real source would: at once on the source's
    // thread, otherwise queued to that thread's event loop. Thread-safe.
    void inject(const DeviceChangeEvent &event);

    // A "usb" event of the given action and device type with made-up paths
    // (/sys/devices/fake/usb1/1-<port>, interface 1-<port>:1.0).
    static DeviceChangeEvent usbEvent(const QString &action, const QString &devType, quint16 vendorId = 0,
                                      quint16 productId = 0, int port = 1);

private:
    void deliver(const DeviceChangeEvent &event);

    QString m_failure;
};

} // namespace TvWin
