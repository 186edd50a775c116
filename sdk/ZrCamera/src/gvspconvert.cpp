#include "gvspconvert.h"

#include <cstring>

namespace {

bool copiedInStandardForm(std::uint32_t format)
{
    return format == 0x01080001 || format == 0x01080002 || (format >= 0x01080008 && format <= 0x0108000B);
}

} // namespace

bool GvspConvertFrame(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                      std::uint8_t *output, std::uint32_t capacity)
{
    if (!input || !output)
        return false;
    if (mode == 5 || (mode == 0 && copiedInStandardForm(pixelFormat))) {
        if (n > capacity)
            return false;
        std::memcpy(output, input, n);
        return true;
    }
    return false;
}
