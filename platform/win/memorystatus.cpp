/*
 * Answers a memory status request from a fixed test figure or from /proc/meminfo. The answer is
 * built in a local record and copied out once complete, so a failed call leaves the caller's
 * record as it was.
 */
#include "memorystatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A "Name:   123 kB" line of /proc/meminfo, in bytes.
bool meminfoValue(const char *line, const char *name, uint64_t *bytes)
{
    const size_t n = std::strlen(name);
    // The colon test keeps a longer name with the same start from matching. line[n] is in bounds,
    // being at worst the terminator.
    if (std::strncmp(line, name, n) != 0 || line[n] != ':')
        return false;
    unsigned long long kb = 0;
    if (std::sscanf(line + n + 1, "%llu", &kb) != 1)
        return false;
    *bytes = uint64_t(kb) * 1024u;
    return true;
}

} // namespace

bool GlobalMemoryStatusEx(MEMORYSTATUSEX *status)
{
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX))
        return false;
    MEMORYSTATUSEX out;
    if (const char *fixed = std::getenv("TV_TEST_AVAILABLE_MEMORY")) {
        char *end = nullptr;
        const unsigned long long value = std::strtoull(fixed, &end, 10);
        if (end != fixed && *end == '\0') {
            out.ullAvailPhys = value;
            out.ullTotalPhys = value;
            *status = out;
            return true;
        }
    }
    FILE *file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return false;
    char line[256];
    bool total = false, available = false;
    while (std::fgets(line, sizeof line, file)) {
        // The call stands before || so that it runs for each line, and a later line cannot undo a
        // match.
        total = meminfoValue(line, "MemTotal", &out.ullTotalPhys) || total;
        available = meminfoValue(line, "MemAvailable", &out.ullAvailPhys) || available;
    }
    std::fclose(file);
    if (!total || !available)
        return false;
    // 16000 total and 4000 available give 100 - 25 = 75.
    if (out.ullTotalPhys > 0 && out.ullAvailPhys <= out.ullTotalPhys)
        out.dwMemoryLoad = uint32_t(100 - out.ullAvailPhys * 100 / out.ullTotalPhys);
    *status = out;
    return true;
}
