// Module l_file: C-library files whose reads and writes travel in buffer
// objects (l_buf).

#include "qlink_host.h"

#include "hostobject.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <strings.h>

namespace qlink {

namespace {

constexpr lua_Integer kDefaultRead = 32768;
// Reads grow their buffer from this size as bytes arrive, so a large size
// asked for never allocates more than about twice what was read.
constexpr std::size_t kFirstReadChunk = 65536;

// Formats the pointer even when it is null or stale, since only its address is printed and nothing
// is read through it. Callers go on without a null test because control never comes back.
[[noreturn]] void checkError(lua_State *L, const void *pointer, int index, const char *kind)
{
    char text[17];
    pointerText(pointer, text);
    luaL_error(L, "%s.check(0x%s),idx=%d.must \"%s\".\n", "l_file", text, index, kind);
    std::abort(); // not reached: luaL_error does not return
}

// Any argument that is not a light userdata becomes a null pointer and so fails through the same
// error as an unknown handle. The kind must be 0, the value openFile gives its objects.
HostObject *checkFile(lua_State *L)
{
    const void *pointer = lua_type(L, 1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 1) : nullptr;
    HostObject *object = checkedObject(pointer, kFileTag1, kFileTag2);
    if (!object || object->kind != 0)
        checkError(L, pointer, 1, "l_file");
    return object;
}

FILE *streamOf(HostObject *object)
{
    return static_cast<FILE *>(object->payload);
}

// Serves both closeFile and the object's own release callback. The object leaves the live set
// before the stream is closed and the memory freed, so the handle stops being accepted before it
// dangles.
void releaseFile(HostObject *object)
{
    unregisterObject(object);
    if (object->payload)
        std::fclose(streamOf(object));
    delete object;
}

int openFile(lua_State *L)
{
    const char *path = luaL_checkstring(L, 1);
    const char *mode = luaL_checkstring(L, 2);
    FILE *stream = std::fopen(path, mode);
    if (!stream) {
        lua_pushnil(L);
        return 1;
    }
    // Allocation does not throw, so no C++ exception crosses the Lua call. On failure nothing owns
    // the stream yet, so it is closed here before nil is returned.
    auto *object = new (std::nothrow) HostObject{kObjectMagic, kFileTag1, kFileTag2, 0, &releaseFile, stream};
    if (!object) {
        std::fclose(stream);
        lua_pushnil(L);
        return 1;
    }
    registerObject(object);
    lua_pushlightuserdata(L, object);
    return 1;
}

int closeFile(lua_State *L)
{
    releaseFile(checkFile(L));
    return 0;
}

int seekFile(lua_State *L)
{
    FILE *stream = streamOf(checkFile(L));
    const lua_Integer offset = luaL_checkinteger(L, 2);
    const char *origin = luaL_optstring(L, 3, "seek_set");
    // An origin that matches neither name, compared without regard to case, counts as seek_set.
    int whence = SEEK_SET;
    if (strcasecmp(origin, "seek_cur") == 0)
        whence = SEEK_CUR;
    else if (strcasecmp(origin, "seek_end") == 0)
        whence = SEEK_END;
    lua_pushboolean(L, fseeko(stream, off_t(offset), whence) == 0);
    return 1;
}

int tellFile(lua_State *L)
{
    // A failed ftello reaches the script as -1 rather than as an error.
    lua_pushinteger(L, lua_Integer(ftello(streamOf(checkFile(L)))));
    return 1;
}

int readFile(lua_State *L)
{
    FILE *stream = streamOf(checkFile(L));
    // Only a missing or non-number size selects the default. A number without an integer value
    // raises an error, and zero or a negative size reads nothing and returns nil and 0.
    lua_Integer wanted = lua_type(L, 2) == LUA_TNUMBER ? luaL_checkinteger(L, 2) : kDefaultRead;
    // The buffer record keeps its capacity and end as 32-bit signed values, so the size is capped
    // to what they can hold.
    if (wanted > 0x7FFFFFFF)
        wanted = 0x7FFFFFFF;
    auto *buffer = new (std::nothrow) BufferRecord;
    std::size_t got = 0;
    if (buffer && wanted > 0) {
        std::size_t capacity = 0;
        for (;;) {
            const std::size_t target = std::size_t(wanted);
            if (got == capacity) {
                // Doubles up to the size asked for: with 200000 wanted, the capacity goes 65536,
                // 131072, 200000.
                std::size_t grown = capacity == 0 ? kFirstReadChunk : capacity * 2;
                if (grown > target)
                    grown = target;
                // A failed realloc leaves the old block valid, so the loop stops and the bytes
                // read so far are still returned.
                auto *data = static_cast<unsigned char *>(std::realloc(buffer->data, grown));
                if (!data)
                    break;
                buffer->data = data;
                capacity = grown;
            }
            const std::size_t n = std::fread(buffer->data + got, 1, capacity - got, stream);
            got += n;
            // A short read does not end the loop; it goes on until a read brings nothing or the
            // full size has arrived.
            if (n == 0 || got == target)
                break;
        }
        buffer->capacity = std::int32_t(capacity);
        buffer->end = std::int32_t(got);
    }
    // End of file, a read error and a failed allocation all look the same to the script: nil and
    // 0.
    if (got == 0) {
        if (buffer)
            bufferRelease(buffer);
        delete buffer;
        lua_pushnil(L);
        lua_pushinteger(L, 0);
        return 2;
    }
    HostObject *object = adoptBufferObject(buffer);
    if (!object) {
        lua_pushnil(L);
        lua_pushinteger(L, 0);
        return 2;
    }
    lua_pushlightuserdata(L, object);
    lua_pushinteger(L, lua_Integer(got));
    return 2;
}

// Consumes the buffer object: once both arguments pass their checks it is released on each path,
// so the script must not use that handle again. If a check raises, the buffer is left untouched.
int writeFile(lua_State *L)
{
    FILE *stream = streamOf(checkFile(L));
    const void *pointer = lua_type(L, 2) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, 2) : nullptr;
    HostObject *object = checkedObject(pointer, kBufferTag, kBufferTag);
    if (!object || object->kind != kBufferTag)
        checkError(L, pointer, 2, "l_buf");
    BufferRecord *buffer = bufferOf(object);
    if (!buffer || !buffer->data) {
        object->release(object);
        lua_pushboolean(L, 0);
        lua_pushinteger(L, 0);
        return 2;
    }
    std::size_t written = 0;
    // Bounds that do not describe a range inside the allocation write nothing. The first result is
    // still true then, so the byte count is what tells a script how much was written.
    if (buffer->end > buffer->start && buffer->start >= 0 && buffer->end <= buffer->capacity)
        written = std::fwrite(buffer->data + buffer->start, 1, std::size_t(buffer->end - buffer->start), stream);
    object->release(object);
    lua_pushboolean(L, 1);
    lua_pushinteger(L, lua_Integer(written));
    return 2;
}

int flushFile(lua_State *L)
{
    std::fflush(streamOf(checkFile(L)));
    return 0;
}

} // namespace

} // namespace qlink

extern "C" int luaopen_l_file(lua_State *L)
{
    using namespace qlink;
    static const luaL_Reg functions[] = {{"open", &openFile},   {"close", &closeFile}, {"seek", &seekFile},
                                         {"tell", &tellFile},   {"read", &readFile},   {"write", &writeFile},
                                         {"flush", &flushFile}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}
