// The Lua module of the link (luaopen_q_link), over the C exports.

#include "l_glwnd.h"
#include "q_link.h"

#include <lua.hpp>

#include <cstdio>

namespace {

int toInt(lua_State *L, int index)
{
    // Raises a Lua error for a non-integer and then does not return, so callers use it before they
    // hold anything that needs freeing.
    return int(luaL_checkinteger(L, index));
}

// Pushes status and the answer text ("{}" when there is none).
int pushStatusAndText(lua_State *L, int status, char *text)
{
    lua_pushinteger(L, status);
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushliteral(L, "{}");
    // Lua has made its own copy by now. A null text is fine, as free ignores it.
    q_link_free(text);
    return 2;
}

int init(lua_State *L)
{
    // The type is tested exactly: a number is not converted to text but, like nil, gives "".
    lua_pushinteger(L, q_link_init(lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : ""));
    return 1;
}

int quit(lua_State *)
{
    q_link_quit();
    return 0;
}

int login(lua_State *L)
{
    const char *json = luaL_checkstring(L, 1);
    int id = 0;
    const int status = q_link_login(&id, json);
    lua_pushinteger(L, status);
    // Scripts get two results in every case, with 0 as the id of a failed login.
    lua_pushinteger(L, status == 0 ? id : 0);
    return 2;
}

int logout(lua_State *L)
{
    lua_pushinteger(L, q_link_logout(toInt(L, 1)));
    return 1;
}

int request(lua_State *L)
{
    const int id = toInt(L, 1);
    const char *json = luaL_checkstring(L, 2);
    // Must start as null: a request that ends with 2 leaves it alone, and the script then gets
    // "{}".
    char *text = nullptr;
    const int status = q_link_request(id, json, &text);
    return pushStatusAndText(L, status, text);
}

int discoverOpen(lua_State *L)
{
    lua_pushinteger(L, q_link_discover_open(luaL_checkstring(L, 1)));
    return 1;
}

int discoverClose(lua_State *L)
{
    lua_pushinteger(L, q_link_discover_close());
    return 1;
}

int discoverRun(lua_State *L)
{
    // Only a real boolean passes; nil or 0 raises an error instead of counting as a switch
    // position.
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    lua_pushinteger(L, q_link_discover_run(lua_toboolean(L, 1)));
    return 1;
}

int discoverGetDevs(lua_State *L)
{
    char *text = nullptr;
    const int status = q_link_discover_get_devs(&text);
    // Three outcomes in one result: "{}" for a failed call, the answer text, or nil when the call
    // succeeded without a text.
    if (status != 0)
        lua_pushliteral(L, "{}");
    else if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    q_link_free(text);
    return 1;
}

int discoverRequest(lua_State *L)
{
    const char *json = luaL_checkstring(L, 1);
    char *text = nullptr;
    const int status = q_link_discover_request(json, &text);
    return pushStatusAndText(L, status, text);
}

// Writes the stored still's body (from the body start to the buffer's end).
int save(lua_State *L)
{
    // All five arguments are checked before the record is fetched, because a Lua error would jump
    // past the release and leave the reference behind.
    const int id = toInt(L, 1), k2 = toInt(L, 2), k3 = toInt(L, 3), k4 = toInt(L, 4);
    const char *path = luaL_checkstring(L, 5);
    q_link_media_record *record = nullptr;
    bool written = false;
    if (q_link_md_get(id, k2, k3, k4, &record) == 0 && record) {
        if (std::FILE *file = std::fopen(path, "wb")) {
            // With body_start 40 and end 100 this writes 60 bytes from offset 40. A negative
            // length writes nothing and reports false.
            const int length = record->end - record->body_start;
            written = length >= 0
                && std::fwrite(record->buffer + record->body_start, 1, std::size_t(length), file) == std::size_t(length);
            // fclose stands first so that it runs after a short write too; its result counts
            // because buffered bytes may fail to reach the disk only then.
            written = std::fclose(file) == 0 && written;
        }
        // Gives back the reference from q_link_md_get, whether or not the file could be opened.
        q_link_md_buf_sub(record);
    }
    lua_pushboolean(L, written);
    return 1;
}

} // namespace

extern "C" int luaopen_q_link(lua_State *L)
{
    // Has to stay an array in this scope, since luaL_newlib takes the table size from it. The null
    // row ends the list.
    static const luaL_Reg functions[] = {{"init", &init},
                                         {"quit", &quit},
                                         {"login", &login},
                                         {"logout", &logout},
                                         {"request", &request},
                                         {"discover_open", &discoverOpen},
                                         {"discover_close", &discoverClose},
                                         {"discover_run", &discoverRun},
                                         {"discover_get_devs", &discoverGetDevs},
                                         {"discover_request", &discoverRequest},
                                         {"save", &save},
                                         {"open_wnd", &qlink::openWindow},
                                         {nullptr, nullptr}};
    qlink::registerWindowMeta(L);
    luaL_newlib(L, functions);
    return 1;
}
