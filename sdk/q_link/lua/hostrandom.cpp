/*
 * Advances one per-thread seed by a linear congruential step, and every wider or ranged draw is
 * built from that step, so each draw moves the sequence on.
 */
#include "hostrandom.h"

namespace qlink {

namespace {
thread_local std::uint32_t t_seed = 1;
}

void hostSrand(std::uint32_t seed)
{
    t_seed = seed;
}

int hostRand()
{
    t_seed = t_seed * 214013u + 2531011u;
    return int((t_seed >> 16) & 0x7FFF);
}

std::uint32_t hostRand32()
{
    std::uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
        r = (r << 8) | (std::uint32_t(hostRand()) & 0xFF);
    return r;
}

std::uint32_t drawCollectionInterval()
{
    return hostRand32() % 10000u + 10000u;
}

} // namespace qlink
