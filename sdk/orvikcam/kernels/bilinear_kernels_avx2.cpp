// Bilinear interior in 256-bit lanes: the loop of bilinear_rows_p.h for this
// set, with the three-channel rows written by explicit lanes (the compiler
// does not vectorise the interleaved stores well).

#include "bayersite_p.h"
#include "demosaic_kernels.h"
#include "samples.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2")
namespace orvikcam::avx2 {

namespace {

// Byte shuffles that spread three planes of samples of `Size` bytes into
// interleaved pixels, per 128-bit half: entry [k][p][j] gives byte j of the
// k-th 16 output bytes its byte from plane p (0x80: none).
struct SpreadMasks {
    std::uint8_t m[3][3][16];
};

constexpr SpreadMasks spreadMasks(int size)
{
    SpreadMasks t{};
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            for (int j = 0; j < 16; ++j) {
                const int n = 16 * k + j, element = n / size;
                t.m[k][p][j] = std::uint8_t(element % 3 == p ? (element / 3) * size + n % size : 0x80);
            }
    return t;
}

constexpr SpreadMasks kSpread1 = spreadMasks(1);
constexpr SpreadMasks kSpread2 = spreadMasks(2);

template <typename Sample>
inline __m256i spreadMask(int k, int p)
{
    const SpreadMasks &t = sizeof(Sample) == 1 ? kSpread1 : kSpread2;
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.m[k][p])));
}

// The pixels of planes c0, c1, c2 (one vector each) as 96 interleaved bytes at o.
template <typename Sample>
inline void storeInterleaved(Sample *o, __m256i c0, __m256i c1, __m256i c2)
{
    __m256i v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, spreadMask<Sample>(k, 0)),
                                               _mm256_shuffle_epi8(c1, spreadMask<Sample>(k, 1))),
                               _mm256_shuffle_epi8(c2, spreadMask<Sample>(k, 2)));
    // Low halves hold the first half of the pixels, high halves the second.
    auto *bytes = reinterpret_cast<__m256i *>(o);
    _mm256_storeu_si256(bytes, _mm256_permute2x128_si256(v[0], v[1], 0x20));
    _mm256_storeu_si256(bytes + 1, _mm256_permute2x128_si256(v[2], v[0], 0x30));
    _mm256_storeu_si256(bytes + 2, _mm256_permute2x128_si256(v[1], v[2], 0x31));
}

template <typename Sample>
inline __m256i load(const Sample *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

template <typename Sample>
inline __m256i one()
{
    return sizeof(Sample) == 1 ? _mm256_set1_epi8(1) : _mm256_set1_epi16(1);
}

// (a + b + 1) >> 1 and a - b in the sample's lanes.
template <typename Sample>
inline __m256i roundedAvg(__m256i a, __m256i b)
{
    return sizeof(Sample) == 1 ? _mm256_avg_epu8(a, b) : _mm256_avg_epu16(a, b);
}

template <typename Sample>
inline __m256i minus(__m256i a, __m256i b)
{
    return sizeof(Sample) == 1 ? _mm256_sub_epi8(a, b) : _mm256_sub_epi16(a, b);
}

// A pair sum's low bit.
template <typename Sample>
inline __m256i lowBit(__m256i a, __m256i b)
{
    return _mm256_and_si256(_mm256_xor_si256(a, b), one<Sample>());
}

// (a + b) >> 1 without wider lanes.
template <typename Sample>
inline __m256i halfSum(__m256i a, __m256i b)
{
    return minus<Sample>(roundedAvg<Sample>(a, b), lowBit<Sample>(a, b));
}

// (a + b + c + d) >> 2 from h1 = (a + b) >> 1, l1 = (a + b) & 1 and h2, l2
// of c, d: it is (h1 + h2 + 1) >> 1 when both low bits are set, else
// (h1 + h2) >> 1.
template <typename Sample>
inline __m256i quarterSum(__m256i h1, __m256i l1, __m256i h2, __m256i l2)
{
    return minus<Sample>(roundedAvg<Sample>(h1, h2),
                         _mm256_andnot_si256(_mm256_and_si256(l1, l2), lowBit<Sample>(h1, h2)));
}

// Cells from column 2 in blocks of one vector of samples, as bilinearCells
// computes them; returns the cells done. Only three-channel rows.
template <typename Sample, int P, bool EvenGreen, int Colour>
int bilinearLaneCells(const Sample *up, const Sample *mid, const Sample *down, int cells, Sample *o)
{
    if constexpr (P != 3) {
        return 0;
    } else {
        constexpr int lanes = 32 / int(sizeof(Sample));
        constexpr int blockCells = lanes / 2;
        const int blocks = cells / blockCells;
        // Blocks start on even columns, so lane parity is column parity.
        const __m256i green = sizeof(Sample) == 1
                                  ? _mm256_set1_epi16(EvenGreen ? 0x00ff : std::int16_t(0xff00))
                                  : _mm256_set1_epi32(EvenGreen ? 0x0000ffff : std::int32_t(0xffff0000u));
        for (int b = 0; b < blocks; ++b) {
            const std::ptrdiff_t x = 2 + std::ptrdiff_t(b) * lanes;
            const __m256i ul = load(up + x - 1), uc = load(up + x), ur = load(up + x + 1);
            const __m256i ml = load(mid + x - 1), mc = load(mid + x), mr = load(mid + x + 1);
            const __m256i dl = load(down + x - 1), dc = load(down + x), dr = load(down + x + 1);
            const __m256i h = halfSum<Sample>(ml, mr), v = halfSum<Sample>(uc, dc);
            const __m256i cross = quarterSum<Sample>(v, lowBit<Sample>(uc, dc), h, lowBit<Sample>(ml, mr));
            const __m256i diag = quarterSum<Sample>(halfSum<Sample>(ul, ur), lowBit<Sample>(ul, ur),
                                                    halfSum<Sample>(dl, dr), lowBit<Sample>(dl, dr));
            const __m256i g = _mm256_blendv_epi8(cross, halfSum<Sample>(mc, ul), green);
            const __m256i colour = _mm256_blendv_epi8(mc, h, green);
            const __m256i other = _mm256_blendv_epi8(diag, v, green);
            if constexpr (Colour == 0)
                storeInterleaved(o + x * 3, colour, g, other);
            else
                storeInterleaved(o + x * 3, other, g, colour);
        }
        return blocks * blockCells;
    }
}

} // namespace

#include "bilinear_rows_p.h"
} // namespace orvikcam::avx2

#pragma GCC pop_options
