/*
 * Keeps one process-wide ProcessState, made on first use with the detected vector features of the
 * processor, beside an application name guarded by its own mutex. Flag updates go through an
 * atomic exchange loop, so concurrent callers do not lose each other's bits. An override replaces
 * flags, features and colour processing in that same object.
 */
#include "processstate.h"

#include <cpuid.h>
#include <mutex>

namespace orvikcam {

namespace {

// Executes xgetbv, which faults unless the system has set OSXSAVE, so the caller tests ECX bit 27
// first.
std::uint64_t readXcr0()
{
    std::uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (std::uint64_t(hi) << 32) | lo;
}

void readCpuFeatures(ProcessState &state)
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        state.ssse3 = (ecx >> 9) & 1;
        state.sse41 = (ecx >> 19) & 1;
    }
    // AVX2 only where the system saves the 256-bit registers: OSXSAVE (leaf 1,
    // ECX bit 27) and XCR0 bits 1 and 2 (SSE and AVX state).
    const bool osSavesYmm = ((ecx >> 27) & 1) && (readXcr0() & 6) == 6;
    if (osSavesYmm && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        state.avx2 = (ebx >> 5) & 1;
}


std::mutex &appNameMutex()
{
    // Allocated once and not deleted, so the mutex stays usable while static objects are destroyed
    // at exit.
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

// Replaces the bits under `mask`: old 1010, mask 0011, value 0001 gives 1001. A failed exchange
// reloads `old`, so `next` is computed again.
std::uint32_t putFlags(std::uint32_t value, std::uint32_t mask)
{
    std::atomic<std::uint32_t> &flags = processState().flags;
    std::uint32_t old = flags.load();
    std::uint32_t next = value | (old & ~mask);
    while (!flags.compare_exchange_weak(old, next))
        next = value | (old & ~mask);
    return next;
}

void setAppName(const char *name)
{
    std::string copy = name ? std::string(name) : std::string();
    // Declared after `copy`, so the lock is released before the swapped-out text is freed.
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
    ProcessState detected;
    readCpuFeatures(detected);
    // Never more than the processor has: a vector path must not run where its instructions fault.
    s.ssse3 = o.ssse3 < 0 ? detected.ssse3 : std::uint8_t(o.ssse3 != 0 && detected.ssse3);
    s.sse41 = o.sse41 < 0 ? detected.sse41 : std::uint8_t(o.sse41 != 0 && detected.sse41);
    s.avx2 = o.avx2 < 0 ? detected.avx2 : std::uint8_t(o.avx2 != 0 && detected.avx2);
    s.colourProcessing.store(o.colourProcessing);
}

} // namespace orvikcam
