/* qpool-embed: a C program that embeds Lua and links libq_pool.so. Its state
 * gets the modules through pre_loadlib_q_pool; two workers whose entry
 * module comes from this program's lookup function run its jobs: the first
 * stores a value in l_mcache, the second reads it and both reply to an l_tmsg
 * queue with the job's texts and pointer, which the program's state reads.
 * Prints one line per reply and "embed ok" when everything arrived. */

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

void pre_loadlib_q_pool(lua_State *L);

static const char kWorker[] =
    "local l_mcache = require 'l_mcache'\n"
    "local l_tmsg = require 'l_tmsg'\n"
    "local who\n"
    "function init(arg) who = arg return 0 end\n"
    "function on_cmd(t1, t2, t3, pointer)\n"
    "  if t1 == 'store' then l_mcache.set('shared', tonumber(t2)) end\n"
    "  local value, kind = l_mcache.get('shared')\n"
    "  l_tmsg.post('reply', who .. ' ' .. t1, tostring(value) .. ' ' .. kind, t3, pointer)\n"
    "  return 0\n"
    "end\n"
    "return {}\n";

static size_t lookup(const char *name, const char **text)
{
    if (strcmp(name, "embed_worker") != 0)
        return 0;
    *text = kWorker;
    return sizeof kWorker - 1;
}

static int g_marker;

static const char kProgram[] =
    "local lookup, marker = ...\n"
    "local q_pool = require 'q_pool'\n"
    "local l_tmsg = require 'l_tmsg'\n"
    "q_pool.init()\n"
    "assert(l_tmsg.register('reply'))\n"
    "assert(q_pool.create('first', 1, 'embed_worker', 'first', lookup))\n"
    "assert(q_pool.create('second', 1, 'embed_worker', 'second', lookup))\n"
    "assert(q_pool.post('first', 'store', '42', 'one', marker))\n"
    "return function(step)\n"
    "  if step == 1 then return q_pool.post('second', 'read', '', 'two', marker) end\n"
    "  local ok, t1, t2, t3, pointer = l_tmsg.get('reply')\n"
    "  if not ok then return nil end\n"
    "  return t1 .. '|' .. t2 .. '|' .. t3 .. '|' .. tostring(pointer == marker)\n"
    "end\n";

static void sleepMs(long ms)
{
    struct timespec pause = {0, ms * 1000000L};
    nanosleep(&pause, NULL);
}

/* The next reply, or NULL after 60 s. */
static const char *nextReply(lua_State *L, int step)
{
    for (int i = 0; i < 60000; ++i) {
        lua_pushvalue(L, 1);
        lua_pushinteger(L, step);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            fprintf(stderr, "qpool-embed: %s\n", lua_tostring(L, -1));
            return NULL;
        }
        if (lua_type(L, -1) == LUA_TSTRING)
            return lua_tostring(L, -1);
        lua_pop(L, 1);
        sleepMs(1);
    }
    return NULL;
}

int main(void)
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    pre_loadlib_q_pool(L);
    if (luaL_loadstring(L, kProgram) != LUA_OK) {
        fprintf(stderr, "qpool-embed: %s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_pushlightuserdata(L, (void *)lookup);
    lua_pushlightuserdata(L, &g_marker);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        fprintf(stderr, "qpool-embed: %s\n", lua_tostring(L, -1));
        return 1;
    }
    int replies = 0;
    const char *reply = nextReply(L, 0);
    if (reply) {
        printf("%s\n", reply);
        ++replies;
        lua_pop(L, 1);
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 1);
        lua_pcall(L, 1, 1, 0);
        lua_pop(L, 1);
        reply = nextReply(L, 0);
        if (reply) {
            printf("%s\n", reply);
            ++replies;
            lua_pop(L, 1);
        }
    }
    if (luaL_dostring(L, "require('q_pool').quit()") != LUA_OK)
        fprintf(stderr, "qpool-embed: %s\n", lua_tostring(L, -1));
    lua_close(L);
    if (replies == 2)
        printf("embed ok\n");
    return replies == 2 ? 0 : 1;
}
