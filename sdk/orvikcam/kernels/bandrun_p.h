#pragma once

// Runs a kernel's phases over the processor's row bands: phase k of every
// band ends before phase k + 1 of any starts.

#include "bandpool.h"

namespace orvikcam {

// phase(k, rowBegin, rowEnd, band) for k = 0 .. phases - 1 on each band of a
// frame of `height` rows; without a pool, one band on the calling thread.
template <typename Phase>
void runPhasesInBands(BandPool *pool, int minRows, int height, int phases, const Phase &phase)
{
    int starts[BandPool::kMaxBands + 1] = {0, height};
    const int count = pool ? pool->split(height, minRows, starts) : 1;
    for (int k = 0; k < phases; ++k) {
        auto band = [&](int b) { phase(k, starts[b], starts[b + 1], b); };
        if (count == 1)
            band(0);
        else
            runBands(*pool, count, band);
    }
}

} // namespace orvikcam
