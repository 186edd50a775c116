#pragma once

// Whole-file reads and atomic rewrites of the SDKs' own files.

#include "winsync_export.h"

#include <cstddef>
#include <optional>
#include <string>

namespace Win {

// Writes bytes to a temporary file beside path and renames it over path, so
// readers see the old or the new file, never a part. False (path unchanged)
// when any step fails.
WIN_SYNC_EXPORT bool writeFileAtomically(const std::string &path, const std::string &bytes);

// The file's bytes; nothing when it cannot be opened, is not a regular file
// or holds more than maxBytes.
WIN_SYNC_EXPORT std::optional<std::string> readWholeFile(const std::string &path, std::size_t maxBytes);

} // namespace Win
