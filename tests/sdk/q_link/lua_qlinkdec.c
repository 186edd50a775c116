/* tv_qlinkdec: the decoder exports of libq_link.so for Lua test scripts on
 * the stock interpreter (the link's Lua module has none).
 *   open(key, options)  q_link_dec_open's status */

#include "q_link.h"

#include <lauxlib.h>
#include <lua.h>

static int openDecoder(lua_State *L)
{
    const int key = (int)luaL_checkinteger(L, 1);
    lua_pushinteger(L, q_link_dec_open(key, luaL_optstring(L, 2, NULL)));
    return 1;
}

__attribute__((visibility("default"))) int luaopen_tv_qlinkdec(lua_State *L)
{
    static const luaL_Reg functions[] = {{"open", &openDecoder}, {NULL, NULL}};
    luaL_newlib(L, functions);
    return 1;
}
