#pragma once

// The host modules' check error of a wrong light-userdata argument:
// "<module>.check(0x<pointer>),idx=<index>.must "<kind>".\n".

struct lua_State;

namespace qlink {

[[noreturn]] void raiseCheckError(lua_State *L, const char *module, const void *pointer, int index, const char *kind);
// The light userdata at index, or null for any other value.
void *lightArgument(lua_State *L, int index);

} // namespace qlink
