/*
 * Adds up runs of samples with plain loops or hands them to the SSE2 or AVX2 form; sumSamples
 * chooses afresh at each call, from the process flags first and the processor second.
 */
#include "aesums_kernels.h"

#include "processstate.h"
#include "simdpaths.h"

namespace orvikcam {

namespace scalar {

std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

} // namespace scalar

namespace {

// The flag is loaded for each sum, so a change takes effect from the next run of samples.
bool simdOn() { return (processState().flags.load() & kFlagSimdAllowed) != 0; }

} // namespace

std::uint64_t sumSamples(const std::uint8_t *p, std::size_t n)
{
    if (!simdOn())
        return scalar::sumSamples8(p, n);
    return cpuHasAvx2() ? avx2::sumSamples8(p, n) : sse2::sumSamples8(p, n);
}

std::uint64_t sumSamples(const std::uint16_t *p, std::size_t n)
{
    if (!simdOn())
        return scalar::sumSamples16(p, n);
    return cpuHasAvx2() ? avx2::sumSamples16(p, n) : sse2::sumSamples16(p, n);
}

} // namespace orvikcam
