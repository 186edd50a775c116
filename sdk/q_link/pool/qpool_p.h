#pragma once

// The library's two exports and the openers of its three modules.

struct lua_State;

extern "C" {
// Enters "l_mcache" and "l_tmsg" into the preload table and returns the
// q_pool module table (the thread objects' metatable registered with it).
int luaopen_q_pool(lua_State *L);
// Enters "l_mcache", "l_tmsg" and "q_pool" into the state's preload table.
void pre_loadlib_q_pool(lua_State *L);
}

namespace qlink {

int openValueCache(lua_State *L);
int openMessageQueues(lua_State *L);

} // namespace qlink
