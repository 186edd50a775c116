#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include "udevmonitor.h"

namespace TvWin {

// Action, subsystem and device-type words as the kernel's uevents spell them.
using Win::kActionAdd;
using Win::kActionBind;
using Win::kActionChange;
using Win::kActionRemove;
using Win::kActionUnbind;
using Win::kDevTypeUsbDevice;
using Win::kDevTypeUsbInterface;
using Win::kSubsystemUsb;

// One device arriving, leaving or changing. Plugging one USB device gives an
// "add" of its usb_device, an "add" of each usb_interface, then "bind"s as
// drivers attach; unplugging gives the reverse with "unbind" and "remove".
struct DeviceChangeEvent
{
    QString action;    // kAction*, or another kernel action ("move", "online", ...)
    QString subsystem; // "usb", "video4linux", ...
    QString devType;   // "usb_device", "usb_interface"; empty when the device has none
    QString sysPath;   // /sys/devices/...
    QString devNode;   // /dev/bus/usb/BBB/DDD; empty when the device has none
    quint16 vendorId = 0;  // 0 when unknown
    quint16 productId = 0; // 0 when unknown
};

// Reads the kernel's USB PRODUCT value "vid/pid/bcd" (each 1-4 hex digits,
// no prefix). Anything else returns false and leaves both ids 0.
bool parseUsbProduct(const QString &product, quint16 *vendorId, quint16 *productId);

// Where device-change notifications come from (the stand-in for a window
// registered with RegisterDeviceNotification). A source lives in one thread
// and emits deviceChanged there, from that thread's event loop; callers
// connect with a context object of the same thread.
class DeviceChangeSource : public QObject
{
    Q_OBJECT

public:
    explicit DeviceChangeSource(QObject *parent = nullptr);
    ~DeviceChangeSource() override;

    // False when the source could not be made; it then never emits and
    // errorString() says why. Callers log that and carry on without hot-plug.
    virtual bool isActive() const = 0;
    virtual QString errorString() const = 0;

signals:
    void deviceChanged(const TvWin::DeviceChangeEvent &event);
};

} // namespace TvWin

Q_DECLARE_METATYPE(TvWin::DeviceChangeEvent)
