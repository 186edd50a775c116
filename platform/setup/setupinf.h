#pragma once

// The SetupAPI stand-in, device-installation part, as the setup tool calls it,
// acting on the stand-in machine of platform/win (winfiles.h):
// - device information sets of all classes: the devices Windows knows, the
//   keys HKLM "SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance>"
//   (present when their DWORD "Present" is not 0) and, with
//   TV_SIMULATED_DEVICES=1, the present nodes of the CfgMgr32 stand-in's
//   simulated tree (never this machine's own devices); DIF_REMOVE deletes an Enum key
//   (a simulated node is only left out of later sets of this process);
// - INF files: the list of the system's INF folder ("C:\Windows\INF"), open
//   (a bare name lies in that folder), first line of a section by key, string
//   fields (%strkey% replaced from [Strings]), staging as "oem<N>.inf" there,
//   uninstalling a staged one;
// - CM_Locate_DevNodeA and CM_Reenumerate_DevNode (the hardware scan).
// Changes go to platform/win's action log ("remove-device <id>",
// "stage <inf> <oem name>", "uninstall-inf <name>", "rescan").
//
// Knob, "<root>/sandbox.ini":
//   [setup]
//   inuse=<oem name>   SetupUninstallOEMInfA of it fails with ERROR_INF_IN_USE_BY_DEVICES (repeatable)

#include "cfgmgr.h"
#include "setupapi.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace Setup {

constexpr std::uint32_t DIGCF_ALLCLASSES = 0x04;
constexpr std::uint32_t DIF_REMOVE = 0x05;
constexpr std::uint32_t DI_REMOVEDEVICE_GLOBAL = 0x01;
constexpr std::uint32_t INF_STYLE_WIN4 = 0x02;
constexpr std::uint32_t SPOST_PATH = 1;
constexpr std::uint32_t SP_COPY_NEWER = 0x04;
constexpr std::uint32_t SUOI_FORCEDELETE = 0x01;

constexpr std::uint32_t kErrorNoMoreItems = 259;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t ERROR_LINE_NOT_FOUND = 0xE0000102;
constexpr std::uint32_t ERROR_INVALID_SECTION = 0xE0000100;
constexpr std::uint32_t ERROR_INF_IN_USE_BY_DEVICES = 0xE000023D;
constexpr std::uint32_t ERROR_NO_SUCH_DEVINST = 0xE000020B;

struct SP_DEVINFO_DATA {
    std::uint32_t cbSize;
    GUID ClassGuid;
    std::uint32_t DevInst;
    std::uintptr_t Reserved; // member index
};

struct SP_CLASSINSTALL_HEADER {
    std::uint32_t cbSize;
    std::uint32_t InstallFunction;
};

struct SP_REMOVEDEVICE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    std::uint32_t Scope;
    std::uint32_t HwProfile;
};

struct SP_DEVINSTALL_PARAMS_A {
    std::uint32_t cbSize;
    std::uint32_t Flags;
    std::uint32_t FlagsEx;
};

// flags: DIGCF_ALLCLASSES, with DIGCF_PRESENT only present devices.
HDEVINFO SetupDiGetClassDevsA(const GUID *classGuid, const char *enumerator, void *parent, std::uint32_t flags);
// false with kErrorNoMoreItems past the last member.
bool SetupDiEnumDeviceInfo(HDEVINFO set, std::uint32_t index, SP_DEVINFO_DATA *data);
bool SetupDiGetDeviceInstanceIdA(HDEVINFO set, SP_DEVINFO_DATA *data, char *buffer, std::uint32_t size,
                                 std::uint32_t *required);
bool SetupDiSetClassInstallParamsA(HDEVINFO set, SP_DEVINFO_DATA *data, SP_CLASSINSTALL_HEADER *params,
                                   std::uint32_t size);
bool SetupDiCallClassInstaller(std::uint32_t function, HDEVINFO set, SP_DEVINFO_DATA *data);
bool SetupDiGetDeviceInstallParamsA(HDEVINFO set, SP_DEVINFO_DATA *data, SP_DEVINSTALL_PARAMS_A *params);
// Destroys a set of this part (SetupDiDestroyDeviceInfoList calls it); false for other handles.
bool destroyAllClassSet(HDEVINFO set);

using HINF = void *;
const HINF INVALID_HINF = reinterpret_cast<HINF>(-1);

struct INFCONTEXT {
    void *Inf;
    void *CurrentInf;
    std::uint32_t Section;
    std::uint32_t Line;
};

// INVALID_HINF when the file is missing, unreadable or larger than 16 MiB.
HINF SetupOpenInfFileA(const char *fileName, const char *infClass, std::uint32_t style, std::uint32_t *errorLine);
void SetupCloseInfFile(HINF inf);
// The first line of the section whose key matches (ASCII case ignored).
bool SetupFindFirstLineA(HINF inf, const char *section, const char *key, INFCONTEXT *context);
// Field 0 is the key, 1.. the values; *required counts the zero; a buffer
// too small fails with kErrorInsufficientBuffer.
bool SetupGetStringFieldA(INFCONTEXT *context, std::uint32_t index, char *buffer, std::uint32_t size,
                          std::uint32_t *required);
// Names of the "*.inf" files of the folder (null: the system's INF folder),
// zero-terminated, ended by an empty name.
bool SetupGetInfFileListA(const char *folder, std::uint32_t style, char *buffer, std::uint32_t size,
                          std::uint32_t *required);
// Stages the INF as "C:\Windows\INF\oem<N>.inf" (an identical staged copy is
// reused); destName receives that path.
bool SetupCopyOEMInfA(const char *source, const char *mediaLocation, std::uint32_t mediaType,
                      std::uint32_t copyStyle, char *destName, std::uint32_t destSize, std::uint32_t *required,
                      char **component);
// name: a bare "oem*.inf" name of the INF folder.
bool SetupUninstallOEMInfA(const char *name, std::uint32_t flags, void *reserved);

CONFIGRET CM_Locate_DevNodeA(DEVINST *node, const char *instanceId, std::uint32_t flags);
CONFIGRET CM_Reenumerate_DevNode(DEVINST node, std::uint32_t flags);

// A driver service's type and image path (QueryServiceConfig), by name.
struct ServiceConfig {
    std::uint32_t type = 0;
    std::string imagePath;
};
std::optional<ServiceConfig> serviceConfig(const std::string &name);

} // namespace Setup
