// Modules l_skdr_x (socket drivers), l_ncm_x (net instances) and l_net_x
// (the process-wide registry of named objects that holds both).
//
// Named objects are host objects (tag 1 0x998D009A; tag 2 0x3AC9F10C for a
// driver, 0x4E3958CE for a net instance) in the live set; a released object
// leaves the registry. Releasing a driver first destroys the net instances
// on it (their objects stay registered, without an instance).

#include "qlink_host.h"

#include "l_net.h"
#include "hostobject.h"
#include "luacheck.h"
#include "netinstance.h"
#include "orderedmap.h"
#include "socketdriver.h"
#include "wlpp_packet.h"

#include <lua.hpp>

#include <cstring>
#include <mutex>
#include <new>

namespace qlink {

namespace {

constexpr std::uint32_t kNamedTag1 = 0x998D009Au;
constexpr std::uint32_t kDriverTag2 = 0x3AC9F10Cu;
constexpr std::uint32_t kNcmTag2 = 0x4E3958CEu;
constexpr std::int32_t kRegistryBuckets = 1000;

// The header must stay the first member: the live set and release callbacks deal in HostObject
// pointers, which are cast straight back to NamedObject. The driver link stays null for drivers
// and for wrapped instances.
struct NamedObject {
    HostObject header; // payload: the SocketDriver or NetInstance
    char name[64];
    std::int32_t started;
    NamedObject *driver; // a net instance's driver object
};

// Guards the registry and the creation, release, start and stop of the objects in it. It is not
// recursive, so code that already holds it must call releaseLocked, not releaseNamed.
std::mutex g_registryLock;
// Null before netInit and after netQuit; in that state creation returns nil and lookups find
// nothing.
OrderedMap *g_registry = nullptr;

void releaseNamed(HostObject *object);

// Needs the registry lock held by the caller, as do dropFromRegistry and createNamed. A missing
// registry is treated like an unknown name.
NamedObject *findNamed(const char *name)
{
    if (!g_registry)
        return nullptr;
    MapEntry *entry = mapFind(g_registry, name, std::int32_t(std::strlen(name)));
    return entry ? static_cast<NamedObject *>(entry->value) : nullptr;
}

// Compares the entry's value with the object, so an entry of the same name that belongs to another
// object is left alone.
void dropFromRegistry(NamedObject *object)
{
    if (!g_registry)
        return;
    if (MapEntry *entry = mapFind(g_registry, object->name, std::int32_t(std::strlen(object->name))))
        if (entry->value == object)
            mapRemove(g_registry, entry);
}

// Clearing the payload lets the named object outlive its instance: instanceOf then yields null,
// which the script functions test for. A second call is harmless, since deleting null does
// nothing.
void destroyInstance(NamedObject *object)
{
    delete static_cast<NetInstance *>(object->header.payload);
    object->header.payload = nullptr;
}

// Called with the registry lock held.
void releaseLocked(NamedObject *object)
{
    // Withdrawn from the live set before anything is freed, so a script's handle is refused from
    // here on.
    unregisterObject(&object->header);
    dropFromRegistry(object);
    // Instances were built on this driver's SocketDriver, so they are destroyed before it is
    // deleted. Only their payload and driver link are cleared; no entry is removed during this
    // loop, which keeps the iteration valid.
    if (object->header.tag2 == kDriverTag2) {
        if (g_registry) {
            for (MapEntry *entry = mapFirst(g_registry); entry; entry = entry->next) {
                auto *other = static_cast<NamedObject *>(entry->value);
                if (other->driver == object) {
                    destroyInstance(other);
                    other->driver = nullptr;
                }
            }
        }
        delete static_cast<SocketDriver *>(object->header.payload); // stops a started thread
    } else {
        destroyInstance(object);
    }
    delete object;
}

// The release callback stored in the header of registered objects. It takes the lock itself, so
// calling it with the lock held would deadlock.
void releaseNamed(HostObject *object)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    releaseLocked(reinterpret_cast<NamedObject *>(object));
}

// Requires a non-null registry. On failure it returns null and the payload still belongs to the
// caller, which must delete it; on success the object owns it.
NamedObject *createNamed(const char *name, std::uint32_t tag2, void *payload)
{
    auto *object = new (std::nothrow) NamedObject{{kObjectMagic, kNamedTag1, tag2, 0, &releaseNamed, payload}, {}, 0,
                                                  nullptr};
    if (!object)
        return nullptr;
    // Copies at most 63 bytes; the array was zero-initialised, so the last byte keeps the name
    // terminated.
    std::strncpy(object->name, name, sizeof object->name - 1);
    if (mapInsert(g_registry, object->name, std::int32_t(std::strlen(object->name)), object) != 0) {
        delete object;
        return nullptr;
    }
    // Done only after the map has accepted the entry, so the failure path above can delete the
    // object without having to unregister it.
    registerObject(&object->header);
    return object;
}

// Checks the handle against the live set and the wanted kind, so a driver passed where an instance
// is expected raises an error. Callers use the result without a null test.
NamedObject *checkNamed(lua_State *L, int index, std::uint32_t tag2, const char *module, const char *kind)
{
    void *pointer = lightArgument(L, index);
    HostObject *object = checkedObject(pointer, kNamedTag1, tag2);
    if (!object)
        raiseCheckError(L, module, pointer, index, kind);
    return reinterpret_cast<NamedObject *>(object);
}

// May return null for a valid handle, when the instance's driver was released first. Callers must
// test it.
NetInstance *instanceOf(lua_State *L)
{
    return static_cast<NetInstance *>(checkNamed(L, 1, kNcmTag2, "l_net_x", "l_ncm_x")->header.payload);
}

void pushNamedOrNil(lua_State *L, NamedObject *object)
{
    if (object)
        lua_pushlightuserdata(L, object);
    else
        lua_pushnil(L);
}

// Returns nil if the registry is absent, the name is taken by either kind of object, or an
// allocation fails.
int driverCreate(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    // Taken after the argument check, because a Lua error may leave by longjmp and skip the
    // guard's destructor, which would leave the mutex locked.
    std::lock_guard<std::mutex> guard(g_registryLock);
    NamedObject *object = nullptr;
    if (g_registry && !findNamed(name)) {
        auto *driver = new (std::nothrow) SocketDriver;
        object = driver ? createNamed(name, kDriverTag2, driver) : nullptr;
        if (!object)
            delete driver;
    }
    pushNamedOrNil(L, object);
    return 1;
}

// Drivers and instances share one name space, so a name held by the other kind gives nil here
// rather than a handle of the wrong type.
int namedGet(lua_State *L, std::uint32_t tag2)
{
    const char *name = luaL_checkstring(L, 1);
    std::lock_guard<std::mutex> guard(g_registryLock);
    NamedObject *object = findNamed(name);
    pushNamedOrNil(L, object && object->header.tag2 == tag2 ? object : nullptr);
    return 1;
}

int driverGet(lua_State *L)
{
    return namedGet(L, kDriverTag2);
}

int ncmCreate(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    NamedObject *driverObject = checkNamed(L, 2, kDriverTag2, "l_net_x", "l_skdr_x");
    std::lock_guard<std::mutex> guard(g_registryLock);
    NamedObject *object = nullptr;
    if (g_registry && !findNamed(name)) {
        auto *instance = new (std::nothrow) NetInstance(static_cast<SocketDriver *>(driverObject->header.payload));
        object = instance ? createNamed(name, kNcmTag2, instance) : nullptr;
        // This link is what releaseLocked follows to find the instances that must go before their
        // driver.
        if (object)
            object->driver = driverObject;
        else
            delete instance;
    }
    pushNamedOrNil(L, object);
    return 1;
}

int ncmGet(lua_State *L)
{
    return namedGet(L, kNcmTag2);
}

int ncmConnect(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    const lua_Integer id = luaL_checkinteger(L, 2);
    const lua_Integer main = luaL_checkinteger(L, 3);
    const lua_Integer sub = luaL_checkinteger(L, 4);
    const char *address = luaL_checkstring(L, 5);
    const lua_Integer port = luaL_checkinteger(L, 6);
    // Packs main into the low and sub into the high 16 bits: main 2 and sub 3 give 0x00030002, or
    // 196610. Higher bits of either number are dropped.
    const std::int32_t key = std::int32_t(std::uint32_t(main & 0xFFFF) | std::uint32_t(sub & 0xFFFF) << 16);
    lua_pushboolean(L, instance && instance->connect(key, std::int32_t(id), address, int(port)) == 0);
    return 1;
}

// Returns true whether or not there is still an instance to close the connection on.
int ncmClose(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    const lua_Integer id = luaL_checkinteger(L, 2);
    if (instance)
        instance->close(std::int32_t(id));
    lua_pushboolean(L, 1);
    return 1;
}

// Empty text is refused with false before any buffer is made. The text is copied into a buffer
// record first, so sendText does not work on Lua's own string memory.
int ncmSend(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    const lua_Integer id = luaL_checkinteger(L, 2);
    std::size_t length = 0;
    const char *text = luaL_checklstring(L, 3, &length);
    bool sent = false;
    if (instance && length > 0) {
        BufferRecord buffer;
        sent = bufferInitText(&buffer, text, length) && instance->sendText(std::int32_t(id), &buffer) == 0;
    }
    lua_pushboolean(L, sent);
    return 1;
}

int ncmRecv(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    // Both outcomes push six results in the same order, so a script can unpack them alike and
    // needs to test only the first.
    ConnectionEvent event{};
    if (!instance || !instance->popEvent(&event)) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, 0);
        lua_pushliteral(L, "");
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 6;
    }
    // The text is copied into Lua before anything may raise.
    lua_pushboolean(L, 1);
    lua_pushinteger(L, event.code);
    if (event.code == kEventText && event.text.data)
        lua_pushlstring(L, reinterpret_cast<char *>(event.text.data), std::size_t(event.text.end));
    else
        lua_pushliteral(L, "");
    // The event's text is released once Lua holds its copy; the id and key read below are plain
    // integers and stay readable.
    NetInstance::releaseEvent(&event);
    lua_pushinteger(L, event.id);
    lua_pushinteger(L, event.protocolKey & 0xFFFF);
    // The cast to unsigned keeps a sub number of 0x8000 or more from being sign-extended by the
    // shift. Key 196610 comes back as main 2 and sub 3.
    lua_pushinteger(L, (std::uint32_t(event.protocolKey) >> 16) & 0xFFFF);
    return 6;
}

// Sends a single buffer object by handle, without copying it here. A true result means the
// instance has taken the buffer over, so the script must not release it or use it again.
int ncmSendMedia(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    const lua_Integer id = luaL_checkinteger(L, 2);
    void *pointer = lightArgument(L, 3);
    HostObject *buffer = checkedObject(pointer, kBufferTag, kBufferTag);
    if (!buffer || buffer->kind != kBufferTag)
        raiseCheckError(L, "l_ncm_x", pointer, 3, "l_buf");
    List buffers;
    listAppend(&buffers, buffer);
    const bool taken = instance && instance->sendMedia(std::int32_t(id), &buffers) == 0;
    listClear(&buffers); // not taken: the buffer stays with the caller
    lua_pushboolean(L, taken);
    return 1;
}

int ncmRecvMedia(lua_State *L)
{
    NetInstance *instance = instanceOf(L);
    MediaEvent event{};
    if (!instance || !instance->popMedia(&event)) {
        lua_pushnil(L);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        lua_pushinteger(L, 0);
        return 4;
    }
    // A light userdata is not garbage collected, so the script that receives the media object has
    // to see to its release.
    lua_pushlightuserdata(L, event.media);
    lua_pushinteger(L, event.id);
    lua_pushinteger(L, event.protocolKey & 0xFFFF);
    lua_pushinteger(L, (std::uint32_t(event.protocolKey) >> 16) & 0xFFFF);
    return 4;
}

// Calling it again keeps the existing registry and its objects. The result is 0 in each case.
int netInit(lua_State *L)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    if (!g_registry)
        g_registry = mapCreate(kRegistryBuckets);
    lua_pushinteger(L, 0);
    return 1;
}

int netQuit(lua_State *)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    if (!g_registry)
        return 0;
    // Net instances before their drivers.
    for (std::uint32_t tag2 : {kNcmTag2, kDriverTag2}) {
        // The next entry is fetched first because releaseLocked removes the current one from the
        // map. It removes no other entry, so the saved pointer stays valid.
        for (MapEntry *entry = mapFirst(g_registry); entry;) {
            MapEntry *next = entry->next;
            auto *object = static_cast<NamedObject *>(entry->value);
            if (object->header.tag2 == tag2)
                releaseLocked(object);
            entry = next;
        }
    }
    mapDestroy(g_registry);
    g_registry = nullptr;
    return 0;
}

// Starts only drivers not yet marked started, so repeated calls are harmless and a driver created
// later needs another call. One that fails keeps the mark at 0 and is tried again next time; the
// result is 0 regardless.
int netStart(lua_State *L)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    for (MapEntry *entry = g_registry ? mapFirst(g_registry) : nullptr; entry; entry = entry->next) {
        auto *object = static_cast<NamedObject *>(entry->value);
        if (object->header.tag2 == kDriverTag2 && !object->started)
            object->started = static_cast<SocketDriver *>(object->header.payload)->start() ? 1 : 0;
    }
    lua_pushinteger(L, 0);
    return 1;
}

// Clears the started mark but keeps the drivers and their instances registered, so a later
// netStart starts them again.
int netStop(lua_State *)
{
    std::lock_guard<std::mutex> guard(g_registryLock);
    for (MapEntry *entry = g_registry ? mapFirst(g_registry) : nullptr; entry; entry = entry->next) {
        auto *object = static_cast<NamedObject *>(entry->value);
        if (object->header.tag2 == kDriverTag2 && object->started) {
            static_cast<SocketDriver *>(object->header.payload)->stop();
            object->started = 0;
        }
    }
    return 0;
}

// Takes no registry lock and leaves the payload alone: a wrapped object was never in the registry,
// and its instance belongs to whoever wrapped it.
void releaseWrapped(HostObject *object)
{
    unregisterObject(object);
    delete reinterpret_cast<NamedObject *>(object);
}

} // namespace

// Carries the same tags as a created instance, so the l_ncm_x functions accept the handle, yet
// "get" cannot find it by name. The caller must keep the instance alive for as long as scripts may
// use the object. Returns null if allocation fails.
HostObject *wrapNetInstance(const char *name, NetInstance *instance)
{
    auto *object = new (std::nothrow) NamedObject{{kObjectMagic, kNamedTag1, kNcmTag2, 0, &releaseWrapped, instance}, {},
                                                  0, nullptr};
    if (!object)
        return nullptr;
    std::strncpy(object->name, name, sizeof object->name - 1);
    registerObject(&object->header);
    return &object->header;
}

} // namespace qlink

extern "C" {

int luaopen_l_skdr_x(lua_State *L)
{
    static const luaL_Reg functions[] = {{"create", &qlink::driverCreate}, {"get", &qlink::driverGet}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

int luaopen_l_ncm_x(lua_State *L)
{
    using namespace qlink;
    static const luaL_Reg functions[] = {{"create", &ncmCreate},     {"get", &ncmGet},         {"connect", &ncmConnect},
                                         {"close", &ncmClose},       {"send", &ncmSend},       {"recv", &ncmRecv},
                                         {"send_md", &ncmSendMedia}, {"recv_md", &ncmRecvMedia}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

int luaopen_l_net_x(lua_State *L)
{
    using namespace qlink;
    static const luaL_Reg functions[] = {
        {"init", &netInit}, {"quit", &netQuit}, {"start", &netStart}, {"stop", &netStop}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

// Only records the openers, so each module is built when a script first requires it.
// luaL_getsubtable creates the preload table if it is absent, and the final pop leaves the stack
// as it was.
void qlink_preload_net(lua_State *L)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, &luaopen_l_skdr_x);
    lua_setfield(L, -2, "l_skdr_x");
    lua_pushcfunction(L, &luaopen_l_ncm_x);
    lua_setfield(L, -2, "l_ncm_x");
    lua_pushcfunction(L, &luaopen_l_net_x);
    lua_setfield(L, -2, "l_net_x");
    lua_pop(L, 1);
}

} // extern "C"
