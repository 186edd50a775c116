#pragma once

// Process start-up of the SDK: log file, instruction-set flags, load-time
// switches (HKEY_LOCAL_MACHINE\SYSTEM), processor count and the log header.
// The library runs it once at load; tests call it in their own process.

#include <cstdint>
#include <string>

namespace orvikcam {

struct LoadSwitches {
    std::uint32_t cpuPolicy = 1;       // 0 none, 1 power scheme, 2 CPU usage
    bool defectCorrection = true;
    std::uint32_t slowGrabMs = 0xFFFFFFFF; // off
    std::uint32_t frontEnd = 4;
    std::uint32_t backEnd = 3;
    std::uint32_t realTime = 0;
    bool ispGamma = true;
    bool ispMatrix = true;
    bool ispWb = true;
    bool pipelineMatrix = true;
    bool pipelineWb = true;
};

// The switches read by the last start-up.
LoadSwitches loadSwitches();
unsigned processorCount();

// 0 restores the system's count.
void overrideProcessorCount(unsigned count);

void startProcess(const std::string &modulePath);

// Detach: stops the CPU policy (a CPU-usage thread is waited for with a bound).
void stopProcess();

} // namespace orvikcam
