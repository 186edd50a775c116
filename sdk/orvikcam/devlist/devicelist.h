#pragma once

// The device list of the enumeration exports: kernel-driver cameras
// ("vyracam-%u-%04x"), WinUSB cameras of the camera class and the GigE
// manager's cameras, collected afresh on every call, finished per entry point
// and copied into the caller's 128 entries.

#include "modelrecord.h"

#include <functional>
#include <string>
#include <vector>

namespace orvikcam {

constexpr int kMaxDeviceEntries = 128;
constexpr int kKernelDriverIndices = 20;

enum class EnumFinish {
    All,           // Orvikcam_EnumV2, DllEnumV2
    NoAccessories, // DllEnumCamera
    UserNames,     // Orvikcam_EnumWithName: no accessories, user names
};

// Sources behind the collection and the finish; tests replace them.
struct DeviceSources {
    // Appends the network cameras (under their manager's lock).
    std::function<void(std::vector<DeviceEntry> &)> network;
    // The IP address text of a network camera by its id; empty when unknown.
    std::function<std::string(const char16_t *id)> networkAddress;
    // The camera's user name by id (8-bit text, 64 bytes); S_OK when read.
    std::function<HRESULT(const char16_t *id, char name[64])> userName;
};

// The GigE manager and the USB user-name reader.
DeviceSources DefaultDeviceSources();

// The three collection steps in order.
std::vector<DeviceEntry> CollectDevices(const DeviceSources &sources);
void CollectKernelDriverCameras(std::vector<DeviceEntry> &out);
void CollectWinUsbCameras(std::vector<DeviceEntry> &out);

void RemoveAccessories(std::vector<DeviceEntry> &list);
// Valid UTF-8 names replace the display names; others are left as they are.
void ApplyUserNames(std::vector<DeviceEntry> &list, const DeviceSources &sources);
// Only for two or more entries: " #n" or "(address)" after equal names,
// counted before any name changes; cut so the name keeps its NUL in 64.
void MakeNamesUnique(std::vector<DeviceEntry> &list, const DeviceSources &sources);

// Copies at most 128 entries (null out: none); answers how many.
int CopyDeviceEntries(const std::vector<DeviceEntry> &list, DeviceEntry *out);

int EnumerateDevices(EnumFinish finish, DeviceEntry *out, const DeviceSources &sources);
int EnumerateDevices(EnumFinish finish, DeviceEntry *out);
// Orvikcam_Enum: the EnumV2 list with the model field pointing to the
// record's first-generation block, null for records not registered at load.
int EnumerateFirstGeneration(OrvikcamDeviceV1 *out, const DeviceSources &sources);

// Strict UTF-8 to UTF-16; false on any malformed or over-long sequence.
bool Utf8ToUtf16Strict(const char *text, std::u16string &out);

} // namespace orvikcam
