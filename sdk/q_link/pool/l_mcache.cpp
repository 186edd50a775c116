// l_mcache: the process-wide cache of simple values shared by every Lua
// state: booleans, 32-bit integers, texts and host objects it then owns.

#include "hostobject.h"
#include "poolstate.h"
#include "qpool_p.h"

#include <lua.hpp>

#include <new>

namespace qlink {

namespace {

enum class Stored { Nothing, Entry, Refused, NotInteger };

// The entry for the value at index 2 (null for nil or no value), built
// before the cache lock is taken so that nothing raises under it.
Stored entryFor(lua_State *L, CacheEntry **entry)
{
    *entry = nullptr;
    const int type = lua_type(L, 2);
    if (type == LUA_TNONE || type == LUA_TNIL)
        return Stored::Nothing;
    if (type != LUA_TBOOLEAN && type != LUA_TLIGHTUSERDATA && type != LUA_TNUMBER && type != LUA_TSTRING)
        return Stored::Refused;
    int exact = 0;
    const lua_Integer integer = type == LUA_TNUMBER ? lua_tointegerx(L, 2, &exact) : 0;
    if (type == LUA_TNUMBER && !exact)
        return Stored::NotInteger;
    // A pointer that is no live host object is never read (its release would be foreign memory).
    void *pointer = type == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 2) : nullptr;
    if (type == LUA_TLIGHTUSERDATA && !isLiveObject(pointer))
        return Stored::Refused;
    auto *made = new (std::nothrow) CacheEntry;
    if (!made)
        return Stored::Refused;
    switch (type) {
    case LUA_TBOOLEAN:
        taggedSetBool(&made->value, lua_toboolean(L, 2) != 0);
        break;
    case LUA_TLIGHTUSERDATA:
        made->object = static_cast<HostObject *>(pointer);
        break;
    case LUA_TNUMBER:
        taggedSetInt(&made->value, std::int32_t(integer));
        break;
    default:
        if (!taggedSetText(&made->value, lua_tostring(L, 2))) {
            delete made;
            return Stored::Refused;
        }
    }
    *entry = made;
    return Stored::Entry;
}

int set(lua_State *L)
{
    std::size_t length = 0;
    const char *key = luaL_checklstring(L, 1, &length);
    CacheEntry *entry = nullptr;
    const Stored stored = entryFor(L, &entry);
    bool done = false;
    try {
        if (const std::shared_ptr<PoolState> state = poolState()) {
            // The old entry goes first, whatever the new value.
            done = state->cacheSet(std::string(key, length), entry) && stored != Stored::Refused
                && stored != Stored::NotInteger;
            entry = nullptr;
        }
    } catch (...) {
        done = false;
    }
    if (entry) {
        taggedClear(&entry->value);
        delete entry;
    }
    if (stored == Stored::NotInteger)
        luaL_checkinteger(L, 2); // raises the standard error
    lua_pushboolean(L, done);
    return 1;
}

int get(lua_State *L)
{
    std::size_t length = 0;
    const char *key = luaL_checklstring(L, 1, &length);
    CacheEntry entry;
    std::string text;
    bool found = false;
    try {
        if (const std::shared_ptr<PoolState> state = poolState())
            found = state->cacheGet(std::string(key, length), &entry, &text);
    } catch (...) {
        found = false;
    }
    if (!found) {
        lua_pushnil(L);
        lua_pushliteral(L, "nil");
    } else if (entry.object) {
        lua_pushlightuserdata(L, entry.object);
        lua_pushliteral(L, "l_obj");
    } else if (taggedType(entry.value) == kTaggedBool) {
        lua_pushboolean(L, entry.value.payload.boolean != 0);
        lua_pushliteral(L, "boolean");
    } else if (taggedType(entry.value) == kTaggedInt) {
        lua_pushinteger(L, entry.value.payload.i32);
        lua_pushliteral(L, "number");
    } else {
        lua_pushlstring(L, text.data(), text.size());
        lua_pushliteral(L, "string");
    }
    return 2;
}

int clear(lua_State *)
{
    if (const std::shared_ptr<PoolState> state = poolState())
        state->cacheClear();
    return 0;
}

} // namespace

int openValueCache(lua_State *L)
{
    static const luaL_Reg functions[] = {{"set", &set}, {"get", &get}, {"clear", &clear}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

} // namespace qlink
