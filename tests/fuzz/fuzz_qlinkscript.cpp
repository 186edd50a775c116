// Lua scripts handed to the wireless link SDK's host: the input is the entry
// module's text. Bootstrap gives 0 (loaded) or -1 (error reported, nothing
// loaded); setup, init, on_cmd, timer passes and quit report their errors
// and the host goes on; destroying the environment leaves only the host
// objects the script kept, which are released here.
//
// The scripts run in a sandbox: no shell, process, standard input or
// output; files only by plain names inside the fuzz folder; text chunks only
// (Lua does not check binary chunks); an instruction budget per call, a
// memory cap, and string patterns bounded in subject, length and quantifiers.

#include "fuzzkit.h"

#include "hostobject.h"
#include "qlink_host.h"

#include <lua.hpp>

#include <QDirIterator>

#include <cstring>
#include <string>
#include <unordered_set>

namespace {

constexpr int kInstructionBudget = 200000;
constexpr long long kMemoryCap = 64ll << 20;

std::string g_script;
int g_instructions = 0;
// Bytes allocated since the cap was set (blocks from before count negative when freed).
long long g_memory = 0;

size_t lookupEntry(const char *name, const char **text)
{
    if (std::strcmp(name, "fuzz") != 0 || g_script.empty() || g_script[0] == LUA_SIGNATURE[0])
        return 0;
    *text = g_script.data();
    return g_script.size();
}

void *cappedAlloc(void *, void *block, size_t oldSize, size_t newSize)
{
    const long long old = block ? (long long)oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        g_memory -= old;
        return nullptr;
    }
    if ((long long)newSize > old && g_memory + ((long long)newSize - old) > kMemoryCap)
        return nullptr;
    void *grown = std::realloc(block, newSize);
    if (grown)
        g_memory = g_memory - old + (long long)newSize;
    return grown;
}

void countInstructions(lua_State *L, lua_Debug *)
{
    g_instructions += 1000;
    if (g_instructions > kInstructionBudget) {
        // From now on every instruction raises, so no pcall loop outlives it.
        lua_sethook(L, &countInstructions, LUA_MASKCOUNT, 1);
        luaL_error(L, "fuzz: instruction budget spent");
    }
}

void resetBudget(lua_State *L)
{
    g_instructions = 0;
    lua_sethook(L, &countInstructions, LUA_MASKCOUNT, 1000);
}

const char kSandbox[] = R"lua(
local function plain_name(path)
    path = tostring(path):gsub("^%./", "")
    return path ~= "" and not path:find("/", 1, true) and not path:find("..", 1, true) and path
end
io = nil
package.loaded.io = nil
for _, name in ipairs({ "execute", "exit", "remove", "rename", "tmpname", "setlocale" }) do os[name] = nil end
debug.sethook, debug.gethook, debug.debug = nil, nil, nil
string.dump = nil
print = function() end
loadfile = nil
package.loadlib = nil
package.path, package.cpath = "", ""
local raw_load = load
load = function(chunk, name, _, env) return raw_load(chunk, name, "t", env) end
for _, name in ipairs({ "find", "match", "gmatch", "gsub" }) do
    local f = string[name]
    string[name] = function(s, p, ...)
        local subject, pattern = tostring(s), tostring(p)
        local _, quantifiers = pattern:gsub("[%*%-%+%?]", "")
        if #subject > 256 or #pattern > 32 or quantifiers > 3 then error("fuzz: pattern bounded") end
        return f(s, p, ...)
    end
end
local preload = package.preload
local open_sys, open_file, open_snapshot = preload.l_sys, preload.l_file, preload.l_snapshot
preload.l_sys = function(...)
    local sys = open_sys(...)
    sys.sh = function() return -1, "" end
    sys.sleep = function() end
    return sys
end
preload.l_file = function(...)
    local file = open_file(...)
    local open = file.open
    file.open = function(path, mode)
        local name = plain_name(path)
        if not name then return nil end
        return open(name, mode)
    end
    return file
end
preload.l_snapshot = function(...)
    local module, calls = open_snapshot(...), 0
    local snapshot = module.snapshot
    module.snapshot = function()
        calls = calls + 1
        if calls > 2 then error("fuzz: snapshot bounded") end
        return snapshot()
    end
    return module
end
)lua";

void installSandbox(lua_State *L)
{
    if (luaL_dostring(L, kSandbox) != LUA_OK) {
        std::fprintf(stderr, "sandbox: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    resetBudget(L);
}

std::unordered_set<qlink::HostObject *> liveNow()
{
    const auto objects = qlink::liveObjects();
    return {objects.begin(), objects.end()};
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    QDirIterator scripts(QStringLiteral(TV_SOURCE_DIR "/tests/sdk/q_link/lua"), {"*.lua"}, QDir::Files,
                         QDirIterator::Subdirectories);
    while (scripts.hasNext()) {
        const QString path = scripts.next();
        TvFuzz::writeSeed(seeds, QFileInfo(path).completeBaseName(), TvFuzz::readBytes(path));
    }
    TvFuzz::writeSeed(seeds, QStringLiteral("host"), QByteArray(R"lua(
local sys, file, hash = require("l_sys"), require("l_file"), require("l_hash")
local f = file.open("data", "w+b")
if f then
    local buf = file.read(f, 16)
    if buf then file.write(f, buf) end
    file.seek(f, 0, "seek_end") file.tell(f) file.flush(f) file.close(f)
end
sys.add_timer(1, 10, function(id, n) if n > 2 then sys.remove_timer(1) end return 0 end)
sys.add_timer(2, -5, function() return nil end)
function on_cmd(a, b, c, p) pcall(sys.free, p) return #hash.dx(a .. b .. c) end
function init(arg) sys.srand(3) return sys.rand(7) + sys.type_size("int32") end
G = { sys.rand_char(5), sys.rand_num(3), require("l_snapshot").snapshot() }
return G
)lua"));
}

void fuzzOne(const uint8_t *data, size_t size)
{
    TvFuzz::clearFolderExcept();
    g_script.assign(reinterpret_cast<const char *>(data), size);
    const auto before = liveNow();

    clua_env *env = qlink_env_create(&lookupEntry);
    TV_FUZZ_CHECK(env);
    lua_State *L = qlink_env_state(env);
    g_memory = 0;
    lua_setallocf(L, &cappedAlloc, nullptr);
    TV_FUZZ_CHECK(qlink_env_add_preload_hook(env, &installSandbox) == 0);
    const int loaded = qlink_env_bootstrap(env, "fuzz");
    TV_FUZZ_CHECK(loaded == 0 || loaded == -1);
    TV_FUZZ_CHECK(qlink_env_is_loaded(env) == (loaded == 0));
    TV_FUZZ_CHECK(lua_gettop(L) == 0);
    if (loaded == 0) {
        int result = 0;
        resetBudget(L);
        TV_FUZZ_CHECK(qlink_env_call(env, QLINK_ENTRY_SETUP, ".", &result) >= -1);
        resetBudget(L);
        qlink_env_call(env, QLINK_ENTRY_INIT, ".", &result);
        resetBudget(L);
        qlink_env_on_cmd(env, "cmd", "{}", "", nullptr, &result);
        const uint32_t ticks[] = {0, 7, 20, 25000, 25000, 0xFFFFFFF0u, 3};
        for (std::size_t i = 0; i < sizeof ticks / sizeof ticks[0]; ++i) {
            resetBudget(L);
            qlink_env_timer_pass(env, ticks[i], i == 0);
            TV_FUZZ_CHECK(lua_gettop(L) == 0);
        }
        resetBudget(L);
        qlink_env_call(env, QLINK_ENTRY_QUIT, nullptr, &result);
        TV_FUZZ_CHECK(lua_gettop(L) == 0);
    }
    resetBudget(L);
    qlink_env_destroy(env);

    for (qlink::HostObject *object : qlink::liveObjects()) {
        if (!before.count(object))
            object->release(object);
    }
}

TV_FUZZ_TARGET
