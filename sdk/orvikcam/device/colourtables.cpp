/*
 * Builds the colour lookup tables at compile time, one entry per possible byte value, so the pixel
 * code only reads finished constants. The assertions check end points of the results during the
 * build.
 */
#include "colourtables.h"

namespace orvikcam {

namespace {

constexpr YuvToRgbTables makeYuvToRgbTables()
{
    YuvToRgbTables t {};
    for (int i = 0; i < 256; ++i) {
        const int c = i - 128;
        const float fc = static_cast<float>(c);
        // c + 112 equals i - 16, so entry 0 is -16 x 1.164 = -18.6, cut to -18.
        t.luma[i] = static_cast<std::int32_t>(static_cast<float>(c + 112) * 1.164f);
        t.c0391[i] = static_cast<std::int32_t>(fc * 0.391f);
        t.c0813[i] = static_cast<std::int32_t>(fc * 0.813f);
        t.c1596[i] = static_cast<std::int32_t>(fc * 1.596f);
        t.c2018[i] = static_cast<std::int32_t>(fc * 2.018f);
    }
    return t;
}

constexpr LumaTables makeLumaTables()
{
    LumaTables t {};
    for (int i = 0; i < 256; ++i) {
        t.r0299[i] = static_cast<std::uint8_t>(i * 0.299);
        t.g0587[i] = static_cast<std::uint8_t>(i * 0.587);
        t.b0114[i] = static_cast<std::uint8_t>(i * 0.114);
    }
    return t;
}

} // namespace

// The extern declarations in the header give these constexpr objects external linkage; without
// them each would be local to this source.
constexpr YuvToRgbTables kYuvToRgbTables = makeYuvToRgbTables();
constexpr LumaTables kLumaTables = makeLumaTables();

static_assert(kYuvToRgbTables.luma[0] == -18 && kYuvToRgbTables.luma[16] == 0
              && kYuvToRgbTables.luma[255] == 278);
static_assert(kYuvToRgbTables.c2018[0] == -258 && kYuvToRgbTables.c2018[255] == 256);
static_assert(kYuvToRgbTables.c0391[0] == -50 && kYuvToRgbTables.c0391[255] == 49);
// 76 + 149 + 29: each product drops its fraction, so the sum stays below 255.
static_assert(kLumaTables.r0299[255] + kLumaTables.g0587[255] + kLumaTables.b0114[255] == 254);

} // namespace orvikcam
