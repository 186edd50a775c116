#pragma once

// Device-interface arrivals and removals for code without a window or an
// event loop (the stand-in for RegisterDeviceNotification on a hidden
// window). Backends report; subscribers of the interface class get each
// report on the notifier's own thread, in report order.

#include "hresult.h"
#include "winsync_export.h"

#include <cstdint>
#include <functional>

namespace Win {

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
};

} // namespace Win
