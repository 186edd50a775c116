#pragma once

// Camera ids as the exports take them.

#include <string>

namespace orvikcam {

// The id without one leading marker ('!', '@', '#', '$', '%', '&', '*') and
// without everything from its first ';' on. Null gives an empty id.
std::u16string cleanCameraId(const char16_t *id);

} // namespace orvikcam
