#pragma once

// LoadLibraryW / GetProcAddress over a by-name table: a layer registers the
// entries of the library it stands in for, callers resolve them by name.
// Names compare without regard to ASCII case, as Windows does. A test can
// hide one entry (GetProcAddress then answers null) or a whole module.

#include "winsync_export.h"

#include <map>
#include <string>

namespace Win {

using ModuleHandle = const void *;
using ProcAddress = void *;

// Adds or replaces a module's entries.
WIN_SYNC_EXPORT void registerModule(const std::string &name, const std::map<std::string, ProcAddress> &entries);
// Null when no module of that name is registered (or it is hidden).
WIN_SYNC_EXPORT ModuleHandle loadLibrary(const std::u16string &name);
WIN_SYNC_EXPORT ProcAddress getProcAddress(ModuleHandle module, const char *entry);
// Resolves an entry into a function-pointer slot of its own type (null when missing).
template <typename Fn>
void getProcAddress(ModuleHandle module, const char *entry, Fn &slot)
{
    slot = reinterpret_cast<Fn>(getProcAddress(module, entry));
}
// Knobs: hide (true) or show one entry, or a whole module (entry empty).
WIN_SYNC_EXPORT void hideEntry(const std::string &module, const std::string &entry, bool hidden);

} // namespace Win
