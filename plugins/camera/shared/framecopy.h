#pragma once

// Copies a packed RGB24 image of width x height into a frame, only when the
// frame accepts the size (KxData::Resize within its capacity) and the
// source holds the bytes: the copy never reads past the source's available
// bytes nor writes past the frame's buffer. False (nothing copied, the
// frame's size unchanged) otherwise.

#include "kxdata.h"

#include <cstddef>
#include <cstring>

namespace ORVIK {
namespace PLUGIN {

inline bool copyRgbIntoFrame(ORVIK::GENERAL::KxData *frame, const unsigned char *source, size_t available,
                             int width, int height)
{
    if (!frame || !source || width <= 0 || height <= 0)
        return false;
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (bytes > available || bytes > frame->m_capacity)
        return false;
    if (!frame->Resize(width, height))
        return false;
    std::memcpy(frame->GetData(), source, bytes);
    return true;
}

} // namespace PLUGIN
} // namespace ORVIK
