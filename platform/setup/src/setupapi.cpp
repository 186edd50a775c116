/*
 * Lists the device interfaces of one class through a heap-allocated set that the caller holds as a
 * handle. Opening copies the paths into the set, enumerating writes a position into the caller's
 * data, and the detail call turns that position back into a path. The set is a snapshot, so
 * interfaces that appear later need a new one. The caller ends by destroying the handle, which may
 * also be an all-class set from setupinf.cpp.
 */
#include "setupapi.h"
#include "setupinf.h"

#include "hid.h"
#include "vyracam.h"
#include "winapi.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace Setup {

namespace {

std::atomic<bool> g_fails {false};

struct DeviceSet {
    GUID guid;
    std::vector<std::u16string> paths;
};

bool sameGuid(const GUID &a, const GUID &b) { return Win::guidBytes(a) == Win::guidBytes(b); }

} // namespace

void setClassDevsFails(bool on) { g_fails = on; }

HDEVINFO SetupDiGetClassDevsW(const GUID *classGuid, const char16_t *, void *, uint32_t flags)
{
    if (g_fails || !classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
        Win::SetLastError(13);
        return INVALID_HANDLE_VALUE;
    }
    auto *set = new DeviceSet {*classGuid, Usb::Vyra::presentInterfaces(*classGuid)};
    if (sameGuid(*classGuid, Usb::kOrvikcamClassGuid))
        for (auto &p : Hid::presentInterfaces())
            set->paths.push_back(p);
    return set;
}

bool SetupDiEnumDeviceInterfaces(HDEVINFO handle, void *, const GUID *classGuid, uint32_t index,
                                 SP_DEVICE_INTERFACE_DATA *data)
{
    auto *set = static_cast<DeviceSet *>(handle);
    if (!set || handle == INVALID_HANDLE_VALUE || !classGuid || !data || !sameGuid(*classGuid, set->guid) ||
        index >= set->paths.size()) {
        Win::SetLastError(259); // no more items
        return false;
    }
    data->InterfaceClassGuid = set->guid;
    data->Flags = 1;
    data->Reserved = index;
    return true;
}

bool SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, SP_DEVICE_INTERFACE_DATA *data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail, uint32_t size, uint32_t *required,
                                      void *)
{
    auto *set = static_cast<DeviceSet *>(handle);
    if (!set || handle == INVALID_HANDLE_VALUE || !data || data->Reserved >= set->paths.size()) {
        Win::SetLastError(87);
        return false;
    }
    const std::u16string &p = set->paths[data->Reserved];
    // Counted in bytes, with two per char16_t and one extra unit for the terminator: a
    // 10-character path needs the offset of DevicePath plus 22.
    const uint32_t need = uint32_t(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (p.size() + 1) * 2);
    if (required)
        *required = need;
    // The needed size is already stored here, so a caller can ask with no buffer, allocate, and
    // call again.
    if (!detail || size < need) {
        Win::SetLastError(122);
        return false;
    }
    std::memcpy(detail->DevicePath, p.c_str(), (p.size() + 1) * 2);
    return true;
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return false;
    // All-class sets have another type and must be tried first: deleting one as a DeviceSet would
    // be undefined behaviour.
    if (destroyAllClassSet(handle))
        return true;
    delete static_cast<DeviceSet *>(handle);
    return true;
}

} // namespace Setup
