#pragma once

// The file system of the stand-in machine as a Windows program sees it.
//
// Root: TV_SYSROOT when set (each test sets a fresh one), else
// "$XDG_CONFIG_HOME/winsys" ("~/.config/winsys"), the same root as the
// service control stand-in. A drive path "C:\Windows\x.dll" is
// "<root>/c/Windows/x.dll"; each component matches an existing entry
// ignoring ASCII case (a new one keeps its spelling). "/" counts as "\", "."
// and ".." are resolved first and ".." never climbs above the drive, so no
// mapped path leaves the root; anything else (UNC, devices, relative paths,
// NUL) maps to nothing.
//
// Host facts, "<root>/sandbox.ini", section [host], read at every call:
//   wow64=1            64-bit Windows (default); 0: 32-bit Windows
//   major=10           Windows major version (default 10)
//   hide=<entry>       a kernel32 entry GetProcAddress does not find (repeatable)
//   disable=<error>    Wow64DisableWow64FsRedirection fails with that error
//   listing=reverse    folder listings in reverse name order (default: name order)
//   module=<path>      the Windows folder of the running program (default "C:\Tools\Register")
// and section [files]:
//   locked=<path>      a file that cannot be overwritten or deleted (error 32; repeatable)
//
// A program marked 32-bit (setProcess32Bit) on 64-bit Windows runs under
// WOW64: "<windows>\system32" then names "<windows>\SysWOW64" while this
// thread's redirection is on (the default); Wow64DisableWow64FsRedirection
// switches it off for the calling thread.
//
// Every change of the machine is appended to "<root>/actions.log", one line
// each ("copy <from> <to>", "delete <path>", "stage ...", "start ...", and
// "redirection off" / "redirection on" when a thread switches it).

#include "winsync_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Win {

constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorProcNotFound = 127;

WIN_SYNC_EXPORT std::string systemRoot();

struct HostFacts {
    bool wow64 = true;
    std::uint32_t major = 10;
    std::vector<std::string> hiddenEntries;
    std::uint32_t disableError = 0; // 0: the disable call works
    bool reverseListing = false;
    std::string moduleFolder = "C:\\Tools\\Register";
    std::vector<std::string> lockedPaths;
};
WIN_SYNC_EXPORT HostFacts hostFacts();
// Every value of key (ASCII case ignored) in [section] of "<root>/sandbox.ini", in file order.
WIN_SYNC_EXPORT std::vector<std::string> sandboxValues(const std::string &section, const std::string &key);

// The process stands for a 32-bit program (the setup tool); default false.
WIN_SYNC_EXPORT void setProcess32Bit(bool on);
WIN_SYNC_EXPORT bool process32Bit();
// A 32-bit process on 64-bit Windows.
WIN_SYNC_EXPORT bool runsUnderWow64();

// "kernel32" in the module table: IsWow64Process,
// Wow64DisableWow64FsRedirection and Wow64RevertWow64FsRedirection (those the
// host facts hide left out), and Win::osVersion's major version from the
// host facts.
WIN_SYNC_EXPORT void applyHostFacts();

using IsWow64ProcessFn = int (*)(void *process, int *wow64);
using Wow64DisableFn = int (*)(void **oldValue);
using Wow64RevertFn = int (*)(void *oldValue);

// Normalises a Windows path: separators as "\", "." and ".." resolved, a
// relative one against folder ("C:\a" + "..\b" = "C:\b", "\x" takes folder's
// drive). Empty when it cannot be made absolute.
WIN_SYNC_EXPORT std::string fullPathName(const std::string &path, const std::string &folder);
// The path under the root, with this thread's redirection; empty when the
// path is not a drive path or holds a NUL.
WIN_SYNC_EXPORT std::string mapPath(const std::string &windowsPath);
// The Windows path of a file under the root; empty when it lies outside.
WIN_SYNC_EXPORT std::string unmapPath(const std::string &hostPath);

// GetSystemDirectoryA / GetWindowsDirectoryA: "C:\Windows\system32" and
// "C:\Windows"; the length without the zero, or the size needed when the
// buffer is too small (0 on a null buffer with size > 0).
WIN_SYNC_EXPORT std::uint32_t GetSystemDirectoryA(char *buffer, std::uint32_t size);
WIN_SYNC_EXPORT std::uint32_t GetWindowsDirectoryA(char *buffer, std::uint32_t size);
WIN_SYNC_EXPORT std::uint32_t GetFileAttributesA(const char *path);
WIN_SYNC_EXPORT bool CopyFileA(const char *from, const char *to, bool failIfExists);
WIN_SYNC_EXPORT bool DeleteFileA(const char *path);
// Entry names of a folder (files and folders, without "." and ".."), in the
// host facts' order; empty when the folder does not exist.
WIN_SYNC_EXPORT std::vector<std::string> listFolder(const std::string &windowsFolder);

// WOW64 redirection of the calling thread (the entries "kernel32" offers).
WIN_SYNC_EXPORT int IsWow64Process(void *process, int *wow64);
WIN_SYNC_EXPORT int Wow64DisableWow64FsRedirection(void **oldValue);
WIN_SYNC_EXPORT int Wow64RevertWow64FsRedirection(void *oldValue);
WIN_SYNC_EXPORT bool redirectionOn();

// LoadLibraryA of an absolute Windows path in the root (dlopen of the mapped
// file); null with the last error set when it is missing or does not load.
WIN_SYNC_EXPORT void *LoadLibraryA(const char *path);
WIN_SYNC_EXPORT void *GetProcAddressA(void *library, const char *entry);
WIN_SYNC_EXPORT bool FreeLibrary(void *library);

// Appends one line to "<root>/actions.log".
WIN_SYNC_EXPORT void logAction(const std::string &line);
// The log's lines (tests).
WIN_SYNC_EXPORT std::vector<std::string> actionLog();

} // namespace Win
