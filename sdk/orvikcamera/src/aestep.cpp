/*
 * Turns one whole statistics block into the core's exposure time and gain. The block is walked
 * into staging words, copied into the arrays the core reads, and processed, all under one lock
 * because those arrays are shared.
 */
#include "aestep.h"

#include "aecoreapi.h"

#include <algorithm>

namespace Orvikcamera {

bool runAeCore(AeLoopState &ae, std::mutex &coreMutex, void **handle, const uint8_t *block, bool windowOn,
               int64_t windowArea, double &timeMs, int32_t &gain)
{
    std::lock_guard<std::mutex> lock(coreMutex);
    ae.staging = StatsWords{};
    walkStatsBlock(block, ae.staging);
    if (windowOn) {
        ae.statsHistogram = ae.staging.windowHistogram;
        // An area of at least 1 keeps the division valid; a sum of 120000 over 1000 gives 120.
        const uint32_t area = uint32_t(std::clamp<int64_t>(windowArea, 1, UINT32_MAX));
        ae.statsCells.fill(ae.staging.windowSum / area);
        ae.statsOverExposure.fill(0.0f);
    } else {
        ae.statsHistogram = ae.staging.histogram;
        ae.statsCells = ae.staging.cellLuma;
        ae.statsOverExposure = ae.staging.overExposure;
    }
    ae.resetRecords();
    if (aeCore().process(handle, &ae.stats, &ae.result) != 0)
        return false;
    timeMs = ae.result.exposureTime;
    gain = ae.result.gain;
    return true;
}

} // namespace Orvikcamera
