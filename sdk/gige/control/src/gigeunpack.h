#pragma once

// Packed mono pixels of a GVSP frame to 16-bit little-endian pixels: each
// 3-byte group b0 b1 b2 gives two pixels; S packed bytes give
// (2 * S / 3) / 2 groups (a trailing partial group is ignored), so the
// output needs 4 bytes per group.
//   12-bit: (b0 << 4) | (b1 & 0x0F), (b2 << 4) | (b1 >> 4)
//   10-bit: (b0 << 2) | (b1 & 0x03), (b2 << 2) | ((b1 >> 4) & 0x03)

#include <cstddef>
#include <cstdint>

namespace GigeControl {

// Groups in size packed bytes.
constexpr std::size_t packedGroups(std::size_t size) { return (2 * size / 3) / 2; }

// Both write 4 * packedGroups(size) bytes to out; answer that count.
std::size_t UnpackMono12Packed(const std::uint8_t *packed, std::size_t size, std::uint8_t *out);
std::size_t UnpackMono10Packed(const std::uint8_t *packed, std::size_t size, std::uint8_t *out);

} // namespace GigeControl
