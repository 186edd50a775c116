#pragma once

// Bayer to 24-bit colour conversions of the format conversion export, and the
// gamma table the camera sets send for "Gamma".
//
// Input rows follow each other without padding: method 0 one byte per site,
// methods 1 and 2 two bytes per site, little-endian, 10 or 12 significant
// bits. Output: three bytes per pixel, first = the colour of the sites at
// even rows and columns, third = the colour at odd rows and columns, second
// green (R,G,B for a red top-left site, B,G,R for blue); the wide output of
// methods 1 and 2 has the same layout in u32 with the full sample values.
// Sizes must be positive and even (whole 2 x 2 cells).

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t kConvertImageSize = 28673;   // size not positive, or odd
constexpr std::uint32_t kConvertImageNull = 28675;   // a buffer missing, gamma out of range
constexpr std::uint32_t kConvertMethod = 28676;      // method other than 0, 1, 2

// The 8-bit and 32-bit planes of methods 1 and 2; a caller converting many
// frames keeps one and the planes grow only when the frame does.
struct DemosaicWorkArea {
    std::vector<std::uint8_t> plane8;
    std::vector<std::uint32_t> plane32;
};

// Method 0: every cell's two non-green samples for all four pixels, each row
// its own green. 0; -1 for missing input or output, or a size below 1;
// 28673 for an odd size.
int DemosaicNearest8(const std::uint8_t *input, int width, int height, std::uint8_t *output);

// Methods 1 and 2: interior cells interpolate green, border cells as method 0;
// the 8-bit plane is the sample shifted right by 2 (10 bits) or 4 (12 bits).
// 0, 28673 or 28675; nothing written on failure.
std::uint32_t DemosaicBlock10(const std::uint8_t *input, std::uint8_t *output, std::uint32_t *wide, int height,
                              int width, DemosaicWorkArea *work = nullptr);
std::uint32_t DemosaicBlock12(const std::uint8_t *input, std::uint8_t *output, std::uint32_t *wide, int height,
                              int width, DemosaicWorkArea *work = nullptr);

// table[i] = 255 * (i / 255)^gamma truncated; 0 < gamma <= 5, else 28675 and
// the table is unchanged.
std::uint32_t BuildGammaTable(double gamma, std::uint32_t *table);

// The export's dispatch by method: 28675 for a missing input or output (and
// for methods 1 and 2 a missing wide output), 28676 for another method;
// method 0 answers 0xFFFFFFFF for a size below 1.
std::uint32_t ConvertBayerByMethod(std::uint32_t method, const std::uint8_t *input, int width, int height,
                                   std::uint8_t *output, std::uint32_t *wide);
