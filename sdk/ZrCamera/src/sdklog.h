#pragma once

// The SDK log: one record per call into the library, appended to
// "<folder>/SDK_00.log". Each record is formatted in memory and written with
// one write on a descriptor opened for appending, so records land whole.

#include <cstdint>
#include <string>

namespace Zr {

// The source unit of the exports' lines.
constexpr const char *kApiLogUnit = "ZrCameraControl";
// Room of the folder text, without its NUL.
constexpr std::size_t kLogFolderChars = 255;

enum SdkLogLevel : std::uint32_t { LogInfo = 0, LogError = 1, LogWarning = 2, LogOperate = 3, LogData = 4 };

// "Info", "Error", "Warning", "Operate", "Data", any other "Unknow".
const char *sdkLogLevelText(std::uint32_t level);

// The record: level text, local time with milliseconds, device id, module
// and source unit with the line, process name, description, solution (texts
// enter as arguments only; null ones as "").
std::string formatSdkLogRecord(std::uint32_t level, const char *deviceId, const char *description,
                               const char *solution, int sourceLine, const char *sourceUnit);
// 0, or 24578 when the record cannot be written (it is lost). Makes the
// folder (one level, 0700) first; a folder that another user owns, that
// group or others may write, or that is read-only is not used, and the file
// is never followed through a link.
std::uint32_t writeSdkLog(std::uint32_t level, const char *deviceId, const char *description,
                          const char *solution, int sourceLine, const char *sourceUnit);
// The Operate line with device id "NULL" and solution "NULL\n".
void logOperate(const char *description, int sourceLine, const char *sourceUnit);
// The Error line of the API layer.
void logError(const char *description, int sourceLine);

// False (folder kept) for a null text or one over 255 bytes. The default is
// "ZrSDKLog-<uid>" in the temporary folder ($TMPDIR, else /tmp).
bool setSdkLogFolder(const char *folder);
std::string sdkLogFolder();
std::string sdkLogFile();
std::string defaultSdkLogFolder();

} // namespace Zr
