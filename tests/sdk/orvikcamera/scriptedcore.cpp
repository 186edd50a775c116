/*
 * Records what callers pass to the AE core's two entry points, then answers from a script or
 * forwards to the next definition of the same symbol. One mutex guards the shared state, and the
 * readers return copies, so they can be polled while other threads make core calls. A script must
 * be set before the first call it should answer.
 */
#include "scriptedcore.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace ScriptedCore {

namespace {

std::mutex g_mutex;
bool g_scripted = false;
std::vector<std::pair<double, int32_t>> g_answers;
size_t g_next = 0;
std::vector<Call> g_calls;
std::vector<AeConfig> g_configs;

template <typename F>
F realEntry(const char *name)
{
    // RTLD_NEXT searches only the objects after this one; a plain lookup could find the
    // executable's own function and recurse. The result is null when no later object defines the
    // name, and the callers then return -1.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

Call describe(const AeStats *stats)
{
    Call c;
    if (!stats || !stats->buffers)
        return c;
    const AeStatBuffers &b = *stats->buffers;
    c.bins = b.binCount;
    c.cells = b.cellCount;
    c.mode = stats->mode;
    if (b.cellValues && b.cellCount > 0) {
        c.cell0 = b.cellValues[0];
        c.cellLast = b.cellValues[b.cellCount - 1];
        c.cellsEqual = true;
        uint64_t sum = 0;
        for (int i = 0; i < b.cellCount; ++i) {
            c.cellsEqual = c.cellsEqual && b.cellValues[i] == c.cell0;
            sum += b.cellValues[i];
        }
        c.cellMean = uint32_t(sum / uint64_t(b.cellCount));
    }
    for (int i = 0; b.histogram && i < b.binCount; ++i)
        c.histogramSum += b.histogram[i];
    for (int i = 0; b.cellOverExposure && i < b.cellCount; ++i)
        c.overExposureSum += b.cellOverExposure[i];
    return c;
}

} // namespace

bool useScript(const std::string &text)
{
    std::vector<std::pair<double, int32_t>> answers;
    for (const char *p = text.c_str(); *p;) {
        double t = 0;
        int g = 0, n = 0;
        // %n stores the number of characters read and is not counted in the return value, hence 2.
        // For "10,5;20,6" the first pass sets n to 4, which leaves p on the semicolon.
        if (std::sscanf(p, "%lf,%d%n", &t, &g, &n) != 2)
            return false;
        answers.emplace_back(t, g);
        p += n;
        if (*p == ';')
            ++p;
    }
    if (answers.empty())
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers = answers;
    g_next = 0;
    g_scripted = true;
    return true;
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

std::vector<AeConfig> configs()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_configs;
}

} // namespace ScriptedCore

using namespace ScriptedCore;

extern "C" __attribute__((visibility("default"))) int ISPAeProcess(void **handle, const AeStats *stats,
                                                                  AeResult *result)
{
    Call c = describe(stats);
    std::unique_lock<std::mutex> lock(g_mutex);
    int answer = 0;
    if (g_scripted) {
        // g_next keeps counting while the index is clamped: two answers give indices 0, 1, 1, 1.
        // useScript refuses an empty list, so size() - 1 cannot wrap.
        const auto &a = g_answers[std::min(g_next++, g_answers.size() - 1)];
        if (result) {
            result->exposureTime = a.first;
            result->gain = a.second;
        }
    } else {
        // The real core runs without the lock, so calls() need not wait for it. Forwarded calls
        // are therefore recorded in the order they return.
        lock.unlock();
        static const auto real = realEntry<int (*)(void **, const AeStats *, AeResult *)>("ISPAeProcess");
        answer = real ? real(handle, stats, result) : -1;
        lock.lock();
    }
    if (result) {
        c.timeMs = result->exposureTime;
        c.gain = result->gain;
    }
    g_calls.push_back(c);
    return answer;
}

extern "C" __attribute__((visibility("default"))) int ISPAeSetConfig(void **handle, const AeConfig *cfg)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (cfg)
            g_configs.push_back(*cfg);
        if (g_scripted)
            return 0;
    }
    static const auto real = realEntry<int (*)(void **, const AeConfig *)>("ISPAeSetConfig");
    return real ? real(handle, cfg) : -1;
}
