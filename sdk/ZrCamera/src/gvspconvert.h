#pragma once

// Conversion of a frame record's payload into a requester's buffer by
// conversion mode (0 standard form, 1 8-bit mono/Bayer, 2 8-bit colour,
// 3 YUV, 4 YCbCr, 5 copy) and GigE Vision pixel format. The mode tables are
// data (format range -> routine, parameter); each routine family is one
// parametrised scalar kernel working on floor(n / group) whole groups (a
// trailing partial group stays unwritten).

#include <cstddef>
#include <cstdint>

// The output bytes the pair writes for n input bytes; false when no routine
// exists for it.
bool GvspConvertedSize(std::uint32_t mode, std::uint32_t pixelFormat, std::uint32_t n, std::size_t *bytes);

// False (nothing written) when no routine exists for the pair or its output
// would not fit into capacity bytes.
bool GvspConvertFrame(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                      std::uint8_t *output, std::uint32_t capacity);
// The scalar kernels alone, the reference of the vector paths (same result).
bool GvspConvertFrameScalar(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                            std::uint8_t *output, std::uint32_t capacity);
