#pragma once

// open_wnd of the link's Lua module and the metatable of its window objects.

struct lua_State;

namespace qlink {

int openWindow(lua_State *L);
// Registers "l_gl_wnd_meta" (once per state).
void registerWindowMeta(lua_State *L);

} // namespace qlink
