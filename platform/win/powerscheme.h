#pragma once

// The power-scheme functions (PowerGetActiveScheme, PowerSetActiveScheme,
// PowerRead/WriteACValueIndex and their DC forms) behind one interface, and
// GetSystemTimes. This system has no power schemes: systemPowerScheme() is
// an in-memory scheme that keeps what is written to it.

#include "hresult.h"

#include <cstdint>
#include <memory>

namespace Win {

class PowerScheme
{
public:
    virtual ~PowerScheme() = default;
    // Answers are the functions' success.
    virtual bool getActive(GUID &scheme) = 0;
    virtual bool setActive(const GUID &scheme) = 0;
    // ac: the mains value, else the battery one. type 4 is REG_DWORD.
    virtual bool read(bool ac, const GUID &scheme, const GUID &subgroup, const GUID &setting, std::uint32_t &type,
                      std::uint32_t &value, std::uint32_t &size) = 0;
    virtual bool write(bool ac, const GUID &scheme, const GUID &subgroup, const GUID &setting,
                       std::uint32_t value) = 0;
};

// A balanced scheme: every processor setting reads as its default here
// (idle scaling 1, demote 40, promote 60, others 0) until written.
std::unique_ptr<PowerScheme> systemPowerScheme();

// (kernel, user, idle) times of the whole system; kernel time includes idle
// time, as GetSystemTimes counts. False when unreadable.
struct SystemTimes {
    std::uint64_t kernel = 0;
    std::uint64_t user = 0;
    std::uint64_t idle = 0;
};
bool systemTimes(SystemTimes &times);

} // namespace Win
