/*
 * Turns raw Bayer samples into three-value pixels and computes a 256-entry power curve.
 * ConvertBayerByMethod picks the route: method 0 works directly on the input bytes, while methods
 * 1 and 2 first unpack two-byte samples into an 8-bit and a 32-bit plane and run the same kernel
 * over each. Both routes step through whole 2 x 2 cells, so sizes are checked before the first
 * cell is touched. The only state kept between calls is one work area per thread.
 */
#include "demosaic.h"

#include <cmath>
#include <cstring>

namespace {

bool isWholeCells(int width, int height)
{
    return width % 2 == 0 && height % 2 == 0;
}

// One 2 x 2 cell with top-left (y, x), nearest form: p plane, w row length.
template <typename Sample, typename Out>
inline void nearestCell(const Sample *p, std::size_t w, Out *out, std::size_t y, std::size_t x)
{
    // Samples 10 20 over 30 40 give 10,20,40 for both upper pixels and 10,30,40 for both lower
    // ones.
    const Sample *r0 = p + y * w + x;
    const Sample *r1 = r0 + w;
    Out *o0 = out + (y * w + x) * 3;
    Out *o1 = o0 + w * 3;
    const Out first = Out(r0[0]), third = Out(r1[1]);
    o0[0] = o0[3] = first;
    o0[1] = o0[4] = Out(r0[1]);
    o0[2] = o0[5] = third;
    o1[0] = o1[3] = first;
    o1[1] = o1[4] = Out(r1[0]);
    o1[2] = o1[5] = third;
}

// Six output bytes (first, green, third twice) as the low bytes of a word
// stored whole: eight bytes, the two past the cell rewritten by the next one.
inline void storeCellRow(std::uint8_t *o, std::uint8_t first, std::uint8_t green, std::uint8_t third)
{
    // For 0x11, 0x22 and 0x33 the word is 0x332211332211, stored as 11 22 33 11 22 33 00 00; both
    // branches below write these same bytes.
    const std::uint64_t three = std::uint64_t(first) | std::uint64_t(green) << 8 | std::uint64_t(third) << 16;
    const std::uint64_t word = three | three << 24;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(o, &word, 8);
#else
    for (int i = 0; i < 8; ++i)
        o[i] = std::uint8_t(word >> (8 * i));
#endif
}

// Method 0 over one pair of rows: every cell but the last with whole-word
// stores, the last byte by byte (nothing is written past the output).
void nearestRowPair(const std::uint8_t *__restrict r0, std::size_t w, std::uint8_t *__restrict o0)
{
    const std::uint8_t *__restrict r1 = r0 + w;
    std::uint8_t *__restrict o1 = o0 + w * 3;
    const std::size_t last = w - 2;
    // Cells must run left to right, since each store leaves two zero bytes at the start of the
    // next cell.
    for (std::size_t x = 0; x < last; x += 2) {
        storeCellRow(o0 + x * 3, r0[x], r0[x + 1], r1[x + 1]);
        storeCellRow(o1 + x * 3, r0[x], r1[x], r1[x + 1]);
    }
    // A whole-word store here would run two bytes into the following row, or past the buffer on
    // the last one. At width 2 the loop is skipped and this is the only cell.
    nearestCell(r0, w, o0, 0, last);
}

// Reads one row and column before the cell and one beyond it, so the caller must keep it off the
// image edge. Sums are taken in 32 bits and the mean is truncated: 10, 20, 30 and 41 give 101 / 4
// = 25.
template <typename Sample, typename Out>
inline void interpolatedCell(const Sample *p, std::size_t w, Out *out, std::size_t y, std::size_t x)
{
    const Sample *r0 = p + y * w + x;
    const Sample *rm = r0 - w;
    const Sample *r1 = r0 + w;
    const Sample *r2 = r1 + w;
    const std::uint32_t g00 = (std::uint32_t(rm[0]) + r0[-1] + r0[1] + r1[0]) / 4;
    const std::uint32_t g11 = (std::uint32_t(r0[1]) + r1[0] + r1[2] + r2[1]) / 4;
    Out *o0 = out + (y * w + x) * 3;
    Out *o1 = o0 + w * 3;
    const Out first = Out(r0[0]), third = Out(r1[1]);
    o0[0] = first, o0[1] = Out(g00), o0[2] = third;
    o0[3] = first, o0[4] = Out(g11), o0[5] = third;
    o1[0] = first, o1[1] = Out(r1[0]), o1[2] = third;
    o1[3] = first, o1[4] = Out(g11), o1[5] = third;
}

template <typename Sample, typename Out>
void blockKernel(const Sample *p, std::size_t w, std::size_t h, Out *out)
{
    for (std::size_t y = 0; y < h; y += 2) {
        // A 6 x 6 image has a single interior cell, at (2, 2); with 4 rows or fewer every cell
        // takes the nearest form.
        const bool borderRow = y < 2 || y + 2 >= h;
        for (std::size_t x = 0; x < w; x += 2) {
            if (borderRow || x < 2 || x + 2 >= w)
                nearestCell(p, w, out, y, x);
            else
                interpolatedCell(p, w, out, y, x);
        }
    }
}

std::uint32_t demosaicBlock(const std::uint8_t *input, std::uint8_t *output, std::uint32_t *wide, int height,
                            int width, unsigned shift, DemosaicWorkArea *work)
{
    // Size is judged before the pointers, so an odd size with a missing buffer reports the size.
    if (height < 1 || width < 1 || !isWholeCells(width, height))
        return kConvertImageSize;
    if (!input || !output || !wide)
        return kConvertImageNull;
    const std::size_t w = std::size_t(width), h = std::size_t(height), n = w * h;
    DemosaicWorkArea local;
    DemosaicWorkArea &area = work ? *work : local;
    // The planes never shrink and may exceed n; the kernels are bounded by w and h, not by the
    // vector size.
    if (area.plane8.size() < n) {
        area.plane8.resize(n);
        area.plane32.resize(n);
    }
    std::uint8_t *p8 = area.plane8.data();
    std::uint32_t *p32 = area.plane32.data();
    for (std::size_t i = 0; i < n; ++i) {
        // With 12-bit samples, bytes BC 0A form 0xABC: the wide plane keeps 0xABC and the 8-bit
        // plane gets 0xAB after the shift by 4.
        const std::uint32_t v = std::uint32_t(input[2 * i]) | std::uint32_t(input[2 * i + 1]) << 8;
        p32[i] = v;
        p8[i] = std::uint8_t(v >> shift);
    }
    blockKernel(p8, w, h, output);
    blockKernel(p32, w, h, wide);
    return 0;
}

} // namespace

int DemosaicNearest8(const std::uint8_t *input, int width, int height, std::uint8_t *output)
{
    if (!input || !output || width < 1 || height < 1)
        return -1;
    if (!isWholeCells(width, height))
        return int(kConvertImageSize);
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    for (std::size_t y = 0; y < h; y += 2)
        nearestRowPair(input + y * w, w, output + y * w * 3);
    return 0;
}

std::uint32_t DemosaicBlock10(const std::uint8_t *input, std::uint8_t *output, std::uint32_t *wide, int height,
                              int width, DemosaicWorkArea *work)
{
    return demosaicBlock(input, output, wide, height, width, 2, work);
}

std::uint32_t DemosaicBlock12(const std::uint8_t *input, std::uint8_t *output, std::uint32_t *wide, int height,
                              int width, DemosaicWorkArea *work)
{
    return demosaicBlock(input, output, wide, height, width, 4, work);
}

// The condition is written as a negated range so that a NaN gamma is refused too. The table must
// hold 256 entries.
std::uint32_t BuildGammaTable(double gamma, std::uint32_t *table)
{
    if (!table || !(gamma > 0.0 && gamma <= 5.0))
        return kConvertImageNull;
    // With gamma 2, entry 128 is 255 * (128 / 255)^2 = 64.25, stored as 64; the ends stay at 0 and
    // 255.
    for (int i = 0; i < 256; ++i)
        table[i] = std::uint32_t(255.0 * std::pow(double(i) / 255.0, gamma));
    return 0;
}

std::uint32_t ConvertBayerByMethod(std::uint32_t method, const std::uint8_t *input, int width, int height,
                                   std::uint8_t *output, std::uint32_t *wide)
{
    if (!input || !output)
        return kConvertImageNull;
    // One area per thread lets concurrent conversions run without a lock; its planes stay
    // allocated until the thread ends.
    thread_local DemosaicWorkArea work;
    switch (method) {
    case 0: return std::uint32_t(DemosaicNearest8(input, width, height, output));
    case 1: return DemosaicBlock10(input, output, wide, height, width, &work);
    case 2: return DemosaicBlock12(input, output, wide, height, width, &work);
    default: return kConvertMethod;
    }
}
