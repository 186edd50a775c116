/*
 * Widens packed 10-bit and 12-bit mono pixels to 16 bits in one shared loop; the formats differ
 * only in the lambda that takes a group apart. Input and output must not overlap.
 */
#include "gigeunpack.h"

#include <cstring>

namespace GigeControl {

namespace {

template <typename Pixels>
std::size_t unpack(const std::uint8_t *__restrict packed, std::size_t size, std::uint8_t *__restrict out,
                   Pixels pixels)
{
    // For 8 bytes, 2 * 8 / 3 is 5 and half of that is 2: 6 bytes are read and 8 written.
    const std::size_t groups = packedGroups(size);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t *in = packed + 3 * g;
        std::uint16_t first, second;
        pixels(in[0], in[1], in[2], first, second);
        std::uint8_t *o = out + 4 * g;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Both little-endian pixels in one store.
        const std::uint32_t both = std::uint32_t(first) | std::uint32_t(second) << 16;
        // memcpy because out need not be aligned for a 32-bit store.
        std::memcpy(o, &both, 4);
#else
        o[0] = std::uint8_t(first);
        o[1] = std::uint8_t(first >> 8);
        o[2] = std::uint8_t(second);
        o[3] = std::uint8_t(second >> 8);
#endif
    }
    return 4 * groups;
}

} // namespace

std::size_t UnpackMono12Packed(const std::uint8_t *packed, std::size_t size, std::uint8_t *out)
{
    return unpack(packed, size, out, [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint16_t &first,
                                        std::uint16_t &second) {
        // Bytes AB 3C DE give 0xABC and 0xDE3: the middle byte holds both low nibbles.
        first = std::uint16_t(b0 << 4 | (b1 & 0x0F));
        second = std::uint16_t(b2 << 4 | b1 >> 4);
    });
}

std::size_t UnpackMono10Packed(const std::uint8_t *packed, std::size_t size, std::uint8_t *out)
{
    return unpack(packed, size, out, [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint16_t &first,
                                        std::uint16_t &second) {
        // Bytes 81 21 40 give 0x205 and 0x102.
        first = std::uint16_t(b0 << 2 | (b1 & 0x03));
        second = std::uint16_t(b2 << 2 | ((b1 >> 4) & 0x03));
    });
}

} // namespace GigeControl
