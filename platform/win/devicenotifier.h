#pragma once

// Device-interface arrivals and removals for code without a window or an
// event loop (the stand-in for RegisterDeviceNotification on a hidden
// window). Backends report; subscribers of the interface class get each
// report on the notifier's own thread, in report order. Backends: the
// simulated USB registry reports its plugs; the libudev backend reports
// usb_device arrivals and removals of the ids each watched class stands for.

#include "hresult.h"
#include "winsync_export.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Win {

struct UdevEvent;

struct DeviceNotification
{
    bool arrival = false; // false: removal
    GUID interfaceClass{};
    std::uint16_t vendorId = 0, productId = 0; // 0 when unknown
};

class WIN_SYNC_EXPORT DeviceNotifier
{
public:
    using Callback = std::function<void(const DeviceNotification &)>;

    // An id (> 0) for unsubscribe.
    static std::uint64_t subscribe(const GUID &interfaceClass, Callback callback);
    // No callback of the subscription runs after this returns (called from
    // inside one, that one finishes).
    static void unsubscribe(std::uint64_t id);
    // Queued for the notifier thread; returns at once.
    static void report(const DeviceNotification &notification);
    // Blocks until every report made before the call has been delivered.
    static void flush();

    // The interface class of USB devices with these ids (product 0: any).
    // The first call starts the libudev backend's monitor thread.
    static void watchUsbClass(const GUID &interfaceClass, std::uint16_t vendorId, std::uint16_t productId);
    // The libudev backend's handling of one monitor event: an "add" or
    // "remove" of a usb_device whose PRODUCT ids match a watched class is
    // reported for each such class; anything else is dropped.
    static void reportUdevEvent(const UdevEvent &event);
    // Whether the libudev monitor runs; when not, error (if given) says why
    // (empty: no class watched yet).
    static bool udevActive(std::string *error = nullptr);
};

} // namespace Win
