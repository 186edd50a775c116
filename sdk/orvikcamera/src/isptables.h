#pragma once

// Tables the SDK sends to the FPGA, generated once (pure).
//
// Neutral gamma table: 1024 entries 0..1023, a monotone cubic (Fritsch-Carlson)
// through the rows 0 -> 0, 1 -> 2, 2 -> 5, 4 -> 11, 16 -> 45, 64 -> 159,
// 128 -> 290, 256 -> 511, 512 -> 747, 768 -> 891, 1000 -> 1008,
// 1023 -> 1023, rounded to the nearest integer.
//
// Denoise weights: two sets of 20 tables (index 1..20), each three 256-entry
// profiles w(d) = trunc(peak x exp(-d^2 / s)), d = 0..255, one after the
// other (768 values 0..255). s is 50 in the first set and 8 in the second.
// The third profile has peak 255 in every table. The first two profiles'
// peaks are 0 up to their last zero table, then follow straight lines through
// the named tables (rounded to the nearest integer):
//   set 1, profile 1: 0 in 1-4, 7 at 5, 104 at 10, 204 at 20;
//   set 1, profile 2: 0 in 1-2, 21 at 3, 241 at 20;
//   set 2, profile 1: 0 in 1-2, 7 at 3, 235 at 20;
//   set 2, profile 2: 0 in 1, 34 at 2, 249 at 20.

#include <array>
#include <cstdint>

namespace Orvikcamera {

constexpr int kGammaEntries = 1024;
constexpr int kDenoiseTables = 20;
constexpr int kDenoiseEntries = 768;

using GammaTable = std::array<int16_t, kGammaEntries>;
using DenoiseTable = std::array<uint32_t, kDenoiseEntries>;

const GammaTable &neutralGammaTable();
// set 1 or 2, table 1..20.
const DenoiseTable &denoiseTable(int set, int table);
// The peak of profile (1..3) of a table.
int denoisePeak(int set, int profile, int table);

} // namespace Orvikcamera
