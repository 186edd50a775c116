/*
 * Starts programs through posix_spawn behind Windows-style calls and tracks each child in a
 * ProcessHandle. ShellExecuteExA maps the paths, splits the parameters and either hands the record
 * to the caller or leaves it to a background thread. Waiting, reading the exit code and closing
 * all go through reap, which collects the child once and remembers the result. A caller who asked
 * for the handle must close it, and must not use it afterwards.
 */
#include "shellexecute.h"

#include "winapi.h"
#include "winfiles.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char **environ;

namespace Shell {

// Has one owner at a time: the caller, or the detached thread that reaps the child and deletes the
// record. status is a raw waitpid status and means something only once ended is true.
struct ProcessHandle {
    pid_t pid = -1;
    bool ended = false;
    int status = 0;
};

namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kStillActive = 259;

// With flags 0 it blocks until the child ends; with WNOHANG it returns false while the child runs.
// waitpid can collect a child only once, so the result is kept and later calls return at once.
bool reap(ProcessHandle *process, int flags)
{
    if (process->ended)
        return true;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(process->pid, &status, flags);
        if (done == process->pid) {
            process->ended = true;
            process->status = status;
            return true;
        }
        if (done == 0)
            return false;
        // An interrupted wait is tried again. Any other error means there is no child left to wait
        // for, so it is recorded as ended with status 0, which keeps polling callers from waiting
        // forever.
        if (errno != EINTR) {
            process->ended = true;
            process->status = 0;
            return true;
        }
    }
}

} // namespace

std::vector<std::string> splitCommandLine(const std::string &parameters)
{
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size();) {
        const char c = parameters[i];
        if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg)
                args.push_back(arg);
            arg.clear();
            inArg = false;
            ++i;
            continue;
        }
        // Set before quotes are looked at, so a pair of quotes with nothing between them still
        // gives an empty argument.
        inArg = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < parameters.size() && parameters[i] == '\\') {
                ++n;
                ++i;
            }
            // Backslashes are special only in front of a quote, so C:\dir stays as it is. Two and
            // a quote give one backslash, and the quote then opens or closes quoting; three and a
            // quote give one backslash and a literal quote.
            if (i < parameters.size() && parameters[i] == '"') {
                arg.append(n / 2, '\\');
                if (n % 2) {
                    arg += '"';
                    ++i;
                }
            } else {
                arg.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // A doubled quote inside quotes adds one quote and leaves quoting on.
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                arg += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        arg += c;
        ++i;
    }
    if (inArg)
        args.push_back(arg);
    return args;
}

bool ShellExecuteExA(SHELLEXECUTEINFOA *info)
{
    // A null verb is treated like "open"; other verbs are refused.
    if (!info || !info->lpFile || (info->lpVerb && std::strcmp(info->lpVerb, "open") != 0)) {
        Win::SetLastError(kErrorInvalidParameter);
        return false;
    }
    const std::string program = Win::fullPathName(info->lpFile, std::string());
    const std::string host = Win::mapPath(program);
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Win::SetLastError(kErrorFileNotFound);
        return false;
    }
    const std::string parameters = info->lpParameters ? info->lpParameters : "";
    std::vector<std::string> args{program};
    for (std::string &arg : splitCommandLine(parameters))
        args.push_back(std::move(arg));
    // These pointers refer to the strings in args, so args must not change until the spawn is
    // done. The list has to end with a null pointer.
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string folder;
    if (info->lpDirectory && *info->lpDirectory) {
        folder = Win::mapPath(info->lpDirectory);
        if (folder.empty()) {
            posix_spawn_file_actions_destroy(&actions);
            Win::SetLastError(kErrorFileNotFound);
            return false;
        }
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so any value but 0 is a failure.
    if (failed) {
        Win::SetLastError(kErrorAccessDenied);
        return false;
    }
    Win::logAction("start " + program + (parameters.empty() ? std::string() : " " + parameters));
    auto *process = new ProcessHandle;
    process->pid = pid;
    // Without this flag the caller gets no handle, so a thread waits for the child, which would
    // otherwise stay a zombie, and frees the record.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        info->hProcess = process;
    } else {
        info->hProcess = nullptr;
        std::thread([process] {
            reap(process, 0);
            delete process;
        }).detach();
    }
    return true;
}

std::uint32_t WaitForSingleObject(HANDLE process, std::uint32_t milliseconds)
{
    if (!process)
        return WAIT_FAILED;
    if (milliseconds == INFINITE)
        return reap(process, 0) ? WAIT_OBJECT_0 : WAIT_FAILED;
    const std::uint32_t start = Win::GetTickCount();
    // waitpid has no timeout, so the child is polled with a sleep of 5 between tries. It is
    // checked before the clock, which makes a timeout of 0 a single poll.
    while (!reap(process, WNOHANG)) {
        if (Win::GetTickCount() - start >= milliseconds)
            return WAIT_TIMEOUT;
        Win::Sleep(5);
    }
    return WAIT_OBJECT_0;
}

bool GetExitCodeProcess(HANDLE process, std::uint32_t *code)
{
    if (!process || !code)
        return false;
    // A running child reports 259. An exit status here has only 8 bits, so no finished process can
    // report the same number. A child ended by a signal has no exit status and reports 1.
    if (!reap(process, WNOHANG)) {
        *code = kStillActive;
        return true;
    }
    *code = WIFEXITED(process->status) ? std::uint32_t(WEXITSTATUS(process->status)) : 1u;
    return true;
}

bool CloseHandle(HANDLE process)
{
    if (!process)
        return false;
    // ended changes only inside reap, so a child that has finished unnoticed also takes this path,
    // and its thread then returns quickly.
    if (!process->ended) { // reaped in the background, as the handle is gone
        std::thread([process] {
            reap(process, 0);
            delete process;
        }).detach();
        return true;
    }
    delete process;
    return true;
}

} // namespace Shell
