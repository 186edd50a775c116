#pragma once

// Register tables of the 2048 x 1536 model, sensor addresses 0xBBRR behind
// the bridge. The init table's rows between its first and last four are
// placeholders (see TableBuilder): a real camera needs the sensor maker's
// values there.

#include "sonygrabbermodel.h"
#include "sonytables.h"

namespace orvikcam::jura {

inline constexpr std::uint16_t kPre[] = {kTablePause, 30, 0x0289, 0x16, 0x028A, 0x00, 0x028B, 0x16, 0x028C, 0x00};

inline constexpr auto kInit = TableBuilder<200>()
                                  .rows({0x0201, 0xD0, 0x0202, 0xAA, 0x0210, 0x28, 0x0211, 0x06})
                                  .placeholders(192, 0x0212, 0x1296)
                                  .rows({0x1298, 0x7F, 0x129A, 0xB3, 0x129C, 0x29, 0x129E, 0x64})
                                  .build();

inline constexpr std::uint16_t kPost[] = {0x020E, 0x01, 0x0219, 0x00, 0x029E, 0x08, 0x02A0, 0x04, 0x0454, 0x00,
                                          0x0455, 0x00, 0x0412, 0x09, 0x0236, 0xF0, 0x02AF, 0x0E};

// [level][USB3, USB2][resolution][full, 8-bit]; USB2 doubled at full depth.
inline constexpr std::uint32_t kSpeedCells[] = {
    1160, 1160, 1400, 1400, 6000, 6000, 3000, 3000,
    840, 840, 900, 900, 4000, 4000, 2000, 2000,
    580, 580, 700, 700, 3200, 3200, 1600, 1600,
};
inline constexpr SpeedTable kSpeed {kSpeedCells, 3, 2, 660, true};

} // namespace orvikcam::jura
