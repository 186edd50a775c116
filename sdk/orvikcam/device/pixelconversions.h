#pragma once

// Frame conversions after a grab. None allocates or checks its buffers: the
// caller guarantees the sizes (widths and heights of at least 4 for the
// mosaic conversions, windows inside the frame).

#include <cstdint>

namespace orvikcam {

// Packed 4:2:2 groups of four bytes to two pixels of three bytes each, for
// (width x height) / 2 groups (nothing when that is not a positive 32-bit
// count). Byte 0 of a pixel = luma + 1.596 x A, byte 1 = luma - 0.813 x A -
// 0.391 x B, byte 2 = luma + 2.018 x B (YuvToRgbTables), clamped: A is the
// red chroma (Cr), B the blue one (Cb).
// YuvToBgr24: A, Y0, B, Y1. YuvToBgr24Alt: B, A, Y1, Y0.
void YuvToBgr24(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height);
void YuvToBgr24Alt(const std::uint8_t *input, std::uint8_t *output, std::int32_t width, std::int32_t height);

// In place: row k of the window (width w pixels, rows y..y+n-1 from column x
// of a W x H frame of b bytes per pixel) moves to offset k x w x b, then the
// tail of t bytes behind the full frame moves behind the last row.
void CropRows(std::uint8_t *buffer, std::int32_t fullWidth, std::int32_t fullHeight, std::int32_t windowWidth,
              std::int32_t windowRows, std::int32_t left, std::int32_t top, std::uint8_t bytesPerPixel,
              std::int32_t tailLength);

// Complementary-colour mosaic to a primary-colour one (8-bit samples, or
// 12-bit samples in 16-bit words clamped to 0..4095). Source and destination
// are different buffers of width x height samples.
void ComplementaryToPrimary8(const std::uint8_t *source, std::uint8_t *destination, std::int32_t width,
                             std::int32_t height);
void ComplementaryToPrimary12(const std::uint16_t *source, std::uint16_t *destination, std::int32_t width,
                              std::int32_t height);

} // namespace orvikcam
