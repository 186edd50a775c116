/*
 * Formats log records and appends them to SDK_00.log in a folder private to the user. writeSdkLog
 * builds the whole record, has openSafeFolder open and check the folder, opens the file relative
 * to that descriptor and writes. The folder can change at run time: its text sits behind a mutex,
 * and sdkLogFolder returns a copy, so no lock is held during file work. A failure at any step
 * drops the record and is reported only through the return value.
 */
#include "sdklog.h"

#include "ZrCamera.h"
#include "winmodule.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

std::string lastComponent(const std::string &path)
{
    // Accepts both kinds of separator; a path without one is returned whole.
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Never destroyed: records may still be written while the library unloads.
std::mutex &folderMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}
// Callers must hold folderMutex while they use the reference. The default is worked out on first
// use, so a later change of TMPDIR has no effect.
std::string &folderText()
{
    static std::string *folder = new std::string(defaultSdkLogFolder());
    return *folder;
}

// The library's own file name, taken when it is loaded, and the program's.
const char *moduleName()
{
    // The address of a function in this library tells moduleFileName which loaded module to name.
    static const std::string *name =
        new std::string(lastComponent(Win::moduleFileName(reinterpret_cast<const void *>(&writeSdkLog))));
    return name->c_str();
}
const char *processName()
{
    static const std::string *name = new std::string(lastComponent(Win::executablePath()));
    return name->c_str();
}
// Calls both functions at load, so the names are looked up then and not at the first record.
[[maybe_unused]] const bool g_namesTaken = (moduleName(), processName(), true);

const char *orEmpty(const char *s)
{
    return s ? s : "";
}

void appendFormatted(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendFormatted(std::string &out, const char *format, ...)
{
    char small[1024];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // n leaves out the closing NUL, so 1023 characters still fit in small and 1024 do not.
    if (n >= 0 && std::size_t(n) < sizeof small) {
        out.append(small, std::size_t(n));
    } else if (n > 0) {
        const std::size_t at = out.size();
        // Room for the NUL that vsnprintf writes as well; the resize after it cuts that byte off
        // again.
        out.resize(at + std::size_t(n) + 1);
        std::vsnprintf(&out[at], std::size_t(n) + 1, format, again);
        out.resize(at + std::size_t(n));
    }
    va_end(again);
}

// The folder's descriptor when it may hold the log: ours, a directory, not
// writable by group or others, and writable by us.
int openSafeFolder(const std::string &folder)
{
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EEXIST means someone else made the folder between the two calls, so it is opened and checked
    // like any other.
    if (dir < 0 && errno == ENOENT && (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST))
        dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat st {};
    // The checks look at the open descriptor, not the path, so they hold for the very directory in
    // which the log file is then opened.
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_mode & S_IWUSR) == 0) {
        ::close(dir);
        return -1;
    }
    return dir;
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    // Goes round again only after a short write or an interrupting signal.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

const char *sdkLogLevelText(std::uint32_t level)
{
    switch (level) {
    case LogInfo: return "Info";
    case LogError: return "Error";
    case LogWarning: return "Warning";
    case LogOperate: return "Operate";
    case LogData: return "Data";
    default: return "Unknow";
    }
}

std::string formatSdkLogRecord(std::uint32_t level, const char *deviceId, const char *description,
                               const char *solution, int sourceLine, const char *sourceUnit)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the second: 1700000000123 since the epoch gives 123.
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    ::localtime_r(&t, &local);
    std::string record;
    record.reserve(256);
    appendFormatted(record,
                    "%s\t%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d\tDeviceID:%s\tSource-Line:%s(%s-L%.4d)\tProcessName:%s\t"
                    "Description:%s\tSolution:%s\n",
                    sdkLogLevelText(level), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, ms, orEmpty(deviceId), moduleName(), orEmpty(sourceUnit),
                    sourceLine, processName(), orEmpty(description), orEmpty(solution));
    return record;
}

std::uint32_t writeSdkLog(std::uint32_t level, const char *deviceId, const char *description,
                          const char *solution, int sourceLine, const char *sourceUnit)
{
    const std::string record = formatSdkLogRecord(level, deviceId, description, solution, sourceLine, sourceUnit);
    const int dir = openSafeFolder(sdkLogFolder());
    if (dir < 0)
        return ZR_E_LOG_FILE;
    // Opened relative to the checked descriptor, so renaming or replacing the folder's path in
    // between does not redirect the log. The 0600 mode applies only when the file is created.
    const int fd = ::openat(dir, "SDK_00.log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0)
        return ZR_E_LOG_FILE;
    struct stat st {};
    // The order matters: nothing is written until the file is known to be a regular one, not a
    // pipe or device.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd, record);
    ::close(fd);
    return ok ? 0 : ZR_E_LOG_FILE;
}

void logOperate(const char *description, int sourceLine, const char *sourceUnit)
{
    // The solution brings its own newline and the format adds another, so an empty line follows
    // each such record.
    writeSdkLog(LogOperate, "NULL", description, "NULL\n", sourceLine, sourceUnit);
}

void logError(const char *description, int sourceLine)
{
    writeSdkLog(LogError, "NULL", description, "NULL\n", sourceLine, kApiLogUnit);
}

bool setSdkLogFolder(const char *folder)
{
    // Only the length is tested here; whether the folder can be used is decided at each write.
    if (!folder || std::strlen(folder) > kLogFolderChars)
        return false;
    std::lock_guard<std::mutex> lock(folderMutex());
    folderText() = folder;
    return true;
}

std::string sdkLogFolder()
{
    std::lock_guard<std::mutex> lock(folderMutex());
    return folderText();
}

std::string sdkLogFile()
{
    return sdkLogFolder() + "/SDK_00.log";
}

std::string defaultSdkLogFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    // Drops trailing slashes but keeps a lone one: "/var/tmp//" becomes "/var/tmp", while "/"
    // stays.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/ZrSDKLog-" + std::to_string(::geteuid());
    // A TMPDIR that would push the folder over the limit is passed over in favour of /tmp, so the
    // default obeys the same bound as setSdkLogFolder.
    return folder.size() <= kLogFolderChars ? folder : "/tmp/ZrSDKLog-" + std::to_string(::geteuid());
}

} // namespace Zr
