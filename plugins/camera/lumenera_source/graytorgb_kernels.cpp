/*
 * Widens gray to RGB one pixel at a time; the vector kernels finish their tails here.
 */
#include "graytorgb_kernels.h"

namespace ORVIK {
namespace PLUGIN {

void grayToRgbScalar(const uint8_t *gray, size_t pixels, uint8_t *rgb)
{
    for (size_t i = 0; i < pixels; ++i, rgb += 3)
        rgb[0] = rgb[1] = rgb[2] = gray[i];
}

} // namespace PLUGIN
} // namespace ORVIK
