/*
 * Holds the process-wide state and the application name, both created on first use and never
 * destroyed, so that code running late in process exit can still reach them. The flag word is
 * atomic and changes by masked replacement; the name is a string and needs its mutex. The test
 * override goes through the same CPU detection as the first use.
 */
#include "processstate.h"

#include "cpufeatures.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace orvikcam {

namespace {

void readCpuFeatures(ProcessState &state)
{
    const CpuFeatures &f = cpuFeatures();
    state.ssse3 = f.ssse3;
    state.sse41 = f.sse41;
    state.avx2 = f.avx2;
}


std::mutex &appNameMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

std::string &appNameText()
{
    static std::string *name = new std::string;
    return *name;
}

} // namespace

ProcessState &processState()
{
    // The language runs this initialiser once even when several threads arrive together.
    static ProcessState *state = [] {
        auto *s = new ProcessState;
        readCpuFeatures(*s);
        return s;
    }();
    return *state;
}

bool isSdkLogOn()
{
    return (processState().flags.load(std::memory_order_relaxed) & kFlagLogMask) != 0;
}

std::uint32_t putFlags(std::uint32_t value, std::uint32_t mask)
{
    std::atomic<std::uint32_t> &flags = processState().flags;
    std::uint32_t old = flags.load();
    std::uint32_t next = value | (old & ~mask);
    // A failed exchange reloads old, so next must be worked out again or another thread's bits
    // would be lost. With flags 0x6000, value 0 and mask 0x4000 the result is 0x2000.
    while (!flags.compare_exchange_weak(old, next))
        next = value | (old & ~mask);
    return next;
}

void setAppName(const char *name)
{
    // Declared before the lock, so the previous text, swapped into it, is freed after the mutex is
    // released.
    std::string copy = name ? std::string(name) : std::string();
    std::lock_guard<std::mutex> lock(appNameMutex());
    appNameText().swap(copy);
}

std::string appName()
{
    std::lock_guard<std::mutex> lock(appNameMutex());
    return appNameText();
}

void overrideProcessState(const ProcessStateOverride &o)
{
    ProcessState &s = processState();
    s.flags.store(o.flags);
    // Detects afresh, because the current bytes may already come from an earlier override.
    ProcessState detected;
    readCpuFeatures(detected);
    // Never more than the processor has: a vector path must not run where its instructions fault.
    s.ssse3 = o.ssse3 < 0 ? detected.ssse3 : std::uint8_t(o.ssse3 != 0 && detected.ssse3);
    s.sse41 = o.sse41 < 0 ? detected.sse41 : std::uint8_t(o.sse41 != 0 && detected.sse41);
    s.avx2 = o.avx2 < 0 ? detected.avx2 : std::uint8_t(o.avx2 != 0 && detected.avx2);
    s.colourProcessing.store(o.colourProcessing);
}

} // namespace orvikcam
