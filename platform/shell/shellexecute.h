#pragma once

// ShellExecuteExA with the verb "open" on the stand-in machine of
// platform/win (winfiles.h): the program is a Windows path mapped into the
// root (with the calling thread's WOW64 redirection), the parameter string is
// split into arguments by the Windows rules (splitCommandLine) and the
// program is started with posix_spawn, no shell; argv[0] is the Windows path.
// Every start goes to the action log ("start <program> <parameters>").
// Qt-free (target platform_shell_exec).

#include <cstdint>
#include <string>
#include <vector>

namespace Shell {

constexpr std::uint32_t SEE_MASK_NOCLOSEPROCESS = 0x40;
constexpr std::uint32_t SW_SHOWNORMAL = 1;
constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;

struct ProcessHandle;
using HANDLE = ProcessHandle *;

struct SHELLEXECUTEINFOA {
    std::uint32_t cbSize = sizeof(SHELLEXECUTEINFOA);
    std::uint32_t fMask = 0;
    void *hwnd = nullptr;
    const char *lpVerb = nullptr;
    const char *lpFile = nullptr;
    const char *lpParameters = nullptr;
    const char *lpDirectory = nullptr;
    int nShow = 0;
    void *hInstApp = nullptr;
    HANDLE hProcess = nullptr;
};

// false with the last error set (2 missing program, 87 bad verb, 5 not startable).
bool ShellExecuteExA(SHELLEXECUTEINFOA *info);
// INFINITE waits until the process ends; other times poll on Win::Clock.
std::uint32_t WaitForSingleObject(HANDLE process, std::uint32_t milliseconds);
bool GetExitCodeProcess(HANDLE process, std::uint32_t *code);
bool CloseHandle(HANDLE process);

// The arguments of a parameter string as a Windows program's C runtime
// splits them: blanks separate outside double quotes; 2n backslashes before a
// quote give n and the quote toggles quoting, 2n+1 give n and a literal
// quote; "" inside quotes is one quote; other backslashes are literal.
std::vector<std::string> splitCommandLine(const std::string &parameters);

} // namespace Shell
