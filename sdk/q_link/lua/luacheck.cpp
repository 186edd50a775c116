/*
 * Raises the shared Lua error for a wrong pointer argument, and reads light userdata without
 * raising, so that a caller can decide itself what a null means.
 */
#include "luacheck.h"

#include "hostobject.h"

#include <lua.hpp>

#include <cstdlib>

namespace qlink {

void raiseCheckError(lua_State *L, const char *module, const void *pointer, int index, const char *kind)
{
    char text[17];
    pointerText(pointer, text);
    luaL_error(L, "%s.check(0x%s),idx=%d.must \"%s\".\n", module, text, index, kind);
    std::abort(); // not reached: luaL_error does not return
}

void *lightArgument(lua_State *L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

} // namespace qlink
