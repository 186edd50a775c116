/*
 * Answers from the override when one is set, otherwise from the TracerPid line of
 * /proc/self/status.
 */
#include "debugger.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Win {

namespace {
std::atomic<int> g_override{-1};
}

bool tracerPidOf(const std::string &text, std::int64_t &pid)
{
    static const char key[] = "TracerPid:";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // sizeof counts the terminating null, so 11 - 1 = 10 characters are compared.
        if (line.compare(0, sizeof key - 1, key) != 0)
            continue;
        const char *start = line.c_str() + sizeof key - 1;
        char *end = nullptr;
        // strtoll skips the tab before the number; without digits end stays at start and pid is
        // left untouched.
        const long long v = std::strtoll(start, &end, 10);
        if (end == start)
            return false;
        pid = v;
        return true;
    }
    return false;
}

bool IsDebuggerPresent()
{
    const int o = g_override.load();
    if (o >= 0)
        return o != 0;
    std::ifstream file("/proc/self/status");
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    std::int64_t pid = 0;
    return tracerPidOf(text.str(), pid) && pid != 0;
}

void overrideDebuggerPresent(int value)
{
    // Folds the value to three states: -3 becomes -1, 5 becomes 1.
    g_override = value < 0 ? -1 : (value ? 1 : 0);
}

} // namespace Win
