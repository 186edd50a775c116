// Enumeration, replug and driver-stack exports.

#include "orvikcam.h"

#include "devicelist.h"
#include "devnode.h"
#include "st4port.h"
#include "winexportguard.h"

#include <algorithm>

using Win::guarded;
using Win::guardedHr;

namespace {

static_assert(sizeof(OrvikcamDeviceV1) == 264);
static_assert(ORVIKCAM_STACK_LEVELS == orvikcam::kStackLevels && ORVIKCAM_STACK_TEXT == orvikcam::kStackTextChars);

int enumerate(orvikcam::EnumFinish finish, OrvikcamDevice *list)
{
    return guarded(0, [&] { return orvikcam::EnumerateDevices(finish, list); });
}

// The guide port's connect considers the EnumV2 list.
int st4List(orvikcam::DeviceEntry *entries, int max)
{
    std::vector<orvikcam::DeviceEntry> list(orvikcam::kMaxDeviceEntries);
    const int n = std::min(orvikcam::EnumerateDevices(orvikcam::EnumFinish::All, list.data()), max);
    std::copy(list.begin(), list.begin() + std::max(n, 0), entries);
    return std::max(n, 0);
}

const bool g_st4ListSet = (orvikcam::SetSt4CameraList(st4List), true);

} // namespace

extern "C" {

ORVIKCAM_EXPORT int Orvikcam_EnumV2(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::All, list);
}

ORVIKCAM_EXPORT int DllEnumV2(OrvikcamDevice *list) __attribute__((alias("Orvikcam_EnumV2")));

ORVIKCAM_EXPORT int Orvikcam_EnumWithName(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::UserNames, list);
}

ORVIKCAM_EXPORT int DllEnumCamera(OrvikcamDevice *list)
{
    return enumerate(orvikcam::EnumFinish::NoAccessories, list);
}

ORVIKCAM_EXPORT int Orvikcam_Enum(OrvikcamDeviceV1 *list)
{
    return guarded(0, [&] { return orvikcam::EnumerateFirstGeneration(list, orvikcam::DefaultDeviceSources()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_Replug(const char16_t *id)
{
    return guardedHr([&] { return orvikcam::Replug(id); });
}

ORVIKCAM_EXPORT HRESULT DllReplug(const char16_t *id) __attribute__((alias("Orvikcam_Replug")));

ORVIKCAM_EXPORT void DllDumpStack(const char16_t *id, char16_t *texts[])
{
    guarded(0, [&] {
        std::vector<std::u16string> report;
        if (!texts || !orvikcam::DriverStack(id, report))
            return 0;
        for (std::size_t i = 0; i < report.size(); ++i)
            if (!texts[i])
                return 0; // a missing buffer: nothing written
        for (std::size_t i = 0; i < report.size(); ++i)
            std::copy(report[i].c_str(), report[i].c_str() + report[i].size() + 1, texts[i]);
        return 0;
    });
}

} // extern "C"
