// Baseline (SSE2) form of the blur lines, the reference, and the entry.

#include "blurline_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvikcam::scalar {
#include "blurline_p.h"
} // namespace orvikcam::scalar

namespace orvikcam::avx2 {
#include "blurline_forms_p.h"
} // namespace orvikcam::avx2

namespace orvikcam {

// F names one signature, which picks the overload from each namespace; the conditional could not
// choose between overloaded names by itself. Byte taps that sum to 256 with shift 8 reach at most
// 256 x 255 + 128 = 65408, so up to 7 of them are summed in 16-bit lanes.
void fixedTapLines(bool avx2, const std::uint8_t *const *lines, const std::int32_t *w, int n, int shift,
                   std::size_t count, std::uint8_t *out)
{
    using F = void (*)(const std::uint8_t *const *, const std::int32_t *, int, int, std::size_t, std::uint8_t *);
    (avx2 ? F(avx2::fixedTapLines) : F(scalar::fixedTapLines))(lines, w, n, shift, count, out);
}

// 16-bit samples are summed in 32 bits whatever the taps. Taps totalling 32768 with shift 15 still
// fit: 65535 x 32768 + 16384 is below 2^31.
void fixedTapLines(bool avx2, const std::uint16_t *const *lines, const std::int32_t *w, int n, int shift,
                   std::size_t count, std::uint16_t *out)
{
    using F = void (*)(const std::uint16_t *const *, const std::int32_t *, int, int, std::size_t, std::uint16_t *);
    (avx2 ? F(avx2::fixedTapLines) : F(scalar::fixedTapLines))(lines, w, n, shift, count, out);
}

// Sums to float are stored unrounded, so a following pass loses nothing to integer rounding.
void floatTapLines(bool avx2, const std::uint8_t *const *lines, const float *w, int n, std::size_t count, float *out)
{
    using F = void (*)(const std::uint8_t *const *, const float *, int, std::size_t, float *);
    (avx2 ? F(avx2::floatTapLines) : F(scalar::floatTapLines))(lines, w, n, count, out);
}

void floatTapLines(bool avx2, const std::uint16_t *const *lines, const float *w, int n, std::size_t count, float *out)
{
    using F = void (*)(const std::uint16_t *const *, const float *, int, std::size_t, float *);
    (avx2 ? F(avx2::floatTapLines) : F(scalar::floatTapLines))(lines, w, n, count, out);
}

// Rounds while storing: 99.6 becomes 100, negative sums become 0 and 254.5 or more becomes 255.
void floatTapLines(bool avx2, const float *const *lines, const float *w, int n, std::size_t count, std::uint8_t *out)
{
    using F = void (*)(const float *const *, const float *, int, std::size_t, std::uint8_t *);
    (avx2 ? F(avx2::floatTapLines) : F(scalar::floatTapLines))(lines, w, n, count, out);
}

// Saturates at 65535 rather than at the maximum of a lower bit depth.
void floatTapLines(bool avx2, const float *const *lines, const float *w, int n, std::size_t count,
                   std::uint16_t *out)
{
    using F = void (*)(const float *const *, const float *, int, std::size_t, std::uint16_t *);
    (avx2 ? F(avx2::floatTapLines) : F(scalar::floatTapLines))(lines, w, n, count, out);
}

} // namespace orvikcam
