// l_tmsg: named message queues shared by every Lua state. Queues are
// registered first; the first post, get or clear closes registration.

#include "poolstate.h"
#include "poolthread.h"
#include "qpool_p.h"

#include <lua.hpp>

namespace qlink {

namespace {

// Null when there is no live state or the name is unknown. The lookup closes registration even if
// it finds nothing, so register must be done before any use.
MessageQueue *queueNamed(lua_State *L)
{
    std::size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    try {
        if (const std::shared_ptr<PoolState> state = poolState())
            return state->queue(std::string(name, length));
    } catch (...) {
    }
    return nullptr;
}

const char *textOf(const BufferRecord &buffer)
{
    return buffer.data ? reinterpret_cast<const char *>(buffer.data) : "";
}

// False for a name already registered, after registration has closed, or before init.
int registerQueue(lua_State *L)
{
    std::size_t length = 0;
    const char *name = luaL_checklstring(L, 1, &length);
    bool made = false;
    try {
        if (const std::shared_ptr<PoolState> state = poolState())
            made = state->registerQueue(std::string(name, length));
    } catch (...) {
        made = false;
    }
    lua_pushboolean(L, made);
    return 1;
}

int post(lua_State *L)
{
    // All arguments are checked before queueNamed runs, so a call that raises here does not close
    // registration.
    luaL_checkstring(L, 1);
    const char *t1 = luaL_checkstring(L, 2);
    const char *t2 = luaL_checkstring(L, 3);
    const char *t3 = luaL_checkstring(L, 4);
    void *pointer = lua_type(L, 5) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 5) : nullptr;
    MessageQueue *queue = queueNamed(L);
    bool posted = false;
    if (queue) {
        // Built before the lock is taken, so the queue is held only for the append.
        if (PoolMessage *message = createPoolMessage(t1, t2, t3, pointer)) {
            std::lock_guard<std::mutex> guard(queue->lock);
            posted = listAppend(&queue->messages, message);
            if (!posted)
                freePoolMessage(message);
        }
    }
    lua_pushboolean(L, posted);
    return 1;
}

// Never waits: a queue whose lock is taken reads as empty.
int get(lua_State *L)
{
    MessageQueue *queue = queueNamed(L);
    PoolMessage *message = nullptr;
    if (queue) {
        std::unique_lock<std::mutex> lock(queue->lock, std::try_to_lock);
        if (lock.owns_lock())
            message = static_cast<PoolMessage *>(listTakeFirst(&queue->messages));
    }
    // Five values come back in either case; a miss gives false, three empty texts and a null light
    // userdata, which is not nil.
    lua_pushboolean(L, message != nullptr);
    for (int i = 0; i < 3; ++i) {
        if (message)
            lua_pushstring(L, textOf(message->texts[i]));
        else
            lua_pushliteral(L, "");
    }
    lua_pushlightuserdata(L, message ? message->pointer : nullptr);
    // Freed only now, since lua_pushstring has made Lua's own copies of the texts. The pointer is
    // handed on, not freed.
    freePoolMessage(message);
    return 5;
}

// Waits for the queue's lock, unlike get. True means the queue exists, even if it held nothing.
int clear(lua_State *L)
{
    MessageQueue *queue = queueNamed(L);
    if (queue) {
        std::lock_guard<std::mutex> guard(queue->lock);
        clearPoolMessages(&queue->messages);
    }
    lua_pushboolean(L, queue != nullptr);
    return 1;
}

} // namespace

int openMessageQueues(lua_State *L)
{
    static const luaL_Reg functions[] = {
        {"register", &registerQueue}, {"post", &post}, {"get", &get}, {"clear", &clear}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

} // namespace qlink
