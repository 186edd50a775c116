#pragma once

// The udev daemon's netlink monitor (Qt-free), read by whoever owns its
// socket: the Qt device-change source through a socket notifier, the
// device notifier on its own thread.

#include "winsync_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Win {

// Action, subsystem and device-type words as the kernel's uevents spell them.
inline constexpr char kActionAdd[] = "add";
inline constexpr char kActionRemove[] = "remove";
inline constexpr char kActionBind[] = "bind";
inline constexpr char kActionUnbind[] = "unbind";
inline constexpr char kActionChange[] = "change";
inline constexpr char kSubsystemUsb[] = "usb";
inline constexpr char kDevTypeUsbDevice[] = "usb_device";
inline constexpr char kDevTypeUsbInterface[] = "usb_interface";

// One uevent as the monitor hands it over; fields the device lacks are empty.
struct UdevEvent
{
    std::string action;
    std::string subsystem;
    std::string devType;
    std::string sysPath;
    std::string devNode;
    std::string product; // the event's PRODUCT value: there on removal too
};

// Reads the kernel's USB PRODUCT value "vid/pid/bcd" (each 1-4 hex digits,
// no prefix). Anything else returns false and leaves both ids 0.
WIN_SYNC_EXPORT bool parseUsbProduct(std::string_view product, std::uint16_t *vendorId,
                                     std::uint16_t *productId);

// Filtered in the kernel socket by subsystem and device type (an empty
// subsystem: every device; an empty devType: every type of the subsystem).
// Without a running udev daemon the monitor is made but stays silent.
class WIN_SYNC_EXPORT UdevMonitor
{
public:
    explicit UdevMonitor(const std::string &subsystem = kSubsystemUsb,
                         const std::string &devType = kDevTypeUsbDevice);
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor &) = delete;
    UdevMonitor &operator=(const UdevMonitor &) = delete;

    // False when the monitor could not be made; errorString() says why.
    bool isActive() const;
    const std::string &errorString() const;
    // The socket to wait on for readability; -1 when inactive.
    int fd() const;
    // The events waiting now, at most maxEvents; never blocks.
    std::vector<UdevEvent> receive(int maxEvents);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles; // null when inactive
    std::string m_error;
};

} // namespace Win
