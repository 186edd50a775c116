#pragma once

// Collects the SDK's log lines while alive, with the trace and warning classes
// switched on; thread-safe (the manager's threads log too).

#include "processstate.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class GigeLogCapture
{
public:
    // extraFlags: more level bits (0x40000 adds the packet and frame lines).
    explicit GigeLogCapture(std::uint32_t extraFlags = 0)
    {
        orvikcam::ProcessStateOverride o;
        o.flags |= 0x200 | extraFlags;
        orvikcam::overrideProcessState(o);
        clear();
        orvikcam::setLogSink(&GigeLogCapture::collect);
    }
    ~GigeLogCapture() { orvikcam::setLogSink(nullptr); }

    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }
    static std::vector<std::string> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    static bool contains(const std::string &part)
    {
        const auto all = snapshot();
        return std::any_of(all.begin(), all.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; });
    }
    static int count(const std::string &part)
    {
        const auto all = snapshot();
        return int(std::count_if(all.begin(), all.end(),
                                 [&](const std::string &l) { return l.find(part) != std::string::npos; }));
    }

private:
    static void collect(const char *line)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(line);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> l;
        return l;
    }
};
