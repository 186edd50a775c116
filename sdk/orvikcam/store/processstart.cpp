/*
 * Carries out process start-up and keeps its results for later callers. startProcess opens the
 * log, turns the SIMD and IPP flags on, lets the registry switches clear them, then publishes the
 * switches and processor count under one mutex before it writes the log header and starts the CPU
 * policy. Settings thus end up in two places: flag bits in the process-wide flag word, the rest in
 * g_switches.
 */
#include "processstart.h"

#include "cpupolicy.h"
#include "orvikcamconstants.h"
#include "orvikcamlog.h"
#include "processstate.h"
#include "regkey.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace orvikcam {

namespace {

// Guards g_switches and g_processors. The override is atomic instead, and startProcess reads it
// before taking this lock.
std::mutex g_mutex;
LoadSwitches g_switches;
unsigned g_processors = 1;
std::atomic<unsigned> g_processorOverride{0};

// A REG_DWORD of exactly 4 bytes, else nothing.
std::optional<std::uint32_t> dword(const RegKey &key, const char *name)
{
    const std::optional<RegValue> v = key.query(name);
    return v ? v->dword() : std::nullopt;
}

// Forces a registry number into 2 to 1024, so 0 becomes 2 and 5000 becomes 1024.
std::uint32_t queueLength(std::uint32_t v)
{
    return std::clamp<std::uint32_t>(v, 2, 1024);
}

// The flag switches take effect here through putFlags; the others travel back in the result. A
// missing or wrongly sized value leaves the LoadSwitches default in place.
LoadSwitches readSwitches()
{
    LoadSwitches s;
    const RegKey key(RegRoot::LocalMachine, "SYSTEM");
    // An absent value is an empty optional, which compares unequal to the magic number, so the
    // flag stays set.
    if (dword(key, "DisableSIMD") == kDisableSwitchMagic)
        putFlags(0, kFlagSimdAllowed);
    if (dword(key, "DisableIPP") == kDisableSwitchMagic)
        putFlags(0, kFlagIppAllowed);
    if (auto v = dword(key, "CpuPolicy"))
        s.cpuPolicy = std::min<std::uint32_t>(*v, 2);
    if (auto v = dword(key, "DisableDefect"))
        s.defectCorrection = *v == 0;
    if (auto v = dword(key, "LogLevel")) {
        // Values 1 to 4 pick one bit and clear the other level bits, so 3 sets kFlagLogDetail.
        // Numbers other than these and the trace magic change nothing.
        static constexpr std::uint32_t levels[] = {kFlagLogError, kFlagLogDebug, kFlagLogDetail, kFlagLogVerbose};
        if (*v >= 1 && *v <= 4)
            putFlags(levels[*v - 1], kFlagLogLevels);
        else if (*v == kLogLevelTraceMagic)
            putFlags(kFlagLogVerbose | kFlagTrace, kFlagLogLevels | kFlagTrace);
    }
    if (auto v = dword(key, "SlowGrab"))
        s.slowGrabMs = *v;
    if (auto v = dword(key, "FrontEnd"))
        s.frontEnd = queueLength(*v);
    if (auto v = dword(key, "BackEnd"))
        s.backEnd = queueLength(*v);
    if (auto v = dword(key, "RealTime"))
        s.realTime = std::min<std::uint32_t>(*v, 2);
    if (auto v = dword(key, "IspGamma"))
        s.ispGamma = *v != 0;
    if (auto v = dword(key, "IspMatrix"))
        s.ispMatrix = *v != 0;
    if (auto v = dword(key, "IspWB"))
        s.ispWb = *v != 0;
    if (auto v = dword(key, "PipelineMatrix"))
        s.pipelineMatrix = *v != 0;
    if (auto v = dword(key, "PipelineWB"))
        s.pipelineWb = *v != 0;
    return s;
}

unsigned systemProcessors()
{
    if (const unsigned o = g_processorOverride.load())
        return o;
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

} // namespace

LoadSwitches loadSwitches()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_switches;
}

unsigned processorCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_processors;
}

// Takes effect at the next startProcess; processorCount keeps its answer until then.
void overrideProcessorCount(unsigned count)
{
    g_processorOverride.store(count);
}

void startProcess(const std::string &modulePath)
{
    openLogBeside(modulePath);
    processState(); // instruction-set flags
    // Must come before readSwitches, or it would set again the bits that DisableSIMD and
    // DisableIPP clear.
    putFlags(kFlagSimdAllowed | kFlagIppAllowed, kFlagSimdAllowed | kFlagIppAllowed);
    const LoadSwitches switches = readSwitches();
    const unsigned processors = systemProcessors();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_switches = switches;
        g_processors = processors;
    }
    writeLogHeader();
    const std::uint32_t flags = processState().flags.load();
    log_printf("cpu = %u, simd = %s, ipp = %s", processors, (flags & kFlagSimdAllowed) ? "true" : "false",
               (flags & kFlagIppAllowed) ? "true" : "false");
    // The power functions are there on every system this library runs on.
    initCpuPolicy(switches.cpuPolicy, Win::systemPowerScheme());
}

void stopProcess()
{
    shutdownCpuPolicy();
}

} // namespace orvikcam
