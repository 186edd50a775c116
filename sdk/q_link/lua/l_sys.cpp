// Module l_sys: type sizes, host objects, ticks, sleeps, the thread's random
// numbers, script timers and a shell.

#include "cluaenv.h"
#include "hostobject.h"
#include "hostrandom.h"

#include "winapi.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace qlink {

namespace {

int typeSize(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    static const struct {
        const char *name;
        int size;
    } sizes[] = {{"void*", 8},  {"bool8", 1},  {"int8", 1},   {"bool16", 2}, {"uint16", 2}, {"int32", 4},
                 {"uint32", 4}, {"bool32", 4}, {"int64", 8},  {"uint64", 8}, {"bool_t", 8}, {"int_t", 8},
                 {"uint_t", 8}, {"long_t", 8}, {"ulong_t", 8}};
    int size = 0;
    for (const auto &entry : sizes) {
        if (strcasecmp(name, entry.name) == 0) {
            size = entry.size;
            break;
        }
    }
    lua_pushinteger(L, size);
    return 1;
}

int freeObject(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TLIGHTUSERDATA);
    void *pointer = lua_touserdata(L, 1);
    auto *object = static_cast<HostObject *>(pointer);
    // The order of the tests matters: isLiveObject judges the pointer first, and magic and release
    // are read only after it has accepted it. A pointer it turns down ends in the error and is not
    // read through.
    if (!isLiveObject(pointer) || object->magic != kObjectMagic || !object->release) {
        char text[17];
        pointerText(pointer, text);
        return luaL_error(L, "l_sys.free(0x%s),must \"l_obj\".\n", text);
    }
    object->release(object);
    return 0;
}

int tickCount(lua_State *L)
{
    clua_env *env = envOf(L);
    // The mask drops the top bit, so a script sees 0 to 2147483647 and then starts over from 0: a
    // tick of 0x80000005 comes out as 5.
    lua_pushinteger(L, env ? (env->currentTick & 0x7FFFFFFFu) : 0);
    return 1;
}

// An optional integer argument within [low, high], else fallback; numbers
// without an integer value and out-of-range ones give fallback too.
lua_Integer optionalInRange(lua_State *L, int arg, lua_Integer low, lua_Integer high, lua_Integer fallback)
{
    if (lua_isnoneornil(L, arg))
        return fallback;
    // Raises a Lua error for anything but a number or numeric string; 2.5 passes here, has no
    // integer form and so ends in fallback.
    luaL_checknumber(L, arg);
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(L, arg, &isInteger);
    return isInteger && value >= low && value <= high ? value : fallback;
}

int sleepMs(lua_State *L)
{
    lua_Integer ms = luaL_checkinteger(L, 1);
    if (ms < 1)
        ms = 1;
    // The cast below keeps 32 bits, so 0x100000000 would turn into 0 without this cap.
    if (ms > 0xFFFFFFFF)
        ms = 0xFFFFFFFF;
    Win::Sleep(std::uint32_t(ms));
    return 0;
}

int seedRandom(lua_State *L)
{
    int isNumber = 0;
    const lua_Integer seed = lua_tointegerx(L, 1, &isNumber);
    // lua_tointegerx also converts numeric strings, hence the type test: 7 seeds with 7, while
    // "7", 2.5 and a missing argument seed from the tick count. The seed keeps its low 32 bits, so
    // 4294967297 acts as 1.
    hostSrand(isNumber && lua_type(L, 1) == LUA_TNUMBER ? std::uint32_t(seed) : Win::GetTickCount());
    return 0;
}

int randomNumber(lua_State *L)
{
    const auto max = std::uint32_t(optionalInRange(L, 1, 1, 2147483647, 2147483647));
    // max is at least 1, so the remainder is defined. A draw of 17 with max 6 leaves 5 and gives
    // 6.
    lua_pushinteger(L, lua_Integer(hostRand32() % max + 1u));
    return 1;
}

int randomText(lua_State *L, bool digits)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The upper bound equals the size of text, which keeps the loop inside it. A length of 300 is
    // not cut to 256 but falls back to 8.
    const auto length = std::size_t(optionalInRange(L, 1, 1, 256, 8));
    char text[256];
    for (std::size_t i = 0; i < length; ++i) {
        if (!digits) {
            text[i] = kAlphabet[hostRand() % 62];
        } else {
            int digit = hostRand() % 10;
            // Only the first digit is redrawn while it is 0, so the text keeps its length when
            // read as a number.
            while (i == 0 && digit == 0)
                digit = hostRand() % 10;
            text[i] = char('0' + digit);
        }
    }
    lua_pushlstring(L, text, length);
    return 1;
}

int randomChars(lua_State *L)
{
    return randomText(L, false);
}

int randomDigits(lua_State *L)
{
    return randomText(L, true);
}

int addScriptTimer(lua_State *L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    const lua_Integer interval = luaL_checkinteger(L, 2);
    luaL_checktype(L, 3, LUA_TFUNCTION);
    clua_env *env = envOf(L);
    // Ids are narrowed to 32 bits, so two that differ by 4294967296 name the same timer. A taken
    // id returns false before the registry is touched.
    if (!env || hasTimer(env, std::int32_t(id))) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, 3);
    // luaL_ref pops the copy pushed above, and the registry entry keeps the function from being
    // collected while the timer holds only its number. If addTimer refuses, the entry is dropped
    // again, or the function would stay there.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    const bool added = addTimer(env, std::int32_t(id), timerInterval(interval), ref);
    if (!added)
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_pushboolean(L, added);
    return 1;
}

int modifyScriptTimer(lua_State *L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    const lua_Integer interval = luaL_checkinteger(L, 2);
    lua_pushboolean(L, modifyTimer(envOf(L), std::int32_t(id), timerInterval(interval)));
    return 1;
}

int removeScriptTimer(lua_State *L)
{
    const lua_Integer id = luaL_checkinteger(L, 1);
    lua_pushboolean(L, removeTimer(envOf(L), std::int32_t(id)));
    return 1;
}

int shell(lua_State *L)
{
    std::size_t length = 0;
    const char *command = luaL_checklstring(L, 1, &length);
    if (length == 0) {
        lua_pushinteger(L, -1);
        lua_pushliteral(L, "");
        return 2;
    }
    std::fflush(nullptr);
    FILE *pipe = nullptr;
    {
        // Gone before any Lua call that may raise an error.
        const std::string line = std::string(command, length) + " 2>&1";
        pipe = popen(line.c_str(), "r");
    }
    if (!pipe) {
        lua_pushinteger(L, -1);
        lua_pushliteral(L, "");
        return 2;
    }
    luaL_Buffer output;
    luaL_buffinit(L, &output);
    char chunk[1000];
    std::size_t n;
    // Reads to the end before pclose, which waits for the command: one still writing into a full
    // pipe would not finish. Zero bytes in the output survive, since lengths are passed on.
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        luaL_addlstring(&output, chunk, n);
    const int closed = pclose(pipe);
    luaL_pushresult(&output);
    // This is not the command's exit code: a command that exits with 3 still gives 0.
    lua_pushinteger(L, closed == -1 ? -1 : 0);
    // The buffer must be finished before other values are pushed, so the text goes first and the
    // status is then moved beneath it.
    lua_insert(L, -2);
    return 2;
}

} // namespace

} // namespace qlink

extern "C" int luaopen_l_sys(lua_State *L)
{
    using namespace qlink;
    static const luaL_Reg functions[] = {{"type_size", &typeSize},
                                         {"free", &freeObject},
                                         {"tc", &tickCount},
                                         {"sleep", &sleepMs},
                                         {"srand", &seedRandom},
                                         {"rand", &randomNumber},
                                         {"rand_char", &randomChars},
                                         {"rand_num", &randomDigits},
                                         {"add_timer", &addScriptTimer},
                                         {"modify_timer", &modifyScriptTimer},
                                         {"remove_timer", &removeScriptTimer},
                                         {"sh", &shell},
                                         {nullptr, nullptr}};
    luaL_newlib(L, functions);
    lua_pushliteral(L, "release");
    lua_setfield(L, -2, "version");
    lua_pushliteral(L, "linux");
    lua_setfield(L, -2, "platform");
    lua_pushliteral(L, "x86_64");
    lua_setfield(L, -2, "chip");
    return 1;
}
