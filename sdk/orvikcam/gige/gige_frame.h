#pragma once

// A complete GigE frame (the stream engine's packet table) copied into a
// pipeline front buffer, with its trailer fields read into the frame
// information. Bounded by the buffer: the camera sets packet counts and lengths.

#include "frontbuffer.h"
#include "gige_engine.h"
#include "gigecamerainfo.h"

namespace gige {

// Image bytes + trailer the frame must hold at least: the buffer's region, or width x height.
std::size_t expectedFrameBytes(const orvikcam::FrontBuffer &buffer, const GigeCameraInfo &info, std::uint32_t width,
                               std::uint32_t height);

// false (logged "bad length", nothing copied) when the payloads are short of
// the expected length or do not fit the buffer; extra bytes within it stay.
bool assembleFrame(const GPkt *const *packets, std::size_t count, orvikcam::FrontBuffer &buffer,
                   const GigeCameraInfo &info, std::uint32_t width, std::uint32_t height);

} // namespace gige
