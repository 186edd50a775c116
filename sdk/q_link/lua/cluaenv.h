#pragma once

// The Lua environment record behind qlink_host.h, for the host modules that
// reach it from their state (l_sys's ticks and timers, later l_ncm).

#include "qlink_host.h"

#include "list.h"
#include "taggedvalue.h"

#include <cstdint>

struct lua_State;

namespace qlink {

struct ScriptTimer {
    std::int32_t id;
    std::int32_t fireCount;
    std::int32_t functionRef;
    std::uint32_t lastFiring;
    std::int32_t interval; // ms, never negative
    bool removed;          // removed during a pass; freed after it
};

enum EntryRef { kRefG, kRefSetup, kRefInit, kRefQuit, kRefOnCmd, kRefCount };

} // namespace qlink

struct clua_env {
    std::int32_t loaded;
    qlink::TaggedValue owner;
    qlink_script_lookup lookup;
    qlink::List preloadHooks; // of qlink_preload_hook, boxed
    std::uint32_t collectionInterval;
    std::uint32_t lastCollection;
    std::uint32_t currentTick;
    qlink::List timers; // of ScriptTimer
    lua_State *state;
    std::int32_t refs[qlink::kRefCount];
    bool inTimerPass;
};

namespace qlink {

// The message handler of protected calls: the error as text (its
// __tostring, or a note of its type) with a traceback.
int messageWithTraceback(lua_State *L);

// The environment of a state made by qlink_env_create, else null.
clua_env *envOf(lua_State *L);

// The script timers (l_sys): false for a taken id (add) or an unknown one.
bool addTimer(clua_env *env, std::int32_t id, std::int32_t interval, std::int32_t functionRef);
bool modifyTimer(clua_env *env, std::int32_t id, std::int32_t interval);
bool removeTimer(clua_env *env, std::int32_t id);
bool hasTimer(const clua_env *env, std::int32_t id);

// The absolute value of a script's interval, within 0 .. 0x7FFFFFFF.
std::int32_t timerInterval(long long ms);

} // namespace qlink
