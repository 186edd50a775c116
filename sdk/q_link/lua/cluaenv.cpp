/*
 * Runs scripts in a Lua state of their own: it opens the libraries, loads the entry module, calls
 * that module's global functions and drives timers and full collections. An environment is
 * created, given its preload hooks, bootstrapped once, then driven by timer passes and entry calls
 * until it is destroyed. Host functions find their environment through a pointer in the Lua
 * registry, checked against a process-wide set of live environments. Script code runs inside
 * protected calls, and its errors are reported and turned into statuses. Only the live set has a
 * lock; the rest relies on one thread driving the environment.
 */
#include "cluaenv.h"

#include "hostrandom.h"

#include "winapi.h"

#include <lua.hpp>

#include <cstdio>
#include <mutex>
#include <new>
#include <unordered_set>

namespace qlink {

namespace {

// Names both a registry entry and a global. envOf reads only the registry entry, so a script that
// overwrites the global does not change which environment the host finds.
const char kEnvKey[] = "clua_env";

struct EnvSet {
    std::mutex lock;
    std::unordered_set<const clua_env *> envs;
};

EnvSet &envSet()
{
    // Never freed, so the set can still be used while static objects are destroyed at process
    // exit.
    static EnvSet *set = new EnvSet;
    return *set;
}

bool isLiveEnv(const clua_env *env)
{
    EnvSet &set = envSet();
    std::lock_guard<std::mutex> guard(set.lock);
    // Compares addresses without reading through the pointer, so it may be asked about an
    // environment that has been freed.
    return set.envs.count(env) > 0;
}

// The list stores object pointers, and a function pointer has no guaranteed conversion to one, so
// each hook is boxed.
struct PreloadHookBox {
    qlink_preload_hook hook;
};

void reportTop(lua_State *L)
{
    // The text belongs to the value on the stack, so the pop has to come after the report. An
    // error value that is neither string nor number gives null here.
    qlink_report_error(lua_tostring(L, -1));
    lua_pop(L, 1);
}


// The named script as an unrun chunk, the load error as text, or nothing
// for an unknown name (require goes on with its next searcher).
int findScript(lua_State *L, bool forRequire)
{
    const char *name = luaL_checkstring(L, 1);
    clua_env *env = envOf(L);
    if (!env || !env->lookup)
        return 0;
    const char *text = nullptr;
    const std::size_t size = env->lookup(name, &text);
    if (size == 0 || !text)
        return 0;
    // Success and failure both leave one value on top, the chunk or the error text, so a single
    // return serves both. require takes a function as the loader and adds a string to its own
    // error message.
    if (luaL_loadbufferx(L, text, size, name, nullptr) != LUA_OK && forRequire) {
        // require joins its searchers' messages; each starts a line of its own.
        lua_pushliteral(L, "\n\t");
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return 1;
}

int moduleSearcher(lua_State *L)
{
    return findScript(L, true);
}

int scriptDofile(lua_State *L)
{
    return findScript(L, false);
}

// Runs under bootstrap's protected call, since nearly every step here can raise. The host modules
// are entered before the hooks run, so a hook may replace one of them.
int openAll(lua_State *L)
{
    auto *env = static_cast<clua_env *>(lua_touserdata(L, 1));
    luaL_openlibs(L);

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    const struct {
        const char *name;
        lua_CFunction opener;
    } modules[] = {{"l_snapshot", &luaopen_l_snapshot},
                   {"l_sys", &luaopen_l_sys},
                   {"l_hash", &luaopen_l_hash},
                   {"l_file", &luaopen_l_file}};
    for (const auto &module : modules) {
        lua_pushcfunction(L, module.opener);
        lua_setfield(L, -2, module.name);
    }
    lua_pop(L, 1);

    if (env->lookup) {
        // Lua 5.1's "loaders" when present; Lua 5.3 names the table "searchers".
        for (const char *field : {"loaders", "searchers"}) {
            if (lua_getfield(L, -1, field) == LUA_TTABLE) {
                lua_pushcfunction(L, &moduleSearcher);
                // Slot 2 is the standard searcher for Lua files on package.path. Replacing it
                // keeps preload, in slot 1, ahead of the lookup's scripts.
                lua_rawseti(L, -2, 2);
            }
            lua_pop(L, 1);
        }
        lua_pushcfunction(L, &scriptDofile);
        lua_setglobal(L, "dofile");
    }
    lua_pop(L, 1);

    // Each hook is taken off the list and its box freed before it runs, so a hook that raises
    // leaks nothing and is not run again by a second bootstrap. Hooks behind it stay in the list.
    while (auto *box = static_cast<PreloadHookBox *>(listTakeFirst(&env->preloadHooks))) {
        qlink_preload_hook hook = box->hook;
        delete box;
        if (hook)
            hook(L);
    }
    return 0;
}

// Runs body(L, data) as a protected call: every push, collection step or
// finalizer error of the body is caught. Pushing a light C function and a
// light userdata allocates nothing, so nothing can raise outside it.
int protectedRun(lua_State *L, lua_CFunction body, void *data, int handler = 0)
{
    lua_pushcfunction(L, body);
    lua_pushlightuserdata(L, data);
    // On failure one error value is left on the stack for the caller to pop, usually with
    // reportTop. The handler is a stack index, 0 for none.
    return lua_pcall(L, 1, 0, handler);
}

struct EntryCall {
    int ref;
    // 0 or 1 from qlink_env_call; 4 from qlink_env_on_cmd, meaning the three texts and then the
    // pointer.
    int nargs;
    const char *texts[3];
    void *pointer;
    int status; // 0 ran, -1 raised
    int result;
};

// The inner protected call catches the script's own errors, while the outer one in runEntryCall
// catches what the pushes or the reporting raise, such as running out of memory.
int entryCallBody(lua_State *L)
{
    auto *call = static_cast<EntryCall *>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->ref);
    // Stops at three because a fourth argument is the pointer, pushed below. A null text reaches
    // the script as an empty string, not as nil.
    for (int i = 0; i < call->nargs && i < 3; ++i)
        lua_pushstring(L, call->texts[i] ? call->texts[i] : "");
    int nargs = call->nargs;
    if (nargs == 4) {
        lua_pushlightuserdata(L, call->pointer);
    }
    if (lua_pcall(L, nargs, 1, 0) != LUA_OK) {
        call->status = -1;
        reportTop(L);
        return 0;
    }
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(L, -1, &isInteger);
    // A result that does not convert to an integer counts as 0: 3.0 gives 3, while 2.5, nil or no
    // result gives 0.
    call->result = isInteger ? int(value) : 0;
    return 0;
}

int runEntryCall(clua_env *env, EntryCall &call, int *result)
{
    if (protectedRun(env->state, &entryCallBody, &call) != LUA_OK) {
        reportTop(env->state);
        call.status = -1;
    }
    if (result)
        *result = call.status == 0 ? call.result : 0;
    return call.status;
}

// Skips timers marked as removed, so an id can be used again during a pass while its old node
// still waits for the purge.
ListNode *findTimerNode(const clua_env *env, std::int32_t id)
{
    for (ListNode *node = env->timers.first; node; node = node->next) {
        auto *timer = static_cast<ScriptTimer *>(node->data);
        if (!timer->removed && timer->id == id)
            return node;
    }
    return nullptr;
}

void freeTimerNode(clua_env *env, ListNode *node)
{
    auto *timer = static_cast<ScriptTimer *>(node->data);
    listRemoveNode(&env->timers, node);
    delete timer;
}

void purgeRemovedTimers(clua_env *env)
{
    for (ListNode *node = env->timers.first; node;) {
        // The successor is read first because freeTimerNode frees the node.
        ListNode *next = node->next;
        if (static_cast<ScriptTimer *>(node->data)->removed)
            freeTimerNode(env, node);
        node = next;
    }
}

void dropTimer(clua_env *env, ListNode *node)
{
    auto *timer = static_cast<ScriptTimer *>(node->data);
    luaL_unref(env->state, LUA_REGISTRYINDEX, timer->functionRef);
    timer->functionRef = LUA_NOREF;
    // During a pass the node is only marked: timerPassBody is walking the list and fireTimer still
    // holds the timer, so freeing it here would leave both with a dangling pointer. The function
    // reference is released at once in either case.
    if (env->inTimerPass)
        timer->removed = true;
    else
        freeTimerNode(env, node);
}

void fireTimer(clua_env *env, ScriptTimer *timer)
{
    lua_State *L = env->state;
    // The count runs from 1 to 0x7FFEFFFF and then starts at 1 again, so it does not overflow.
    timer->fireCount = timer->fireCount + 1 >= 0x7FFF0000 ? 1 : timer->fireCount + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, timer->functionRef);
    lua_pushinteger(L, timer->id);
    lua_pushinteger(L, timer->fireCount);
    lua_pushinteger(L, timer->interval);
    // Scripts see the low 31 bits of a tick, so it is not negative even as a 32-bit integer:
    // 0x80000005 is passed as 5.
    lua_pushinteger(L, env->currentTick & 0x7FFFFFFFu);
    lua_pushinteger(L, timer->lastFiring & 0x7FFFFFFFu);
    bool keep = false;
    if (lua_pcall(L, 5, 1, 0) != LUA_OK) {
        reportTop(L);
    } else {
        int isInteger = 0;
        // The timer goes on only if its function returns the number 0. No result, nil, a boolean,
        // the string "0", another number or an error ends it.
        const lua_Integer value = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isInteger) : 1;
        keep = isInteger && value == 0;
        lua_pop(L, 1);
    }
    if (keep) {
        // Counts from the tick of this pass, so delays are not made up: with interval 100 and last
        // firing 1000, a firing at 1130 makes the next one due at 1230. If the function removed
        // its own timer, the marked record still exists and this write is harmless.
        timer->lastFiring = env->currentTick;
    } else if (!timer->removed) {
        luaL_unref(L, LUA_REGISTRYINDEX, timer->functionRef);
        timer->functionRef = LUA_NOREF;
        timer->removed = true;
    }
}

int collectBody(lua_State *L)
{
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int timerPassBody(lua_State *L)
{
    auto *env = static_cast<clua_env *>(lua_touserdata(L, 1));
    const std::uint32_t tick = env->currentTick;
    // Timers added by a timer function wait for the next pass.
    ListNode *lastAtStart = env->timers.last;
    for (ListNode *node = env->timers.first; node; node = node->next) {
        auto *timer = static_cast<ScriptTimer *>(node->data);
        // The unsigned difference stays right when the tick wraps: from 0xFFFFFF00 to 0x00000100
        // it is 0x200, or 512 ms.
        if (!timer->removed && tick - timer->lastFiring >= std::uint32_t(timer->interval))
            fireTimer(env, timer);
        if (node == lastAtStart)
            break;
    }
    return 0;
}

struct Bootstrap {
    clua_env *env;
    const char *entry;
};

// Steps 6 and 7 of the bootstrap, under the traceback handler.
int requireEntryBody(lua_State *L)
{
    auto *boot = static_cast<Bootstrap *>(lua_touserdata(L, 1));
    clua_env *env = boot->env;
    lua_getglobal(L, "require");
    lua_pushstring(L, boot->entry);
    lua_call(L, 1, 1);
    lua_setglobal(L, boot->entry);
    // The order must match qlink_entry, because qlink_env_call uses the enum value as the index
    // into refs.
    const char *names[kRefCount] = {"G", "setup", "init", "quit", "on_cmd"};
    for (int i = 0; i < kRefCount; ++i) {
        if (lua_getglobal(L, names[i]) == LUA_TNIL) {
            lua_pop(L, 1);
            // 0 marks a missing global; luaL_ref does not return it for a value that is not nil.
            env->refs[i] = 0;
        } else {
            env->refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }
    return 0;
}

// Storing the fields can allocate and so raise, which is why this is run by protectedRun and not
// directly by qlink_env_create.
int createBody(lua_State *L)
{
    void *env = lua_touserdata(L, 1);
    lua_pushlightuserdata(L, env);
    lua_setfield(L, LUA_REGISTRYINDEX, kEnvKey);
    lua_pushlightuserdata(L, env);
    lua_setglobal(L, kEnvKey);
    return 0;
}

} // namespace

int messageWithTraceback(lua_State *L)
{
    const char *message = lua_tostring(L, 1);
    if (!message) {
        // An error object whose __tostring gives a string is reported as that string, without a
        // traceback. Other objects get a text naming their type.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 starts the traceback at the function that raised, leaving out this handler.
    luaL_traceback(L, L, message, 1);
    return 1;
}

clua_env *envOf(lua_State *L)
{
    if (!L)
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kEnvKey);
    auto *env = static_cast<clua_env *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // Null for a state without an environment, and for one whose environment has left the live
    // set. Coroutines share the registry, so they find the environment of their main state.
    return env && isLiveEnv(env) ? env : nullptr;
}

std::int32_t timerInterval(long long ms)
{
    // Takes the absolute value and caps it at 0x7FFFFFFF: -250 gives 250 and 5000000000 gives
    // 2147483647. The smallest long long is handled apart because negating it would overflow.
    if (ms < 0)
        ms = ms == (-9223372036854775807LL - 1) ? 0x7FFFFFFF : -ms;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(ms);
}

bool hasTimer(const clua_env *env, std::int32_t id)
{
    return env && findTimerNode(env, id);
}

// On true the timer owns functionRef and releases it when it ends; on false the reference is left
// untouched with the caller. The first firing is due one interval after the current tick.
bool addTimer(clua_env *env, std::int32_t id, std::int32_t interval, std::int32_t functionRef)
{
    if (!env || hasTimer(env, id) || functionRef == LUA_REFNIL || functionRef == LUA_NOREF)
        return false;
    auto *timer = new (std::nothrow) ScriptTimer{id, 0, functionRef, env->currentTick, interval, false};
    if (!timer)
        return false;
    if (!listAppend(&env->timers, timer)) {
        delete timer;
        return false;
    }
    return true;
}

bool modifyTimer(clua_env *env, std::int32_t id, std::int32_t interval)
{
    ListNode *node = env ? findTimerNode(env, id) : nullptr;
    if (!node)
        return false;
    auto *timer = static_cast<ScriptTimer *>(node->data);
    // Restarts the wait, so time already passed since the last firing is dropped. The fire count
    // goes on.
    timer->lastFiring = env->currentTick;
    timer->interval = interval;
    return true;
}

bool removeTimer(clua_env *env, std::int32_t id)
{
    ListNode *node = env ? findTimerNode(env, id) : nullptr;
    if (!node)
        return false;
    dropTimer(env, node);
    return true;
}

} // namespace qlink

using namespace qlink;

extern "C" {

void qlink_report_error(const char *message)
{
    std::fputs("lua_helper", stderr);
    std::fflush(stderr);
    std::fputs(": ", stderr);
    std::fflush(stderr);
    std::fputs(message ? message : "(null)", stderr);
    std::fflush(stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

clua_env *qlink_env_create(qlink_script_lookup lookup)
{
    auto *env = new (std::nothrow) clua_env{};
    if (!env)
        return nullptr;
    env->lookup = lookup;
    env->collectionInterval = drawCollectionInterval();
    env->state = luaL_newstate();
    if (!env->state) {
        // There is no state to close and the environment is not in the live set yet, so
        // qlink_env_destroy would not fit here.
        delete env;
        return nullptr;
    }
    {
        EnvSet &set = envSet();
        std::lock_guard<std::mutex> guard(set.lock);
        // Entered before createBody runs, so envOf accepts the environment as soon as the registry
        // holds it; on failure qlink_env_destroy takes it out again.
        set.envs.insert(env);
    }
    if (protectedRun(env->state, &createBody, env) != LUA_OK) {
        qlink_env_destroy(env);
        return nullptr;
    }
    return env;
}

void qlink_env_destroy(clua_env *env)
{
    if (!env)
        return;
    // Finalizers may still reach the environment while the state closes.
    lua_close(env->state);
    {
        EnvSet &set = envSet();
        std::lock_guard<std::mutex> guard(set.lock);
        set.envs.erase(env);
    }
    // The timers' function references need no release, since they went with the registry when the
    // state closed.
    while (void *timer = listTakeFirst(&env->timers))
        delete static_cast<ScriptTimer *>(timer);
    while (void *box = listTakeFirst(&env->preloadHooks))
        delete static_cast<PreloadHookBox *>(box);
    taggedClear(&env->owner);
    delete env;
}

lua_State *qlink_env_state(clua_env *env)
{
    return env ? env->state : nullptr;
}

void qlink_env_set_owner(clua_env *env, void *owner)
{
    if (env)
        taggedSetPointer(&env->owner, owner);
}

void *qlink_env_owner(clua_env *env)
{
    return env && taggedType(env->owner) == kTaggedPointer ? env->owner.payload.pointer : nullptr;
}

// Hooks must be added before the bootstrap: one added after a successful bootstrap is kept but not
// run, and is freed with the environment.
int qlink_env_add_preload_hook(clua_env *env, qlink_preload_hook hook)
{
    if (!env || !hook)
        return -1;
    auto *box = new (std::nothrow) PreloadHookBox{hook};
    if (!box || !listAppend(&env->preloadHooks, box)) {
        delete box;
        return -1;
    }
    return 0;
}

int qlink_env_bootstrap(clua_env *env, const char *entry_module)
{
    // Refuses a second run once loaded; after a failure it may be called again.
    if (!env || !entry_module || env->loaded)
        return -1;
    lua_State *L = env->state;
    lua_pushcfunction(L, &openAll);
    lua_pushlightuserdata(L, env);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        reportTop(L);
        return -1;
    }

    lua_pushcfunction(L, &messageWithTraceback);
    Bootstrap boot{env, entry_module};
    // The handler was pushed just before, so the current top is its index. It must be read before
    // protectedRun pushes its own two values.
    if (protectedRun(L, &requireEntryBody, &boot, lua_gettop(L)) != LUA_OK) {
        reportTop(L);
        // Removes the handler, which lies beneath the error value that reportTop popped.
        lua_pop(L, 1);
        // An error can come after some globals were already referenced. Releasing and zeroing them
        // makes later entry calls return 1 instead of calling into a half-loaded module.
        for (std::int32_t &ref : env->refs) {
            if (ref != 0)
                luaL_unref(L, LUA_REGISTRYINDEX, ref);
            ref = 0;
        }
        return -1;
    }
    lua_pop(L, 1);
    env->loaded = 1;
    return 0;
}

int qlink_env_is_loaded(const clua_env *env)
{
    return env && env->loaded;
}

void qlink_env_set_tick(clua_env *env, uint32_t tick)
{
    if (env)
        env->currentTick = tick;
}

uint32_t qlink_env_collection_interval(const clua_env *env)
{
    return env ? env->collectionInterval : 0;
}

void qlink_env_timer_pass(clua_env *env, uint32_t tick, int first_pass)
{
    if (!env)
        return;
    env->currentTick = tick;
    // Timers made during the bootstrap took whatever tick was set then. Moving their start to the
    // first real tick keeps them from all being due at once.
    if (first_pass) {
        env->lastCollection = tick;
        for (ListNode *node = env->timers.first; node; node = node->next)
            static_cast<ScriptTimer *>(node->data)->lastFiring = tick;
        return;
    }
    // A finalizer's error is reported; the timers run all the same.
    if (tick - env->lastCollection >= env->collectionInterval) {
        // Set before the collection, so one that fails waits for the next interval instead of
        // being tried on every pass.
        env->lastCollection = tick;
        if (protectedRun(env->state, &collectBody, nullptr) != LUA_OK)
            reportTop(env->state);
    }
    env->inTimerPass = true;
    if (protectedRun(env->state, &timerPassBody, env) != LUA_OK)
        reportTop(env->state);
    // Reached after an error too, because protectedRun returns it as a status. The marked timers
    // can be freed now that nothing walks the list.
    env->inTimerPass = false;
    purgeRemovedTimers(env);
}

int qlink_env_call(clua_env *env, qlink_entry which, const char *arg, int *result)
{
    if (result)
        *result = 0;
    // The range leaves out G, which is referenced but not called here, and on_cmd, which takes
    // other arguments through qlink_env_on_cmd.
    if (!env || which < QLINK_ENTRY_SETUP || which > QLINK_ENTRY_QUIT || env->refs[which] == 0)
        return 1;
    // A null arg calls the function with no argument at all, unlike an empty text, which is passed
    // on.
    EntryCall call{env->refs[which], arg ? 1 : 0, {arg, nullptr, nullptr}, nullptr, 0, 0};
    return runEntryCall(env, call, result);
}

int qlink_env_on_cmd(clua_env *env, const char *text1, const char *text2, const char *text3, void *pointer,
                     int *result)
{
    if (result)
        *result = 0;
    if (!env || env->refs[kRefOnCmd] == 0)
        return 1;
    EntryCall call{env->refs[kRefOnCmd], 4, {text1, text2, text3}, pointer, 0, 0};
    return runEntryCall(env, call, result);
}

} // extern "C"
