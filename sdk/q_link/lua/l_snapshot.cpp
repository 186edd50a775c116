// Module l_snapshot: a description of every table, function, full userdata
// and thread reachable from the registry, for finding leaks. The walk keeps
// its bookkeeping outside the state and its pending objects in a work table
// (no C recursion, so deep chains complete); collection is stopped meanwhile
// so that no finalizer runs and no object moves out of reach.

#include "qlink_host.h"

#include "hostobject.h"

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlink {

namespace {

// The head is the first line of an object's description; the references hold one further line for
// each place that refers to it.
struct SnapshotEntry {
    std::string head;
    std::string references;
    bool dropped = false; // a C function without upvalues
};

// The entries double as the visited set, keyed by object address. The pending count is also the
// index of the last used slot in the work table, which therefore behaves as a stack.
struct SnapshotWalk {
    lua_State *L;
    int work;          // stack index of the work table
    lua_Integer pending = 0;
    std::unordered_map<const void *, SnapshotEntry> entries;
    std::vector<const void *> order;
};

// Other types are left out, strings among them, because they cannot refer to further objects.
bool isWalked(int type)
{
    return type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD;
}

std::string shortSource(const lua_Debug &ar)
{
    return ar.short_src;
}

// The call-stack trace of a thread: "source:line " per level.
std::string threadTrace(lua_State *co, int firstLevel)
{
    std::string trace;
    lua_Debug ar;
    for (int level = firstLevel; lua_getstack(co, level, &ar); ++level) {
        if (!lua_getinfo(co, "Sl", &ar))
            break;
        trace += shortSource(ar);
        if (ar.currentline >= 0)
            trace += ":" + std::to_string(ar.currentline);
        trace += " ";
    }
    return trace;
}

// The value at index with its referrer and how it is referred to.
void visit(SnapshotWalk &walk, int index, const void *referrer, const std::string &description)
{
    lua_State *L = walk.L;
    const int type = lua_type(L, index);
    if (!isWalked(type))
        return;
    const void *object = lua_topointer(L, index);
    char text[17];
    pointerText(referrer, text);
    const std::string reference = std::string(text) + " : " + description + "\n";
    // An object met again only gains a reference line and is not queued a second time, which is
    // what ends the walk on cycles.
    auto found = walk.entries.find(object);
    if (found != walk.entries.end()) {
        found->second.references += reference;
        return;
    }
    SnapshotEntry entry;
    entry.references = reference;
    switch (type) {
    case LUA_TTABLE:
        entry.head = "table";
        break;
    case LUA_TUSERDATA:
        entry.head = "userdata";
        break;
    case LUA_TFUNCTION: {
        lua_Debug ar;
        lua_pushvalue(L, index);
        // The ">" option pops the function pushed just above, so the stack is level again.
        lua_getinfo(L, ">Su", &ar);
        if (ar.what[0] == 'C') {
            entry.head = "cfunction";
            entry.dropped = ar.nups == 0;
        } else {
            entry.head = shortSource(ar) + ":" + std::to_string(ar.linedefined);
        }
        break;
    }
    case LUA_TTHREAD: {
        lua_State *co = lua_tothread(L, index);
        // In the running thread level 0 is the snapshot function itself, so its trace begins at
        // level 1.
        entry.head = threadTrace(co, co == L ? 1 : 0);
        break;
    }
    }
    walk.entries.emplace(object, std::move(entry));
    walk.order.push_back(object);
    // A copy goes into the work table, so the caller may pop its own value and the object can
    // still be fetched when its turn comes.
    lua_pushvalue(L, index);
    lua_rawseti(L, walk.work, ++walk.pending);
}

// The type is tested first so that lua_tolstring sees only real strings: on a number it would
// convert the key in place and confuse the lua_next loop in descendTable. Numbers keep six
// significant digits, so 3 gives "[3]" and 1234567 gives "[1.23457e+06]".
std::string keyDescription(lua_State *L, int index)
{
    char text[64];
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char *key = lua_tolstring(L, index, &length);
        return std::string(key, length);
    }
    case LUA_TNIL:
        return "[nil]";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "[true]" : "[false]";
    case LUA_TNUMBER:
        std::snprintf(text, sizeof text, "[%lg]", double(lua_tonumber(L, index)));
        return text;
    default: {
        char address[17];
        pointerText(lua_topointer(L, index), address);
        return std::string("[") + luaL_typename(L, index) + ":" + address + "]";
    }
    }
}

void descendMetatable(SnapshotWalk &walk, int index, const void *self)
{
    if (lua_getmetatable(walk.L, index)) {
        visit(walk, -1, self, "[metatable]");
        lua_pop(walk.L, 1);
    }
}

// Weak references do not keep their targets alive, so they are not followed: with a __mode of "k"
// the values are visited but the keys are not. The mode is read raw so that no metamethod runs.
void descendTable(SnapshotWalk &walk, int t, const void *self)
{
    lua_State *L = walk.L;
    bool weakKeys = false;
    bool weakValues = false;
    if (lua_getmetatable(L, t)) {
        visit(walk, -1, self, "[metatable]");
        lua_pushliteral(L, "__mode");
        if (lua_rawget(L, -2) == LUA_TSTRING) {
            const std::string mode = lua_tostring(L, -1);
            weakKeys = mode.find('k') != std::string::npos;
            weakValues = mode.find('v') != std::string::npos;
        }
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    while (lua_next(L, t)) {
        if (!weakValues)
            visit(walk, -1, self, keyDescription(L, -2));
        if (!weakKeys)
            visit(walk, -2, self, "[key]");
        // Drops the value but leaves the key, which lua_next needs to find the next pair.
        lua_pop(L, 1);
    }
}

void descendFunction(SnapshotWalk &walk, int f, const void *self)
{
    lua_State *L = walk.L;
    for (int i = 1;; ++i) {
        const char *name = lua_getupvalue(L, f, i);
        // Past the last upvalue nothing is pushed, so leaving here needs no pop. C functions have
        // upvalues with empty names, which are shown as "[upvalue]".
        if (!name)
            break;
        visit(walk, -1, self, name[0] ? name : "[upvalue]");
        lua_pop(L, 1);
    }
}

void descendUserdata(SnapshotWalk &walk, int u, const void *self)
{
    lua_State *L = walk.L;
    descendMetatable(walk, u, self);
    if (lua_getuservalue(L, u) != LUA_TNIL)
        visit(walk, -1, self, "[uservalue]");
    // A value is pushed even when there is no user value, so the pop is unconditional.
    lua_pop(L, 1);
}

void descendThread(SnapshotWalk &walk, int index, const void *self)
{
    lua_State *L = walk.L;
    lua_State *co = lua_tothread(L, index);
    // The running thread's raw stack is skipped, since it holds the walk's own work table and
    // temporaries. Its callers' values are still reached through their locals below.
    if (co != L) {
        const int top = lua_gettop(co);
        for (int i = 1; i <= top; ++i) {
            if (!lua_checkstack(co, 1))
                break;
            lua_pushvalue(co, i);
            // Moves the copy off the other thread, so that thread's stack is left as it was found.
            lua_xmove(co, L, 1);
            visit(walk, -1, self, "[" + std::to_string(i) + "]");
            lua_pop(L, 1);
        }
    }
    lua_Debug ar;
    for (int level = co == L ? 1 : 0; lua_getstack(co, level, &ar); ++level) {
        if (!lua_getinfo(co, "Sl", &ar))
            break;
        // Positive indexes reach the named locals and temporaries of a frame, but not its varargs.
        for (int j = 1;; ++j) {
            if (!lua_checkstack(co, 1))
                break;
            const char *name = lua_getlocal(co, &ar, j);
            if (!name)
                break;
            const std::string description =
                std::string(name) + " : " + shortSource(ar) + ":" + std::to_string(ar.currentline);
            // lua_getlocal pushes onto the inspected thread; for the running one the value is
            // already where visit expects it.
            if (co != L)
                lua_xmove(co, L, 1);
            visit(walk, -1, self, description);
            lua_pop(L, 1);
        }
    }
}

int snapshot(lua_State *L)
{
    // Read before stopping, so that a collector the script had already stopped is not restarted at
    // the end.
    const int wasRunning = lua_gc(L, LUA_GCISRUNNING, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_checkstack(L, 8, "snapshot");

    SnapshotWalk walk;
    walk.L = L;
    lua_newtable(L);
    walk.work = lua_gettop(L);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    visit(walk, -1, nullptr, "[registry]");
    lua_pop(L, 1);

    // Takes the newest pending object and empties its slot, so the walk goes depth first while the
    // C stack stays flat. The object remains on the Lua stack while it is descended into, and
    // visits made there raise the pending count again.
    while (walk.pending > 0) {
        lua_rawgeti(L, walk.work, walk.pending);
        lua_pushnil(L);
        lua_rawseti(L, walk.work, walk.pending);
        --walk.pending;
        const int object = lua_gettop(L);
        const void *self = lua_topointer(L, object);
        switch (lua_type(L, object)) {
        case LUA_TTABLE:
            descendTable(walk, object, self);
            break;
        case LUA_TFUNCTION:
            descendFunction(walk, object, self);
            break;
        case LUA_TUSERDATA:
            descendUserdata(walk, object, self);
            break;
        case LUA_TTHREAD:
            descendThread(walk, object, self);
            break;
        }
        // Cuts the stack back to the work table, whatever the descent left above it.
        lua_settop(L, walk.work);
    }
    lua_pop(L, 1);

    // The size is an upper bound, because dropped entries are counted too.
    lua_createtable(L, 0, int(walk.order.size()));
    for (const void *object : walk.order) {
        const SnapshotEntry &entry = walk.entries[object];
        if (entry.dropped)
            continue;
        // Keys are bare addresses rather than the objects, so holding a snapshot keeps none of
        // them alive.
        lua_pushlightuserdata(L, const_cast<void *>(object));
        const std::string text = entry.head + "\n" + entry.references;
        lua_pushlstring(L, text.data(), text.size());
        lua_rawset(L, -3);
    }
    if (wasRunning)
        lua_gc(L, LUA_GCRESTART, 0);
    return 1;
}

} // namespace

} // namespace qlink

extern "C" int luaopen_l_snapshot(lua_State *L)
{
    static const luaL_Reg functions[] = {{"snapshot", &qlink::snapshot}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}
