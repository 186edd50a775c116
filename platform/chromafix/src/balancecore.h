#pragma once

// Shared by the computations and the double: input checks and the double's
// interception.

#include "chromafix.h"

#include <cstdint>

namespace Chromafix {

// Full-scale value of a checked bit depth.
inline uint32_t fullScale(int32_t bitDepth)
{
    return (1u << bitDepth) - 1u;
}

// Pointers, sizes and region: the region lies inside the frame.
bool statsUsable(const BalanceStats *stats);

namespace Impl {

// With the double enabled: records the call and answers the script (true);
// false leaves the call to the computation.
bool interceptWhite(const BalanceStats &stats, AwbResult *out, const char *file, int &answer);
bool interceptBlack(const BalanceStats &stats, BbResult *out, int &answer);
bool interceptTemperature(int32_t kelvin, AwbResult *out, int &answer);

} // namespace Impl

} // namespace Chromafix
