#pragma once

// One pipeline front buffer: the node a receiving thread fills with a raw
// frame and hands to the pipeline thread. capacity is the byte size of the
// block at data; nothing is ever written past it.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

struct FrameInfo {
    std::uint32_t flags = 0; // 0x01 sequence, 0x02 time stamp, 0x04..0x20 trailer values 2 to 5
    std::uint32_t sequence = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t value2 = 0;
    std::uint16_t value3 = 0;
    std::uint16_t value4 = 0;
    std::uint32_t value5 = 0;
};

struct FrontBuffer {
    std::uint32_t pixelFormat = 0; // raw pixel-format code; 1..4 and 10 are two bytes a pixel
    bool hasRegion = false;
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint8_t *data = nullptr;
    std::size_t capacity = 0;
    std::size_t offset = 0;
    std::uint32_t trailerLength = 0;
    FrameInfo info;
};

} // namespace orvikcam
