#pragma once

class QString;

namespace ORVIK {
namespace GLOBAL {

// Writes "<folder>/crash.dmp" (signal, thread id, backtrace as text) when the
// process dies of SIGSEGV, SIGABRT, SIGFPE, SIGILL or SIGBUS, or through
// std::terminate, then lets the signal's default action end the process so
// its exit status still names the signal. The folder is created at install.
// The handler itself only makes async-signal-safe calls.
void installCrashHandler(const QString &logFolder);

} // namespace GLOBAL
} // namespace ORVIK
