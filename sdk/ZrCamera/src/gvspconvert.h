#pragma once

// Conversion of a frame record's payload into a requester's buffer by
// conversion mode and pixel format. False (nothing written) when no routine
// exists for the pair or its output would not fit into capacity bytes.
//
// Served so far: mode 5 (copy, any format) and mode 0's copied formats
// (8-bit mono and Bayer).

#include <cstdint>

bool GvspConvertFrame(std::uint32_t mode, std::uint32_t pixelFormat, const std::uint8_t *input, std::uint32_t n,
                      std::uint8_t *output, std::uint32_t capacity);
