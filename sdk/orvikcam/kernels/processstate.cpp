#include "processstate.h"

#include "cpufeatures.h"

#include <cstdarg>
#include <cstdio>

namespace orvikcam {

namespace {

void readCpuFeatures(ProcessState &state)
{
    const CpuFeatures &f = cpuFeatures();
    state.ssse3 = f.ssse3;
    state.sse41 = f.sse41;
    state.avx2 = f.avx2;
}

void writeToStderr(const char *line)
{
    std::fprintf(stderr, "%s\n", line);
}

std::atomic<LogSink> g_sink{nullptr};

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

void setLogSink(LogSink sink)
{
    g_sink.store(sink);
}

} // namespace orvikcam

void log_printf(const char *format, ...)
{
    if (!orvikcam::isSdkLogOn())
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const orvikcam::LogSink sink = orvikcam::g_sink.load();
    (sink ? sink : orvikcam::writeToStderr)(line);
}
