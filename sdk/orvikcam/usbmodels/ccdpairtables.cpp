// Start tables and tone tables of the CCD pairs. Agate's long tables are the
// 1.4-megapixel ones. The others are built by rule: their telling rows (head,
// readout select, speed row, waits) carry the camera's values; every other
// row is a placeholder register with value 0 at its place and count, so a
// real camera will not run on them.

#include "ccdpair.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvikcam {

namespace {

// Long form: (16, 1), the head wait, the readout select 144 / 145, registers
// from 1024 up, and the tail with the speed row 48 and the 30 and 48 ms waits.
CcdTable longTable(std::size_t count, std::uint32_t headWait, std::uint32_t r144, std::uint32_t r145)
{
    CcdTable t {{16, 1}, {kCcdPause, headWait}, {144, r144}, {145, r145}};
    const CcdTable tail {{48, 1}, {17, 1}, {kCcdPause, 30}, {19, 1}, {kCcdPause, 48}, {19, 0}, {21, 1}};
    for (std::uint32_t reg = 1024; t.size() + tail.size() < count; ++reg)
        t.push_back({reg, 0});
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}

// Short form: (127, 0), (16, 1), 48 ms, (0, 4), 1 ms, (127, 1), the readout
// select (register 144, as in the long tables) where a model has two
// readouts, paged placeholder registers (sent as their low 8 bits, none
// landing on a telling, gain or exposure register) and the tail with the
// speed row.
CcdTable shortTable(std::size_t count, std::uint32_t speedCode, bool agate, std::uint32_t readout = 0)
{
    CcdTable t {{127, 0}, {16, 1}, {kCcdPause, 48}, {0, 4}, {kCcdPause, 1}, {127, 1}};
    if (readout)
        t.push_back({144, readout}); // the readout select, as in the long tables
    CcdTable tail {{speedCode, 1}, {32, 1}, {17, 1}, {19, 1}, {kCcdPause, 48}, {19, 0}, {21, 1}};
    if (agate)
        tail.insert(tail.begin(), {54, 0});
    for (std::uint32_t reg = 0x101; t.size() + tail.size() < count; ++reg) {
        const std::uint32_t low = reg & 0xFF;
        const bool telling = low == 0 || low == 1 || low == 16 || low == 48 || low == 54 || low == 55 || low == 98 ||
                             low == 99 || low == 127 || low == 144;
        if (!telling)
            t.push_back({reg, 0});
    }
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}

// Monotonic through 0 up to the last zero input, the telling rows at 16,
// 64, 128, 192 and 224, and 255 at 255; linear between them, at least 1
// above the zeros.
std::array<std::uint8_t, 256> toneTable(int lastZero, const int (&rows)[5])
{
    const int x[7] = {lastZero, 16, 64, 128, 192, 224, 255};
    const int y[7] = {0, rows[0], rows[1], rows[2], rows[3], rows[4], 255};
    std::array<std::uint8_t, 256> t {};
    for (int i = 0; i < 256; ++i) {
        if (i <= lastZero)
            continue;
        int k = 0;
        while (x[k + 1] < i)
            ++k;
        const long v = std::lround(y[k] + double(y[k + 1] - y[k]) * (i - x[k]) / (x[k + 1] - x[k]));
        t[std::size_t(i)] = std::uint8_t(std::max(1L, v));
    }
    return t;
}

} // namespace

const CcdTable &CcdPairTable(CcdPair model, bool v2, std::uint8_t r, bool longForm)
{
    static const CcdTable agateShort = shortTable(108, 48, true);
    static const CcdTable beryl[2][2] = {{longTable(440, 16, 6, 6), shortTable(196, 0xFF30, false, 6)},
                                         {longTable(169, 16, 2, 1), shortTable(134, 0xFF30, false, 2)}};
    static const CcdTable berylV2[2] = {longTable(435, 16, 6, 6), longTable(164, 16, 2, 1)};
    static const CcdTable cinnabar[2][2] = {{longTable(441, 48, 6, 6), shortTable(223, 0xFF30, false, 6)},
                                            {longTable(309, 16, 4, 4), shortTable(148, 0xFF30, false, 4)}};
    static const CcdTable cinnabarV2[2] = {longTable(436, 48, 6, 6), longTable(304, 16, 4, 4)};
    static const CcdTable agateV2 = StromaV2Table();
    const int i = r ? 1 : 0;
    switch (model) {
    case CcdPair::Agate: return v2 ? agateV2 : longForm ? StromaNewTable() : agateShort;
    case CcdPair::Beryl: return v2 ? berylV2[i] : beryl[i][longForm ? 0 : 1];
    default: return v2 ? cinnabarV2[i] : cinnabar[i][longForm ? 0 : 1];
    }
}

std::vector<std::uint16_t> CcdPairTimingList(CcdPair model, std::uint8_t r)
{
    // {VMAX, A, line length, B, field mode}
    struct T {
        std::uint16_t v, a, l, b, mode;
    };
    T t {1054, 474, 1834, 30, 1};
    if (model == CcdPair::Beryl)
        t = r ? T {252, 252, 2300, 12, 1} : T {818, 260, 2308, 50, 2};
    else if (model == CcdPair::Cinnabar)
        t = r ? T {1023, 366, 2926, 63, 1} : T {1040, 366, 2926, 80, 2};
    return {0, t.v, 1, 0, 2, t.a, 3, t.l, 4, t.b, 5, t.v, 6, t.a, 7, t.l, 9, 1, 0xFFFF, 10, 9, 0, 8, t.mode};
}

const std::uint8_t *CcdPairToneTable(CcdPair model)
{
    static const auto agate = toneTable(11, {2, 55, 117, 181, 223});
    static const auto beryl = toneTable(12, {1, 52, 119, 185, 223});
    static const auto cinnabar = toneTable(12, {1, 53, 121, 188, 224});
    switch (model) {
    case CcdPair::Agate: return agate.data();
    case CcdPair::Beryl: return beryl.data();
    default: return cinnabar.data();
    }
}

} // namespace orvikcam
