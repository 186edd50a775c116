#pragma once

// Gain between a camera's gain register and the API's gain value, by sensor
// model index (3 IMX290, 5 IMX226, 6 IMX183, 9 SC132; every other index the
// tenth-dB form). Computed in double, stored as float, rounded halves away
// from zero; results saturate at the 32-bit limits.

#include <cstdint>

namespace Zr {

// Registers of 2048 or more on indices 5 and 6 (no logarithm) read as 2047.
std::int32_t gainRegisterToValue(std::uint32_t sensorIndex, std::int32_t reg);
// False (reg untouched) when the register would not be finite.
bool gainValueToRegister(std::uint32_t sensorIndex, double value, std::int32_t *reg);
// Halves away from zero (0.5 added to a positive number, subtracted from a
// zero or negative one, then truncated), saturating; NaN gives 0.
std::int32_t roundHalfAway(float value);
// Truncation toward zero, saturating; NaN gives 0.
std::int32_t truncateSaturating(float value);

} // namespace Zr
