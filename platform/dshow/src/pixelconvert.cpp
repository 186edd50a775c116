/*
 * Turns one captured frame into a bottom-up BGR24 DIB, with one function per source layout. The
 * raw converters check their arguments, then read source rows from the top while filling
 * destination rows from the bottom; for JPEG, TurboJPEG does the flip. dst must hold
 * dibBytes(width, height) bytes, since its size is not passed in and cannot be checked. No state
 * is kept between calls.
 */
#include "pixelconvert.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace DShowPixels {

namespace {

// The upper limit also keeps the DIB stride within an int, which mjpegToBgrDib needs when it casts
// it.
bool validSize(int width, int height) { return width > 0 && height > 0 && width <= 65535 && height <= 65535; }

inline uint8_t clamp8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// BT.601 limited range in 16.16 fixed point, as swscale's default matrix.
inline void yuvToBgr(int y, int u, int v, uint8_t *bgr)
{
    // 76309 / 65536 is about 1.164, which stretches 16..235 to 0..255. With y = 235 and neutral u
    // and v, (219 * 76309 + 32768) >> 16 is 255; adding 32768 rounds to nearest.
    const int c = (y - 16) * 76309;
    const int d = u - 128;
    const int e = v - 128;
    bgr[2] = clamp8((c + 104597 * e + 32768) >> 16);
    bgr[1] = clamp8((c - 25675 * d - 53279 * e + 32768) >> 16);
    bgr[0] = clamp8((c + 132201 * d + 32768) >> 16);
}

} // namespace

bool yuyvToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst)
{
    // Two pixels share one U and one V and the loop steps by pairs, so an odd width would run past
    // the end of the row.
    if (!src || !dst || !validSize(width, height) || width % 2 != 0)
        return false;
    const size_t srcStride = size_t(width) * 2;
    if (srcBytes < srcStride * size_t(height))
        return false;
    const size_t stride = dibStride(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = src + size_t(y) * srcStride;
        // Source row 0 goes to the last row in memory: with height 480 it lands in row 479.
        uint8_t *out = dst + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; x += 2, in += 4, out += 6) {
            yuvToBgr(in[0], in[1], in[3], out);
            yuvToBgr(in[2], in[1], in[3], out + 3);
        }
        // Clears the row padding: width 6 has 18 bytes of pixels in a row of 20.
        std::memset(out, 0, stride - size_t(width) * 3);
    }
    return true;
}

bool rgbToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst)
{
    if (!src || !dst || !validSize(width, height))
        return false;
    const size_t rowBytes = size_t(width) * 3;
    if (srcBytes < rowBytes * size_t(height))
        return false;
    const size_t stride = dibStride(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = src + size_t(y) * rowBytes;
        uint8_t *out = dst + size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        std::memset(out, 0, stride - rowBytes);
    }
    return true;
}

bool bgrToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst)
{
    if (!src || !dst || !validSize(width, height))
        return false;
    const size_t rowBytes = size_t(width) * 3;
    if (srcBytes < rowBytes * size_t(height))
        return false;
    const size_t stride = dibStride(width);
    for (int y = 0; y < height; ++y) {
        uint8_t *out = dst + size_t(height - 1 - y) * stride;
        std::memcpy(out, src + size_t(y) * rowBytes, rowBytes);
        std::memset(out + rowBytes, 0, stride - rowBytes);
    }
    return true;
}

bool mjpegToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst,
                   std::string *error)
{
    // The limit on srcBytes lets it pass through the casts to unsigned long unchanged, even where
    // that type has 32 bits.
    if (!src || !dst || !validSize(width, height) || srcBytes == 0 ||
        srcBytes > size_t(0x7fffffff)) {
        if (error)
            *error = "bad arguments";
        return false;
    }
    tjhandle decoder = tjInitDecompress();
    if (!decoder) {
        if (error)
            *error = "no JPEG decoder";
        return false;
    }
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colourspace = 0;
    bool ok = tjDecompressHeader3(decoder, src, static_cast<unsigned long>(srcBytes), &w, &h,
                                  &subsampling, &colourspace) == 0;
    // tjDecompress2 takes width and height as a target it may scale down to, so without this test
    // a larger image could be shrunk with no error.
    if (ok && (w != width || h != height)) {
        ok = false;
        if (error)
            *error = "JPEG of " + std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                     std::to_string(width) + "x" + std::to_string(height);
    } else if (ok) {
        ok = tjDecompress2(decoder, src, static_cast<unsigned long>(srcBytes), dst, width,
                           int(dibStride(width)), height, TJPF_BGR, TJFLAG_BOTTOMUP) == 0;
    }
    // The test for empty keeps the size mismatch text. The decoder's text has to be fetched before
    // tjDestroy.
    if (!ok && error && error->empty())
        *error = tjGetErrorStr2(decoder);
    tjDestroy(decoder);
    return ok;
}

} // namespace DShowPixels
