#pragma once

// Process-wide state of the camera SDK, read by every processor and kernel
// without a lock: the flag word, the CPU feature bytes and the colour switch.
// Initialised on first use from the processor identification instruction;
// processors copy the SIMD and IPP bits when they are created.

#include <atomic>
#include <cstdint>
#include <string>

namespace orvikcam {

constexpr std::uint32_t kFlagIppAllowed = 0x2000;
constexpr std::uint32_t kFlagSimdAllowed = 0x4000;
constexpr std::uint32_t kFlagToneLog = 0x10000;
// Any of these switches the SDK log on.
constexpr std::uint32_t kFlagLogMask = 0x200 | 0x8000 | 0x40000;

struct ProcessState {
    std::atomic<std::uint32_t> flags{kFlagIppAllowed | kFlagSimdAllowed};
    std::uint8_t ssse3 = 0; // leaf 1, ECX bit 9
    std::uint8_t sse41 = 0; // leaf 1, ECX bit 19
    std::uint8_t avx2 = 0;  // leaf 7 sub-leaf 0, EBX bit 5
    // Off: the processors' colour step does nothing.
    std::atomic<bool> colourProcessing{true};
};

ProcessState &processState();

bool isSdkLogOn();

// flag word = value | (flag word & ~mask) in one atomic step; answers the new word.
std::uint32_t putFlags(std::uint32_t value, std::uint32_t mask);

// The application name of the settings store's registry path; null or empty clears it.
void setAppName(const char *name);
std::string appName();

// Replaces the state for tests. Call it before creating any processor:
// processors keep the bits they copied at creation.
struct ProcessStateOverride {
    std::uint32_t flags = kFlagIppAllowed | kFlagSimdAllowed;
    // -1 keeps what the processor reported, 0 clears the byte, 1 sets it
    // only where the processor has the set (a test then skips).
    int ssse3 = -1;
    int sse41 = -1;
    int avx2 = -1;
    bool colourProcessing = true;
};
void overrideProcessState(const ProcessStateOverride &state);

// Test seam: while set, log_printf hands its text (no time, thread or
// newline) to the sink instead of the log file or the debugger; null restores them.
using LogSink = void (*)(const char *line);
void setLogSink(LogSink sink);
LogSink logSink();

} // namespace orvikcam

// printf-style SDK log line (at most 2047 characters, longer text is cut),
// written whatever the level bits: callers gate (ORVIKCAM_LOG_IF).
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
