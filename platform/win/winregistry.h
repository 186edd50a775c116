#pragma once

// The Win32 registry calls (RegCreateKeyExA, RegOpenKeyExA, RegSetValueExA,
// RegQueryValueExA, RegEnumKeyExA, RegDeleteTreeA, RegCloseKey) over RegKey,
// with the views a 32-bit program sees on 64-bit Windows:
// - HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE "Software\Classes";
// - under WOW64 (Win::runsUnderWow64) the 32-bit view of HKLM "Software\..."
//   is "Software\WOW6432Node\..."; it is the default view there,
//   KEY_WOW64_64KEY asks for the 64-bit one, KEY_WOW64_32KEY for the 32-bit
//   one; HKEY_CURRENT_USER is one view;
// - a native process (or 32-bit Windows) has one view, the flags change nothing.
// Knob, "<root>/sandbox.ini": "[registry] refuse=HKLM\<path>" (or HKCU\...)
// makes RegCreateKeyExA of that key and those under it fail with 5.
// Texts are narrow (UTF-8 standing for the ANSI code page); REG_SZ data is
// stored as UTF-16, as RegKey keeps it for the SDKs.

#include "hresult.h"
#include "regkey.h"

#include <cstdint>
#include <string>

// Win32 results of the registry calls (hresult.h has the others).
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0u
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6u
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87u
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259u
#endif

namespace Win {

struct RegHandle;
using HKEY = RegHandle *;
using LSTATUS = long;

extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;


constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;
constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

LSTATUS RegCreateKeyExA(HKEY key, const char *subKey, std::uint32_t reserved, char *className,
                        std::uint32_t options, std::uint32_t access, void *security, HKEY *result,
                        std::uint32_t *disposition);
LSTATUS RegOpenKeyExA(HKEY key, const char *subKey, std::uint32_t options, std::uint32_t access, HKEY *result);
// REG_SZ data is narrow text; its size counts the terminating zero.
LSTATUS RegSetValueExA(HKEY key, const char *name, std::uint32_t reserved, std::uint32_t type,
                       const std::uint8_t *data, std::uint32_t size);
LSTATUS RegQueryValueExA(HKEY key, const char *name, std::uint32_t *reserved, std::uint32_t *type,
                         std::uint8_t *data, std::uint32_t *size);
// Sub-key names in name order; *size in characters without the zero.
LSTATUS RegEnumKeyExA(HKEY key, std::uint32_t index, char *name, std::uint32_t *size, std::uint32_t *reserved,
                      char *className, std::uint32_t *classSize, void *lastWrite);
// Deletes the sub-key (the key itself with a null or empty name) and everything under it.
LSTATUS RegDeleteTreeA(HKEY key, const char *subKey);
LSTATUS RegCloseKey(HKEY key);

// Where a key of a view lies in RegKey's store: the root and the stored path.
struct RegLocation {
    RegRoot root = RegRoot::LocalMachine;
    std::string path;
};
RegLocation locationOf(HKEY key);
// The stored path of a HKLM path in the view asked for (flags as the access mask).
std::string machinePathInView(const std::string &path, std::uint32_t access);

} // namespace Win
