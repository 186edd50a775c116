#pragma once

// Text conversions of the Windows stand-ins.

#include "winsync_export.h"

#include <string>

namespace Win {

// UTF-16 (as Windows keeps wide texts) to UTF-8; a lone surrogate becomes U+FFFD.
WIN_SYNC_EXPORT std::string toUtf8(const std::u16string &text);
// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
WIN_SYNC_EXPORT std::u16string toUtf16(const std::string &text);

} // namespace Win
