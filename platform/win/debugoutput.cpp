/*
 * Sends debug text to the installed sink, or to standard error without one.
 */
#include "debugoutput.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<Win::DebugOutputSink> g_debugSink{nullptr};

} // namespace

void OutputDebugStringA(const char *text)
{
    if (!text)
        return;
    // One load serves test and call, so a concurrent change cannot null it between.
    if (const Win::DebugOutputSink sink = g_debugSink.load()) {
        sink(text);
        return;
    }
    std::fputs(text, stderr);
}

namespace Win {

void setDebugOutputSink(DebugOutputSink sink)
{
    g_debugSink.store(sink);
}

} // namespace Win
