#pragma once

// The command thread "ncm cmd": the only thread that runs the scripts' Lua
// state. It takes the commands the exports queue and calls their script
// handlers, hands the session instance's events to the receive and
// disconnect handlers, runs the script timers on idle passes, keeps the
// command-thread clock and drops responses nobody collected.

#include "context.h"
#include "namedthread.h"
#include "orderedmap.h"

#include <deque>
#include <mutex>

struct clua_env;
struct lua_State;

namespace qlink {

struct HostObject;
struct ConnectionEvent;

enum HandlerSlot {
    kHandlerRecv,
    kHandlerDisconnect,
    kHandlerLogin,
    kHandlerLogout,
    kHandlerRequest,
    kHandlerDiscoverOpen,
    kHandlerDiscoverClose,
    kHandlerDiscoverRun,
    kHandlerDiscoverDevices,
    kHandlerDiscoverRequest,
    kHandlerCount
};

// The scripts' side of one context (the environment's owner).
struct ScriptBinding {
    Context *context = nullptr;
    clua_env *env = nullptr;
    HostObject *upgradeObject = nullptr;
    int refs[kHandlerCount] = {};
};

// The embedded scripts: text and size of the module of that name; 0 when none.
std::size_t findEmbeddedScript(const char *name, const char **text);
int embeddedScriptCount();
const char *embeddedScriptName(int index);

class NcmCommand
{
public:
    NcmCommand(Context *context, NetInstance *session);
    // Frees queued commands and the connection map; the environment too when
    // it was not released yet.
    ~NcmCommand();
    NcmCommand(const NcmCommand &) = delete;
    NcmCommand &operator=(const NcmCommand &) = delete;

    // Makes the script binding and the environment and loads "sdk.loader"
    // (a script error is printed; commands then get 1). False when out of memory.
    bool createEnvironment(NetInstance *upgrade);
    bool start();
    void stop();

    // Takes the command; false (freed) when it cannot be queued.
    bool queue(CommandRecord *command);

    // The thread's steps, also for hosts that drive them themselves:
    // setup and init of the scripts; the oldest command (false when none);
    // one event of the session instance; quit and closing the tracked
    // connections.
    void startScripts();
    bool handleCommand();
    void handleConnectionEvent(ConnectionEvent &event);
    void stopScripts();

private:
    static int loop(void *self, RunFlag *runFlag);
    bool handleEvent();
    void failConnection(std::int32_t id, int reason);
    void closeTracked();
    void releaseEnvironment();
    bool isTracked(std::int32_t id) const;
    void track(std::int32_t id, std::int32_t key);
    void untrack(std::int32_t id);

    Context *m_context;
    NetInstance *m_session;
    ScriptBinding *m_binding = nullptr;
    OrderedMap *m_connections;
    std::mutex m_queueLock;
    std::deque<CommandRecord *> m_queue;
    RunFlag m_run{0};
    NamedThread *m_thread = nullptr;
};

// The l_ncm module (the handler references live in the state's binding).
int luaopen_l_ncm(lua_State *L);

} // namespace qlink
