#pragma once

// The SDK log: one line per call into the library, appended to
// "<folder>/SDK_00.log"; each line opens, writes and closes the file.

#include <cstdint>
#include <string>

namespace Zr {

// The source unit of the exports' lines.
constexpr const char *kApiLogUnit = "ZrCameraControl";

enum SdkLogLevel : std::uint32_t { LogInfo = 0, LogError = 1, LogWarning = 2, LogOperate = 3, LogData = 4 };

// "Info", "Error", "Warning", "Operate", "Data", any other "Unknow".
const char *sdkLogLevelText(std::uint32_t level);

// 0, or 24578 when the file cannot be opened for appending (the line is lost).
// Creates the folder (one level) first; null texts are written as "".
std::uint32_t writeSdkLog(std::uint32_t level, const char *deviceId, const char *description,
                          const char *solution, int sourceLine, const char *sourceUnit);
// The Operate line with device id "NULL" and solution "NULL\n".
void logOperate(const char *description, int sourceLine, const char *sourceUnit);

// At most 255 characters are kept; null keeps the folder. The default is
// "ZrSDKLog" in the system's temporary folder ($TMPDIR, else /tmp).
void setSdkLogFolder(const char *folder);
std::string sdkLogFolder();
std::string sdkLogFile();

} // namespace Zr
