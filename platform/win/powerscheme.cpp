/*
 * Keeps power settings in memory behind the PowerScheme interface and reads system-wide processor
 * times from /proc/stat. Values are stored per power source and setting, under one mutex, and a
 * read falls back to a built-in default until a write has stored something. Scheme and subgroup
 * arguments play no part in the lookup.
 */
#include "powerscheme.h"

#include "guid.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace Win {

namespace {

constexpr GUID kBalanced = {0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};
constexpr GUID kIdleScaling = {0x6C2993B0, 0x8F48, 0x481F, {0xBC, 0xC6, 0x00, 0xDD, 0x27, 0x42, 0xAA, 0x06}};
constexpr GUID kIdleDemote = {0x4B92D758, 0x5A24, 0x4851, {0xA4, 0x70, 0x81, 0x5D, 0x78, 0xAE, 0xE1, 0x19}};
constexpr GUID kIdlePromote = {0x7B224883, 0xB3CC, 0x4D79, {0x81, 0x9F, 0x83, 0x74, 0x15, 0x2C, 0xBE, 0x7C}};

class MemoryPowerScheme : public PowerScheme
{
public:
    bool getActive(GUID &scheme) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        scheme = m_active;
        return true;
    }
    bool setActive(const GUID &scheme) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_active = scheme;
        return true;
    }
    bool read(bool ac, const GUID &, const GUID &, const GUID &setting, std::uint32_t &type, std::uint32_t &value,
              std::uint32_t &size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        type = 4;
        size = 4;
        const auto it = m_values.find({ac, guidBytes(setting)});
        if (it != m_values.end())
            value = it->second;
        else
            value = guidBytes(setting) == guidBytes(kIdleScaling)  ? 1
                    : guidBytes(setting) == guidBytes(kIdleDemote)  ? 40
                    : guidBytes(setting) == guidBytes(kIdlePromote) ? 60
                                                                     : 0;
        return true;
    }
    bool write(bool ac, const GUID &, const GUID &, const GUID &setting, std::uint32_t value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces an earlier value; mains and battery values have separate entries.
        m_values[{ac, guidBytes(setting)}] = value;
        return true;
    }

private:
    std::mutex m_mutex;
    GUID m_active = kBalanced;
    std::map<std::pair<bool, GuidBytes>, std::uint32_t> m_values;
};

} // namespace

// Each call makes a separate object, so what is written through one is not seen through another.
std::unique_ptr<PowerScheme> systemPowerScheme()
{
    return std::make_unique<MemoryPowerScheme>();
}

bool systemTimes(SystemTimes &times)
{
    std::FILE *f = std::fopen("/proc/stat", "r");
    if (!f)
        return false;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    const int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait,
                              &irq, &softirq);
    std::fclose(f);
    // Four converted fields are enough; the later ones stay 0 when absent. times is untouched on
    // failure.
    if (n < 4)
        return false;
    times.idle = idle + iowait;
    // idle 800 and iowait 20 give 820; with system 30, irq 1 and softirq 4 the kernel figure is
    // 855. Busy time is therefore kernel + user - idle.
    times.kernel = system + irq + softirq + times.idle;
    times.user = user + nice;
    return true;
}

} // namespace Win
