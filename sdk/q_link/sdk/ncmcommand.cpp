/*
 * Carries work between the session and the Lua scripts. A queued CommandRecord is popped, turned
 * into a call of the handler reference kept in ScriptBinding, and answered here with code 1 unless
 * the handler returns 0; the script's own answer comes back through response_sdk. Connection
 * events take the same route to the receive and disconnect handlers, and the map of tracked ids
 * decides which text is accepted. The l_ncm functions find their binding through the environment
 * of the Lua state, so createEnvironment sets the owner before it loads a script and has to run
 * before start.
 */
#include "ncmcommand.h"

#include "qlink_host.h"

#include "cluaenv.h"
#include "embeddedscripts.h"
#include "hostobject.h"
#include "l_discover.h"
#include "l_net.h"
#include "netinstance.h"
#include "optionkey.h"
#include "socketdriver.h"
#include "wlpp_packet.h"

#include "winapi.h"

#include <lua.hpp>

#include <cstring>
#include <new>

extern "C" int luaopen_cjson(lua_State *L);

namespace qlink {

namespace {

constexpr std::int32_t kConnectionBuckets = 10000;

ScriptBinding *bindingOf(lua_State *L)
{
    clua_env *env = envOf(L);
    return env ? static_cast<ScriptBinding *>(qlink_env_owner(env)) : nullptr;
}

// Pushes the message handler and the handler of ref; false (nothing pushed) when none.
bool pushHandler(lua_State *L, int ref)
{
    // 0 marks a slot that was never set, as refs starts zeroed; the two Lua constants are
    // references that hold no function.
    if (ref == 0 || ref == LUA_NOREF || ref == LUA_REFNIL)
        return false;
    lua_pushcfunction(L, &messageWithTraceback);
    if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref) != LUA_TFUNCTION) {
        lua_pop(L, 2);
        return false;
    }
    return true;
}

// Runs the handler pushed with its nargs arguments. 0 with *result, or -1
// after an error (printed).
int finishCall(lua_State *L, int nargs, lua_Integer *result)
{
    // The message handler lies below the function and its arguments: with 3 arguments on an
    // otherwise empty stack the top is 5 and the handler is at 5 - 3 - 1 = 1.
    const int handler = lua_gettop(L) - nargs - 1;
    int status = -1;
    if (lua_pcall(L, nargs, 1, handler) != LUA_OK) {
        qlink_report_error(lua_tostring(L, -1));
    } else {
        int isInteger = 0;
        // A handler that returns nothing leaves nil here, which counts as 1. handleCommand and the
        // receive path take that as failure, so a handler must return 0 explicitly to report
        // success.
        const lua_Integer value = lua_tointegerx(L, -1, &isInteger);
        *result = isInteger ? value : 1;
        status = 0;
    }
    lua_pop(L, 2);
    return status;
}

void storeRef(lua_State *L, int *slot, int index)
{
    if (*slot != 0)
        luaL_unref(L, LUA_REGISTRYINDEX, *slot);
    lua_pushvalue(L, index);
    *slot = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Stores arguments 1 to count in consecutive slots from first, so the order of HandlerSlot is also
// the argument order of the scripts: set_sdk takes login, logout, request. Reordering the enum
// would swap handlers.
int setHandlers(lua_State *L, HandlerSlot first, int count)
{
    // All arguments are checked before a slot changes: a wrong one raises a Lua error here and
    // leaves the earlier handlers in place.
    for (int i = 1; i <= count; ++i)
        luaL_checktype(L, i, LUA_TFUNCTION);
    ScriptBinding *binding = bindingOf(L);
    if (!binding) {
        lua_pushboolean(L, 0);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        storeRef(L, &binding->refs[first + i], i + 1);
    lua_pushboolean(L, 1);
    return 1;
}

int ncmSetSdk(lua_State *L)
{
    return setHandlers(L, kHandlerLogin, 3);
}

int ncmSetSdkDiscover(lua_State *L)
{
    return setHandlers(L, kHandlerDiscoverOpen, 5);
}

int ncmSetRecv(lua_State *L)
{
    return setHandlers(L, kHandlerRecv, 1);
}

int ncmSetDisconnect(lua_State *L)
{
    return setHandlers(L, kHandlerDisconnect, 1);
}

// Raises a Lua error on a non-integer. Larger values keep their low 32 bits, so 4294967297 arrives
// as 1.
std::int32_t checkI32(lua_State *L, int index)
{
    return std::int32_t(luaL_checkinteger(L, index));
}

int ncmResponseSdk(lua_State *L)
{
    const std::int32_t seq = checkI32(L, 1);
    const std::int32_t id = checkI32(L, 2);
    const std::int32_t code = checkI32(L, 3);
    std::size_t length = 0;
    const char *text = luaL_optlstring(L, 4, "", &length);
    ScriptBinding *binding = bindingOf(L);
    bool queued = false;
    if (binding) {
        // A bad_alloc has to end here, because Lua called this function and the exception would
        // otherwise travel through the interpreter's frames. The script gets false.
        try {
            binding->context->queueResponse(seq, id, code, length ? text : nullptr, length);
            queued = true;
        } catch (const std::bad_alloc &) {
        }
    }
    lua_pushboolean(L, queued);
    return 1;
}

int ncmConnect(lua_State *L)
{
    const char *address = luaL_checkstring(L, 1);
    const std::int32_t port = checkI32(L, 2);
    const std::int32_t id = checkI32(L, 3);
    const std::int32_t main = std::int32_t(luaL_optinteger(L, 4, kProtocolWlpp));
    ScriptBinding *binding = bindingOf(L);
    // Only the low 16 bits of the fourth argument reach connect: 0x10002 becomes 2 and -1 becomes
    // 65535.
    const bool started =
        binding && binding->context->sessionNet->connect(std::int32_t(std::uint32_t(main) & 0xFFFFu), id, address, port) == 0;
    lua_pushboolean(L, started);
    return 1;
}

int ncmSend(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    std::size_t length = 0;
    const char *text = luaL_checklstring(L, 2, &length);
    ScriptBinding *binding = bindingOf(L);
    bool sent = false;
    if (binding && length > 0) {
        BufferRecord buffer;
        sent = bufferInitText(&buffer, text, length) && binding->context->sessionNet->sendText(id, &buffer) == 0;
    }
    lua_pushboolean(L, sent);
    return 1;
}

// Answers true even without a binding, and the outcome of the close is not looked at, so the
// result tells the script nothing about the connection.
int ncmClose(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    if (ScriptBinding *binding = bindingOf(L))
        binding->context->sessionNet->close(id);
    lua_pushboolean(L, 1);
    return 1;
}

// The script gets the bare pointer and no reference of its own, so the object has to outlive the
// Lua state; releaseEnvironment keeps that order.
int ncmGetNcm(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    ScriptBinding *binding = bindingOf(L);
    if (binding && binding->upgradeObject && optionKeyEquals(name, "upgrade"))
        lua_pushlightuserdata(L, binding->upgradeObject);
    else
        lua_pushnil(L);
    return 1;
}

// Opener of sdk.config. require caches the returned table, so scripts see the settings as they
// were at the first require. Without a binding the table is empty.
int loadConfig(lua_State *L)
{
    ScriptBinding *binding = bindingOf(L);
    lua_createtable(L, 0, 3);
    if (binding) {
        const SdkSettings &settings = binding->context->settings;
        lua_pushlstring(L, settings.session.data(), settings.session.size());
        lua_setfield(L, -2, "session");
        lua_pushlstring(L, settings.upgradeUser.data(), settings.upgradeUser.size());
        lua_setfield(L, -2, "upgrade_user");
        lua_pushlstring(L, settings.upgradePassword.data(), settings.upgradePassword.size());
        lua_setfield(L, -2, "upgrade_passwd");
    }
    return 1;
}

// Entries of the preload table are openers that require calls on first use, so a registered module
// is not opened until a script asks for it.
void setPreload(lua_State *L, const char *name, lua_CFunction opener)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// First hook: the JSON module, the settings table and l_ncm.
void preloadSession(lua_State *L)
{
    setPreload(L, "cjson", &luaopen_cjson);
    setPreload(L, "sdk.config", &loadConfig);
    setPreload(L, "l_ncm", &luaopen_l_ncm);
}

// Second hook: discovery, then the network modules.
void preloadDiscovery(lua_State *L)
{
    preloadDiscoveryModules(L);
    qlink_preload_net(L);
}

std::size_t lookupScript(const char *name, const char **text)
{
    return findEmbeddedScript(name, text);
}

struct TrackedConnection {
    std::int32_t id;
    std::int32_t key;
};

} // namespace

std::size_t findEmbeddedScript(const char *name, const char **text)
{
    if (!name)
        return 0;
    for (int i = 0; i < kEmbeddedScriptCount; ++i) {
        if (std::strcmp(kEmbeddedScripts[i].name, name) == 0) {
            *text = kEmbeddedScripts[i].text;
            return kEmbeddedScripts[i].size;
        }
    }
    return 0;
}

int embeddedScriptCount()
{
    return kEmbeddedScriptCount;
}

const char *embeddedScriptName(int index)
{
    return index >= 0 && index < kEmbeddedScriptCount ? kEmbeddedScripts[index].name : nullptr;
}

int luaopen_l_ncm(lua_State *L)
{
    static const luaL_Reg functions[] = {{"set_sdk", &ncmSetSdk},
                                         {"set_sdk_discover", &ncmSetSdkDiscover},
                                         {"set_recv", &ncmSetRecv},
                                         {"set_disconnect", &ncmSetDisconnect},
                                         {"response_sdk", &ncmResponseSdk},
                                         {"connect", &ncmConnect},
                                         {"send", &ncmSend},
                                         {"close", &ncmClose},
                                         {"get_ncm", &ncmGetNcm},
                                         {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

NcmCommand::NcmCommand(Context *context, NetInstance *session)
    : m_context(context), m_session(session), m_connections(mapCreate(kConnectionBuckets))
{
}

NcmCommand::~NcmCommand()
{
    // The thread is stopped first because its loop uses the environment, the queue and the map
    // freed below. The map still has entries when stopScripts did not run.
    stop();
    releaseEnvironment();
    for (CommandRecord *command : m_queue)
        delete command;
    if (m_connections) {
        while (void *tracked = mapTakeFirst(m_connections))
            delete static_cast<TrackedConnection *>(tracked);
        mapDestroy(m_connections);
    }
}

bool NcmCommand::createEnvironment(NetInstance *upgrade)
{
    if (!m_connections)
        return false;
    m_binding = new (std::nothrow) ScriptBinding;
    if (!m_binding)
        return false;
    m_binding->context = m_context;
    m_binding->upgradeObject = wrapNetInstance("l_ncm_upgrade", upgrade);
    m_binding->env = qlink_env_create(&lookupScript);
    // A half-made binding stays in m_binding on failure; releaseEnvironment copes with the missing
    // parts when the destructor calls it.
    if (!m_binding->env || !m_binding->upgradeObject)
        return false;
    // Owner and hooks must be in place before the loader runs, since a script that requires l_ncm
    // reaches the binding through the owner.
    qlink_env_set_owner(m_binding->env, m_binding);
    if (qlink_env_add_preload_hook(m_binding->env, &preloadSession) != 0
        || qlink_env_add_preload_hook(m_binding->env, &preloadDiscovery) != 0)
        return false;
    // A script error is reported; commands then find no handler.
    qlink_env_bootstrap(m_binding->env, "sdk.loader");
    return true;
}

// The order matters: references are given back while the state still exists, then the environment
// goes, and last the upgrade object, whose bare pointer scripts may hold until then.
void NcmCommand::releaseEnvironment()
{
    if (!m_binding)
        return;
    if (m_binding->env) {
        lua_State *L = qlink_env_state(m_binding->env);
        for (int &ref : m_binding->refs) {
            if (ref != 0 && L)
                luaL_unref(L, LUA_REGISTRYINDEX, ref);
            ref = 0;
        }
        qlink_env_destroy(m_binding->env);
    }
    if (m_binding->upgradeObject && isLiveObject(m_binding->upgradeObject))
        m_binding->upgradeObject->release(m_binding->upgradeObject);
    delete m_binding;
    m_binding = nullptr;
}

bool NcmCommand::start()
{
    m_thread = startNamedThread(&NcmCommand::loop, this, &m_run, "ncm cmd");
    return m_thread != nullptr;
}

void NcmCommand::stop()
{
    if (m_thread) {
        stopNamedThread(m_thread);
        m_thread = nullptr;
    }
}

// Ownership passes in both outcomes: after true the thread may already have deleted the command,
// after false it is deleted here, so the caller must not touch it again.
bool NcmCommand::queue(CommandRecord *command)
{
    try {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(command);
        return true;
    } catch (const std::bad_alloc &) {
        delete command;
        return false;
    }
}

int NcmCommand::loop(void *self, RunFlag *runFlag)
{
    auto *ncm = static_cast<NcmCommand *>(self);
    clua_env *env = ncm->m_binding ? ncm->m_binding->env : nullptr;
    ncm->startScripts();
    bool firstIdle = true;
    while (runFlag->load()) {
        // Both steps are called on each pass, and not joined in one short-circuit condition, so
        // that a long command queue cannot keep events waiting.
        const bool command = ncm->handleCommand();
        const bool event = ncm->handleEvent();
        if (command || event)
            continue;
        // Reached only when there was neither a command nor an event; timers, clock and expiry
        // wait while work keeps coming.
        const std::uint32_t tick = Win::GetTickCount();
        qlink_env_timer_pass(env, tick, firstIdle ? 1 : 0);
        ncm->m_context->commandClock.store(tick);
        if (!firstIdle)
            ncm->m_context->dropExpiredResponses(tick);
        firstIdle = false;
        Win::Sleep(5);
    }
    ncm->stopScripts();
    return 0;
}

void NcmCommand::startScripts()
{
    clua_env *env = m_binding ? m_binding->env : nullptr;
    qlink_env_set_tick(env, Win::GetTickCount());
    qlink_env_call(env, QLINK_ENTRY_SETUP, "", nullptr);
    qlink_env_call(env, QLINK_ENTRY_INIT, "", nullptr);
}

// Quit runs while the tracked connections are still open, so the script can use them one last time
// before they are closed.
void NcmCommand::stopScripts()
{
    qlink_env_call(m_binding ? m_binding->env : nullptr, QLINK_ENTRY_QUIT, nullptr, nullptr);
    closeTracked();
}

bool NcmCommand::handleCommand()
{
    CommandRecord *command = nullptr;
    {
        // The lock covers only the removal. The handler runs without it, so other threads can
        // queue commands meanwhile.
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_queue.empty())
            return false;
        command = m_queue.front();
        m_queue.pop_front();
    }
    // Indexed by command code 0 to 7, in an order that differs from HandlerSlot: code 1 calls the
    // request handler with (seq, id, text), code 3 the discovery open handler with (seq, text),
    // and code 4 passes seq alone.
    static const struct {
        HandlerSlot slot;
        bool withId;
        bool withText;
    } kCalls[] = {
        {kHandlerLogin, true, true},         {kHandlerRequest, true, true},        {kHandlerLogout, true, false},
        {kHandlerDiscoverOpen, false, true}, {kHandlerDiscoverClose, false, false}, {kHandlerDiscoverRun, false, true},
        {kHandlerDiscoverDevices, false, false}, {kHandlerDiscoverRequest, false, true},
    };
    // Starts as failure, so an unknown code, a missing handler and a script error end in the
    // response with code 1 below.
    lua_Integer result = 1;
    if (m_binding && m_binding->env && command->code >= 0 && command->code < 8) {
        const auto &call = kCalls[command->code];
        lua_State *L = qlink_env_state(m_binding->env);
        if (pushHandler(L, m_binding->refs[call.slot])) {
            int nargs = 1;
            lua_pushinteger(L, command->seq);
            if (call.withId) {
                lua_pushinteger(L, command->id);
                ++nargs;
            }
            if (call.withText) {
                lua_pushlstring(L, command->text.data(), command->text.size());
                ++nargs;
            }
            if (finishCall(L, nargs, &result) != 0)
                result = 1;
        }
    }
    // Nothing is queued for 0; the script then has to answer through response_sdk with the same
    // seq.
    if (result != 0)
        m_context->queueResponse(command->seq, command->id, 1, nullptr, 0);
    delete command;
    return true;
}

bool NcmCommand::isTracked(std::int32_t id) const
{
    return m_connections && mapFind(m_connections, &id, sizeof id) != nullptr;
}

// When memory or the insert fails, the id stays untracked, and its next text ends the connection
// with reason 1 in handleConnectionEvent.
void NcmCommand::track(std::int32_t id, std::int32_t key)
{
    auto *tracked = new (std::nothrow) TrackedConnection{id, key};
    if (tracked && mapInsert(m_connections, &tracked->id, sizeof tracked->id, tracked) != 0)
        delete tracked;
}

void NcmCommand::untrack(std::int32_t id)
{
    if (MapEntry *entry = m_connections ? mapFind(m_connections, &id, sizeof id) : nullptr) {
        delete static_cast<TrackedConnection *>(entry->value);
        mapRemove(m_connections, entry);
    }
}

bool NcmCommand::handleEvent()
{
    ConnectionEvent event{};
    if (!m_session->popEvent(&event))
        return false;
    handleConnectionEvent(event);
    // Released only after the handler, because event.text is read there; lua_pushlstring has made
    // the script's own copy by then.
    NetInstance::releaseEvent(&event);
    return true;
}

// A first media connect is tracked, and text on a tracked media connection goes to the receive
// handler, with empty text ignored. Other events, such as a second connect, text on an untracked
// id or another protocol key, end the connection with reason 1.
void NcmCommand::handleConnectionEvent(ConnectionEvent &event)
{
    const bool media = event.protocolKey == kKeyMedia;
    const bool tracked = isTracked(event.id);
    if (media && event.code == kEventConnect && !tracked) {
        track(event.id, event.protocolKey);
        return;
    }
    int reason = 1;
    if (media && event.code == kEventText && tracked) {
        if (!event.text.data || event.text.end <= 0)
            return;
        // -1 stands when there is no receive handler or it raised an error; a nonzero handler
        // result, say 7, replaces it and becomes the reason.
        reason = -1;
        lua_State *L = m_binding && m_binding->env ? qlink_env_state(m_binding->env) : nullptr;
        if (L && pushHandler(L, m_binding->refs[kHandlerRecv])) {
            lua_pushinteger(L, event.id);
            lua_pushinteger(L, kKeyMedia);
            lua_pushlstring(L, reinterpret_cast<const char *>(event.text.data), std::size_t(event.text.end));
            lua_Integer result = 0;
            if (finishCall(L, 3, &result) == 0) {
                if (result == 0)
                    return;
                reason = int(result);
            }
        }
    }
    failConnection(event.id, reason);
}

// The disconnect handler hears of the id before it is untracked and closed. Its result is ignored,
// and a script error in it does not prevent the close.
void NcmCommand::failConnection(std::int32_t id, int reason)
{
    lua_State *L = m_binding && m_binding->env ? qlink_env_state(m_binding->env) : nullptr;
    if (L && pushHandler(L, m_binding->refs[kHandlerDisconnect])) {
        lua_pushinteger(L, id);
        lua_pushinteger(L, reason);
        lua_Integer ignored = 0;
        finishCall(L, 2, &ignored);
    }
    untrack(id);
    m_session->close(id);
}

void NcmCommand::closeTracked()
{
    if (!m_connections)
        return;
    while (void *tracked = mapTakeFirst(m_connections)) {
        m_session->close(static_cast<TrackedConnection *>(tracked)->id);
        delete static_cast<TrackedConnection *>(tracked);
    }
}

} // namespace qlink
