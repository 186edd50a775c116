#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>

#include <memory>

namespace TvWin {
class DeviceChangeSource;
struct DeviceChangeEvent;
} // namespace TvWin

// Tells the main window when a USB device arrives or leaves, so that the
// camera list can be refreshed. A hidden widget, never shown, that listens to
// a device-change source: "add" of a usb_device emits USBDeviceIn, "remove"
// emits USBDeviceOut, everything else (bind, change, interfaces, other
// subsystems) nothing. Both signals come on the thread that made the object
// (the GUI thread). It is also installed as the application's native event
// filter, where it passes every message on untouched.
class WatchUSB : public QWidget, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Listens to udev's USB device events.
    explicit WatchUSB(QWidget *parent = nullptr);
    // Listens to source (owned; it must live in this thread). A source that
    // is not active, or none, is logged and leaves the watch silent.
    WatchUSB(std::unique_ptr<TvWin::DeviceChangeSource> source, QWidget *parent);
    ~WatchUSB() override;

    // True when the source is active, so hot-plug events can arrive.
    bool isWatching() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    void USBDeviceIn();
    void USBDeviceOut();

private:
    void onDeviceChanged(const TvWin::DeviceChangeEvent &event);

    std::unique_ptr<TvWin::DeviceChangeSource> m_source;
};
