#pragma once

// The SDK log: a file beside the SDK's module chosen by marker files at
// process start, else the debugger output. log_printf (processstate.h) writes
// every line it is given; callers gate on the flag word's level bits.

#include "hresult.h"
#include "processstate.h"

#include <cstdint>
#include <string>

namespace orvikcam {

constexpr std::uint32_t kFlagLogError = 0x100;
constexpr std::uint32_t kFlagLogDebug = 0x200;
constexpr std::uint32_t kFlagLogVerbose = 0x8000;
constexpr std::uint32_t kFlagTrace = 0x10000;
constexpr std::uint32_t kFlagLogDateTime = 0x20000;
constexpr std::uint32_t kFlagLogDetail = 0x40000;
constexpr std::uint32_t kFlagLogLevels = 0x48300;
// Gates of the callers: normal lines, warnings and errors, grab traces.
constexpr std::uint32_t kLogNormalMask = 0x48200;
constexpr std::uint32_t kLogErrorMask = 0x48300;
constexpr std::uint32_t kLogDetailMask = 0x48000;

// The module path with what follows the file name's last '.' replaced by
// marker ('.' and marker appended when the file name has none).
std::string logFileName(const std::string &modulePath, const char *marker);

// Tries the marker files beside modulePath in their order; the first that is
// a regular file and opens becomes the log (emptied) and sets the level bits.
// Answers whether a log file is open. Does nothing once a file is open.
bool openLogBeside(const std::string &modulePath);
bool hasLogFile();

// Opens path as the log (emptied) and sets the date-and-time bit; the level
// bits stay. E_UNEXPECTED while a log file is open; a failed open answers by
// its errno: ENOENT, EEXIST, EINVAL E_INVALIDARG, EACCES E_ACCESSDENIED, else E_FAIL.
HRESULT openLogFile(const std::string &path);

// 0 clears the level bits, 1..4 set error, debug, detail or verbose alone;
// S_FALSE when nothing changed, E_INVALIDARG above 4. Other bits stay.
HRESULT setLogLevel(unsigned level);

// The header lines, written whatever the level bits.
void writeLogHeader();

} // namespace orvikcam

// log_printf when the flag word has any of mask.
#define ORVIKCAM_LOG_IF(mask, ...)                                                                 \
    do {                                                                                           \
        if (::orvikcam::processState().flags.load(std::memory_order_relaxed) & (mask))             \
            log_printf(__VA_ARGS__);                                                               \
    } while (0)
