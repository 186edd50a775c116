#pragma once

// Loops of the RGB24 conversions over one run of pixels, one namespace per
// instruction set. The scalar forms are the reference; every vector form gives
// the same bytes for any length and any alignment of its pointers, reads only
// [src, src + pixels * source bytes per pixel) and writes only
// [dst, dst + pixels * 3). Source and destination do not overlap.

#include <cstddef>
#include <vector>

namespace ORVIK {
namespace GENERAL {
namespace torgb24 {

using Loop = void (*)(unsigned char *dst, const unsigned char *src, std::size_t pixels);

// One instruction set's loops.
struct Forms
{
    const char *name;
    Loop gray8;
    Loop gray16;
    Loop rgba32;
};

// The forms this processor runs, fastest first; the scalar form is last.
std::vector<Forms> supportedForms();

namespace scalar {
// One gray byte to three equal bytes.
void gray8(unsigned char *dst, const unsigned char *src, std::size_t pixels);
// One little-endian 16-bit sample v to three bytes of int(v / 65536 * 255).
void gray16(unsigned char *dst, const unsigned char *src, std::size_t pixels);
// R, G, B, A bytes to R, G, B.
void rgba32(unsigned char *dst, const unsigned char *src, std::size_t pixels);
} // namespace scalar

#if defined(__x86_64__) || defined(__i386__)
// 128-bit forms; the byte shuffle needs SSSE3.
namespace ssse3 {
void gray8(unsigned char *dst, const unsigned char *src, std::size_t pixels);
void gray16(unsigned char *dst, const unsigned char *src, std::size_t pixels);
void rgba32(unsigned char *dst, const unsigned char *src, std::size_t pixels);
} // namespace ssse3
#endif

} // namespace torgb24
} // namespace GENERAL
} // namespace ORVIK
