#pragma once

// Register tables of the 2448 x 2048 model, sensor addresses 0xBBRR behind
// the bridge. The init table's rows between its first three and last three
// are placeholders (see TableBuilder): a real camera needs the sensor
// maker's values there.

#include "sonygrabbermodel.h"
#include "sonytables.h"

namespace orvikcam::tiree {

inline constexpr std::uint16_t kPre[] = {0x0289, 0x16, 0x028A, 0x00, 0x028B, 0x16, 0x028C, 0x00};

inline constexpr auto kInit = TableBuilder<186>()
                                  .rows({0x0201, 0xC0, 0x0F02, 0x6E, 0x0F04, 0xE3})
                                  .placeholders(180, 0x0F05, 0x0FE5)
                                  .rows({0x0FE6, 0xAE, 0x0FE7, 0x01, 0x03EA, 0x00})
                                  .build();

inline constexpr std::uint16_t kPost[] = {0x0205, 0x10, 0x020C, 0x01, 0x020E, 0x01, 0x0216, 0x01, 0x0219, 0x00,
                                          0x021B, 0x01, 0x021C, 0x10, 0x029E, 0x0A, 0x02A0, 0x08, 0x0454, 0x00,
                                          0x0455, 0x00, 0x0412, 0x09, 0x0236, 0xF0, 0x02AF, 0x0E};

// [level][USB3, USB2][resolution][full, 8-bit]; not doubled.
inline constexpr std::uint32_t kSpeedCells[] = {
    912, 656, 720, 720, 7700, 3850, 3850, 1925,
    616, 456, 480, 480, 5120, 2560, 2560, 1280,
    456, 328, 360, 360, 3850, 1890, 1890, 945,
};
inline constexpr SpeedTable kSpeed {kSpeedCells, 3, 2, 736, false};

} // namespace orvikcam::tiree
