#include "udevdevicechangesource.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QVector>

#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace TvWin {

namespace {

// Bound on the events taken per wake-up, so a burst (a hub with many devices)
// cannot hold the thread; the notifier fires again for the rest.
constexpr int kMaxEventsPerRead = 64;

QString text(const char *value) { return value ? QString::fromUtf8(value) : QString(); }

QString systemError(const char *what, int error)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(error)));
}

DeviceChangeEvent toEvent(udev_device *device)
{
    DeviceChangeEvent event;
    event.action = text(udev_device_get_action(device));
    event.subsystem = text(udev_device_get_subsystem(device));
    event.devType = text(udev_device_get_devtype(device));
    event.sysPath = text(udev_device_get_syspath(device));
    event.devNode = text(udev_device_get_devnode(device));
    // PRODUCT comes with the event itself, so it is there on removal too, when
    // the device's attribute files are already gone.
    parseUsbProduct(text(udev_device_get_property_value(device, "PRODUCT")), &event.vendorId,
                    &event.productId);
    return event;
}

} // namespace

struct UdevDeviceChangeSource::Monitor
{
    ~Monitor()
    {
        // The notifier (a child of the source, so it follows the source to
        // another thread) goes before the socket it watches.
        delete notifier;
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }

    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    QSocketNotifier *notifier = nullptr;
};

UdevDeviceChangeSource::UdevDeviceChangeSource(const QString &subsystem, const QString &devType,
                                               QObject *parent)
    : DeviceChangeSource(parent)
{
    auto monitor = std::make_unique<Monitor>();
    monitor->context = udev_new();
    if (!monitor->context) {
        m_error = systemError("udev_new", errno);
        return;
    }
    monitor->monitor = udev_monitor_new_from_netlink(monitor->context, "udev");
    if (!monitor->monitor) {
        m_error = systemError("udev monitor", errno);
        return;
    }
    if (!subsystem.isEmpty()) {
        const QByteArray subsystemBytes = subsystem.toUtf8();
        const QByteArray devTypeBytes = devType.toUtf8();
        const int rc = udev_monitor_filter_add_match_subsystem_devtype(
            monitor->monitor, subsystemBytes.constData(), devType.isEmpty() ? nullptr : devTypeBytes.constData());
        if (rc < 0) {
            m_error = systemError("udev monitor filter", -rc);
            return;
        }
    }
    const int rc = udev_monitor_enable_receiving(monitor->monitor);
    if (rc < 0) {
        m_error = systemError("udev monitor receive", -rc);
        return;
    }
    const int fd = udev_monitor_get_fd(monitor->monitor);
    if (fd < 0) {
        m_error = systemError("udev monitor socket", -fd);
        return;
    }
    monitor->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(monitor->notifier, &QSocketNotifier::activated, this, &UdevDeviceChangeSource::readEvents);
    m_monitor = std::move(monitor);
}

UdevDeviceChangeSource::~UdevDeviceChangeSource() = default;

bool UdevDeviceChangeSource::isActive() const { return m_monitor != nullptr; }

QString UdevDeviceChangeSource::errorString() const { return m_error; }

void UdevDeviceChangeSource::readEvents()
{
    // Take the events off the socket first: a receiver may delete this source.
    QVector<DeviceChangeEvent> events;
    while (events.size() < kMaxEventsPerRead) {
        udev_device *device = udev_monitor_receive_device(m_monitor->monitor);
        if (!device)
            break;
        events.append(toEvent(device));
        udev_device_unref(device);
    }
    const QPointer<UdevDeviceChangeSource> self(this);
    for (const DeviceChangeEvent &event : qAsConst(events)) {
        emit deviceChanged(event);
        if (!self)
            return;
    }
}

} // namespace TvWin
