/*
 * Reverses bytes or whole pixels in place in portable C++; the vector kernels hand their unswapped
 * middle bytes to the byte version.
 */
#include "op_mirrorflip_kernels.h"

#include <algorithm>
#include <cstring>

namespace ORVIK {
namespace ALGORITHM {

void reverseBytesScalar(unsigned char *data, size_t bytes)
{
    std::reverse(data, data + bytes);
}

void reversePixelsScalar(unsigned char *data, size_t pixels, size_t channels)
{
    // With zero pixels, pixels - 1 below would wrap around.
    if (pixels < 2)
        return;
    if (channels == 1) {
        reverseBytesScalar(data, pixels);
        return;
    }
    unsigned char *left = data;
    unsigned char *right = data + (pixels - 1) * channels;
    unsigned char pixel[16];
    // Three 3-byte pixels: offsets 0 and 6 swap, then both pointers reach 3 and the middle pixel
    // stays.
    for (; left < right; left += channels, right -= channels) {
        std::memcpy(pixel, left, channels);
        std::memcpy(left, right, channels);
        std::memcpy(right, pixel, channels);
    }
}

} // namespace ALGORITHM
} // namespace ORVIK
