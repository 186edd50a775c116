#pragma once

// Loops of the per-sample kernels over one run of samples, one namespace per
// instruction set. The scalar forms are the reference; every vector form gives
// the same bytes for any length and any alignment of its pointers, and writes
// nothing outside [p, p + n).

#include <cstddef>
#include <cstdint>

namespace orvikcam {

namespace scalar {
void invert8(std::uint8_t *p, std::size_t n);
void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum); // (maximum - x) mod 2^16
void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level);
void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level);
void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n);
void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n);
// min((x * g mod 2^32) >> 12, cap)
void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
// dst[i] = low byte of (src[i] >> shift); dst may be src itself (dst <= src, read before written).
void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift);
} // namespace scalar

// Baseline 128-bit forms.
namespace sse2 {
void invert8(std::uint8_t *p, std::size_t n);
void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum);
void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level);
void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level);
void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n);
void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n);
} // namespace sse2

namespace ssse3 {
void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift);
} // namespace ssse3

// Needs SSSE3 and SSE4.1.
namespace sse41 {
void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
} // namespace sse41

namespace avx2 {
void invert8(std::uint8_t *p, std::size_t n);
void complement16(std::uint16_t *p, std::size_t n, std::uint16_t maximum);
void subtractLevel8(std::uint8_t *p, std::size_t n, std::uint8_t level);
void subtractLevel16(std::uint16_t *p, std::size_t n, std::uint16_t level);
void subtractDark8(std::uint8_t *p, const std::uint8_t *dark, std::size_t n);
void subtractDark16(std::uint16_t *p, const std::uint16_t *dark, std::size_t n);
void flatField8(std::uint8_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
void flatField16(std::uint16_t *p, const std::uint32_t *gains, std::size_t n, std::uint32_t cap);
void convert16To8(const std::uint16_t *src, std::uint8_t *dst, std::size_t n, int shift);
} // namespace avx2

} // namespace orvikcam
