#pragma once

// GlobalMemoryStatusEx over /proc/meminfo: ullAvailPhys is MemAvailable.
// Tests set TV_TEST_AVAILABLE_MEMORY (bytes) to fix the answer.

#include <cstdint>

struct MEMORYSTATUSEX
{
    uint32_t dwLength = sizeof(MEMORYSTATUSEX);
    uint32_t dwMemoryLoad = 0; // percent in use
    uint64_t ullTotalPhys = 0;
    uint64_t ullAvailPhys = 0;
    uint64_t ullTotalPageFile = 0;
    uint64_t ullAvailPageFile = 0;
    uint64_t ullTotalVirtual = 0;
    uint64_t ullAvailVirtual = 0;
    uint64_t ullAvailExtendedVirtual = 0;
};

// Fills status; false (status left zero) when the figures cannot be read or
// dwLength is not the record's size.
bool GlobalMemoryStatusEx(MEMORYSTATUSEX *status);
