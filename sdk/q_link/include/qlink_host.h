#ifndef QLINK_HOST_H
#define QLINK_HOST_H

/* The Lua host of the wireless link SDK: one environment per Lua state, with
 * the standard libraries, the host modules l_snapshot, l_sys, l_hash and
 * l_file in the preload table, a module searcher that finds scripts by name
 * through a lookup function, script timers and a periodic full collection.
 * An environment and its state belong to the thread that drives it. Script
 * errors never stop that thread: they are written to standard error as
 * "lua_helper: <message>". */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lua_State lua_State;
typedef struct clua_env clua_env;

/* Gives the address of the named module's script text in *text and returns
 * its size in bytes; 0 when the name is unknown. The text stays valid while
 * the environment lives. */
typedef size_t (*qlink_script_lookup)(const char *name, const char **text);
typedef void (*qlink_preload_hook)(lua_State *L);

/* The entry module's globals an environment keeps references of. */
typedef enum {
    QLINK_ENTRY_G = 0,
    QLINK_ENTRY_SETUP = 1,
    QLINK_ENTRY_INIT = 2,
    QLINK_ENTRY_QUIT = 3,
    QLINK_ENTRY_ON_CMD = 4
} qlink_entry;

/* A new environment with its Lua state (global "clua_env" set) and a drawn
 * collection interval of 10000 to 19999 ms; lookup may be null. Null when
 * out of memory. */
clua_env *qlink_env_create(qlink_script_lookup lookup);
/* Releases the timers and references and closes the state. */
void qlink_env_destroy(clua_env *env);
lua_State *qlink_env_state(clua_env *env);

/* The owner's pointer (a tagged pointer value of the environment). */
void qlink_env_set_owner(clua_env *env, void *owner);
void *qlink_env_owner(clua_env *env);

/* Functions called with the state by the bootstrap, in the order added.
 * 0, or -1 when out of memory. */
int qlink_env_add_preload_hook(clua_env *env, qlink_preload_hook hook);

/* Opens the libraries and modules, runs the preload hooks and requires the
 * entry module; its value goes to the global of its name. 0 when loaded,
 * -1 (error reported) otherwise. */
int qlink_env_bootstrap(clua_env *env, const char *entry_module);
int qlink_env_is_loaded(const clua_env *env);

/* Sets the tick that l_sys.tc and new timers see. */
void qlink_env_set_tick(clua_env *env, uint32_t tick);
uint32_t qlink_env_collection_interval(const clua_env *env);

/* One timer pass at tick (milliseconds, wrapping at 2^32): the first pass
 * only sets the timers' and the collection's start; later ones run a full
 * collection when the interval has passed and fire every due timer. */
void qlink_env_timer_pass(clua_env *env, uint32_t tick, int first_pass);

/* Calls the entry global `setup`, `init` or `quit` (with argument text arg
 * when not null) as a protected call expecting an integer. 0 when it ran,
 * 1 when the global is not referenced, -1 on a reported error. *result
 * (when given) gets its integer result. */
int qlink_env_call(clua_env *env, qlink_entry which, const char *arg, int *result);
/* Calls `on_cmd` (text1, text2, text3, pointer as a light userdata), as above. */
int qlink_env_on_cmd(clua_env *env, const char *text1, const char *text2, const char *text3,
                     void *pointer, int *result);

/* Writes "lua_helper: <message>" to standard error, "(null)" for a message
 * that is no text. */
void qlink_report_error(const char *message);

/* The host modules' openers (each returns a new table of its functions). */
int luaopen_l_sys(lua_State *L);
int luaopen_l_hash(lua_State *L);
int luaopen_l_file(lua_State *L);
int luaopen_l_snapshot(lua_State *L);

/* The network modules: socket drivers, net instances and their registry. */
int luaopen_l_skdr_x(lua_State *L);
int luaopen_l_ncm_x(lua_State *L);
int luaopen_l_net_x(lua_State *L);
/* A preload hook entering l_skdr_x, l_ncm_x and l_net_x into the preload table. */
void qlink_preload_net(lua_State *L);
/* A preload hook entering the discovery modules l_discover, l_broadcast_cli
 * and l_broadcast_ser into the preload table. */
void qlink_preload_discovery(lua_State *L);

#ifdef __cplusplus
}
#endif

#endif
