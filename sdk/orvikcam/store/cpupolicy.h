#pragma once

// The CPU policy while cameras stream. Policy 1 lowers the processor's idle
// thresholds of the active power scheme from the first start to the last
// stop; policy 2 keeps one processor busy at idle priority with a
// CPU-usage thread. Models with kModelNoCpuPolicy take part in neither,
// models with kModelNoUsagePolicy not in policy 2.

#include "powerscheme.h"

#include <cstdint>
#include <memory>

namespace orvikcam {

constexpr std::uint64_t kModelNoUsagePolicy = 0x1000000;
constexpr std::uint64_t kModelNoCpuPolicy = 0x2000000;

// load = (kernel + user - idle) x 100 / (kernel + user) over the deltas; 0 without time.
unsigned systemLoad(const Win::SystemTimes &first, const Win::SystemTimes &last);

// Start-up: the policy switch (above 2 means 2) and the power functions
// (null: missing, which logs and switches policy 1 to 2).
void initCpuPolicy(std::uint32_t policy, std::unique_ptr<Win::PowerScheme> powerScheme);
unsigned cpuPolicy();

// Called by a camera's start and stop sequence with its model flags.
void cpuPolicyStart(std::uint64_t modelFlags);
void cpuPolicyStop(std::uint64_t modelFlags);

// Detach: the counter to 0 and the CPU-usage thread stopped, waiting at
// most timeoutMs of the clock. Answers whether no thread is left running.
bool shutdownCpuPolicy(std::int64_t timeoutMs = 2000);

// Test views.
unsigned streamingCameras();
bool cpuUsageThreadRunning();

} // namespace orvikcam
