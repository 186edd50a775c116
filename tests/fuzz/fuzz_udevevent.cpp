// usb uevents as the udev monitor hands them over (action, subsystem,
// device type and PRODUCT, NUL-separated) through the device notifier's
// libudev filter: PRODUCT gives ids only as three fields of 1-4 hex digits,
// and only a usb_device "add" or "remove" of a watched class's ids reaches
// its subscribers, once, with those ids.

#include "fuzzkit.h"

#include "devicenotifier.h"
#include "udevmonitor.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The class and ids registered with the notifier. Only events with these ids may be reported, and
// both seeds carry them in different spellings: fff0/f3 and FFF0/00F3.
constexpr GUID kWatched{0x5e1f7e57, 0x00fa, 0x00fa, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr std::uint16_t kVendor = 0xfff0, kProduct = 0x00f3;

// Accepts one to four hex digits in either case, so "f3" and "00F3" pass while an empty field or
// "000F3" does not.
bool hexField(const std::string &f)
{
    if (f.empty() || f.size() > 4)
        return false;
    for (const char c : f)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    // The counts, 33 and 36, keep the text after the embedded zero bytes. The second seed has
    // valid ids but the wrong device type, so it must not be reported.
    TvFuzz::writeSeed(seeds, "removal", QByteArray("remove\0usb\0usb_device\0fff0/f3/100", 33));
    TvFuzz::writeSeed(seeds, "interface", QByteArray("add\0usb\0usb_interface\0FFF0/00F3/0001", 36));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        // Only the first three zero bytes separate. Later ones stay in the product text, where
        // they make a field invalid.
        if (data[i] == 0 && fields.size() < 4)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    // Fills in missing fields as empty, so an input of just "add" still makes a full event.
    fields.resize(4);
    Win::UdevEvent e;
    e.action = fields[0];
    e.subsystem = fields[1];
    e.devType = fields[2];
    e.product = fields[3];

    // Starting at 1 shows that a failed parse really sets both to 0.
    std::uint16_t vid = 1, pid = 1;
    const bool parsed = Win::parseUsbProduct(e.product, &vid, &pid);
    // A second, simple split to judge the parser by. "fff0//100" gives an empty middle part and
    // must be refused.
    std::vector<std::string> parts(1);
    for (const char c : e.product) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    const bool wellFormed = parts.size() == 3 && hexField(parts[0]) && hexField(parts[1]) && hexField(parts[2]);
    TV_FUZZ_CHECK(parsed == wellFormed);
    if (parsed) {
        // Four hex digits at most, so the value fits 16 bits and nothing is cut off.
        TV_FUZZ_CHECK(vid == std::strtoul(parts[0].c_str(), nullptr, 16));
        TV_FUZZ_CHECK(pid == std::strtoul(parts[1].c_str(), nullptr, 16));
    } else {
        TV_FUZZ_CHECK(vid == 0 && pid == 0);
    }

    // The static makes this run once per process, while the subscription below is made anew for
    // each input.
    static const bool watched = (Win::DeviceNotifier::watchUsbClass(kWatched, kVendor, kProduct), true);
    (void)watched;
    // Atomic, so that the callback may run on another thread.
    std::atomic<int> reports{0};
    std::atomic<bool> sameIds{true};
    const bool arrival = e.action == Win::kActionAdd;
    // The callback holds references to locals, so it must be unsubscribed before this function
    // returns.
    const std::uint64_t id = Win::DeviceNotifier::subscribe(kWatched, [&](const Win::DeviceNotification &n) {
        ++reports;
        if (n.vendorId != kVendor || n.productId != kProduct || n.arrival != arrival)
            sameIds = false;
    });
    Win::DeviceNotifier::reportUdevEvent(e);
    // Comes before the counts are read, so that a report still on its way is not missed.
    Win::DeviceNotifier::flush();
    Win::DeviceNotifier::unsubscribe(id);
    const bool expected = (arrival || e.action == Win::kActionRemove) && e.subsystem == Win::kSubsystemUsb
                          && e.devType == Win::kDevTypeUsbDevice && parsed && vid == kVendor && pid == kProduct;
    // An extra report fails just as a missing one does. With no report, sameIds simply stays true.
    TV_FUZZ_CHECK(reports == (expected ? 1 : 0));
    TV_FUZZ_CHECK(sameIds);
}

TV_FUZZ_TARGET
