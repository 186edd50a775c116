/*
 * Turns a frame's payload into a requested pixel layout. rowFor picks a table row for the mode and
 * pixel format, and groupsOf turns the input length into a count of whole groups with fixed input
 * and output sizes. convertFrame compares the resulting size with the capacity before a byte is
 * written, then convertAll runs a vector prefix where one exists and the scalar kernel over the
 * remaining groups. GvspConvertedSize uses the same lookup and arithmetic, so its answer matches
 * what a conversion writes. The only run-time state is lookup tables and a CPU check, both set up
 * on first use.
 */
#include "gvspconvert.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined for x86-64 only, where SSE2 belongs to the base instruction set; only the SSSE3 paths
// need a run-time check.
#define TV_GVSP_VECTOR 1
#endif

namespace {

// groupsOf and convert both switch on this, so a new routine needs a case in each: the first fixes
// its group sizes, the second does the work.
enum class Routine {
    Copy,
    UnpackBe16Shift,
    TakeBe16High,
    Le16ToByte,
    Le16TripleToByteReversed,
    PlanarLe16ToByte,
    PlanarToInterleaved,
    Rgb565ToBytes, // parameter 1: high field first
    Unpack10V1ToLe16,
    Unpack10V2ToLe16,
    Unpack10V2ToByte,
    Unpack12PackedToLe16,
    Unpack10PackedToLe16,
    PackedMsbBytes,
    ReorderBytes, // parameter: pattern index
    ExpandBits,   // parameter: bits per pixel
};

// Output byte j of a group is input byte take[j]; only the first out entries count. The sizes must
// agree with the template arguments convert uses for the pattern, because groupsOf works from
// these numbers and reorder from the compile-time ones.
struct Pattern {
    std::uint8_t in;
    std::uint8_t out;
    std::uint8_t take[12];
};

// The values index kPatterns, so both lists must keep the same order.
enum PatternId { kSwapOuter, kDropFourth, kDropFourthSwap, kDropFirstReverse, k411, kChromaFirst422, kLumaFirst422 };
// In the 6-to-12 pattern, bytes 0 and 3 are shared by four pixels whose own bytes are 1, 2, 4 and
// 5; the first pixel becomes bytes 0, 1, 3 and the last 0, 5, 3.
constexpr Pattern kPatterns[] = {
    {3, 3, {2, 1, 0}},
    {4, 3, {0, 1, 2}},
    {4, 3, {2, 1, 0}},
    {4, 3, {3, 2, 1}},
    {6, 12, {0, 1, 3, 0, 2, 3, 0, 4, 3, 0, 5, 3}},
    {4, 6, {0, 1, 2, 0, 3, 2}},
    {4, 6, {1, 0, 3, 1, 2, 3}},
};

// Both ends of the format range are inclusive. The parameter's meaning depends on the routine: a
// right shift, a pattern index, bits per pixel or a byte-order flag; the other routines ignore it.
struct Row {
    std::uint32_t first;
    std::uint32_t last;
    Routine routine;
    int parameter;
};

// The shift moves left-aligned samples down to bit 0: with 6, 0xFFC0 becomes 0x03FF. Both 565
// formats use parameter 1 here, whereas mode 2 gives them different byte orders.
constexpr Row kMode0[] = {
    {0x01010037, 0x01010037, Routine::ExpandBits, 1},
    {0x01020038, 0x01020038, Routine::ExpandBits, 2},
    {0x01040039, 0x01040039, Routine::ExpandBits, 4},
    {0x01080001, 0x01080002, Routine::Copy, 0},
    {0x01080008, 0x0108000B, Routine::Copy, 0},
    {0x01100003, 0x01100003, Routine::UnpackBe16Shift, 6},
    {0x0110000C, 0x0110000F, Routine::UnpackBe16Shift, 6},
    {0x01100005, 0x01100005, Routine::UnpackBe16Shift, 4},
    {0x01100010, 0x01100013, Routine::UnpackBe16Shift, 4},
    {0x01100025, 0x01100025, Routine::UnpackBe16Shift, 2},
    {0x01100007, 0x01100007, Routine::UnpackBe16Shift, 0},
    {0x0110002E, 0x01100031, Routine::UnpackBe16Shift, 0},
    {0x010C0004, 0x010C0004, Routine::Unpack10PackedToLe16, 0},
    {0x010C0026, 0x010C0029, Routine::Unpack10PackedToLe16, 0},
    {0x010C0006, 0x010C0006, Routine::Unpack12PackedToLe16, 0},
    {0x010C002A, 0x010C002D, Routine::Unpack12PackedToLe16, 0},
    {0x02240034, 0x02240034, Routine::Unpack12PackedToLe16, 0},
    {0x02100035, 0x02100036, Routine::Rgb565ToBytes, 1},
    {0x0220001C, 0x0220001C, Routine::Unpack10V1ToLe16, 0},
    {0x0220001D, 0x0220001D, Routine::Unpack10V2ToLe16, 0},
    {0x020C001E, 0x020C001E, Routine::Copy, 0},
    {0x020C003C, 0x020C003C, Routine::Copy, 0},
    {0x020C003F, 0x020C003F, Routine::Copy, 0},
    {0x020C0042, 0x020C0042, Routine::Copy, 0},
    {0x0210001F, 0x0210001F, Routine::Copy, 0},
    {0x02100032, 0x02100032, Routine::Copy, 0},
    {0x0210003B, 0x0210003B, Routine::Copy, 0},
    {0x0210003E, 0x0210003E, Routine::Copy, 0},
    {0x02100041, 0x02100041, Routine::Copy, 0},
    {0x02100043, 0x02100045, Routine::Copy, 0},
    {0x02180014, 0x02180015, Routine::Copy, 0},
    {0x02180020, 0x02180021, Routine::Copy, 0},
    {0x0218003A, 0x0218003A, Routine::Copy, 0},
    {0x0218003D, 0x0218003D, Routine::Copy, 0},
    {0x02180040, 0x02180040, Routine::Copy, 0},
    {0x02200016, 0x02200017, Routine::Copy, 0},
    {0x02300018, 0x0230001B, Routine::Copy, 0},
    {0x02300022, 0x02300024, Routine::Copy, 0},
    {0x02300033, 0x02300033, Routine::Copy, 0},
};

// One row spans 0x010C0026 to 0x010C002D, which mode 0 splits into 10-bit and 12-bit unpacking:
// the high eight bits of the samples sit in the same two bytes in both packings.
constexpr Row kMode1[] = {
    {0x01010037, 0x01010037, Routine::ExpandBits, 1},
    {0x01020038, 0x01020038, Routine::ExpandBits, 2},
    {0x01040039, 0x01040039, Routine::ExpandBits, 4},
    {0x01080001, 0x01080002, Routine::Copy, 0},
    {0x01080008, 0x0108000B, Routine::Copy, 0},
    {0x010C0004, 0x010C0004, Routine::PackedMsbBytes, 0},
    {0x010C0006, 0x010C0006, Routine::PackedMsbBytes, 0},
    {0x010C0026, 0x010C002D, Routine::PackedMsbBytes, 0},
    {0x01100003, 0x01100003, Routine::TakeBe16High, 0},
    {0x01100005, 0x01100005, Routine::TakeBe16High, 0},
    {0x01100007, 0x01100007, Routine::TakeBe16High, 0},
    {0x0110000C, 0x01100013, Routine::TakeBe16High, 0},
    {0x01100025, 0x01100025, Routine::TakeBe16High, 0},
    {0x0110002E, 0x01100031, Routine::TakeBe16High, 0},
};

// For the 16-bit sample routines the parameter is the shift that leaves eight bits: 2 takes 0x3FF
// to 0xFF, 4 does so for 0xFFF and 8 for 0xFFFF.
constexpr Row kMode2[] = {
    {0x02180014, 0x02180014, Routine::Copy, 0},
    {0x02180015, 0x02180015, Routine::ReorderBytes, kSwapOuter},
    {0x02200016, 0x02200016, Routine::ReorderBytes, kDropFourth},
    {0x02200017, 0x02200017, Routine::ReorderBytes, kDropFourthSwap},
    {0x0220001C, 0x0220001C, Routine::ReorderBytes, kDropFirstReverse},
    {0x0220001D, 0x0220001D, Routine::Unpack10V2ToByte, 0},
    {0x02240034, 0x02240034, Routine::PackedMsbBytes, 0},
    {0x02100035, 0x02100035, Routine::Rgb565ToBytes, 1},
    {0x02100036, 0x02100036, Routine::Rgb565ToBytes, 0},
    {0x02180021, 0x02180021, Routine::PlanarToInterleaved, 0},
    {0x02300018, 0x02300018, Routine::Le16ToByte, 2},
    {0x0230001A, 0x0230001A, Routine::Le16ToByte, 4},
    {0x02300033, 0x02300033, Routine::Le16ToByte, 8},
    {0x02300019, 0x02300019, Routine::Le16TripleToByteReversed, 2},
    {0x0230001B, 0x0230001B, Routine::Le16TripleToByteReversed, 4},
    {0x02300022, 0x02300022, Routine::PlanarLe16ToByte, 2},
    {0x02300023, 0x02300023, Routine::PlanarLe16ToByte, 4},
    {0x02300024, 0x02300024, Routine::PlanarLe16ToByte, 8},
};

// Formats with 0x18 (24 bits per pixel) in the code already hold three bytes per pixel and are
// copied; those with 0x0C or 0x10 are widened to three bytes by repeating the shared bytes.
constexpr Row kMode3[] = {
    {0x020C001E, 0x020C001E, Routine::ReorderBytes, k411},
    {0x0210001F, 0x0210001F, Routine::ReorderBytes, kChromaFirst422},
    {0x02100032, 0x02100032, Routine::ReorderBytes, kLumaFirst422},
    {0x02180020, 0x02180020, Routine::Copy, 0},
};

constexpr Row kMode4[] = {
    {0x020C003C, 0x020C003C, Routine::ReorderBytes, k411},
    {0x020C003F, 0x020C003F, Routine::ReorderBytes, k411},
    {0x020C0042, 0x020C0042, Routine::ReorderBytes, k411},
    {0x0210003B, 0x0210003B, Routine::ReorderBytes, kLumaFirst422},
    {0x0210003E, 0x0210003E, Routine::ReorderBytes, kLumaFirst422},
    {0x02100041, 0x02100041, Routine::ReorderBytes, kLumaFirst422},
    {0x02100043, 0x02100045, Routine::ReorderBytes, kChromaFirst422},
    {0x0218003A, 0x0218003A, Routine::Copy, 0},
    {0x0218003D, 0x0218003D, Routine::Copy, 0},
    {0x02180040, 0x02180040, Routine::Copy, 0},
};

// Spans the whole 32-bit range, so mode 5 copies any format code, including ones no other table
// lists.
constexpr Row kAnyFormat{0, 0xFFFFFFFF, Routine::Copy, 0};

// Linear scan in which the first matching row wins; null means the format has no routine in this
// mode, which callers report as false.
template <std::size_t N>
const Row *find(const Row (&rows)[N], std::uint32_t format)
{
    for (const Row &r : rows)
        if (format >= r.first && format <= r.last)
            return &r;
    return nullptr;
}

// The result points into constant tables, so it stays valid and needs no release.
const Row *rowFor(std::uint32_t mode, std::uint32_t format)
{
    switch (mode) {
    case 0: return find(kMode0, format);
    case 1: return find(kMode1, format);
    case 2: return find(kMode2, format);
    case 3: return find(kMode3, format);
    case 4: return find(kMode4, format);
    case 5: return &kAnyFormat;
    default: return nullptr;
    }
}

// Whole groups of a routine: input and output group sizes (planar forms: one pixel).
struct Groups {
    std::size_t count;
    std::size_t in;
    std::size_t out;
};

// Integer division drops a trailing partial group: 10 input bytes of a 3-to-4 routine give 3
// groups and 12 output bytes, and the tenth byte is ignored.
Groups groupsOf(const Row &row, std::uint32_t n)
{
    std::size_t in = 1, out = 1;
    switch (row.routine) {
    // A copy is one group of n bytes, never split; with n = 0 the count is 0 and convertFrame
    // skips the kernel.
    case Routine::Copy: return {n ? 1u : 0u, n, n};
    case Routine::UnpackBe16Shift: in = 2; out = 2; break;
    case Routine::TakeBe16High: case Routine::Le16ToByte: in = 2; out = 1; break;
    case Routine::Le16TripleToByteReversed: in = 6; out = 3; break;
    // Six bytes are one pixel's share across the three planes, so count is also the length of a
    // plane in samples, which convert uses to find the planes.
    case Routine::PlanarLe16ToByte: in = 6; out = 3; break;
    case Routine::PlanarToInterleaved: in = 3; out = 3; break;
    case Routine::Rgb565ToBytes: in = 2; out = 3; break;
    case Routine::Unpack10V1ToLe16: case Routine::Unpack10V2ToLe16: in = 4; out = 6; break;
    case Routine::Unpack10V2ToByte: in = 4; out = 3; break;
    case Routine::Unpack12PackedToLe16: case Routine::Unpack10PackedToLe16: in = 3; out = 4; break;
    case Routine::PackedMsbBytes: in = 3; out = 2; break;
    case Routine::ReorderBytes: in = kPatterns[row.parameter].in; out = kPatterns[row.parameter].out; break;
    // 1, 2 or 4 bits per pixel give 8, 4 or 2 output bytes for each input byte.
    case Routine::ExpandBits: in = 1; out = std::size_t(8 / row.parameter); break;
    }
    return {n / in, in, out};
}

// Reorders with the group sizes known at compile time.
template <std::size_t In, std::size_t Out>
void reorder(const Pattern &p, std::size_t count, const std::uint8_t *in, std::uint8_t *out)
{
    // The local copy cannot be changed by writes through out, so the indexes need not be read
    // again after each stored byte.
    std::uint8_t take[Out];
    std::memcpy(take, p.take, Out);
    for (std::size_t i = 0; i < count; ++i, in += In, out += Out)
        for (std::size_t j = 0; j < Out; ++j)
            out[j] = in[take[j]];
}

// The 8 / k output bytes of every input byte, by k.
template <int K>
const std::uint8_t *expandTable()
{
    // One table per K, built on the first call; C++ makes that initialisation run once even when
    // several threads arrive together.
    static const auto table = [] {
        constexpr std::size_t per = 8 / K;
        std::vector<std::uint8_t> t(256 * per);
        // Pixels come out lowest bits first, with each value in the top bits of its byte. For K =
        // 2, input 0xE4 gives 0x00, 0x40, 0x80, 0xC0, so the brightest value is 0xC0, not 0xFF.
        for (unsigned b = 0; b < 256; ++b)
            for (std::size_t j = 0; j < per; ++j)
                t[b * per + j] = std::uint8_t(((b >> (j * K)) & ((1u << K) - 1)) << (8 - K));
        return t;
    }();
    return table.data();
}

template <int K>
void expand(std::size_t count, const std::uint8_t *in, std::uint8_t *out)
{
    constexpr std::size_t per = 8 / K;
    const std::uint8_t *table = expandTable<K>();
    for (std::size_t i = 0; i < count; ++i, out += per)
        std::memcpy(out, table + std::size_t(in[i]) * per, per);
}

// Works byte by byte, so neither the pointer's alignment nor the host's byte order matters.
inline std::uint32_t le16(const std::uint8_t *p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
inline void putLe16(std::uint8_t *p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// The planar cases compute plane offsets from g.count, so they must be given the whole frame from
// its first byte. That holds because convertVector returns 0 for them; a vector prefix for a
// planar routine would make the offsets of the remainder wrong.
void convert(const Row &row, const Groups &g, const std::uint8_t *in, std::uint8_t *out)
{
    const int s = row.parameter;
    switch (row.routine) {
    case Routine::Copy:
        std::memcpy(out, in, g.in);
        return;
    // The high byte comes first in the input and last in the output: with shift 6, FF C0 becomes
    // FF 03. With shift 0 this is a plain byte swap.
    case Routine::UnpackBe16Shift:
        for (std::size_t i = 0; i < g.count; ++i)
            putLe16(out + 2 * i, (std::uint32_t(in[2 * i]) << 8 | in[2 * i + 1]) >> s);
        return;
    // The samples are left-aligned, so the first byte already holds their top eight bits and no
    // shift is needed.
    case Routine::TakeBe16High:
        for (std::size_t i = 0; i < g.count; ++i)
            out[i] = in[2 * i];
        return;
    case Routine::Le16ToByte:
        for (std::size_t i = 0; i < g.count; ++i)
            out[i] = std::uint8_t(le16(in + 2 * i) >> s);
        return;
    // Reads the third sample first: output byte 0 comes from input bytes 4 and 5, output byte 2
    // from bytes 0 and 1.
    case Routine::Le16TripleToByteReversed:
        for (std::size_t i = 0; i < g.count; ++i)
            for (int c = 0; c < 3; ++c)
                out[3 * i + std::size_t(c)] = std::uint8_t(le16(in + 6 * i + 2 * std::size_t(2 - c)) >> s);
        return;
    // Plane k starts at k * 2 * count bytes: 24 input bytes are 4 pixels, with planes at 0, 8 and
    // 16.
    case Routine::PlanarLe16ToByte:
        for (std::size_t i = 0; i < g.count; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * i + k] = std::uint8_t(le16(in + k * 2 * g.count + 2 * i) >> s);
        return;
    // The planes lie count bytes apart, with count taken from n / 3 and not from an image width or
    // height.
    case Routine::PlanarToInterleaved:
        for (std::size_t i = 0; i < g.count; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                out[3 * i + k] = in[k * g.count + i];
        return;
    // The 5- and 6-bit fields move to the top of their bytes with zeros below, so full scale is
    // 248 or 252, not 255.
    case Routine::Rgb565ToBytes:
        for (std::size_t i = 0; i < g.count; ++i) {
            const std::uint32_t v = le16(in + 2 * i);
            const std::uint8_t h = std::uint8_t((v >> 11) << 3), gr = std::uint8_t(((v >> 5) & 63) << 2),
                               l = std::uint8_t((v & 31) << 3);
            out[3 * i] = s ? h : l;
            out[3 * i + 1] = gr;
            out[3 * i + 2] = s ? l : h;
        }
        return;
    // Byte 0 holds the low two bits of all three samples, bytes 3, 2 and 1 their high eight. For
    // 39 10 20 30 the samples are 0x0C1, 0x082 and 0x043; the top two bits of byte 0 are unused.
    case Routine::Unpack10V1ToLe16:
        for (std::size_t i = 0; i < g.count; ++i) {
            const std::uint8_t *b = in + 4 * i;
            putLe16(out + 6 * i, std::uint32_t(b[3]) << 2 | (b[0] & 3));
            putLe16(out + 6 * i + 2, std::uint32_t(b[2]) << 2 | ((b[0] >> 2) & 3));
            putLe16(out + 6 * i + 4, std::uint32_t(b[1]) << 2 | ((b[0] >> 4) & 3));
        }
        return;
    // Three 10-bit fields start at bits 0, 10 and 20 of a little-endian word. The byte form shifts
    // by two more to keep each field's upper eight bits, and the cast cuts off what lies above
    // them.
    case Routine::Unpack10V2ToLe16:
    case Routine::Unpack10V2ToByte:
        for (std::size_t i = 0; i < g.count; ++i) {
            const std::uint8_t *b = in + 4 * i;
            const std::uint32_t w = le16(b) | le16(b + 2) << 16;
            for (int c = 0; c < 3; ++c) {
                if (row.routine == Routine::Unpack10V2ToLe16)
                    putLe16(out + 6 * i + 2 * std::size_t(c), (w >> (10 * c)) & 0x3FF);
                else
                    out[3 * i + std::size_t(c)] = std::uint8_t(w >> (10 * c + 2));
            }
        }
        return;
    // The middle byte's low nibble completes the first sample and its high nibble the second: AB
    // DC EF gives 0xABC and 0xEFD.
    case Routine::Unpack12PackedToLe16:
        for (std::size_t i = 0; i < g.count; ++i) {
            const std::uint8_t *b = in + 3 * i;
            putLe16(out + 4 * i, std::uint32_t(b[0]) << 4 | (b[1] & 15));
            putLe16(out + 4 * i + 2, std::uint32_t(b[2]) << 4 | (b[1] >> 4));
        }
        return;
    // Here the low bits sit in bits 0-1 and 4-5 of the middle byte: FF 21 80 gives 0x3FD and
    // 0x202.
    case Routine::Unpack10PackedToLe16:
        for (std::size_t i = 0; i < g.count; ++i) {
            const std::uint8_t *b = in + 3 * i;
            putLe16(out + 4 * i, std::uint32_t(b[0]) << 2 | (b[1] & 3));
            putLe16(out + 4 * i + 2, std::uint32_t(b[2]) << 2 | ((b[1] >> 4) & 3));
        }
        return;
    // The skipped middle byte holds only low bits of the two samples, which 8-bit output drops.
    case Routine::PackedMsbBytes:
        for (std::size_t i = 0; i < g.count; ++i) {
            out[2 * i] = in[3 * i];
            out[2 * i + 1] = in[3 * i + 2];
        }
        return;
    case Routine::ReorderBytes: {
        const Pattern &p = kPatterns[s];
        // Turns the run-time index into compile-time group sizes. The default serves both 4-to-6
        // patterns, so a new pattern of another size needs its own case.
        switch (s) {
        case kSwapOuter: reorder<3, 3>(p, g.count, in, out); return;
        case kDropFourth: case kDropFourthSwap: case kDropFirstReverse: reorder<4, 3>(p, g.count, in, out); return;
        case k411: reorder<6, 12>(p, g.count, in, out); return;
        default: reorder<4, 6>(p, g.count, in, out); return;
        }
    }
    case Routine::ExpandBits:
        if (s == 1)
            expand<1>(g.count, in, out);
        else if (s == 2)
            expand<2>(g.count, in, out);
        else
            expand<4>(g.count, in, out);
        return;
    }
}

#if TV_GVSP_VECTOR
// Vector paths of the three heaviest routines: each converts a prefix of the
// groups and returns how many; the scalar kernels finish the rest. Outputs of
// at least this many bytes are streamed past the cache (written once, read
// later by someone else).
constexpr std::size_t kStreamBytes = std::size_t(1) << 20;

// The functions marked for ssse3 may raise an illegal-instruction fault on a CPU without it, so
// every call to them has to be guarded by this check.
bool haveSsse3()
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// 16 bytes: streamed or stored at an aligned destination, else stored.
inline void put16(std::uint8_t *out, __m128i v, bool aligned, bool stream)
{
    // Streaming and aligned stores fault on an address that is not a multiple of 16, so a large
    // output at an unaligned address goes through the ordinary unaligned store.
    if (aligned && stream)
        _mm_stream_si128(reinterpret_cast<__m128i *>(out), v);
    else if (aligned)
        _mm_store_si128(reinterpret_cast<__m128i *>(out), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
}

bool aligned16(const std::uint8_t *p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 16 == 0;
}

// BGR8 <-> RGB8: five pixels a shuffle; the sixteenth byte written is the
// next pixel's, which the next step (or the scalar tail) rewrites.
__attribute__((target("ssse3"))) std::size_t swapOuterVector(std::size_t count, const std::uint8_t *in,
                                                              std::uint8_t *out)
{
    const __m128i mask = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::size_t i = 0;
    // Each step reads and writes 16 bytes for five pixels, one byte into the sixth, hence the six
    // that must remain. At least one pixel is therefore left for the scalar tail: with count 6,
    // one step runs and the sixth pixel is finished there.
    for (; i + 6 <= count; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i), _mm_shuffle_epi8(v, mask));
    }
    return i;
}

// Mono12Packed: four pairs (12 bytes) into eight little-endian samples. Lane
// 2k holds b1 | b0 << 8 of pair k, lane 2k + 1 b1 | b2 << 8; the sample is
// (lane >> 4 & 0x0FF0) | (lane & 0x000F), and lane >> 4 for the odd lanes.
__attribute__((target("ssse3"))) std::size_t unpack12Vector(std::size_t count, const std::uint8_t *in,
                                                             std::uint8_t *out, bool stream)
{
    // For AB DC EF the lanes are 0xABDC and 0xEFDC. The first gives 0x0AB0 | 0x000C = 0xABC, the
    // second shifted by 4 gives 0xEFD, as in the scalar kernel.
    const __m128i spread = _mm_setr_epi8(1, 0, 1, 2, 4, 3, 4, 5, 7, 6, 7, 8, 10, 9, 10, 11);
    const __m128i high = _mm_setr_epi16(0x0FF0, 0x0FFF, 0x0FF0, 0x0FFF, 0x0FF0, 0x0FFF, 0x0FF0, 0x0FFF);
    const __m128i low = _mm_setr_epi16(0x000F, 0, 0x000F, 0, 0x000F, 0, 0x000F, 0);
    // One check is enough, since every store advances the output by 16 bytes.
    const bool aligned = aligned16(out);
    std::size_t i = 0;
    // The load reads 16 bytes though only 12 are used. Five pairs are just 15 bytes, so six must
    // remain to keep the read inside the input.
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i)), spread);
        const __m128i sample = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), high), _mm_and_si128(v, low));
        put16(out + 4 * i, sample, aligned, stream);
    }
    return i;
}

// 1, 2 or 4 bits a pixel: the table's bytes for the 16 / (8 / k) input bytes of each 16 output bytes.
template <int K>
std::size_t expandVector(std::size_t count, const std::uint8_t *in, std::uint8_t *out, bool stream)
{
    // per * step is always 16: for K = 2, four input bytes give four pixels each; for K = 4, eight
    // give two each.
    constexpr std::size_t per = 8 / K, step = 16 / per;
    const std::uint8_t *table = expandTable<K>();
    const bool aligned = aligned16(out);
    std::size_t i = 0;
    alignas(16) std::uint8_t block[16];
    for (; i + step <= count; i += step) {
        for (std::size_t j = 0; j < step; ++j)
            std::memcpy(block + j * per, table + std::size_t(in[i + j]) * per, per);
        put16(out + i * per, _mm_load_si128(reinterpret_cast<const __m128i *>(block)), aligned, stream);
    }
    return i;
}

// 1 bit a pixel: each input byte's bits, least significant first, as 0x80 or 0.
__attribute__((target("ssse3"))) std::size_t expandBitsVector(std::size_t count, const std::uint8_t *in,
                                                               std::uint8_t *out, bool stream)
{
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i set = _mm_set1_epi8(-128);
    const bool aligned = aligned16(out);
    std::size_t i = 0;
    // 16 input bytes become 128 output bytes, written in eight stores of 16.
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        for (int k = 0; k < 8; ++k) {
            // Bytes 2k and 2k + 1, eight lanes each.
            const __m128i pick = _mm_setr_epi8(char(2 * k), char(2 * k), char(2 * k), char(2 * k), char(2 * k),
                                               char(2 * k), char(2 * k), char(2 * k), char(2 * k + 1),
                                               char(2 * k + 1), char(2 * k + 1), char(2 * k + 1), char(2 * k + 1),
                                               char(2 * k + 1), char(2 * k + 1), char(2 * k + 1));
            // Comparing with the bit itself gives 0xFF where it is set, and the mask reduces that
            // to 0x80, the value the table holds. Input 0x05 thus lights output bytes 0 and 2.
            const __m128i lit = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(v, pick), bits), bits);
            put16(out + 8 * i + 16 * std::size_t(k), _mm_and_si128(lit, set), aligned, stream);
        }
    }
    return i;
}

// Returns the number of leading groups converted, 0 for a routine without a vector path, which
// leaves the whole frame to the scalar kernel. Without SSSE3, 1-bit input falls back to the table
// version.
std::size_t convertVector(const Row &row, const Groups &g, const std::uint8_t *in, std::uint8_t *out)
{
    const bool stream = g.count * g.out >= kStreamBytes;
    std::size_t done = 0;
    if (row.routine == Routine::ReorderBytes && row.parameter == kSwapOuter && haveSsse3())
        done = swapOuterVector(g.count, in, out);
    else if (row.routine == Routine::Unpack12PackedToLe16 && haveSsse3())
        done = unpack12Vector(g.count, in, out, stream);
    else if (row.routine == Routine::ExpandBits && row.parameter == 1 && haveSsse3())
        done = expandBitsVector(g.count, in, out, stream);
    else if (row.routine == Routine::ExpandBits)
        done = row.parameter == 1   ? expandVector<1>(g.count, in, out, stream)
               : row.parameter == 2 ? expandVector<2>(g.count, in, out, stream)
                                    : expandVector<4>(g.count, in, out, stream);
    // Streamed stores are weakly ordered; the fence completes them before any later store, such as
    // one telling another thread that the frame is ready.
    if (stream)
        _mm_sfence();
    return done;
}
#endif

// The vector prefix where there is one, the scalar kernel for the rest.
void convertAll(const Row &row, const Groups &g, const std::uint8_t *in, std::uint8_t *out, bool vector)
{
    std::size_t done = 0;
#if TV_GVSP_VECTOR
    if (vector)
        done = convertVector(row, g, in, out);
#else
    (void)vector;
#endif
    // The remainder keeps the group sizes, and both pointers advance by whole groups, so the
    // scalar kernel starts exactly where the vector path stopped.
    if (done < g.count)
        convert(row, {g.count - done, g.in, g.out}, in + done * g.in, out + done * g.out);
}

// Every refusal comes before the first write. Input shorter than one group still succeeds, with
// nothing written.
bool convertFrame(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                  std::uint8_t *output, std::uint32_t capacity, bool vector)
{
    const Row *row = rowFor(mode, pixelFormat);
    if (!row || !input || !output)
        return false;
    const Groups g = groupsOf(*row, n);
    if (g.count * g.out > capacity)
        return false;
    if (g.count)
        convertAll(*row, g, input, output, vector);
    return true;
}

} // namespace

// On false *bytes keeps its old value; an input of 0 bytes gives true and size 0 for a listed
// pair.
bool GvspConvertedSize(std::uint32_t mode, std::uint32_t pixelFormat, std::uint32_t n, std::size_t *bytes)
{
    const Row *row = rowFor(mode, pixelFormat);
    if (!row)
        return false;
    const Groups g = groupsOf(*row, n);
    *bytes = g.count * g.out;
    return true;
}

// Input and output must not overlap: the kernels read and write in one forward pass, several
// produce more bytes than they consume, and Copy uses memcpy.
bool GvspConvertFrame(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                      std::uint8_t *output, std::uint32_t capacity)
{
    return convertFrame(mode, pixelFormat, input, n, output, capacity, true);
}

bool GvspConvertFrameScalar(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                            std::uint8_t *output, std::uint32_t capacity)
{
    return convertFrame(mode, pixelFormat, input, n, output, capacity, false);
}
