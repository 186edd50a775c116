#pragma once

// The frames of the fake camera. Sample c of pixel (x, y) of frame number
// frame is base = (x * 7 + y * 31 + c * 85 + frame * 13 + seed * 101) mod 256;
// 8-bit types store base, 16-bit types base * 257. Rows differ for heights up
// to 256 and consecutive frames differ, so row order, flips and stale frames
// show.

#include <cstdint>

namespace FakeCam {

inline int patternBase(int x, int y, int channel, int64_t frame, int seed)
{
    const int64_t v = int64_t(x) * 7 + int64_t(y) * 31 + int64_t(channel) * 85 + frame * 13 +
                      int64_t(seed) * 101;
    return int(((v % 256) + 256) % 256);
}

inline uint8_t pattern8(int x, int y, int channel, int64_t frame, int seed)
{
    return uint8_t(patternBase(x, y, channel, frame, seed));
}

inline uint16_t pattern16(int x, int y, int channel, int64_t frame, int seed)
{
    return uint16_t(patternBase(x, y, channel, frame, seed) * 257);
}

// "texture" pattern: blocks of 4 x 4 pixels of seeded noise, the same for
// every frame number, so shifted frames ("jitter") differ only by the shift.
// Defined for negative coordinates too (blocks by floor division).
inline int textureBase(int x, int y, int channel, int seed)
{
    const int bx = x >= 0 ? x / 4 : -((-x + 3) / 4);
    const int by = y >= 0 ? y / 4 : -((-y + 3) / 4);
    uint32_t h = uint32_t(bx) * 73856093u ^ uint32_t(by) * 19349663u ^
                 uint32_t(channel + 1) * 83492791u ^ uint32_t(seed) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h & 0xffu);
}

} // namespace FakeCam
