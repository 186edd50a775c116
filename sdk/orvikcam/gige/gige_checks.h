#pragma once

// Checks of a GigE camera's self-description before the camera is added:
// structural ones after reading (gige_unpack), the key and serial number
// (fix_simple, on every reply), and the value rules (fix_camera), which may
// correct the description. The first failing rule is logged and fails.

#include "gigecamerainfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gige {

// Keys longer than this would not fit the 64-character "~" id.
constexpr std::size_t kMaxKeyLength = 62;

// Date, IP text from the source address, serial from the MAC, key from both.
bool fix_simple(GigeCameraInfo &info, const std::string &sourceIp);
// Reads the full description (reply from byte 4) and checks its structure;
// headerSize is the stream header size (16 or 18) on success.
bool gige_unpack(GigeCameraInfo &info, std::size_t &headerSize, const std::uint8_t *data, std::size_t length,
                 int family);
// Value rules 1 to 24 in order.
bool fix_camera(GigeCameraInfo &info, const std::string &sourceIp);

// Text from a camera as it may be shown or logged: control characters become '?'.
std::string printableText(const std::string &text);
// Text that may become part of an id, a settings key or a file name: no
// ';', '/', '\\' and no "..".
bool isSafeName(const std::string &text);

} // namespace gige
