/*
 * Filters a stream of device-change events down to two signals, one for a USB device arriving and
 * one for it leaving. The constructor takes ownership of an event source and connects it if it is
 * active; onDeviceChanged then checks subsystem and device type before looking at the action.
 */
#include "watchusb.h"

#include "devicechangesource.h"
#include "udevdevicechangesource.h"

#include <QDebug>

WatchUSB::WatchUSB(QWidget *parent)
    : WatchUSB(std::make_unique<TvWin::UdevDeviceChangeSource>(QString::fromLatin1(TvWin::kSubsystemUsb),
                                                               QString::fromLatin1(TvWin::kDevTypeUsbDevice)),
               parent)
{
}

WatchUSB::WatchUSB(std::unique_ptr<TvWin::DeviceChangeSource> source, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
{
    // The source must be active before it is handed over, because the connection is made only
    // here.
    if (!isWatching()) {
        qDebug() << "RegisterDeviceNotification failed";
        if (m_source)
            qDebug().noquote() << "device-change source:" << m_source->errorString();
        return;
    }
    connect(m_source.get(), &TvWin::DeviceChangeSource::deviceChanged, this, &WatchUSB::onDeviceChanged);
}

WatchUSB::~WatchUSB() = default;

bool WatchUSB::isWatching() const { return m_source && m_source->isActive(); }

bool WatchUSB::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    // Device changes come from the source, not from window-system messages.
    return QWidget::nativeEvent(eventType, message, result);
}

void WatchUSB::onDeviceChanged(const TvWin::DeviceChangeEvent &event)
{
    // Both must match: one plugged device can also report its interfaces, which share the
    // subsystem but not the device type.
    if (event.subsystem != QLatin1String(TvWin::kSubsystemUsb)
        || event.devType != QLatin1String(TvWin::kDevTypeUsbDevice))
        return;
    if (event.action == QLatin1String(TvWin::kActionAdd))
        emit USBDeviceIn();
    else if (event.action == QLatin1String(TvWin::kActionRemove))
        emit USBDeviceOut();
}
