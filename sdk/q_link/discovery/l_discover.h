#pragma once

// The discovery service's Lua modules: l_discover (init, start, stop, quit
// of the one service), l_broadcast_cli and l_broadcast_ser (its two sides).

struct lua_State;

namespace qlink {

// Enters the three modules in the state's preload table.
void preloadDiscoveryModules(lua_State *L);

} // namespace qlink
