// open_wnd of the link's Lua module and its window object (metatable
// "l_gl_wnd_meta"): a decoder under a key shown in a window of its own.

#include "glvideowindow.h"
#include "l_glwnd.h"
#include "q_link.h"

#include <lua.hpp>

#include <new>

namespace qlink {

namespace {

const char kWindowMeta[] = "l_gl_wnd_meta";

constexpr int kDefaultKey = 100;
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 540;

// Lives in a Lua userdata block. The window's thread writes into view, so that thread must have
// ended before Lua frees the block; __gc sees to that by running closeWindow.
struct LuaWindow {
    GlVideoWindow *window; // null after close
    std::int32_t key;
    ViewState view;
};

// A missing or nil argument gives the fallback, and so does a number outside 1 to 0x7FFFFFFF: a
// width of 0 or -5 becomes 960. An argument that is not an integer raises a Lua error.
int atLeastOne(lua_State *L, int index, int fallback)
{
    const lua_Integer value = luaL_optinteger(L, index, fallback);
    return value < 1 || value > 0x7FFFFFFF ? fallback : int(value);
}

LuaWindow *checkWindow(lua_State *L)
{
    return static_cast<LuaWindow *>(luaL_checkudata(L, 1, kWindowMeta));
}

int closeWindow(lua_State *L)
{
    LuaWindow *object = checkWindow(L);
    // Makes a second close harmless, as well as the collection of an object that was closed by
    // hand.
    if (object->window) {
        // The decoder is closed first, while the window still exists to take back its renderer and
        // its thread can still delete the GL objects.
        q_link_dec_close(object->key);
        delete object->window; // stops the thread first
        object->window = nullptr;
    }
    return 0;
}

int isRunning(lua_State *L)
{
    LuaWindow *object = checkWindow(L);
    lua_pushboolean(L, object->window && object->window->isRunning());
    return 1;
}

int bind(lua_State *L)
{
    LuaWindow *object = checkWindow(L);
    const int k1 = int(luaL_checkinteger(L, 2)), k2 = int(luaL_checkinteger(L, 3));
    const int k3 = int(luaL_checkinteger(L, 4)), k4 = int(luaL_checkinteger(L, 5));
    q_link_dec_bind(object->key, k1, k2, k3, k4);
    lua_pushboolean(L, 1);
    return 1;
}

int unbind(lua_State *L)
{
    q_link_dec_unbind(checkWindow(L)->key);
    return 0;
}

int toText(lua_State *L)
{
    checkWindow(L);
    lua_pushliteral(L, "l_gl_wnd_meta");
    return 1;
}

} // namespace

int openWindow(lua_State *L)
{
    const int key = atLeastOne(L, 1, kDefaultKey);
    const int width = atLeastOne(L, 2, kDefaultWidth);
    const int height = atLeastOne(L, 3, kDefaultHeight);
    const char *title = lua_type(L, 4) == LUA_TSTRING ? lua_tostring(L, 4) : "hello";
    // The userdata comes before the window, because lua_newuserdata can leave by a Lua error and a
    // window made earlier would leak. Until the window is stored, the null pointer lets __gc run
    // without effect.
    auto *object = static_cast<LuaWindow *>(lua_newuserdata(L, sizeof(LuaWindow)));
    *object = LuaWindow{nullptr, key, ViewState()};
    luaL_setmetatable(L, kWindowMeta);
    GlVideoWindow *window = nullptr;
    // A C++ exception must not pass through Lua's C frames, so it ends here and becomes a Lua
    // error after the handler.
    try {
        window = new GlVideoWindow(key, width, height, title, &object->view);
    } catch (...) {
        window = nullptr;
    }
    if (!window)
        return luaL_error(L, "not enough memory");
    object->window = window;
    // As the window expects it: opened without options, the result not checked.
    q_link_dec_open(key, nullptr);
    window->start();
    return 1;
}

void registerWindowMeta(lua_State *L)
{
    static const luaL_Reg methods[] = {
        {"close", &closeWindow}, {"is_run", &isRunning}, {"bind", &bind}, {"unbind", &unbind}, {nullptr, nullptr}};
    // Whether the table is new or already registered, luaL_newmetatable leaves one value on the
    // stack, which the final lua_pop removes.
    if (luaL_newmetatable(L, kWindowMeta)) {
        luaL_newlib(L, methods);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &closeWindow);
        lua_setfield(L, -2, "__gc");
        lua_pushcfunction(L, &toText);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
}

} // namespace qlink
