#pragma once

// The calling thread's random generator (a linear congruential generator
// with 15-bit results, seed 1 until seeded), as the scripts' rand and the
// collection interval draw expect it. Each thread has its own.

#include <cstdint>

namespace qlink {

void hostSrand(std::uint32_t seed);
// 0 .. 32767.
int hostRand();
// Four consecutive hostRand() low bytes, the first as the top byte.
std::uint32_t hostRand32();
// 10000 .. 19999 ms between full collections.
std::uint32_t drawCollectionInterval();

} // namespace qlink
