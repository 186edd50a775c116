/*
 * Finds USB HID devices through libudev and exchanges reports with them by hidraw ioctls. list()
 * scans anew on each call and pairs a Windows-style path with each device node, and open() repeats
 * the scan to turn such a path back into its node. The descriptor then serves setOutput() and
 * getInput() until close().
 */
#include "hidraw.h"

#include <libudev.h>
#include <linux/hidraw.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Hid {
namespace Raw {

namespace {

std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

} // namespace

std::vector<Node> list()
{
    std::vector<Node> out;
    udev *u = udev_new();
    if (!u)
        return out;
    udev_enumerate *e = udev_enumerate_new(u);
    if (e && udev_enumerate_add_match_subsystem(e, "hidraw") >= 0 && udev_enumerate_scan_devices(e) >= 0) {
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
        {
            udev_device *d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (!d)
                continue;
            // The parent belongs to d and is not released separately; its strings must be used
            // before d is released.
            udev_device *hid = udev_device_get_parent_with_subsystem_devtype(d, "hid", nullptr);
            const char *id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
            const char *node = udev_device_get_devnode(d);
            const char *name = udev_device_get_sysname(d);
            unsigned bus = 0, vendor = 0, product = 0;
            // HID_ID: bus:vendor:product, 4 + 8 + 8 hex digits; bus 3 is USB.
            if (id && node && name && std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) == 3 && bus == 3 &&
                vendor <= 0xFFFF && product <= 0xFFFF) {
                char text[160];
                // "0003:000010C4:000082CD" becomes vid_10c4&pid_82cd, in lower case; the node's
                // system name keeps two equal devices apart.
                std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#%s#{05476310-0000-0000-0000-000000000000}",
                              vendor, product, name);
                out.push_back({widen(text), node});
            }
            udev_device_unref(d);
        }
    }
    if (e)
        udev_enumerate_unref(e);
    udev_unref(u);
    return out;
}

int open(const std::u16string &path)
{
    // The match is exact, including case. A device unplugged since the listing is not found and
    // gives -1.
    for (const Node &n : list())
        if (n.path == path)
            return ::open(n.devnode.c_str(), O_RDWR | O_CLOEXEC);
    return -1;
}

void close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool setOutput(int fd, void *report, uint32_t length)
{
    // The length is encoded in the request number, which tells the kernel the size of the buffer.
    return fd >= 0 && report && length && ::ioctl(fd, HIDIOCSOUTPUT(length), report) >= 0;
}

bool getInput(int fd, void *report, uint32_t length)
{
    // The first byte names the wanted report on entry, and the answer overwrites the same buffer.
    return fd >= 0 && report && length && ::ioctl(fd, HIDIOCGINPUT(length), report) >= 0;
}

} // namespace Raw
} // namespace Hid
