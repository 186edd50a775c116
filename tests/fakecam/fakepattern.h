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

// The texture out of focus: the mean of 16 texture samples 4 pixels apart
// around (x, y), so the 4 x 4 blocks blur into each other.
inline int defocusedTextureBase(int x, int y, int channel, int seed)
{
    int sum = 0;
    for (int dy = -6; dy <= 6; dy += 4)
        for (int dx = -6; dx <= 6; dx += 4)
            sum += textureBase(x + dx, y + dy, channel, seed);
    return (sum + 8) / 16;
}

// Focus sweep: whether column x of a frame width wide lies in the sharp band
// of frame number frame (band frame mod bands of bands).
inline bool inFocus(int x, int width, int64_t frame, int bands)
{
    if (bands <= 0 || width <= 0)
        return true;
    const int64_t band = ((frame % bands) + bands) % bands;
    const int64_t begin = band * width / bands;
    const int64_t end = (band + 1) * width / bands;
    return x >= begin && x < end;
}

} // namespace FakeCam
