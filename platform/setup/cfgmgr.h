#pragma once

// The CfgMgr32 stand-in, device-configuration part: present device instance
// ids, node lookup, node properties by key, disable, enable and parent, with
// the CONFIGRET codes. registerCfgMgr32() puts the seven entries into
// platform/win's module table as "CfgMgr32.dll"; callers resolve them by name.
//
// Backends: with TV_SIMULATED_DEVICES=1 a device tree over platform/usb's
// simulated devices (instance ids "USB\VID_%04X&PID_%04X\<serial>", a root
// hub, a host controller, an "ACPI\PNP0A08\0" bridge and the root
// "HTREE\ROOT\0"); disabling a camera node unplugs its simulated device,
// enabling plugs it back. Otherwise a read-only view of sysfs (USB devices,
// their parents, the PCI controllers and their firmware nodes) that refuses
// disable and enable with CR_ACCESS_DENIED, so it never switches off a device
// of this machine.

#include "guid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Setup {

using DEVINST = std::uint32_t;
using CONFIGRET = std::uint32_t;
using DEVPROPTYPE = std::uint32_t;

constexpr CONFIGRET CR_SUCCESS = 0;
constexpr CONFIGRET CR_OUT_OF_MEMORY = 2;
constexpr CONFIGRET CR_INVALID_POINTER = 3;
constexpr CONFIGRET CR_INVALID_FLAG = 4;
constexpr CONFIGRET CR_INVALID_DEVNODE = 5;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 13;
constexpr CONFIGRET CR_FAILURE = 19;
constexpr CONFIGRET CR_BUFFER_SMALL = 26;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 30;
constexpr CONFIGRET CR_INVALID_DATA = 31;
constexpr CONFIGRET CR_DEVICE_NOT_THERE = 36;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 37;
constexpr CONFIGRET CR_NOT_DISABLEABLE = 39;
constexpr CONFIGRET CR_ACCESS_DENIED = 51;
constexpr CONFIGRET CR_BUSY = 54;

constexpr std::uint32_t CM_GETIDLIST_FILTER_PRESENT = 0x100;
constexpr std::uint32_t CM_LOCATE_DEVNODE_NORMAL = 0;
constexpr std::uint32_t CM_DISABLE_UI_NOT_OK = 0x4;

constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x12;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING_LIST = 0x2012;
constexpr DEVPROPTYPE DEVPROP_TYPE_FILETIME = 0x10;

struct DEVPROPKEY {
    GUID fmtid;
    std::uint32_t pid;
};

// The published keys the callers read.
extern const DEVPROPKEY DEVPKEY_Device_InstanceId;   // {78C34FC8-...} 256
extern const DEVPROPKEY DEVPKEY_Device_DeviceDesc;   // {A45C254E-...} 2
extern const DEVPROPKEY DEVPKEY_Device_HardwareIds;  // 3
extern const DEVPROPKEY DEVPKEY_Device_Manufacturer; // 13
extern const DEVPROPKEY DEVPKEY_Device_FriendlyName; // 14
extern const DEVPROPKEY DEVPKEY_Device_DriverDate;   // {A8B865DD-...} 2
extern const DEVPROPKEY DEVPKEY_Device_DriverVersion; // 3
extern const DEVPROPKEY DEVPKEY_Device_DriverProvider; // 9

// Sizes in characters, lists as double-NUL-terminated strings.
CONFIGRET CM_Get_Device_ID_List_SizeW(std::uint32_t *length, const char16_t *filter, std::uint32_t flags);
CONFIGRET CM_Get_Device_ID_ListW(const char16_t *filter, char16_t *buffer, std::uint32_t length,
                                 std::uint32_t flags);
CONFIGRET CM_Locate_DevNodeW(DEVINST *node, const char16_t *instanceId, std::uint32_t flags);
// size in bytes: in the buffer's, out the property's (CR_BUFFER_SMALL when it
// does not fit; CR_NO_SUCH_VALUE when the node lacks it).
CONFIGRET CM_Get_DevNode_PropertyW(DEVINST node, const DEVPROPKEY *key, DEVPROPTYPE *type, std::uint8_t *buffer,
                                   std::uint32_t *size, std::uint32_t flags);
CONFIGRET CM_Disable_DevNode(DEVINST node, std::uint32_t flags);
CONFIGRET CM_Enable_DevNode(DEVINST node, std::uint32_t flags);
CONFIGRET CM_Get_Parent(DEVINST *parent, DEVINST node, std::uint32_t flags);

// Registers "CfgMgr32.dll" with the seven entries above (idempotent).
void registerCfgMgr32();

namespace Sim {

// Driver texts of the simulated camera nodes; an empty text is absent.
struct CameraDriver {
    std::u16string manufacturer = u"OrvikOptical";
    std::u16string provider = u"OrvikOptical";
    std::u16string version = u"1.0.0.0";
    int year = 2023, month = 7, day = 2; // year 0: no driver date
};

void setCameraDriver(const CameraDriver &driver);
// Disable answers code (0: disables); enable likewise.
void setDisableResult(CONFIGRET code);
void setEnableResult(CONFIGRET code);
// Camera nodes without a friendly name (read answers CR_NO_SUCH_VALUE).
void setNoFriendlyName(bool on);
// Extra hub levels between the camera and its root hub.
void setHubDepth(int levels);
// Knobs back to their defaults, every disabled camera plugged back.
void reset();

struct Call {
    std::string what; // "disable" or "enable"
    std::u16string instanceId;
    std::int64_t atMs; // Win::Clock
};
// Disable and enable calls since the last reset.
std::vector<Call> calls();

} // namespace Sim

namespace Sysfs {
// The sysfs root the real backend reads (default "/sys"; tests point it at a copy).
void setRoot(const std::string &root);
} // namespace Sysfs

} // namespace Setup
