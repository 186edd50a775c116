// Scalar RGB24 conversions: the reference of every vector form.

#include "torgb24_kernels.h"

#include <cstdint>

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {
namespace scalar {

void gray8(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, dst += 3) {
        const unsigned char v = src[i];
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
    }
}

void gray16(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, src += 2, dst += 3) {
        const unsigned sample = unsigned(src[0]) | (unsigned(src[1]) << 8);
        // Single precision, truncated: 65535 gives 254.
        const uint8_t v = uint8_t(int(float(sample) * (1.0f / 65536.0f) * 255.0f));
        dst[0] = v;
        dst[1] = v;
        dst[2] = v;
    }
}

void rgba32(unsigned char *dst, const unsigned char *src, std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

} // namespace scalar
} // namespace torgb24
} // namespace GENERAL
} // namespace ORVIK
