#pragma once

// Frames of the depth-of-field plug-in's tests from the synthetic stacks.

#include "edfstack.h"
#include "kxdata.h"

#include <cstdint>
#include <cstring>

namespace FuseFrames {

// A new frame of the type holding the image (GRAY16: each sample times 257).
inline ORVIK::GENERAL::KxData *frameOf(const EdfStack::Image &image, ORVIK::GENERAL::image_type type)
{
    auto *frame = new ORVIK::GENERAL::KxData(image.width, image.height, type);
    unsigned char *dst = frame->GetData();
    if (type == ORVIK::GENERAL::IMAGE_GRAY16) {
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            const uint16_t v = uint16_t(image.pixels[i] * 257);
            std::memcpy(dst + 2 * i, &v, 2);
        }
    } else {
        std::memcpy(dst, image.pixels.data(), image.pixels.size());
    }
    return frame;
}

} // namespace FuseFrames
