#pragma once

// Conversions of capture formats into bottom-up BGR24 DIBs (rows padded to 4
// bytes). Pure functions; sizes are checked against the data.

#include <cstddef>
#include <cstdint>
#include <string>

namespace DShowPixels {

// Bytes of one DIB row of width BGR24 pixels.
inline size_t dibStride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }
inline size_t dibBytes(int width, int height) { return dibStride(width) * size_t(height); }

// YUYV 4:2:2 (Y0 U Y1 V), BT.601 limited range, width even, rows of width * 2
// bytes top-down. False when srcBytes is short or the size is bad.
bool yuyvToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst);
// R, G, B top-down, rows of width * 3 bytes.
bool rgbToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst);
// B, G, R top-down, rows of width * 3 bytes.
bool bgrToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst);
// A JPEG image of exactly width x height. error gets the decoder's text.
bool mjpegToBgrDib(const uint8_t *src, size_t srcBytes, int width, int height, uint8_t *dst,
                   std::string *error = nullptr);

} // namespace DShowPixels
