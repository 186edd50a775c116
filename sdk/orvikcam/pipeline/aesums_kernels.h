#pragma once

// Sums of one run of samples for the auto-exposure averages, one namespace
// per instruction set. The scalar forms are the reference; every vector form
// gives the same sum for any length and alignment.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

namespace scalar {
std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n);
std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n);
} // namespace scalar

namespace sse2 {
std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n);
std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n);
} // namespace sse2

namespace avx2 {
std::uint64_t sumSamples8(const std::uint8_t *p, std::size_t n);
std::uint64_t sumSamples16(const std::uint16_t *p, std::size_t n);
} // namespace avx2

// The form for this call: AVX2 when the processor has it, else SSE2, and
// the scalar loop while the process's SIMD switch is off.
std::uint64_t sumSamples(const std::uint8_t *p, std::size_t n);
std::uint64_t sumSamples(const std::uint16_t *p, std::size_t n);

} // namespace orvikcam
