// Enumeration, replug and driver-stack exports.

#include "orvikcam.h"

#include "callline.h"
#include "camerahandles.h"
#include "devicelist.h"
#include "devnode.h"
#include "st4port.h"
#include "winexportguard.h"

#include <algorithm>
#include <iterator>
#include <string>

using Win::guarded;
using Win::guardedHr;

namespace {

// Callers allocate arrays of this record, so its size is part of the binary interface; a field
// change that alters it stops the build.
static_assert(sizeof(OrvikcamDeviceV1) == 264);
// Callers see the macros while the library uses its own constants. The two must agree because
// DllDumpStack copies text into caller buffers without being told their size.
static_assert(ORVIKCAM_STACK_LEVELS == orvikcam::kStackLevels && ORVIKCAM_STACK_TEXT == orvikcam::kStackTextChars);

// Common route for the exports that fill the current record type; they differ only in the finish
// they choose. The guard is given 0, so a failure it catches reads as no devices.
int enumerate(orvikcam::EnumFinish finish, OrvikcamDevice *list)
{
    return guarded(0, [&] { return orvikcam::EnumerateDevices(finish, list); });
}

// The guide port's connect considers the EnumV2 list.
int st4List(orvikcam::DeviceEntry *entries, int max)
{
    // Enumerates into a full-size scratch list, because EnumerateDevices is not told how many
    // entries the caller can hold.
    std::vector<orvikcam::DeviceEntry> list(orvikcam::kMaxDeviceEntries);
    const int n = std::min(orvikcam::EnumerateDevices(orvikcam::EnumFinish::All, list.data()), max);
    // Clamping on both sides keeps the copy in range: five devices with max 3 copy three, and a
    // count of -1 copies none.
    std::copy(list.begin(), list.begin() + std::max(n, 0), entries);
    return std::max(n, 0);
}

// The comma expression exists for its side effect: initialising this constant registers the
// callback while the library loads, before any export needs it.
const bool g_st4ListSet = (orvikcam::SetSt4CameraList(st4List), true);

// The id of entry index of the EnumV2 list; empty when there is none.
std::u16string enumeratedId(unsigned index)
{
    // Every call enumerates afresh, so an index refers to the devices present now, not to a list
    // the caller fetched earlier.
    std::vector<orvikcam::DeviceEntry> list(orvikcam::kMaxDeviceEntries);
    const int n = orvikcam::EnumerateDevices(orvikcam::EnumFinish::All, list.data());
    // The sign test must come first: a count of -1 converted to unsigned would be huge and let
    // every index through.
    if (n <= 0 || index >= unsigned(n))
        return {};
    const char16_t *id = list[index].id;
    // The search for the terminator stops at the end of the array, so an id that fills it
    // completely is taken whole without reading beyond it.
    return std::u16string(id, std::find(id, id + std::size(list[index].id), u'\0'));
}

HOrvikcam handleOf(orvikcam::BaseImpl *camera)
{
    return camera ? reinterpret_cast<HOrvikcam>(camera->handle()) : nullptr;
}

// Replug reopens the camera through the open by id and closes it as the
// export does; installed at the first replug, so that no static
// initialisation order is assumed. The reset between them is the
// DEVICE_RESET option through the option export.
void installReplugSeam()
{
    // A function-local static runs its initialiser once even when several threads arrive together,
    // and later calls skip it.
    static const bool installed = [] {
        orvikcam::ReplugSeam seam;
        // The open step hands out the public handle as a plain pointer, which the two steps below
        // cast back. All three must agree on that type, since the compiler can't check it through
        // void.
        seam.open = [](const char16_t *id) -> void * { return handleOf(orvikcam::OpenInternal(id)); };
        seam.putOption = [](void *camera, unsigned option, int value) {
            return Orvikcam_put_Option(static_cast<HOrvikcam>(camera), option, value);
        };
        seam.close = [](void *camera) { Orvikcam_Close(static_cast<HOrvikcam>(camera)); };
        orvikcam::SetReplugSeam(seam);
        return true;
    }();
    (void)installed;
}

} // namespace

namespace orvikcam {

// Opens entry 0 of a fresh enumeration and returns the camera object itself, not a handle. It has
// no guard of its own, so exceptions pass to the caller.
BaseImpl *OpenFirst(char16_t prefix)
{
    std::u16string id = enumeratedId(0);
    // Tested before the prefix is added; otherwise an empty list would lead to opening an id made
    // of the prefix alone.
    if (id.empty())
        return nullptr;
    // A zero prefix means none. With prefix u'x', an id of "abc" is opened as "xabc".
    if (prefix)
        id.insert(id.begin(), prefix);
    return OpenInternal(id.c_str());
}

} // namespace orvikcam

extern "C" {

// An index past the end yields a null handle, the same answer as a failed open.
ORVIKCAM_EXPORT HOrvikcam Orvikcam_OpenByIndex(unsigned index)
{
    return guarded<HOrvikcam>(nullptr, [&] {
        orvikcam::callLine("Vyracam_OpenByIndex", "%u", index);
        const std::u16string id = enumeratedId(index);
        return id.empty() ? nullptr : handleOf(orvikcam::OpenInternal(id.c_str()));
    });
}

ORVIKCAM_EXPORT int Orvikcam_EnumV2(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::All, list);
}

// An alias is a second symbol for the same function, so both names run identical code. The target
// must be defined in this source file and have C linkage for its name to match.
ORVIKCAM_EXPORT int DllEnumV2(OrvikcamDevice *list) __attribute__((alias("Orvikcam_EnumV2")));

ORVIKCAM_EXPORT int Orvikcam_EnumWithName(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::UserNames, list);
}

ORVIKCAM_EXPORT int DllEnumCamera(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::NoAccessories, list);
}

// Uses the older record layout and so has its own enumeration routine; it can't share the helper
// used by the other enumeration exports.
ORVIKCAM_EXPORT int Orvikcam_Enum(OrvikcamDeviceV1 *list)
{
    return guarded(0, [&] { return orvikcam::EnumerateFirstGeneration(list, orvikcam::DefaultDeviceSources()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Replug(const char16_t *id)
{
    return guardedHr([&] {
        // Must precede Replug, which depends on the installed open, option and close steps.
        installReplugSeam();
        return orvikcam::Replug(id);
    });
}

ORVIKCAM_EXPORT HRESULT DllReplug(const char16_t *id) __attribute__((alias("Orvikcam_Replug")));

// The caller supplies one buffer for each report entry. Nothing is returned, so a failure shows
// only as untouched buffers.
ORVIKCAM_EXPORT void DllDumpStack(const char16_t *id, char16_t *texts[])
{
    guarded(0, [&] {
        std::vector<std::u16string> report;
        if (!texts || !orvikcam::DriverStack(id, report))
            return 0;
        // All buffers are checked in a separate pass before any copying, so a null in the last
        // slot can't leave the earlier ones filled.
        for (std::size_t i = 0; i < report.size(); ++i)
            if (!texts[i])
                return 0; // a missing buffer: nothing written
        // The extra one copies the terminator: a text of 4 units writes 5, and the buffer must
        // have room for it.
        for (std::size_t i = 0; i < report.size(); ++i)
            std::copy(report[i].c_str(), report[i].c_str() + report[i].size() + 1, texts[i]);
        return 0;
    });
}

} // extern "C"
