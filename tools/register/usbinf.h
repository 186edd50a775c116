#pragma once

// What the USB driver step reads from INF files (Qt-free): the hardware ids a
// driver package lists and single fields of an INF line.

#include <set>
#include <string>

// Upper-case "USB\VID_xxxx&PID_xxxx" ids (21 characters) found in the file,
// read in pieces of at most 1023 characters; empty when it does not open.
std::set<std::string> CollectInfHardwareIds(const std::string &infPath);

// Field index of the first line of section with that key; false (text
// empty) when the file, the line or the field is missing.
bool ReadInfField(const std::string &infFile, const char *section, const char *key, unsigned index,
                  std::string *text);

// A bare INF name of the system's INF folder beginning with "oem" (any
// case) whose package ships the USB camera driver file, or whose [Strings]
// DeviceID names the camera vendor.
bool IsOwnOemInf(const std::string &name);
// A name that is only a file name: no separator, drive or "..".
bool IsBareInfName(const std::string &name);

// The USB driver's base name, vendor id text and device id prefix.
extern const char *const kUsbDriverName;
extern const char *const kUsbVendorId;
extern const char *const kUsbDevicePrefix;
constexpr std::size_t kHardwareIdLength = 21;
