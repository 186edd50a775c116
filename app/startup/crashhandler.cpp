/*
 * Writes a short text dump on a fatal signal or std::terminate, then lets the signal end the
 * process. Installing does the work that may allocate, so the dump itself needs only static and
 * stack memory. onSignal() and onTerminate() share g_inHandler: a fault while dumping skips a
 * second dump and goes straight to dieBy().
 */
#include "crashhandler.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <csignal>
#include <cstring>
#include <exception>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ORVIK {
namespace GLOBAL {

namespace {

constexpr int kMaxFrames = 64;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Built once at install: the handler may not allocate.
char g_dumpPath[4096];
volatile sig_atomic_t g_inHandler = 0;

void writeText(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        // write() may take only part of the text, so the loop goes on with the rest; an error
        // gives up silently, as there is nobody to tell.
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void writeNumber(int fd, long value)
{
    // Filled from the end backwards; 24 bytes hold a sign, the 19 digits of a 64-bit long and the
    // terminator.
    char digits[24];
    char *p = digits + sizeof digits;
    *--p = '\0';
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest long has no positive counterpart and negating it
    // as signed would overflow.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The body runs at least once, so 0 is written as "0".
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p = '-';
    writeText(fd, p);
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGBUS: return "SIGBUS";
    default: return "signal";
    }
}

void writeDump(int sig, const char *reason)
{
    const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeText(fd, "Tessaview crash\nsignal: ");
    writeText(fd, signalName(sig));
    writeText(fd, " (");
    writeNumber(fd, sig);
    writeText(fd, ")\n");
    if (reason) {
        writeText(fd, "reason: ");
        writeText(fd, reason);
        writeText(fd, "\n");
    }
    writeText(fd, "process: ");
    writeNumber(fd, static_cast<long>(::getpid()));
    writeText(fd, "\nthread: ");
    writeNumber(fd, static_cast<long>(::syscall(SYS_gettid)));
    writeText(fd, "\nbacktrace:\n");
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

// Puts back the default action and unblocks the signal, since on the terminate path onSignal() is
// still installed for SIGABRT. The exit code is a fallback for a raise() that returns, for example
// 128 + 6 = 134 for SIGABRT.
void dieBy(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void onSignal(int sig)
{
    if (!g_inHandler) {
        g_inHandler = 1;
        writeDump(sig, nullptr);
    }
    dieBy(sig);
}

void onTerminate()
{
    if (!g_inHandler) {
        g_inHandler = 1;
        writeDump(SIGABRT, "std::terminate");
    }
    dieBy(SIGABRT);
}

} // namespace

void installCrashHandler(const QString &logFolder)
{
    QDir().mkpath(logFolder);
    const QByteArray path = QDir(logFolder).filePath("crash.dmp").toLocal8Bit();
    const size_t n = std::min(sizeof g_dumpPath - 1, static_cast<size_t>(path.size()));
    memcpy(g_dumpPath, path.constData(), n);
    g_dumpPath[n] = '\0';

    // backtrace() loads libgcc on first use, which allocates: do it now.
    void *warm[2];
    ::backtrace(warm, 2);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry and SA_NODEFER leaves the signal
    // unblocked, so the same fault inside the handler ends the process instead of looping.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    std::set_terminate(onTerminate);
}

} // namespace GLOBAL
} // namespace ORVIK
