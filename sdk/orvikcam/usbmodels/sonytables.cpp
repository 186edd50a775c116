/*
 * Finds the line length of a speed level in a flat cell array.
 */
#include "sonytables.h"

namespace orvikcam {

std::uint32_t SpeedLineLength(const SpeedTable &t, std::uint32_t level, bool usb3, std::uint8_t resolution,
                              bool fullDepth)
{
    std::uint32_t v = t.fallback;
    if (level < t.levels && t.cells) {
        const std::uint32_t r = resolution < t.resolutions ? resolution : 0;
        const std::uint32_t link = usb3 ? 0 : 1;
        // With 3 resolutions, level 1 over USB2, resolution 2 in 8 bits reads cell 23.
        v = t.cells[((level * 2 + link) * t.resolutions + r) * 2 + (fullDepth ? 0 : 1)];
    }
    if (t.doubleUsb2Full && !usb3 && fullDepth)
        v *= 2;
    return v;
}

} // namespace orvikcam
