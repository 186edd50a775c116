#pragma once

// BMP files of Mono8 and RGB8 frames: rows bottom first, each padded with
// zeros to a multiple of four bytes; Mono8 with a 256-entry grey palette.

#include "ZrCamera.h"

#include <cstdint>

namespace Zr {

constexpr std::uint32_t kBmpHeaderBytes = 54;
constexpr std::uint32_t kBmpPaletteBytes = 1024;

// (width x bits per pixel / 8 + 3) / 4 x 4.
std::uint64_t bmpStride(std::uint32_t width, std::uint32_t bitsPerPixel);

// 3 without data, 65534 for a pixel type other than Mono8 and RGB8 (no file
// made), 24579 for a path without its NUL, a file that cannot be created or
// written, or one beyond 4 GiB (a file it made is removed). Another file
// type leaves an empty file and answers 0. The caller's rows are left in
// reverse order.
std::uint32_t saveImageToFile(ZrSaveImageInfo &info);

} // namespace Zr
