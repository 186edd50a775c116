#include "udevdevicechangesource.h"

#include "udevmonitor.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QVector>

namespace TvWin {

namespace {

// Bound on the events taken per wake-up, so a burst (a hub with many devices)
// cannot hold the thread; the notifier fires again for the rest.
constexpr int kMaxEventsPerRead = 64;

QString text(const std::string &value) { return QString::fromStdString(value); }

DeviceChangeEvent toEvent(const Win::UdevEvent &e)
{
    DeviceChangeEvent event;
    event.action = text(e.action);
    event.subsystem = text(e.subsystem);
    event.devType = text(e.devType);
    event.sysPath = text(e.sysPath);
    event.devNode = text(e.devNode);
    Win::parseUsbProduct(e.product, &event.vendorId, &event.productId);
    return event;
}

} // namespace

struct UdevDeviceChangeSource::Monitor
{
    Monitor(const QString &subsystem, const QString &devType)
        : udev(subsystem.toStdString(), devType.toStdString())
    {
    }
    // The notifier (a child of the source, so it follows the source to
    // another thread) goes before the socket it watches.
    ~Monitor() { delete notifier; }

    Win::UdevMonitor udev;
    QSocketNotifier *notifier = nullptr;
};

UdevDeviceChangeSource::UdevDeviceChangeSource(const QString &subsystem, const QString &devType,
                                               QObject *parent)
    : DeviceChangeSource(parent)
{
    auto monitor = std::make_unique<Monitor>(subsystem, devType);
    if (!monitor->udev.isActive()) {
        m_error = QString::fromLocal8Bit(monitor->udev.errorString().c_str());
        return;
    }
    monitor->notifier = new QSocketNotifier(monitor->udev.fd(), QSocketNotifier::Read, this);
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
    for (const Win::UdevEvent &e : m_monitor->udev.receive(kMaxEventsPerRead))
        events.append(toEvent(e));
    const QPointer<UdevDeviceChangeSource> self(this);
    for (const DeviceChangeEvent &event : qAsConst(events)) {
        emit deviceChanged(event);
        if (!self)
            return;
    }
}

} // namespace TvWin
