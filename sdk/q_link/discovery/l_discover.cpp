/*
 * Gives Lua scripts the broadcast discovery service as three modules entered in the preload table.
 * One module creates, starts, stops and destroys the process-wide driver and its two sides; the
 * other two are tables of shared C functions whose closures carry a role, from which the side is
 * looked up on each call. The service pointers are read and replaced under one mutex, but a side
 * is used after that mutex is released, so quit must not overlap a side call. Scripts call init
 * before the rest; without a side the other modules' functions return false.
 */
#include "l_discover.h"

#include "qlink_host.h"

#include "broadcastside.h"
#include "socketdriver.h"

#include <arpa/inet.h>
#include <lua.hpp>

#include <mutex>
#include <new>

namespace qlink {

namespace {

// The one discovery service of the process.
struct DiscoveryService {
    SocketDriver *driver = nullptr;
    BroadcastSide *server = nullptr;
    BroadcastSide *client = nullptr;
};

std::mutex g_serviceLock;
DiscoveryService g_service;

// Upvalue 1 is the role newSideModule bound to the calling closure. The result is null before init
// and after quit, and it stays valid only until discoverQuit deletes the side, because the lock
// covers no more than the pointer read.
BroadcastSide *sideOf(lua_State *L)
{
    const auto role = BroadcastSide::Role(lua_tointeger(L, lua_upvalueindex(1)));
    std::lock_guard<std::mutex> guard(g_serviceLock);
    return role == BroadcastSide::kClient ? g_service.client : g_service.server;
}

// Raises a Lua error for a value that is no integer, but narrows a large one instead of refusing
// it: 4294967297 becomes 1.
std::int32_t checkI32(lua_State *L, int index)
{
    return std::int32_t(luaL_checkinteger(L, index));
}

int discoverInit(lua_State *L)
{
    std::lock_guard<std::mutex> guard(g_serviceLock);
    // A repeated init finds the driver and leaves the running service as it is. The driver is made
    // first because each side registers its close-request pass with it on construction.
    if (!g_service.driver) {
        g_service.driver = new (std::nothrow) SocketDriver;
        if (g_service.driver) {
            g_service.server = new (std::nothrow) BroadcastSide(BroadcastSide::kServer, g_service.driver);
            g_service.client = new (std::nothrow) BroadcastSide(BroadcastSide::kClient, g_service.driver);
        }
    }
    lua_pushinteger(L, 0);
    return 1;
}

int discoverStart(lua_State *L)
{
    std::lock_guard<std::mutex> guard(g_serviceLock);
    // The status is inverted: 0 for started, 1 when init has made no driver or the driver refuses.
    lua_pushinteger(L, g_service.driver && g_service.driver->start() ? 0 : 1);
    return 1;
}

int discoverStop(lua_State *)
{
    std::lock_guard<std::mutex> guard(g_serviceLock);
    if (g_service.driver)
        g_service.driver->stop();
    return 0;
}

int discoverQuit(lua_State *)
{
    // The order matters: the driver's thread runs the sides' handlers, so it is stopped first, and
    // the sides' destructors still use the driver to remove their passes, so it is deleted last.
    // Clearing the pointers lets a later init build a new service.
    std::lock_guard<std::mutex> guard(g_serviceLock);
    if (g_service.driver)
        g_service.driver->stop();
    delete g_service.client;
    delete g_service.server;
    delete g_service.driver;
    g_service = DiscoveryService();
    return 0;
}

int sideOpen(lua_State *L)
{
    // The arguments are checked before the side is looked up, so a wrong type raises an error even
    // when there is no service.
    const std::int32_t id = checkI32(L, 1);
    const std::int32_t index = checkI32(L, 2);
    const char *address = luaL_checkstring(L, 3);
    const std::int32_t port = checkI32(L, 4);
    BroadcastSide *side = sideOf(L);
    lua_pushboolean(L, side && side->open(id, index, address, port));
    return 1;
}

int sideClose(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    const std::int32_t index = checkI32(L, 2);
    BroadcastSide *side = sideOf(L);
    if (side)
        side->close(id, index);
    // True means that the side exists, not that a record had this key.
    lua_pushboolean(L, side != nullptr);
    return 1;
}

int sideCloseAll(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    BroadcastSide *side = sideOf(L);
    if (side)
        side->closeAll(id);
    lua_pushboolean(L, side != nullptr);
    return 1;
}

int sideDiscover(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    BroadcastSide *side = sideOf(L);
    lua_pushboolean(L, side && side->discover(id));
    return 1;
}

int sideSend(lua_State *L)
{
    const std::int32_t id = checkI32(L, 1);
    std::size_t n = 0;
    // The length comes from Lua, so a text with embedded NUL bytes is passed whole.
    const char *text = luaL_checklstring(L, 2, &n);
    BroadcastSide *side = sideOf(L);
    lua_pushboolean(L, side && side->send(id, text, n));
    return 1;
}

int sideRecv(lua_State *L)
{
    BroadcastSide *side = sideOf(L);
    ReceivedMessage message;
    // An empty queue returns at once with placeholders, so scripts get seven values of the same
    // types in either case: flag, status, text, protocol, broadcast id, sender address and port.
    if (!side || !side->takeMessage(&message)) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, 0);
        lua_pushliteral(L, "");
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        lua_pushliteral(L, "");
        lua_pushinteger(L, 0);
        return 7;
    }
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &message.sender.sin_addr, address, sizeof address);
    // Copied into Lua before anything may raise.
    lua_pushboolean(L, 1);
    lua_pushinteger(L, message.status);
    lua_pushlstring(L, reinterpret_cast<const char *>(message.body.data), std::size_t(message.body.end));
    // takeMessage handed over the body, and Lua now has its own copy of the bytes.
    bufferRelease(&message.body);
    lua_pushinteger(L, message.protocol);
    lua_pushinteger(L, message.broadcastId);
    lua_pushstring(L, address);
    // The port is kept in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    lua_pushinteger(L, ntohs(message.sender.sin_port));
    return 7;
}

int sideSetRespond(lua_State *L)
{
    // The first argument must be an integer, but its value is not used: a side has one answer text
    // for all its broadcast ids.
    luaL_checkinteger(L, 1);
    std::size_t n = 0;
    const char *text = luaL_checklstring(L, 2, &n);
    BroadcastSide *side = sideOf(L);
    lua_pushboolean(L, side && side->setRespond(text, n));
    return 1;
}

void newSideModule(lua_State *L, BroadcastSide::Role role, const luaL_Reg *functions)
{
    lua_newtable(L);
    lua_pushinteger(L, role);
    // Pops the role and copies it into every closure as upvalue 1, leaving the table on top for
    // the opener to return.
    luaL_setfuncs(L, functions, 1);
}

int openDiscover(lua_State *L)
{
    static const luaL_Reg functions[] = {
        {"init", &discoverInit}, {"start", &discoverStart}, {"stop", &discoverStop}, {"quit", &discoverQuit},
        {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

int openClient(lua_State *L)
{
    static const luaL_Reg functions[] = {{"open", &sideOpen},         {"close", &sideClose},
                                         {"close_all", &sideCloseAll}, {"discover", &sideDiscover},
                                         {"recv", &sideRecv},         {"send", &sideSend},
                                         {nullptr, nullptr}};
    newSideModule(L, BroadcastSide::kClient, functions);
    return 1;
}

int openServer(lua_State *L)
{
    static const luaL_Reg functions[] = {{"set_respond", &sideSetRespond}, {"open", &sideOpen},
                                         {"close", &sideClose},            {"close_all", &sideCloseAll},
                                         {"recv", &sideRecv},              {"send", &sideSend},
                                         {nullptr, nullptr}};
    newSideModule(L, BroadcastSide::kServer, functions);
    return 1;
}

} // namespace

void preloadDiscoveryModules(lua_State *L)
{
    // Creates the preload table if it is not there yet, so this does not depend on the package
    // library being open. The openers run only when a script requires the module.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, &openDiscover);
    lua_setfield(L, -2, "l_discover");
    lua_pushcfunction(L, &openClient);
    lua_setfield(L, -2, "l_broadcast_cli");
    lua_pushcfunction(L, &openServer);
    lua_setfield(L, -2, "l_broadcast_ser");
    lua_pop(L, 1);
}

} // namespace qlink

// Has the signature of qlink_preload_hook, so it can be given to qlink_env_add_preload_hook.
extern "C" void qlink_preload_discovery(lua_State *L)
{
    qlink::preloadDiscoveryModules(L);
}
