// Module l_hash: four 32-bit string hashes as "%u" text.

#include "qlink_host.h"

#include "hashes.h"

#include <lua.hpp>

#include <cstdio>

namespace qlink {

namespace {

// The hash and factor are template arguments so that each instance is a plain lua_CFunction
// needing no upvalues. The product wraps modulo 2^32: with factor 2, a hash of 0x80000001 prints
// as "2". The longest text, "4294967295", fits the 16 bytes with its terminator.
template <std::uint32_t (*Hash)(const void *, std::size_t), std::uint32_t Factor>
int hashText(lua_State *L)
{
    std::size_t length = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    char out[16];
    std::snprintf(out, sizeof out, "%u", unsigned(Factor * Hash(text, length)));
    lua_pushstring(L, out);
    return 1;
}

} // namespace

} // namespace qlink

extern "C" int luaopen_l_hash(lua_State *L)
{
    using namespace qlink;
    static const luaL_Reg functions[] = {{"dx", &hashText<&dxHash, 2>},
                                         {"rs", &hashText<&rsHash, 1>},
                                         {"js", &hashText<&jsHash, 1>},
                                         {"ap", &hashText<&apHash, 1>},
                                         {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}
