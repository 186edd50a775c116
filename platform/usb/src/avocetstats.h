#pragma once

// The Avocet FPGA's statistics block of one frame (9216 bytes): nine
// 1024-byte sub-blocks, each a 16-byte header (B7 B7 00 00, 1, sub-block
// index, 0, 0, split count u32 LE, 0) and u32 LE words; sub-blocks 0-7 carry
// 252 words, sub-block 8 65. Words: 1024 cells of the 32 x 32 grid (10-bit
// means a << 20 | b << 10 | c of the mosaic's even-even, mixed and odd-odd
// sites), 1024 over-exposure counts (samples >= 250), the 16-bin frame
// histogram of luma ((a + b + c) x 85) >> 10 in pixels, the AE window's luma
// sum, the window's histogram. Measured on the 2 x 2 quads at every eighth
// row and column, each standing for 64 pixels.

#include "simframes.h"

#include <cstdint>
#include <vector>

namespace Usb {

struct StatsWindow
{
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // pixels; empty when x1 <= x0 or y1 <= y0
};

std::vector<uint8_t> avocetStatsBlock(const SimFrameSource &source, uint64_t frame, uint32_t width, uint32_t height,
                                      double exposure, const StatsWindow &window, uint32_t split);

} // namespace Usb
