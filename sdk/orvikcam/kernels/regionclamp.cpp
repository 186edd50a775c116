#include "kernels.h"

#include <cstdint>
#include <utility>

namespace orvikcam {

namespace {

// (c x size + 5,000,000) / 10,000,000 in unsigned 64 bits with c sign-extended;
// a result that does not fit in 32 bits (any negative c) becomes 0.
std::int32_t toPixels(std::int32_t stored, std::int32_t size)
{
    const std::uint64_t c = std::uint64_t(std::int64_t(stored));
    const std::uint64_t s = std::uint64_t(std::int64_t(size));
    const std::uint64_t v = (c * s + 5000000u) / 10000000u;
    return v > std::uint64_t(INT32_MAX) ? 0 : std::int32_t(v);
}

std::int32_t clampTo(std::int32_t v, std::int32_t size)
{
    const std::int32_t hi = size > 0 ? size - 1 : 0;
    return v < 0 ? 0 : (v > hi ? hi : v);
}

} // namespace

void clampStoredRegion(PixelRect *out, const std::int32_t stored[4], std::int32_t W, std::int32_t H)
{
    if (!out || !stored)
        return;
    PixelRect r;
    r.left = clampTo(toPixels(stored[0], W), W);
    r.top = clampTo(toPixels(stored[1], H), H);
    r.right = clampTo(toPixels(stored[2], W), W);
    r.bottom = clampTo(toPixels(stored[3], H), H);
    if (r.right < r.left)
        std::swap(r.left, r.right);
    if (r.bottom < r.top)
        std::swap(r.top, r.bottom);
    *out = r;
}

} // namespace orvikcam
