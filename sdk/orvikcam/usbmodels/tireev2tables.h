#pragma once

// Register tables of the second 2448 x 2048 model: its own init table and
// speed table; pre and post tables are the 2048 x 1536 model's. The init
// table's rows between its first and last four are placeholders (see
// TableBuilder): a real camera needs the sensor maker's values there.

#include "juratables.h"

namespace orvikcam::tireev2 {

using jura::kPost;
using jura::kPre;

inline constexpr auto kInit = TableBuilder<198>()
                                  .rows({0x0201, 0xD0, 0x0202, 0xAA, 0x0210, 0x28, 0x0214, 0xE4})
                                  .placeholders(190, 0x0215, 0x1296)
                                  .rows({0x1298, 0x7F, 0x129A, 0xB3, 0x129C, 0x29, 0x129E, 0x64})
                                  .build();

// [level][USB3, USB2][resolution][full, 8-bit]; USB2 doubled at full depth.
inline constexpr std::uint32_t kSpeedCells[] = {
    1840, 1320, 1800, 1800, 7680, 7680, 3600, 3600,
    1200, 920, 1220, 1220, 5200, 5200, 2400, 2400,
    920, 660, 900, 900, 3840, 3840, 1800, 1800,
};
inline constexpr SpeedTable kSpeed {kSpeedCells, 3, 2, 660, true};

} // namespace orvikcam::tireev2
