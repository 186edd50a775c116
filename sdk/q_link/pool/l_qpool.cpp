// The q_pool module, its thread objects and the library's two exports.

#include "poolstate.h"
#include "poolthread.h"
#include "qpool_p.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace qlink {

namespace {

// The metatable's registry key. luaL_checkudata matches on it, so a userdata of another kind
// raises an error instead of being read as a ThreadObject.
const char kThreadMeta[] = "q_pool_thread_meta";

// A thread object's userdata: its name's copy and the pool thread (null after close).
struct ThreadObject {
    // A separate copy, so name and __tostring can still answer after close has freed the pool
    // thread and its own name.
    BufferRecord name;
    PoolThread *thread;
};

// The texts point into Lua's own strings and hold only while the arguments stay on the stack;
// startPoolThread copies what it keeps.
struct StartArguments {
    const char *name;
    lua_Integer idleMs;
    const char *entry;
    const char *argument;
    qlink_script_lookup lookup;
};

// Raises a Lua error on a bad argument, so callers run it first, before they hold a thread or a
// shared state.
StartArguments startArguments(lua_State *L)
{
    StartArguments a{};
    a.name = luaL_checkstring(L, 1);
    // Any integer passes here; startPoolThread brings it into range, so 0 becomes 1.
    a.idleMs = luaL_checkinteger(L, 2);
    a.entry = luaL_checkstring(L, 3);
    a.argument = luaL_checkstring(L, 4);
    // The lookup comes from C as a light userdata holding the function's address.
    if (lua_type(L, 5) == LUA_TLIGHTUSERDATA)
        a.lookup = reinterpret_cast<qlink_script_lookup>(lua_touserdata(L, 5));
    return a;
}

void *optionalPointer(lua_State *L, int index)
{
    return lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
}

// Takes an optional bucket count. Anything but a real number, even the text "200", counts as 0 and
// so gets the default size.
int init(lua_State *L)
{
    long long buckets = 0;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        const lua_Number n = lua_tonumber(L, 1);
        // The limits are tested before the cast, since converting a double too large for long long
        // is undefined. 250.7 gives 250, -3 gives 0 and 1e19 gives 0x7FFFFFFF.
        buckets = n >= 9.0e18 ? 0x7FFFFFFF : n <= 0 ? 0 : (long long)n;
    }
    bool made = true;
    try {
        initPoolState(buckets);
    } catch (...) {
        made = false;
    }
    // Raised only after the try block has ended: a Lua error must not unwind through the C++
    // handler.
    if (!made)
        return luaL_error(L, "not enough memory");
    return 0;
}

int quit(lua_State *)
{
    quitPoolState();
    return 0;
}

// Starts a thread and registers it by name. False means no live state, a name already taken or a
// failed start.
int create(lua_State *L)
{
    const StartArguments a = startArguments(L);
    bool created = false;
    try {
        if (const std::shared_ptr<PoolState> state = poolState()) {
            const std::string name = std::string(a.name);
            // The empty body makes this a plain test for the name, which spares starting a worker
            // for a taken one. The registry lock is dropped afterwards, so addPool has to decide
            // again.
            if (!state->withPool(name, [](PoolThread *) {})) {
                PoolThread *thread = startPoolThread(a.name, a.idleMs, a.entry, a.argument, a.lookup);
                created = thread && state->addPool(name, thread);
                // Another state may have registered the name in between; the thread is then still
                // ours to stop and free.
                if (thread && !created)
                    stopPoolThread(thread);
            }
        }
    } catch (...) {
        created = false;
    }
    lua_pushboolean(L, created);
    return 1;
}

// Unregisters first and stops second. Once takePool has returned, no post can find the thread, and
// the registry lock is not held while it is stopped.
int destroy(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    PoolThread *thread = nullptr;
    try {
        if (const std::shared_ptr<PoolState> state = poolState())
            thread = state->takePool(std::string(name));
    } catch (...) {
        thread = nullptr;
    }
    stopPoolThread(thread);
    lua_pushboolean(L, thread != nullptr);
    return 1;
}

// Queues the job from inside withPool: the registry lock keeps a destroy in another state from
// freeing the thread halfway through.
int post(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    // The texts travel as C strings, so each one ends at its first zero byte.
    const char *t1 = luaL_checkstring(L, 2);
    const char *t2 = luaL_checkstring(L, 3);
    const char *t3 = luaL_checkstring(L, 4);
    void *pointer = optionalPointer(L, 5);
    bool posted = false;
    try {
        if (const std::shared_ptr<PoolState> state = poolState())
            state->withPool(std::string(name), [&](PoolThread *thread) { posted = postJob(thread, t1, t2, t3, pointer); });
    } catch (...) {
        posted = false;
    }
    lua_pushboolean(L, posted);
    return 1;
}

// Collects the table's text values and lets the state choose. The result is "" for a non-table,
// for no live state or when no name is registered; ties go to the name met first, and lua_next
// promises no order.
int findIdle(lua_State *L)
{
    std::string best;
    if (lua_type(L, 1) == LUA_TTABLE) {
        std::vector<std::string> names;
        bool ok = true;
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            // Texts only: converting a number in place would upset the walk.
            if (lua_type(L, -1) == LUA_TSTRING) {
                std::size_t length = 0;
                const char *text = lua_tolstring(L, -1, &length);
                try {
                    names.emplace_back(text, length);
                } catch (...) {
                    // The walk still runs to its end, but with a name lost no choice is made and
                    // the result is "".
                    ok = false;
                }
            }
            // Drops the value and leaves the key, which lua_next needs to find the next pair.
            lua_pop(L, 1);
        }
        try {
            if (const std::shared_ptr<PoolState> state = ok ? poolState() : nullptr)
                best = state->findIdle(names);
        } catch (...) {
            best.clear();
        }
    }
    lua_pushlstring(L, best.data(), best.size());
    return 1;
}

ThreadObject *checkThread(lua_State *L)
{
    return static_cast<ThreadObject *>(luaL_checkudata(L, 1, kThreadMeta));
}

// Starts a thread owned by the userdata alone. It is never registered, so it needs no init, and
// create, post, destroy and find_idle do not see it.
int openThread(lua_State *L)
{
    const StartArguments a = startArguments(L);
    auto *object = static_cast<ThreadObject *>(lua_newuserdata(L, sizeof(ThreadObject)));
    *object = ThreadObject{BufferRecord(), nullptr};
    // The fields are set to empty before this, because from here on the collector may run __gc on
    // the object.
    luaL_setmetatable(L, kThreadMeta);
    PoolThread *thread = startPoolThread(a.name, a.idleMs, a.entry, a.argument, a.lookup);
    if (!thread)
        return luaL_error(L, "not enough memory");
    object->thread = thread;
    // Copied from the thread rather than the argument, so an empty name shows as "q_pool".
    if (!bufferInitText(&object->name, thread->name.c_str(), thread->name.size())) {
        stopPoolThread(thread);
        // Cleared before the error is raised, or __gc would stop the freed thread again.
        object->thread = nullptr;
        return luaL_error(L, "not enough memory");
    }
    return 1;
}

const char *objectName(const ThreadObject *object)
{
    return object->name.data ? reinterpret_cast<const char *>(object->name.data) : "";
}

int threadClose(lua_State *L)
{
    ThreadObject *object = checkThread(L);
    stopPoolThread(object->thread);
    // Null marks the object closed: a second close or the later __gc then stops nothing, and post
    // returns false.
    object->thread = nullptr;
    return 0;
}

int threadPost(lua_State *L)
{
    ThreadObject *object = checkThread(L);
    const char *t1 = luaL_checkstring(L, 2);
    const char *t2 = luaL_checkstring(L, 3);
    const char *t3 = luaL_checkstring(L, 4);
    void *pointer = optionalPointer(L, 5);
    lua_pushboolean(L, object->thread && postJob(object->thread, t1, t2, t3, pointer));
    return 1;
}

int threadName(lua_State *L)
{
    lua_pushstring(L, objectName(checkThread(L)));
    return 1;
}

int threadStatus(lua_State *L)
{
    lua_pushstring(L, checkThread(L)->thread ? "run" : "close");
    return 1;
}

// Gives whether the object is open, then the number of waiting jobs. A job the worker is running
// has already left the queue and is not counted.
int threadJobSize(lua_State *L)
{
    ThreadObject *object = checkThread(L);
    lua_pushboolean(L, object->thread != nullptr);
    lua_pushinteger(L, object->thread ? queuedJobs(object->thread) : 0);
    return 2;
}

// Does the work of close, which may have happened already, and then frees the name copy as well.
int threadGc(lua_State *L)
{
    ThreadObject *object = checkThread(L);
    stopPoolThread(object->thread);
    object->thread = nullptr;
    bufferRelease(&object->name);
    return 0;
}

// An open thread "net" with an idle time of 10 reads "q_pool_thread:net-run-10"; once closed,
// "q_pool_thread:net-close-0".
int threadToString(lua_State *L)
{
    ThreadObject *object = checkThread(L);
    if (object->thread)
        lua_pushfstring(L, "q_pool_thread:%s-run-%d", objectName(object), int(object->thread->idleMs));
    else
        lua_pushfstring(L, "q_pool_thread:%s-close-0", objectName(object));
    return 1;
}

void registerThreadMeta(lua_State *L)
{
    static const luaL_Reg methods[] = {{"close", &threadClose},     {"post", &threadPost},
                                       {"name", &threadName},       {"status", &threadStatus},
                                       {"job_size", &threadJobSize}, {"__gc", &threadGc},
                                       {"__tostring", &threadToString}, {nullptr, nullptr}};
    // Leaves the metatable on the stack whether it is new or already there, so the pop below fits
    // both cases. Opening the module again does not fill it twice.
    if (luaL_newmetatable(L, kThreadMeta)) {
        luaL_setfuncs(L, methods, 0);
        lua_pushvalue(L, -1);
        // The metatable serves as its own index, which lets scripts write object:post(...).
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
}

// Puts the opener into package.preload, so require finds the module without searching the file
// system and runs the opener on first use.
void preload(lua_State *L, const char *name, lua_CFunction opener)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

} // namespace qlink

using namespace qlink;

// Opening q_pool also makes l_mcache and l_tmsg available to require in the same Lua state.
extern "C" __attribute__((visibility("default"))) int luaopen_q_pool(lua_State *L)
{
    static const luaL_Reg functions[] = {{"init", &init},       {"quit", &quit},        {"create", &create},
                                         {"destroy", &destroy}, {"post", &post},        {"find_idle", &findIdle},
                                         {"open_thread", &openThread}, {nullptr, nullptr}};
    preload(L, "l_mcache", &openValueCache);
    preload(L, "l_tmsg", &openMessageQueues);
    registerThreadMeta(L);
    luaL_newlib(L, functions);
    return 1;
}

// Opens nothing itself; it only lets require find the three modules. Each worker passes it to its
// environment as a preload hook.
extern "C" __attribute__((visibility("default"))) void pre_loadlib_q_pool(lua_State *L)
{
    preload(L, "l_mcache", &openValueCache);
    preload(L, "l_tmsg", &openMessageQueues);
    preload(L, "q_pool", &luaopen_q_pool);
}
