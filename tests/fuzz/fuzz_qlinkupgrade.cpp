// What a camera answers an upload, through the embedded upgrade script
// ("sdk.ncm.upgrade") with stand-ins for the session and upgrade objects
// (l_ncm, l_ncm_x) and the real l_sys, l_file and JSON module: the start is
// answered at most once, 0 only after an "upgrade" reply; every
// "status_upgrade" answer is JSON with a progress of 0 to 100 that never goes
// back; only the start message carries the password; the host goes on after
// any reply (errors reported).
//
// Input: the camera's text messages, one per line; a line "!" is a failure
// of the upload's connection. Each line is read by one pump pass, and the
// timers then run on for 70 s of ticks in steps of 10 ms.

#include "fuzzkit.h"

#include "hostobject.h"
#include "qlink_host.h"
#include "scriptentry.h"

#include <lua.hpp>

#include <cjson/cJSON.h>

#include <deque>
#include <string>
#include <vector>

extern "C" int luaopen_cjson(lua_State *L);

namespace {

// One call of response_sdk as the script made it. Argument 2 of that call is not kept.
struct Answer {
    lua_Integer seq;
    lua_Integer code;
    std::string text;
};

// What one run shares with the Lua functions below: replies are taken from the front, while
// answers and sent only grow, so their order is the script's call order.
struct Stand {
    std::deque<std::string> replies;
    std::vector<Answer> answers;
    std::vector<std::string> sent;
    lua_Integer id = 0;
    // Only its address is used, as the handle get_ncm gives the script; the value is never read.
    int object = 0;
};

// The functions are registered without upvalues, so they reach the run's state through this
// pointer. It must be set before a script can call them and stay valid until the environment is
// destroyed.
Stand *g_stand = nullptr;

// The start goes out under seq 1, which is how fuzzOne tells its answer from the status answers,
// numbered from 101.
const char kEntry[] = "local upgrade = require('sdk.ncm.upgrade')\n"
                      "function setup() return 0 end\n"
                      "function init() return upgrade.init() end\n"
                      "function quit() return upgrade.quit() end\n"
                      "function start(path) return upgrade.connect(1, 0, {cmd = 'upgrade', path = path}) end\n"
                      "function status(seq) return upgrade.status(seq) end\n";

// A missing or nil text is stored as an empty string.
int responseSdk(lua_State *L)
{
    std::size_t n = 0;
    const char *text = luaL_optlstring(L, 4, "", &n);
    g_stand->answers.push_back({luaL_checkinteger(L, 1), luaL_checkinteger(L, 3), std::string(text, n)});
    lua_pushboolean(L, 1);
    return 1;
}

int getNcm(lua_State *L)
{
    lua_pushlightuserdata(L, &g_stand->object);
    return 1;
}

// Keeps the connection id the script chose, so that xRecv can return each reply under it.
int xConnect(lua_State *L)
{
    g_stand->id = luaL_checkinteger(L, 2);
    lua_pushboolean(L, 1);
    return 1;
}

int xSend(lua_State *L)
{
    std::size_t n = 0;
    const char *text = luaL_checklstring(L, 3, &n);
    g_stand->sent.emplace_back(text, n);
    lua_pushboolean(L, 1);
    return 1;
}

// An empty queue gives the single value false; otherwise six values follow, with the line as the
// third and the connection id as the fourth.
int xRecv(lua_State *L)
{
    if (g_stand->replies.empty()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A copy, because pop_front destroys the string that front refers to.
    const std::string reply = g_stand->replies.front();
    g_stand->replies.pop_front();
    lua_pushboolean(L, 1);
    // Only a line that is exactly "!" gives 3; an empty line is still a reply with 0.
    lua_pushinteger(L, reply == "!" ? 3 : 0);
    lua_pushlstring(L, reply.data(), reply.size());
    lua_pushinteger(L, g_stand->id);
    lua_pushinteger(L, 20);
    lua_pushinteger(L, 1);
    return 6;
}

// Takes over the buffer: its tags are checked first, then it is released here, so the script must
// not use it after the call.
int xSendMedia(lua_State *L)
{
    auto *object = static_cast<qlink::HostObject *>(lua_touserdata(L, 3));
    TV_FUZZ_CHECK(qlink::checkedObject(object, qlink::kBufferTag, qlink::kBufferTag));
    object->release(object);
    lua_pushboolean(L, 1);
    return 1;
}

int xRecvMedia(lua_State *L)
{
    lua_pushnil(L);
    return 1;
}

// Leaves the queued replies alone, so lines after a "!" can still be read if the script calls recv
// again.
int xClose(lua_State *L)
{
    lua_pushboolean(L, 1);
    return 1;
}

int openNcm(lua_State *L)
{
    static const luaL_Reg functions[] = {{"response_sdk", &responseSdk}, {"get_ncm", &getNcm}, {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

int openNcmX(lua_State *L)
{
    static const luaL_Reg functions[] = {{"connect", &xConnect},      {"send", &xSend},         {"recv", &xRecv},
                                         {"send_md", &xSendMedia},    {"recv_md", &xRecvMedia}, {"close", &xClose},
                                         {nullptr, nullptr}};
    luaL_newlib(L, functions);
    return 1;
}

// The password set here is the marker fuzzOne looks for in the sent messages; change both
// together.
int openConfig(lua_State *L)
{
    lua_createtable(L, 0, 3);
    lua_pushliteral(L, "807391");
    lua_setfield(L, -2, "session");
    lua_pushliteral(L, "vesko");
    lua_setfield(L, -2, "upgrade_user");
    lua_pushliteral(L, "secret-pw");
    lua_setfield(L, -2, "upgrade_passwd");
    return 1;
}

// require looks in this table first, so these entries win over other loaders. They must be in
// place before the entry script loads, since it requires the upgrade script at once.
void preload(lua_State *L)
{
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, &luaopen_cjson);
    lua_setfield(L, -2, "cjson");
    lua_pushcfunction(L, &openNcm);
    lua_setfield(L, -2, "l_ncm");
    lua_pushcfunction(L, &openNcmX);
    lua_setfield(L, -2, "l_ncm_x");
    lua_pushcfunction(L, &openConfig);
    lua_setfield(L, -2, "sdk.config");
    lua_pop(L, 1);
}

// Passes text when it is not null, otherwise number, and drops the one result. A script error here
// fails the run.
void callGlobal(lua_State *L, const char *name, const char *text, lua_Integer number)
{
    lua_getglobal(L, name);
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushinteger(L, number);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        TV_FUZZ_CHECK(!"the script raised");
    lua_pop(L, 1);
}

} // namespace

void writeSeeds(const QDir &seeds)
{
    TvFuzz::writeSeed(seeds, QStringLiteral("accepted"),
                      "{\"cmd\":\"upgrade\",\"upgrade\":{\"code\":0}}\n\n\n\n"
                      "{\"cmd\":\"upgrade_packs\",\"upgrade_packs\":{\"code\":0,\"packs\":1,\"bits\":1000}}\n"
                      "{\"cmd\":\"UPGRADE_OK\"}\n");
    TvFuzz::writeSeed(seeds, QStringLiteral("refused"), "{\"cmd\":\"upgrade\",\"upgrade\":{\"code\":5}}\n");
    TvFuzz::writeSeed(seeds, QStringLiteral("bad"),
                      "{\"cmd\":\"upgrade\",\"upgrade\":{\"code\":0}}\n"
                      "{\"cmd\":\"upgrade_packs\",\"upgrade_packs\":{\"code\":0,\"packs\":\"1\",\"bits\":null}}\n"
                      "[1]\n{\"cmd\":7}\n!\n");
}

void fuzzOne(const uint8_t *data, size_t size)
{
    Stand stand;
    g_stand = &stand;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            stand.replies.push_back(line);
            line.clear();
        } else {
            line.push_back(char(data[i]));
        }
    }
    // Pushed even when empty, so there is at least one reply: "a\n" gives "a" and "", and empty
    // input gives one "".
    stand.replies.push_back(line);
    // The input also serves as the firmware; the 1000 bytes appended keep the file from being
    // empty.
    const QString firmware = TvFuzz::writeInput(QStringLiteral("fw.bin"), data, size);
    QFile pad(firmware);
    TV_FUZZ_CHECK(pad.open(QIODevice::Append) && pad.write(QByteArray(1000, 'f')) == 1000);
    // Closing flushes the padding before the script opens the file by its path.
    pad.close();

    QlinkTest::setEntryScript(kEntry);
    clua_env *env = qlink_env_create(&QlinkTest::lookupWithEntry);
    TV_FUZZ_CHECK(env && qlink_env_add_preload_hook(env, &preload) == 0);
    TV_FUZZ_CHECK(qlink_env_bootstrap(env, "test.entry") == 0);
    lua_State *L = qlink_env_state(env);
    qlink_env_set_tick(env, 0);
    qlink_env_call(env, QLINK_ENTRY_INIT, "", nullptr);
    callGlobal(L, "start", firmware.toLocal8Bit().constData(), 0);
    std::uint32_t tick = 0;
    qlink_env_timer_pass(env, tick, 1);
    lua_Integer seq = 100;
    // One reply per pump pass while they last, then 70 s of ticks.
    for (int pass = 0; pass < int(stand.replies.size()) + 7000; ++pass) {
        tick += 10;
        qlink_env_timer_pass(env, tick, 0);
        // Every 500 ms of ticks, starting with the first pass. With 3 replies there are 7003
        // passes, so 141 calls with seq 101 to 241.
        if (pass % 50 == 0)
            callGlobal(L, "status", nullptr, ++seq);
    }
    // One more after the last tick, so the final progress is checked too.
    callGlobal(L, "status", nullptr, ++seq);
    qlink_env_call(env, QLINK_ENTRY_QUIT, nullptr, nullptr);
    // g_stand is still set here, so calls made while the script quits or is torn down still find
    // their state.
    qlink_env_destroy(env);

    int starts = 0;
    long last = 0;
    for (const Answer &answer : stand.answers) {
        if (answer.seq == 1) {
            ++starts;
            TV_FUZZ_CHECK(answer.code == 0 || answer.code == 1);
            // A necessary condition only: the letters may stand anywhere in the raw input, but
            // without them a code of 0 fails.
            if (answer.code == 0)
                TV_FUZZ_CHECK(std::string(reinterpret_cast<const char *>(data), size).find("pgrade") != std::string::npos);
            continue;
        }
        TV_FUZZ_CHECK(answer.seq > 100 && answer.code == 0);
        // Text that is not JSON gives null, which the lookups pass on as null, so it fails at the
        // number check below.
        cJSON *json = cJSON_Parse(answer.text.c_str());
        const cJSON *status = cJSON_GetObjectItemCaseSensitive(json, "status_upgrade");
        const cJSON *percentage = cJSON_GetObjectItemCaseSensitive(status, "percentage");
        TV_FUZZ_CHECK(cJSON_IsNumber(percentage) && percentage->valuedouble >= 0 && percentage->valuedouble <= 100);
        // Compared in whole percent: 40.7 followed by 40.2 counts as 40 and 40.
        TV_FUZZ_CHECK(long(percentage->valuedouble) >= last);
        last = long(percentage->valuedouble);
        cJSON_Delete(json);
    }
    // No answer fails as well: a start whose replies are all useless must still be answered, with
    // code 1.
    TV_FUZZ_CHECK(starts == 1);
    // Holds both ways: the first message must contain the password and later ones must not. If
    // nothing was sent, nothing is checked.
    for (std::size_t i = 0; i < stand.sent.size(); ++i)
        TV_FUZZ_CHECK((stand.sent[i].find("secret-pw") != std::string::npos) == (i == 0));
    g_stand = nullptr;
}

TV_FUZZ_TARGET
