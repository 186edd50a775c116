// Compiled with -mavx2 and entered only when the processor has AVX2: include
// nothing here whose inline functions other files also instantiate.
#include "colortransfer_kernels.h"

#include <immintrin.h>

namespace ORVIK {
namespace UI {
namespace ColorTransferKernels {

namespace {

using V = __m256i;

// Byte shuffles of 16 packed pixels: split[c][k] takes channel c out of the
// k-th 16-byte chunk, join[k][c] puts channel c into chunk k; -128 gives 0.
struct ShuffleMasks
{
    // Each innermost row is 16 bytes, so with the table's alignment load128 can read any of them
    // as an aligned vector.
    int8_t split[3][3][16];
    int8_t join[3][3][16];
};

constexpr ShuffleMasks makeShuffleMasks()
{
    ShuffleMasks m{};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                // Pixel i keeps channel c in byte 3 * i + c of the 48. Green of pixel 5 is byte
                // 16, so it is taken from chunk 1 at index 0 and the masks of the other two chunks
                // have -128 there.
                const int from = 3 * i + c - 16 * k;
                m.split[c][k][i] = int8_t(from >= 0 && from < 16 ? from : -128);
                // The reverse mapping: output byte 16 has 16 % 3 = 1 and 16 / 3 = 5, so it
                // receives green of pixel 5.
                const int at = 16 * k + i;
                m.join[k][c][i] = int8_t(at % 3 == c ? at / 3 : -128);
            }
    return m;
}

// Computed at compile time, so no initialiser of this file runs on a processor without AVX2.
alignas(16) constexpr ShuffleMasks kShuffle = makeShuffleMasks();

// Per hue sector 0..6, whether a channel takes the maximum or the middle
// value M (else the minimum).
alignas(16) constexpr int8_t kRedMax[16] = {-1, 0, 0, 0, 0, -1, -1};
// These six tables state the same order as kPick in the scalar step and must change together with
// it. In sector 1, for example, red is the middle value, green the maximum and blue the minimum.
alignas(16) constexpr int8_t kRedMiddle[16] = {0, -1, 0, 0, -1, 0, 0};
alignas(16) constexpr int8_t kGreenMax[16] = {0, -1, -1, 0, 0, 0, 0};
alignas(16) constexpr int8_t kGreenMiddle[16] = {-1, 0, 0, -1, 0, 0, -1};
alignas(16) constexpr int8_t kBlueMax[16] = {0, 0, 0, -1, -1, 0, 0};
alignas(16) constexpr int8_t kBlueMiddle[16] = {0, 0, -1, 0, 0, -1, 0};

// A template argument of run and finish, so the choice costs no branch per vector.
enum SaturationKind { kNoSaturation, kPerPixelFactor, kNegativeFactor };

inline __m128i load128(const void *p)
{
    // An aligned load: p must be a multiple of 16, which the alignas on the tables and on the
    // setup arrays provides.
    return _mm_load_si128(static_cast<const __m128i *>(p));
}

inline V broadcast(const void *table)
{
    // AVX2 byte shuffles work within each 128-bit half, so both halves need their own copy of the
    // 16 entries.
    return _mm256_broadcastsi128_si256(load128(table));
}

inline V splat(int v)
{
    return _mm256_set1_epi16(short(v));
}

inline V channelOf(__m128i c0, __m128i c1, __m128i c2, int c)
{
    // For each byte exactly one of the three shuffles delivers a value and the other two give 0,
    // so OR merges them.
    const __m128i bytes =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, load128(kShuffle.split[c][0])),
                                  _mm_shuffle_epi8(c1, load128(kShuffle.split[c][1]))),
                     _mm_shuffle_epi8(c2, load128(kShuffle.split[c][2])));
    return _mm256_cvtepu8_epi16(bytes);
}

inline __m128i toBytes(V v)
{
    // Packing the two 128-bit halves keeps the pixels in order; a 256-bit pack would interleave
    // the halves.
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

inline __m128i joined(__m128i r, __m128i g, __m128i b, int k)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, load128(kShuffle.join[k][0])),
                                     _mm_shuffle_epi8(g, load128(kShuffle.join[k][1]))),
                        _mm_shuffle_epi8(b, load128(kShuffle.join[k][2])));
}

// n / den, both unsigned 16-bit, for n < den << Bits (restoring division;
// n - t wraps above n exactly when t > n).
template <int Bits>
inline V quotient(V n, V den)
{
    // The shifted divisor has to fit 16 bits: for 8 quotient bits and a divisor of at most 255 it
    // is at most 32640.
    V t = _mm256_slli_epi16(den, Bits - 1);
    V clearBits = _mm256_setzero_si256();
    for (int k = 0; k < Bits; ++k) {
        const V rest = _mm256_min_epu16(n, _mm256_sub_epi16(n, t));
        // The comparison gives -1 where nothing was subtracted, so clearBits collects the zero
        // bits of the quotient. For 100 / 30 with 6 bits only the last two steps subtract,
        // clearBits is 60 and 60 ^ 63 = 3. A lane with n and den both 0, as gray pixels can have,
        // yields 0.
        clearBits = _mm256_sub_epi16(_mm256_add_epi16(clearBits, clearBits),
                                     _mm256_cmpeq_epi16(rest, n));
        n = rest;
        t = _mm256_srli_epi16(t, 1);
    }
    return _mm256_xor_si256(clearBits, splat((1 << Bits) - 1));
}

// Unsigned x / 255 for x <= 65280.
inline V div255(V x)
{
    // 32897 / 2^23 lies just above 1 / 255, so 254 still gives 0 and 255 gives 1.
    return _mm256_srli_epi16(_mm256_mulhi_epu16(x, splat(32897)), 7);
}

inline V clampByte(V x)
{
    // Compares as signed, so the callers' values must lie within -32768..32767.
    return _mm256_min_epi16(_mm256_max_epi16(x, _mm256_setzero_si256()), splat(255));
}

// x + (x - L) * s' / 255 toward zero, clamped; |s'| = 255 * whole + part.
// The step is capped at 256, where the clamp decides anyway.
template <bool Negative>
inline V saturated(V x, V lightness, V whole, V part)
{
    const V e = _mm256_sub_epi16(x, lightness);
    const V size = _mm256_abs_epi16(e);
    // Splitting the factor keeps both products at 65025 or less and their sum at 65280 or less,
    // within unsigned 16 bits. A distance of 10 and |s'| = 600 = 255 * 2 + 90 give 20 + 900 / 255
    // = 23, the same as 6000 / 255.
    V step = _mm256_add_epi16(_mm256_mullo_epi16(size, whole),
                              div255(_mm256_mullo_epi16(size, part)));
    // The cap comes before the sign: an uncapped step above 32767 would turn negative in a signed
    // lane. The sign instruction also gives 0 where e is 0.
    step = _mm256_sign_epi16(_mm256_min_epu16(step, splat(256)), e);
    return clampByte(Negative ? _mm256_sub_epi16(x, step) : _mm256_add_epi16(x, step));
}

inline V grayWeight(V r, V g, V b)
{
    // madd multiplies neighbouring 16-bit lanes and adds each pair in 32 bits, here red and green.
    // The three weights add up to 16384, so the shift by 14 leaves white at 255.
    const V weightsRG = _mm256_set1_epi32(4898 | (9618 << 16));
    const V weightB = _mm256_set1_epi32(1868);
    const V zero = _mm256_setzero_si256();
    const V low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), weightsRG),
                                   _mm256_madd_epi16(_mm256_unpacklo_epi16(b, zero), weightB));
    const V high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), weightsRG),
                                    _mm256_madd_epi16(_mm256_unpackhi_epi16(b, zero), weightB));
    // Unpack and pack both work within 128-bit halves, so their reorderings cancel and the pixels
    // come out in order.
    return _mm256_packs_epi32(_mm256_srli_epi32(low, 14), _mm256_srli_epi32(high, 14));
}

inline V load(const int16_t *p)
{
    return _mm256_load_si256(reinterpret_cast<const V *>(p));
}

inline void store(int16_t *p, V v)
{
    _mm256_store_si256(reinterpret_cast<V *>(p), v);
}

// Up to 256 pixels as 16-bit planes. The step runs over them in passes, so
// that each pass's iterations are independent and overlap: one pass for
// everything would be one long chain of dependent instructions per 16 pixels.
struct Block
{
    // Must stay a multiple of 16, so that every plane fills whole vectors and the loads at 16 * j
    // stay aligned to 32 bytes.
    static constexpr int kPixels = 512;
    alignas(32) int16_t red[kPixels], green[kPixels], blue[kPixels];
    alignas(32) int16_t turnedRed[kPixels], turnedGreen[kPixels], turnedBlue[kPixels];
    alignas(32) int16_t max[kPixels], min[kPixels], lightness[kPixels], saturation[kPixels];
    // The angle is written only when the hue turns, and the turned planes only by turnHue; finish
    // reads those planes under the same condition. In unchanged, -1 marks pixels that keep their
    // channels.
    alignas(32) int16_t angle[kPixels], unchanged[kPixels];
};

// Channels, extremes, lightness, saturation and, with Turn, the turned hue angle.
template <bool Turn>
void analyse(const uint8_t *src, int vectors, int hue, Block &k)
{
    // Follows hueSaturation of the scalar step line by line; the results must agree for every
    // pixel.
    const V zero = _mm256_setzero_si256();
    const V c128 = splat(128);
    const V c360 = splat(360);
    const V turn = splat(hue);
    for (int j = 0; j < vectors; ++j, src += 48) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 32));
        const V R = channelOf(c0, c1, c2, 0);
        const V G = channelOf(c0, c1, c2, 1);
        const V B = channelOf(c0, c1, c2, 2);
        const int at = 16 * j;
        store(k.red + at, R);
        store(k.green + at, G);
        store(k.blue + at, B);
        const V mx = _mm256_max_epi16(R, _mm256_max_epi16(G, B));
        const V mn = _mm256_min_epi16(R, _mm256_min_epi16(G, B));
        const V d = _mm256_sub_epi16(mx, mn);
        const V sum = _mm256_add_epi16(mx, mn);
        const V lightness = _mm256_srli_epi16(sum, 1);
        const V dark = _mm256_cmpgt_epi16(c128, lightness);
        // The mask is set for L < 128, where the divisor is sum; the other lanes divide by 510 -
        // sum. Neither exceeds 255.
        const V den = _mm256_blendv_epi8(_mm256_sub_epi16(splat(510), sum), sum, dark);
        // d <= den, so 255 d < den << 8.
        store(k.saturation + at,
              quotient<8>(_mm256_sub_epi16(_mm256_slli_epi16(d, 8), d), den));
        store(k.max + at, mx);
        store(k.min + at, mn);
        store(k.lightness + at, lightness);
        // Gray pixels, where the scalar step returns at once. Their quotients mean nothing and are
        // discarded in finish.
        V unchanged = _mm256_cmpeq_epi16(d, zero);
        if (Turn) {
            const V isR = _mm256_cmpeq_epi16(mx, R);
            // Excluding the red lanes gives red the tie, then green, as in the scalar step.
            const V isG = _mm256_andnot_si256(isR, _mm256_cmpeq_epi16(mx, G));
            const V num = _mm256_blendv_epi8(
                _mm256_blendv_epi8(_mm256_sub_epi16(R, G), _mm256_sub_epi16(B, R), isG),
                _mm256_sub_epi16(G, B), isR);
            const V offset =
                _mm256_andnot_si256(isR, _mm256_blendv_epi8(splat(240), splat(120), isG));
            // |num| <= d, so 60 |num| < d << 6.
            const V q = _mm256_sign_epi16(
                quotient<6>(_mm256_mullo_epi16(_mm256_abs_epi16(num), splat(60)), d), num);
            V a = _mm256_add_epi16(_mm256_add_epi16(q, offset), turn);
            // Both comparisons use the angle before the correction, so a lane moves by 360 once at
            // most. (200, 50, 80) lies at -12; a hue of -10 makes it -22, which becomes 338.
            a = _mm256_add_epi16(
                a, _mm256_sub_epi16(_mm256_and_si256(_mm256_cmpgt_epi16(zero, a), c360),
                                    _mm256_and_si256(_mm256_cmpgt_epi16(a, c360), c360)));
            // Lanes still outside 0..360 are marked and go on through turnHue with a useless
            // angle. That does no harm: byte shuffles cannot read outside their table, and finish
            // puts the original channels back.
            unchanged = _mm256_or_si256(
                unchanged, _mm256_or_si256(_mm256_cmpgt_epi16(zero, a), _mm256_cmpgt_epi16(a, c360)));
            store(k.angle + at, a);
        }
        store(k.unchanged + at, unchanged);
    }
}

// The turned pixels: the middle value M and the order by sector.
void turnHue(int vectors, Block &k)
{
    const V c128 = splat(128);
    const V c255 = splat(255);
    for (int j = 0; j < vectors; ++j) {
        const int at = 16 * j;
        const V a = load(k.angle + at);
        const V sat = load(k.saturation + at);
        const V lightness = load(k.lightness + at);
        // 359 * 1093 / 65536 is 5.99 and gives 5, while 360 gives 6, the sector that repeats the
        // order of sector 0.
        const V sector = _mm256_mulhi_epu16(a, splat(1093)); // a / 60 for a <= 360
        V v = _mm256_sub_epi16(a, _mm256_mullo_epi16(sector, splat(60)));
        const V odd = _mm256_cmpeq_epi16(_mm256_and_si256(sector, splat(1)), splat(1));
        // Odd sectors run downwards, so their position is mirrored: an angle of 80 has v = 20,
        // which becomes 40.
        v = _mm256_blendv_epi8(v, _mm256_sub_epi16(splat(60), v), odd);
        // (v * 255 + 30) / 60, at most 15330.
        V m = _mm256_srli_epi16(
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(v, c255), splat(30)),
                               splat(17477)),
            4);
        // At most 254 * 128 = 32512 in size, so the signed product fits.
        const V pull = _mm256_mullo_epi16(_mm256_sub_epi16(c255, sat), _mm256_sub_epi16(m, c128));
        // div255 takes unsigned values, so the magnitude is divided and the sign restored, which
        // truncates toward zero like the scalar division.
        m = _mm256_sub_epi16(m, _mm256_sign_epi16(div255(_mm256_abs_epi16(pull)), pull));
        const V light = _mm256_cmpgt_epi16(lightness, c128);
        const V dark = _mm256_cmpgt_epi16(c128, lightness);
        // The logical shift is right only where the lightness is above 128; in the other lanes the
        // product may be negative, and the light mask below removes it.
        const V lighter = _mm256_srli_epi16(
            _mm256_add_epi16(
                _mm256_mullo_epi16(_mm256_sub_epi16(c255, m), _mm256_sub_epi16(lightness, c128)),
                splat(64)),
            7);
        // Written with 128 - lightness so that the dark lanes hold a non-negative product. For
        // lightness 125 and m = 154 it is 462 >> 7 = 3, leaving 151.
        const V darker = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c128, lightness), m), 7);
        m = _mm256_add_epi16(
            m, _mm256_sub_epi16(_mm256_and_si256(lighter, light), _mm256_and_si256(darker, dark)));
        m = clampByte(m);
        const V mx = load(k.max + at);
        const V mn = load(k.min + at);
        // The sector goes into both bytes of a lane, so the table's 0 or -1 fills all 16 bits and
        // the byte-wise blend takes the lane as a whole.
        const V index = _mm256_or_si256(sector, _mm256_slli_epi16(sector, 8));
        // The inner blend chooses between minimum and middle value, the outer one lays the maximum
        // over it.
        store(k.turnedRed + at,
              _mm256_blendv_epi8(
                  _mm256_blendv_epi8(mn, m, _mm256_shuffle_epi8(broadcast(kRedMiddle), index)), mx,
                  _mm256_shuffle_epi8(broadcast(kRedMax), index)));
        store(k.turnedGreen + at,
              _mm256_blendv_epi8(
                  _mm256_blendv_epi8(mn, m, _mm256_shuffle_epi8(broadcast(kGreenMiddle), index)),
                  mx, _mm256_shuffle_epi8(broadcast(kGreenMax), index)));
        store(k.turnedBlue + at,
              _mm256_blendv_epi8(
                  _mm256_blendv_epi8(mn, m, _mm256_shuffle_epi8(broadcast(kBlueMiddle), index)),
                  mx, _mm256_shuffle_epi8(broadcast(kBlueMax), index)));
    }
}

// Saturation, the untouched pixels put back, gray weighting and packing.
template <bool Turn, SaturationKind Saturation, bool Gray>
void finish(const Block &k, int vectors, const HueSaturationSetup &setup, uint8_t *dst)
{
    const V uniformWhole = splat(setup.whole[0]);
    const V uniformPart = splat(setup.part[0]);
    const V firstS = splat(setup.firstS);
    // Only groups that hold entries are searched: a saturation of 100 has lastIndex 100 and needs
    // 7 of the 16.
    const int groups = setup.lastIndex / 16 + 1;
    bool wholeNeeded = false;
    // Up to a saturation of 127 the factors stay below 255, every whole is 0 and its lookup can be
    // skipped. At 128, S = 127 already gives 65025 / 127 - 255 = 257.
    for (int u = 0; u <= setup.lastIndex; ++u)
        wholeNeeded = wholeNeeded || setup.whole[u] != 0;
    for (int j = 0; j < vectors; ++j, dst += 48) {
        const int at = 16 * j;
        const V R = load(k.red + at), G = load(k.green + at), B = load(k.blue + at);
        V r = R, g = G, b = B;
        if (Turn) {
            r = load(k.turnedRed + at);
            g = load(k.turnedGreen + at);
            b = load(k.turnedBlue + at);
        }
        if (Saturation != kNoSaturation) {
            V whole = uniformWhole, part = uniformPart;
            if (Saturation == kPerPixelFactor) {
                // Table lookup by byte shuffles, 16 entries a group: the low
                // byte of each lane indexes, the high byte (0x80) gives 0.
                const V index =
                    _mm256_or_si256(_mm256_subs_epu16(load(k.saturation + at), firstS), splat(0x8000));
                // Starts at 0 because the groups are merged with OR, and each lane finds its entry
                // in exactly one of them.
                whole = part = _mm256_setzero_si256();
                for (int group = 0; group < groups; ++group) {
                    // Only the lanes of this group get an index below 0x80.
                    const V picks =
                        _mm256_adds_epu8(_mm256_sub_epi8(index, splat(16 * group)), splat(0x70));
                    part = _mm256_or_si256(
                        part, _mm256_shuffle_epi8(broadcast(setup.part + 16 * group), picks));
                    if (wholeNeeded)
                        whole = _mm256_or_si256(
                            whole, _mm256_shuffle_epi8(broadcast(setup.whole + 16 * group), picks));
                }
            }
            // The lightness from before the turn, as in the scalar step.
            const V lightness = load(k.lightness + at);
            const bool negative = Saturation == kNegativeFactor;
            r = saturated<negative>(r, lightness, whole, part);
            g = saturated<negative>(g, lightness, whole, part);
            b = saturated<negative>(b, lightness, whole, part);
        }
        const V unchanged = load(k.unchanged + at);
        // Put back before the gray weighting, because unchanged pixels have to become gray as
        // well.
        r = _mm256_blendv_epi8(r, R, unchanged);
        g = _mm256_blendv_epi8(g, G, unchanged);
        b = _mm256_blendv_epi8(b, B, unchanged);
        if (Gray)
            r = g = b = grayWeight(r, g, b);
        // The planes of the whole block were filled before the first store here, so dst may be
        // src.
        const __m128i rb = toBytes(r), gb = toBytes(g), bb = toBytes(b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), joined(rb, gb, bb, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), joined(rb, gb, bb, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 32), joined(rb, gb, bb, 2));
    }
}

// Gray weighting alone.
void weighGray(const uint8_t *src, uint8_t *dst, size_t vectors)
{
    for (size_t j = 0; j < vectors; ++j, src += 48, dst += 48) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 32));
        // The three chunks are loaded before anything is stored, which allows working in place.
        const __m128i gray = toBytes(
            grayWeight(channelOf(c0, c1, c2, 0), channelOf(c0, c1, c2, 1), channelOf(c0, c1, c2, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), joined(gray, gray, gray, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), joined(gray, gray, gray, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 32), joined(gray, gray, gray, 2));
    }
}

template <bool Turn, SaturationKind Saturation, bool Gray>
size_t run(const uint8_t *src, uint8_t *dst, size_t pixels, const HueSaturationSetup &setup)
{
    const size_t done = pixels & ~size_t(15);
    // Without hue or saturation the planes are not needed. With nothing to do at all it reports 0
    // pixels, leaving them to the caller's scalar loop.
    if (!Turn && Saturation == kNoSaturation) {
        if (Gray)
            weighGray(src, dst, done / 16);
        return Gray ? done : 0;
    }
    Block block;
    for (size_t at = 0; at < done; at += Block::kPixels) {
        // Both operands are multiples of 16, so n / 16 drops no pixels.
        const size_t n = done - at < size_t(Block::kPixels) ? done - at : size_t(Block::kPixels);
        const int vectors = int(n / 16);
        // The passes depend on this order: analyse fills the planes, turnHue derives the turned
        // channels from them and finish reads both.
        analyse<Turn>(src + 3 * at, vectors, setup.hue, block);
        if (Turn)
            turnHue(vectors, block);
        finish<Turn, Saturation, Gray>(block, vectors, setup, dst + 3 * at);
    }
    return done;
}

template <bool Turn, bool Gray>
size_t runSaturation(const uint8_t *src, uint8_t *dst, size_t pixels, const HueSaturationSetup &setup)
{
    if (!setup.saturate)
        return run<Turn, kNoSaturation, Gray>(src, dst, pixels, setup);
    // The negative case uses one factor for all pixels and so avoids the table search.
    return setup.negativeFactor ? run<Turn, kNegativeFactor, Gray>(src, dst, pixels, setup)
                                : run<Turn, kPerPixelFactor, Gray>(src, dst, pixels, setup);
}

} // namespace

size_t hueSaturationAvx2(const uint8_t *src, uint8_t *dst, size_t pixels,
                         const HueSaturationSetup &setup)
{
    // The flags are tested once per call and select one of twelve instantiations, so the pixel
    // loops contain no tests of them.
    if (setup.turnHue)
        return setup.gray ? runSaturation<true, true>(src, dst, pixels, setup)
                          : runSaturation<true, false>(src, dst, pixels, setup);
    return setup.gray ? runSaturation<false, true>(src, dst, pixels, setup)
                      : runSaturation<false, false>(src, dst, pixels, setup);
}

} // namespace ColorTransferKernels
} // namespace UI
} // namespace ORVIK
