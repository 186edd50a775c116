// tv_testclock: the platform clock for Lua test scripts on the stock
// interpreter (LUA_CPATH with <build>/tests/bin/lib?.so).
//   scale(s)       Win::Clock::setScale (0.001 .. 1)
//   now()          Win::Clock::nowMs
//   sleep(ms)      Win::Clock::sleepMs
//   sleep_real(ms) real milliseconds, whatever the scale

#include "winclock.h"

#include <lua.hpp>

#include <chrono>
#include <thread>

namespace {

int scale(lua_State *L)
{
    Win::Clock::setScale(luaL_checknumber(L, 1));
    return 0;
}

int now(lua_State *L)
{
    lua_pushinteger(L, lua_Integer(Win::Clock::nowMs()));
    return 1;
}

int sleep(lua_State *L)
{
    Win::Clock::sleepMs(luaL_checkinteger(L, 1));
    return 0;
}

int sleepReal(lua_State *L)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(luaL_checkinteger(L, 1)));
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_tv_testclock(lua_State *L)
{
    static const luaL_Reg functions[] = {
        {"scale", &scale}, {"now", &now}, {"sleep", &sleep}, {"sleep_real", &sleepReal}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}
