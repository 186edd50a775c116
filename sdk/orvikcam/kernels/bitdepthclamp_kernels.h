#pragma once

// Clamp of 16-bit output components to the maximum of a bit depth: one run
// loop per instruction set, all giving the plain loop's bytes.

#include <cstddef>
#include <cstdint>

namespace orvikcam {

using ClampRun16 = void (*)(std::uint16_t *run, std::size_t count, std::uint16_t M);

// Splits width x height pixels of P components into runs: the whole image
// when rows carry no filler component, else the width x P components of
// each row, so that the filler stays as it is.
void clampImage16(ClampRun16 run, std::uint16_t *image, int width, int height, int P, int bits);

namespace scalar {
void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M);
} // namespace scalar

namespace sse2 {
// Eight minima per 128-bit block as x - sat(x - M), SSE2 only.
void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M);
} // namespace sse2

namespace avx2 {
// Sixteen minima per 256-bit block; call only when the CPU reports AVX2.
void clampRun16(std::uint16_t *run, std::size_t count, std::uint16_t M);
} // namespace avx2

} // namespace orvikcam
