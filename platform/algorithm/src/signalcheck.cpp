/*
 * Validates the sizes, buffer lists and byte lengths of a record before an operation touches
 * memory through them.
 */
#include "signalcheck.h"

#include <cstdint>
#include <limits>

namespace ORVIK {
namespace ALGORITHM {

bool imageBytes(int32_t height, int32_t width, int32_t channels, size_t bytesPerSample,
                size_t *bytes)
{
    if (height <= 0 || width <= 0 || channels <= 0 || bytesPerSample == 0)
        return false;
    constexpr size_t kLimit = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());
    size_t total = static_cast<size_t>(height);
    for (const size_t factor :
         {static_cast<size_t>(width), static_cast<size_t>(channels), bytesPerSample}) {
        // Dividing the limit tests the product without computing it, so the multiplication below
        // cannot wrap; the factors are known to be nonzero here.
        if (total > kLimit / factor)
            return false;
        total *= factor;
    }
    *bytes = total;
    return true;
}

bool hasBuffers(const std::vector<unsigned char *> &buffers, int32_t count, size_t needed)
{
    if (count < 0 || static_cast<size_t>(count) > buffers.size())
        return false;
    // With count 0 and three listed buffers, given is 3; a count of 2 hides the third.
    const size_t given = count == 0 ? buffers.size() : static_cast<size_t>(count);
    if (given < needed)
        return false;
    for (size_t i = 0; i < needed; ++i) {
        if (!buffers[i])
            return false;
    }
    return true;
}

bool lengthCovers(const std::vector<uint64_t> &lengths, size_t index, size_t needed)
{
    // A length that was not given passes, so true does not prove the buffer is large enough.
    return index >= lengths.size() || lengths[index] >= needed;
}

} // namespace ALGORITHM
} // namespace ORVIK
