/*
 * Wraps a libudev netlink monitor and turns the devices it delivers into plain string records. The
 * constructor builds context, monitor, filter and socket in a local Handles and moves it into
 * m_handles only once each step has succeeded, so a null m_handles marks an inactive monitor and
 * fd() and receive() test for it. A caller waits on fd(), then drains the queue with receive();
 * parseUsbProduct() turns a record's product text into ids.
 */
#include "udevmonitor.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>

namespace Win {

namespace {

bool parseHex16(std::string_view text, std::uint16_t *value)
{
    if (text.empty() || text.size() > 4)
        return false;
    // At most four digits get here, so the value fits 16 bits: "46d" runs 4, then 4 * 16 + 6 = 70,
    // then 70 * 16 + 13 = 1133.
    std::uint16_t result = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return false;
        result = std::uint16_t(result * 16 + digit);
    }
    *value = result;
    return true;
}

std::string text(const char *value) { return value ? std::string(value) : std::string(); }

std::string systemError(const char *what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

bool parseUsbProduct(std::string_view product, std::uint16_t *vendorId, std::uint16_t *productId)
{
    *vendorId = 0;
    *productId = 0;
    const std::size_t first = product.find('/');
    if (first == std::string_view::npos)
        return false;
    const std::size_t second = product.find('/', first + 1);
    // Exactly two slashes are required. In "12ab/34/100" they stand at 4 and 7, so the product id
    // is the 2 characters from 5.
    if (second == std::string_view::npos || product.find('/', second + 1) != std::string_view::npos)
        return false;
    // Parsed into locals first, so a bad third field still leaves both outputs 0; bcd is checked
    // but not handed out.
    std::uint16_t vid = 0, pid = 0, bcd = 0;
    if (!parseHex16(product.substr(0, first), &vid) || !parseHex16(product.substr(first + 1, second - first - 1), &pid)
        || !parseHex16(product.substr(second + 1), &bcd))
        return false;
    *vendorId = vid;
    *productId = pid;
    return true;
}

struct UdevMonitor::Handles
{
    // Also runs for a half-built object when the constructor returns early, hence the null tests.
    // The monitor was made from the context and is released before it.
    ~Handles()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    int fd = -1;
};

UdevMonitor::UdevMonitor(const std::string &subsystem, const std::string &devType)
{
    auto h = std::make_unique<Handles>();
    h->context = udev_new();
    if (!h->context) {
        m_error = systemError("udev_new", errno);
        return;
    }
    // The name "udev" selects events the daemon has already processed, not the raw kernel ones.
    h->monitor = udev_monitor_new_from_netlink(h->context, "udev");
    if (!h->monitor) {
        m_error = systemError("udev monitor", errno);
        return;
    }
    if (!subsystem.empty()) {
        // Added before receiving is enabled, since enabling installs the filter on the socket. A
        // null device type matches every type.
        const int rc = udev_monitor_filter_add_match_subsystem_devtype(h->monitor, subsystem.c_str(),
                                                                       devType.empty() ? nullptr : devType.c_str());
        if (rc < 0) {
            // libudev returns a negated errno here, so the sign is flipped for strerror.
            m_error = systemError("udev monitor filter", -rc);
            return;
        }
    }
    const int rc = udev_monitor_enable_receiving(h->monitor);
    if (rc < 0) {
        m_error = systemError("udev monitor receive", -rc);
        return;
    }
    h->fd = udev_monitor_get_fd(h->monitor);
    if (h->fd < 0) {
        m_error = systemError("udev monitor socket", -h->fd);
        return;
    }
    m_handles = std::move(h);
}

UdevMonitor::~UdevMonitor() = default;

bool UdevMonitor::isActive() const { return m_handles != nullptr; }

const std::string &UdevMonitor::errorString() const { return m_error; }

int UdevMonitor::fd() const { return m_handles ? m_handles->fd : -1; }

std::vector<UdevEvent> UdevMonitor::receive(int maxEvents)
{
    std::vector<UdevEvent> events;
    if (!m_handles)
        return events;
    // Events beyond maxEvents stay queued on the socket for the next call.
    while (int(events.size()) < maxEvents) {
        udev_device *device = udev_monitor_receive_device(m_handles->monitor);
        if (!device)
            break;
        UdevEvent e;
        // The returned strings belong to the device, so they are copied before the unref below.
        e.action = text(udev_device_get_action(device));
        e.subsystem = text(udev_device_get_subsystem(device));
        e.devType = text(udev_device_get_devtype(device));
        e.sysPath = text(udev_device_get_syspath(device));
        e.devNode = text(udev_device_get_devnode(device));
        e.product = text(udev_device_get_property_value(device, "PRODUCT"));
        udev_device_unref(device);
        events.push_back(std::move(e));
    }
    return events;
}

} // namespace Win
