/*
 * Formats log lines and delivers each to one destination: the installed sink, else the open log
 * file, else the debugger output. The file is opened at most once, through marker files beside the
 * module or by an explicit path, and stays open from then on. Openers take turns on a mutex, while
 * writers read the atomic file pointer without it, so everything a writer needs is set before that
 * pointer is stored. The level bits live in the shared flag word and are tested by callers, not by
 * log_printf.
 */
#include "orvikcamlog.h"

#include "debugoutput.h"
#include "orvikcamconstants.h"
#include "processstate.h"
#include "regkey.h"
#include "winclock.h"
#include "winversion.h"
#include "wintext.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace orvikcam {

namespace {

// Pairs a file name ending with the flag bits it turns on.
struct Marker {
    const char *name;
    std::uint32_t bits;
};

// Order is priority, since openLogBeside takes the first match: with both "detail.log" and "log"
// present, detail wins. The "llog" names add the date-and-time bit 0x20000, as in 0x20200 =
// 0x20000 + 0x200, and "glog" adds trace to verbose.
constexpr Marker kMarkers[] = {
    {"detail.log", 0x40000}, {"debug.log", 0x200},    {"error.log", 0x100},
    {"log", 0x8000},         {"glog", 0x18000},       {"detail.llog", 0x60000},
    {"debug.llog", 0x20200}, {"error.llog", 0x20100}, {"llog", 0x28000},
};

constexpr std::size_t kLineChars = 2047;

std::atomic<LogSink> g_sink{nullptr};
std::mutex g_openMutex;
std::atomic<std::FILE *> g_file{nullptr};
// Clock reading in milliseconds when the file was opened; line times in the file count from it
// unless date and time are on.
std::atomic<std::int64_t> g_tickBase{0};

// Asked of the kernel once per thread.
unsigned threadId()
{
    thread_local const unsigned id = unsigned(::syscall(SYS_gettid));
    return id;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory named like a
// marker does not.
bool isRegularFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A non-empty REG_SZ of at most 255 code units (the 256-byte read buffer), as UTF-8.
std::string registryText(const RegKey &key, const char *name)
{
    const std::optional<RegValue> v = key.query(name);
    if (!v || v->type != REG_SZ)
        return {};
    std::u16string text;
    // Assembles little-endian code units up to the first zero unit or 127 units; an odd last byte
    // is ignored.
    for (std::size_t i = 0; i + 1 < v->data.size() && text.size() < 127; i += 2) {
        const char16_t c = char16_t(v->data[i] | (v->data[i + 1] << 8));
        if (c == 0)
            break;
        text += c;
    }
    return Win::toUtf8(text);
}

void writeLine(const char *text)
{
    const unsigned tid = threadId();
    if (std::FILE *file = g_file.load()) {
        // The flag is read for each line, so a change of the time format shows from the next line
        // on.
        if (processState().flags.load(std::memory_order_relaxed) & kFlagLogDateTime) {
            timespec ts {};
            ::clock_gettime(CLOCK_REALTIME, &ts);
            std::tm local {};
            ::localtime_r(&ts.tv_sec, &local);
            std::fprintf(file, "[%02d%02dT%02d:%02d:%02d.%03ld][%u]%s\n", local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec, long(ts.tv_nsec / 1000000), tid, text);
        } else {
            // With t = 3723004 the line starts [01:02:03.004]: 3723 seconds are 1 hour, and the
            // remaining 123 seconds are 2 minutes and 3 seconds.
            const std::uint64_t t = std::uint64_t(Win::Clock::nowMs() - g_tickBase.load());
            std::fprintf(file, "[%02u:%02u:%02u.%03u][%u]%s\n", unsigned(t / 3600000), unsigned((t / 1000 % 3600) / 60),
                         unsigned(t / 1000 % 60), unsigned(t % 1000), tid, text);
        }
        // Flushed line by line, so that the lines written so far survive a crash of the process.
        std::fflush(file);
        return;
    }
    // Without a file there is no opening time to count from, so the raw clock value is shown.
    const std::uint64_t t = std::uint64_t(Win::Clock::nowMs());
    char line[kLineChars + 1];
    // The debugger line is cut like the text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
    std::snprintf(line, sizeof line, "#:[%u:%02u:%02u.%03u][%u]%s\n", unsigned(t / 3600000),
                  unsigned((t / 1000 % 3600) / 60), unsigned(t / 1000 % 60), unsigned(t % 1000), tid, text);
#pragma GCC diagnostic pop
    OutputDebugStringA(line);
}

} // namespace

std::string logFileName(const std::string &modulePath, const char *marker)
{
    const std::size_t slash = modulePath.rfind('/');
    const std::size_t dot = modulePath.rfind('.');
    // "/opt/a.b/cam" has its last dot in the directory part and becomes "/opt/a.b/cam.log", while
    // "/opt/cam.so" becomes "/opt/cam.log".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return modulePath + '.' + marker;
    return modulePath.substr(0, dot + 1) + marker;
}

bool openLogBeside(const std::string &modulePath)
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (g_file.load())
        return true;
    for (const Marker &m : kMarkers) {
        const std::string path = logFileName(modulePath, m.name);
        // Mode "w" would create a missing file, so the marker must be found first; only a file
        // that already exists switches logging on.
        if (!isRegularFile(path))
            continue;
        std::FILE *file = std::fopen(path.c_str(), "w");
        // A marker that cannot be opened for writing gives way to the next one in the table.
        if (!file)
            continue;
        // The time base and flags are set before g_file, because writeLine uses them without the
        // mutex as soon as it sees the file.
        g_tickBase.store(Win::Clock::nowMs());
        putFlags(m.bits, kFlagLogLevels | kFlagTrace | kFlagLogDateTime);
        g_file.store(file);
        return true;
    }
    return false;
}

HRESULT openLogFile(const std::string &path)
{
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (g_file.load())
        return E_UNEXPECTED;
    // Cleared so that the switch below cannot act on an error left by an earlier call.
    errno = 0;
    std::FILE *file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!file) {
        // An empty path never reaches fopen and is answered like a missing file, with
        // E_INVALIDARG.
        const int error = path.empty() ? ENOENT : errno;
        switch (error) {
        case ENOENT:
        case EEXIST:
        case EINVAL:
            return E_INVALIDARG;
        case EACCES:
            return E_ACCESSDENIED;
        default:
            return E_FAIL;
        }
    }
    g_tickBase.store(Win::Clock::nowMs());
    putFlags(kFlagLogDateTime, kFlagLogDateTime);
    g_file.store(file);
    return S_OK;
}

HRESULT setLogLevel(unsigned level)
{
    static constexpr std::uint32_t levels[] = {0, kFlagLogError, kFlagLogDebug, kFlagLogDetail, kFlagLogVerbose};
    if (level > 4)
        return E_INVALIDARG;
    std::atomic<std::uint32_t> &flags = processState().flags;
    std::uint32_t old = flags.load();
    std::uint32_t next = levels[level] | (old & ~kFlagLogLevels);
    // A failed exchange reloads old, so next is rebuilt from the current flags and bits changed by
    // other threads survive. With old 0x60100 and level 2, next is 0x20200: the date-and-time bit
    // stays, error and detail go.
    while (!flags.compare_exchange_weak(old, next))
        next = levels[level] | (old & ~kFlagLogLevels);
    // old is the value the successful exchange replaced, so the answer holds even when threads
    // compete.
    return (old & kFlagLogLevels) == levels[level] ? S_FALSE : S_OK;
}

void setLogSink(LogSink sink)
{
    g_sink.store(sink);
}

LogSink logSink()
{
    return g_sink.load();
}

bool hasLogFile()
{
    return g_file.load() != nullptr;
}

void writeLogHeader()
{
    log_printf("sdk: %s", kSdkVersion);
    const RegKey bios(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\BIOS");
    const std::string product = registryText(bios, "SystemProductName");
    if (!product.empty()) {
        const std::string maker = registryText(bios, "SystemManufacturer");
        std::string computer = maker.empty() ? product : maker + ' ' + product;
        const std::string family = registryText(bios, "SystemFamily");
        // The family is added only when maker and product do not already contain it.
        if (!family.empty() && computer.find(family) == std::string::npos)
            computer += ", " + family;
        log_printf("computer: %s", computer.c_str());
    }
    const RegKey cpu(RegRoot::LocalMachine, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    const std::string cpuName = registryText(cpu, "ProcessorNameString");
    if (!cpuName.empty())
        log_printf("cpu: %s", cpuName.c_str());
    const Win::OsVersion os = Win::osVersion();
    log_printf("os: win, %u.%u.%u", os.major, os.minor, os.build);
    log_printf("arch: x64");
    const std::uint32_t flags = processState().flags.load();
    // Several level bits can be set at once; the most detailed one is named.
    const char *level = (flags & kFlagLogVerbose) ? "verbose"
                        : (flags & kFlagLogDetail) ? "detail"
                        : (flags & kFlagLogDebug)  ? "debug"
                        : (flags & kFlagLogError)  ? "error"
                                                   : "none";
    log_printf("log: %s", level);
}

} // namespace orvikcam

void log_printf(const char *format, ...)
{
    char text[orvikcam::kLineChars + 1];
    va_list args;
    va_start(args, format);
    // Longer text is cut at 2047 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The sink is loaded once, so clearing it from another thread cannot make the call go through
    // a null pointer. It gets the bare text, without time, thread id or newline.
    if (const orvikcam::LogSink sink = orvikcam::logSink()) {
        sink(text);
        return;
    }
    orvikcam::writeLine(text);
}
