#include "dibconversion.h"

namespace ORVIK {
namespace PLUGIN {

// One pass: each output row is read from its source row with the first and
// third byte of every pixel exchanged.
bool dibToRgb(const uint8_t *sample, size_t sampleBytes, int width, int biHeight, uint8_t *rgb)
{
    if (!sample || !rgb || width <= 0 || biHeight == 0 || biHeight == INT32_MIN)
        return false;
    const bool topDown = biHeight < 0;
    const size_t height = size_t(topDown ? -int64_t(biHeight) : biHeight);
    const size_t stride = dibStride(width);
    if (sampleBytes / stride < height)
        return false;
    const size_t rowBytes = size_t(width) * 3;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *in = sample + (topDown ? y : height - 1 - y) * stride;
        uint8_t *out = rgb + y * rowBytes;
        for (size_t x = 0; x < rowBytes; x += 3) {
            out[x] = in[x + 2];
            out[x + 1] = in[x + 1];
            out[x + 2] = in[x];
        }
    }
    return true;
}

} // namespace PLUGIN
} // namespace ORVIK
