#pragma once

// The HID stand-in: device files of HID adapters and the module "hid.dll"
// (in platform/win's module table) with HidD_SetOutputReport and
// HidD_GetInputReport. With TV_SIMULATED_DEVICES=1 the adapters are the
// simulated ones of simhid.h; otherwise hidraw nodes found through libudev.

#include <cstdint>
#include <string>
#include <vector>

#if defined(TV_HID_BUILD)
#define HID_EXPORT __attribute__((visibility("default")))
#else
#define HID_EXPORT
#endif

namespace Hid {

using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Non-zero on success, as the Windows entries answer.
using HidD_SetOutputReport_t = int (*)(HANDLE device, void *report, uint32_t length);
using HidD_GetInputReport_t = int (*)(HANDLE device, void *report, uint32_t length);

// Interface paths of the present adapters ("\\?\usb#vid_10c4&pid_82cd#...").
HID_EXPORT std::vector<std::u16string> presentInterfaces();
// Read and write, shared for reading, existing file only.
HID_EXPORT HANDLE CreateFileW(const char16_t *path);
HID_EXPORT bool CloseHandle(HANDLE file);
// Registers "hid.dll" (done once when the library loads; again after a test
// replaced it).
HID_EXPORT void registerHidModule();

} // namespace Hid
