#pragma once

// Loop of the variable-number-of-gradients demosaic, one instantiation per
// sample type; the output order comes from the channel table alone.

#include <cstddef>
#include <cstdint>

namespace orvikcam::scalar {

// Border fill, then the interior (rows and columns 2 .. size - 3) when both
// sizes are at least 5. Callers check the arguments.
template <typename Sample>
void vngDemosaic(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw,
                 Sample *out, int bits, int P, bool topDown);

// The same through the widest lane form the flags allow (SSE2 without
// either), with scratch of its own: for callers without a processor.
template <typename Sample>
void vngDemosaicInLanes(bool avx2, bool sse41, std::uint8_t code, const std::uint8_t table[16], int width, int height,
                        const Sample *raw, Sample *out, int bits, int P, bool topDown);

// The same for the output rows of raw rows rowBegin .. rowEnd - 1 alone;
// every site reads only the raw frame, so bands need no halo.
// 32-bit entries of one band's scratch for the lane forms of the interior.
inline std::size_t vngScratchEntries(int width)
{
    return 13 * (std::size_t(width + 1) / 2 + 1);
}

template <typename Sample>
void vngRows(std::uint8_t code, const std::uint8_t table[16], int width, int height, const Sample *raw, Sample *out,
             int bits, int P, bool topDown, int rowBegin, int rowEnd);

} // namespace orvikcam::scalar
