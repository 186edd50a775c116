#pragma once

// The SetupAPI stand-in, device-interface part: the set of present devices
// exposing an interface class, its members and their interface paths, over
// the interface lists of platform/usb (cameras) and platform/hid (adapters,
// listed under the camera class {05476310-0000-0000-0000-000000000000}).

#include "guid.h"

#include <cstdint>

namespace Setup {

using HDEVINFO = void *;
const HDEVINFO INVALID_HANDLE_VALUE = reinterpret_cast<HDEVINFO>(-1);
constexpr uint32_t DIGCF_PRESENT = 0x02;
constexpr uint32_t DIGCF_DEVICEINTERFACE = 0x10;

struct SP_DEVICE_INTERFACE_DATA {
    uint32_t cbSize;
    GUID InterfaceClassGuid;
    uint32_t Flags;
    uintptr_t Reserved; // member index
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    uint32_t cbSize;
    char16_t DevicePath[1];
};

HDEVINFO SetupDiGetClassDevsW(const GUID *classGuid, const char16_t *enumerator, void *parent, uint32_t flags);
bool SetupDiEnumDeviceInterfaces(HDEVINFO set, void *deviceInfo, const GUID *classGuid, uint32_t index,
                                 SP_DEVICE_INTERFACE_DATA *data);
// detail: size bytes; the path with its terminating 0 must fit (122 otherwise, required set).
bool SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA *data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W *detail, uint32_t size, uint32_t *required,
                                      void *deviceInfo);
bool SetupDiDestroyDeviceInfoList(HDEVINFO set);

// Knob: SetupDiGetClassDevsW fails (13).
void setClassDevsFails(bool on);

} // namespace Setup
