#pragma once

// Register tables of the 3072 x 2048 model: the sensor's own 16-bit
// registers, written one request each. The sensor table's rows between its
// telling rows are placeholders (see TableBuilder): a real camera needs the
// sensor maker's values there; the two 5 ms pauses stand where the sensor
// needs them.

#include "sonygrabbermodel.h"
#include "sonytables.h"

namespace orvikcam::colonsay {

inline constexpr auto kSensor = TableBuilder<88>()
                                    .rows({0x3011, 0x00, 0x301B, 0x00, 0x3037, 0x08, 0x3038, 0x00, 0x3039, 0x00,
                                           0x30AD, 0x49})
                                    .placeholders(32, 0x30AE, 0x33B8)
                                    .rows({0x33B9, 0x00})
                                    .pause(5)
                                    .placeholders(42, 0x33BA, 0x33D5)
                                    .rows({0x33D6, 0x10, 0x33D7, 0x0F, 0x33D8, 0x0E, 0x33D9, 0x0C, 0x33DA, 0x06})
                                    .pause(5)
                                    .build();

inline constexpr std::uint16_t kPost[] = {0x3007, 0x01, 0x3004, 0x01, 0x3059, 0x12, 0x3066, 0x06,
                                          0x301B, 0x1E, 0x3015, 0x00, 0x3016, 0x00};
inline constexpr std::uint16_t kReadoutStart[] = {0x3007, 0x00, 0x3000, 0x06, kTablePause, 3,
                                                  0x3000, 0x00, kTablePause, 25};
inline constexpr std::uint16_t kMode0[] = {kTablePause, 10, 0x300D, 0x02, 0x300E, 0x00, 0x3010, 0x00,
                                           0x3101, 0x30, 0x300F, 0x01};
inline constexpr std::uint16_t kMode1[] = {kTablePause, 10, 0x300D, 0x05, 0x300E, 0x23, 0x3010, 0x01,
                                           0x3101, 0x30, 0x300F, 0x01};

// [level][USB3, USB2][resolution][full, 8-bit]; USB2 doubled at full depth.
inline constexpr std::uint32_t kSpeedCells[] = {
    1200, 960, 720, 720, 5760, 5760, 1440, 1440,
    900, 720, 480, 480, 3880, 3880, 1000, 1000,
    600, 480, 360, 360, 2880, 2880, 720, 720,
};
inline constexpr SpeedTable kSpeed {kSpeedCells, 3, 2, 2000, true};

} // namespace orvikcam::colonsay
