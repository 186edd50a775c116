// 100000 jobs posted to one q_pool worker whose on_cmd counts, until the
// last has run, against the same on_cmd called 100000 times in one state.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <thread>

// Measures what it costs to send a job through a worker pool instead of calling the handler
// directly. The pool benchmark posts a batch from one Lua state, then polls for a message that the
// worker sends after the last job; the other benchmark calls a similar handler in a plain loop in
// a single state. Each benchmark makes its own Lua state and closes it at the end.
extern "C" void pre_loadlib_q_pool(lua_State *L);

namespace {

constexpr int kJobs = 100000;

// The worker compares its count with t2, the batch size sent along with each job. On the last job
// it posts 'done' and sets the count back to zero, ready for the next iteration.
const char kWorker[] = "local l_tmsg = require 'l_tmsg'\n"
                       "local count = 0\n"
                       "function on_cmd(t1, t2, t3, pointer)\n"
                       "  count = count + 1\n"
                       "  if count == tonumber(t2) then l_tmsg.post('done', '', '', '') count = 0 end\n"
                       "  return 0\n"
                       "end\n"
                       "return {}\n";

// Hands out the worker script by name and returns its length without the closing zero, or 0 for an
// unknown name.
std::size_t lookup(const char *name, const char **text)
{
    if (std::strcmp(name, "bench_worker") != 0)
        return 0;
    *text = kWorker;
    return sizeof kWorker - 1;
}

lua_State *newState()
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    pre_loadlib_q_pool(L);
    return L;
}

void run(lua_State *L, const char *chunk)
{
    if (luaL_dostring(L, chunk) != LUA_OK) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
}

void BM_PoolJobs(benchmark::State &state)
{
    lua_State *L = newState();
    // Lua receives the C function as a light userdata, held in a global so that the create call
    // below can pass it on.
    lua_pushlightuserdata(L, reinterpret_cast<void *>(&lookup));
    lua_setglobal(L, "lookup");
    run(L, "q_pool = require 'q_pool' l_tmsg = require 'l_tmsg' q_pool.init() l_tmsg.register('done')\n"
           "q_pool.create('w', 1, 'bench_worker', '', lookup)");
    for (auto _ : state) {
        // The loop bound and the '100000' text must stay equal. With fewer posts than the text
        // says, 'done' would not arrive and the wait below would not end.
        run(L, "for i = 1, 100000 do q_pool.post('w', 'job', '100000', '') end");
        for (;;) {
            run(L, "ok = l_tmsg.get('done')");
            lua_getglobal(L, "ok");
            const bool done = lua_toboolean(L, -1);
            lua_pop(L, 1);
            if (done)
                break;
            // The pause between polls can add about 100 microseconds to an iteration, little
            // against a whole batch.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    // The pool is shut down before the state that started it is closed.
    run(L, "q_pool.quit()");
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_PoolJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameOnCmdInOneState(benchmark::State &state)
{
    lua_State *L = newState();
    run(L, "local count = 0\n"
           "function on_cmd(t1, t2, t3, pointer) count = count + 1 return 0 end\n");
    for (auto _ : state)
        run(L, "for i = 1, 100000 do on_cmd('job', '100000', '', nil) end");
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_SameOnCmdInOneState)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
