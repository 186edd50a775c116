#pragma once

// One pipeline front buffer: the node a receiving thread fills with a raw
// frame and hands to the pipeline thread. capacity is the byte size of the
// block at data; nothing is ever written past it.

#include "frameinfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvikcam {

struct FrontBuffer {
    std::uint32_t pixelFormat = 0; // raw pixel-format code; 1..4 and 10 are two bytes a pixel
    bool hasRegion = false;
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint8_t *data = nullptr;
    std::size_t capacity = 0;
    std::size_t offset = 0;
    std::uint32_t trailerLength = 0;
    FrameInfo info{};
};

// The two frame hooks a device that fills front buffers itself (GigE) gets
// at open, through the pipeline's EnsureOpen (its first argument points to
// one): take a free node (null when none is free), give a node back (ok false:
// the frame failed and the node goes back to the free list).
struct FrontBufferHooks {
    std::function<FrontBuffer *()> take;
    std::function<void(FrontBuffer *, bool ok)> give;
};

} // namespace orvikcam
