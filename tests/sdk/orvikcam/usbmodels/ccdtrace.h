#pragma once

// Reading the CCD models' traffic back from the simulated camera: CCD
// register writes, FPGA writes and 32-bit register writes in order.

#include "simrequests.h"

#include <cstdint>
#include <utility>
#include <vector>

using RegWrites = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// CCD signal-processor writes (request 0x08) as {register, value}.
inline RegWrites ccdWrites(const Usb::OrvikcamSimCamera &cam)
{
    RegWrites out;
    for (const auto &w : cam.ccdWrites())
        out.emplace_back(w.reg, w.value);
    return out;
}

inline RegWrites fpgaWrites(const Usb::OrvikcamSimCamera &cam)
{
    RegWrites out;
    for (const auto &w : cam.fpgaWrites())
        out.emplace_back(w.first, w.second);
    return out;
}

// 32-bit writes: a 0x0D (high half) followed by a 0x0E (low half) of one register.
inline RegWrites reg32Writes(const Usb::OrvikcamSimCamera &cam)
{
    RegWrites out;
    const auto all = cam.requests();
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].code == 0x0D && all[i + 1].code == 0x0E && all[i].index == all[i + 1].index) {
            out.emplace_back(all[i].index, std::uint32_t(all[i].value) << 16 | all[i + 1].value);
            ++i;
        }
    return out;
}

// The last value written to reg; 0xFFFFFFFF when never written.
inline std::uint32_t lastWrite(const RegWrites &w, std::uint32_t reg)
{
    for (auto it = w.rbegin(); it != w.rend(); ++it)
        if (it->first == reg)
            return it->second;
    return 0xFFFFFFFFu;
}

// Rows of a table that travel (its waits do not).
template <typename Table>
RegWrites writtenRows(const Table &t)
{
    RegWrites out;
    for (const auto &row : t)
        if (row.reg != 0xFFFF)
            out.emplace_back(row.reg, row.value);
    return out;
}
