/*
 * Emulates Windows file, redirection and library calls over a host folder tree. A Windows path is
 * made absolute by fullPathName(), split into drive and components, moved from system32 to
 * SysWOW64 when redirection applies, and matched to host names without regard to case; the calls
 * then run POSIX functions on the result. Host behaviour comes from sandbox.ini, read again at
 * each query, while the redirection switch is per thread and the 32-bit flag per process. Copies,
 * deletes, library loads and redirection switches that succeed are appended to actions.log.
 */
#include "winfiles.h"

#include "winapi.h"
#include "winlibrary.h"
#include "winversion.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace Win {

namespace {

constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorModNotFound = 126;
constexpr std::uint32_t kErrorInvalidFunction = 1;

thread_local bool t_redirectionOff = false;
bool g_process32Bit = false;
// Serialises logAction() so that entries from several threads do not mix.
std::mutex g_logMutex;

std::string lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool sameText(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

std::string trimmed(const std::string &text)
{
    // Stripping \r lets files with Windows line ends read like others.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Keeps empty parts, so "a,,b" split at a comma gives three and an empty text gives one; the path
// code drops the empty ones itself.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool isFolder(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Drive letter (lower case) and the normalised components of an absolute path.
struct WinPath {
    char drive = 0;
    std::vector<std::string> parts;
};

// Needs the full "X:\" form: "C:\" gives drive c with no parts, while "C:" alone is refused.
bool parse(const std::string &full, WinPath *out)
{
    if (full.size() < 3 || !std::isalpha(static_cast<unsigned char>(full[0])) || full[1] != ':' || full[2] != '\\')
        return false;
    out->drive = char(std::tolower(static_cast<unsigned char>(full[0])));
    out->parts.clear();
    for (const std::string &part : split(full.substr(3), '\\')) {
        if (!part.empty())
            out->parts.push_back(part);
    }
    return true;
}

// Builds the host path one component at a time, taking the spelling found on disk. If root/c holds
// "Windows", then "C:\WINDOWS\new.txt" maps to root/c/Windows/new.txt. The path is taken by value
// because redirection rewrites its second component.
std::string mapParsed(WinPath path, bool redirect)
{
    if (redirect && path.parts.size() >= 2 && sameText(path.parts[0], "windows")
        && sameText(path.parts[1], "system32"))
        path.parts[1] = "SysWOW64";
    std::string host = systemRoot() + "/" + std::string(1, path.drive);
    for (const std::string &part : path.parts) {
        // A component with no match, or below a folder that cannot be opened, keeps the caller's
        // spelling, so a file about to be created can be mapped as well.
        std::string name = part;
        if (DIR *dir = ::opendir(host.c_str())) {
            while (dirent *entry = ::readdir(dir)) {
                if (sameText(entry->d_name, part)) {
                    name = entry->d_name;
                    break;
                }
            }
            ::closedir(dir);
        }
        host += "/" + name;
    }
    return host;
}

std::string mapWith(const std::string &windowsPath, bool redirect)
{
    // An embedded null would cut the path short once it is passed on as a C string, so such a path
    // is refused.
    if (windowsPath.find('\0') != std::string::npos)
        return std::string();
    WinPath parsed;
    // No base folder is given, so relative and "\\server" paths come back empty and fail here. An
    // empty result means the path cannot be mapped, and callers test for that.
    if (!parse(fullPathName(windowsPath, std::string()), &parsed))
        return std::string();
    return mapParsed(parsed, redirect);
}

bool redirecting() { return runsUnderWow64() && !t_redirectionOff; }

// Section -> lines "key=value" (keys lower case) of the sandbox file.
std::vector<std::pair<std::string, std::string>> sandboxSection(const std::string &section)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::ifstream in(systemRoot() + "/sandbox.ini");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other header ends the section, and a section that appears twice contributes both
            // times.
            inside = sameText(line, "[" + section + "]");
            continue;
        }
        const auto eq = line.find('=');
        // Splits at the first '=', so a value may itself contain one. Order and repeated keys are
        // kept, which lets keys such as "hide" and "locked" form lists.
        if (inside && eq != std::string::npos)
            entries.emplace_back(lower(trimmed(line.substr(0, eq))), trimmed(line.substr(eq + 1)));
    }
    return entries;
}

bool locked(const std::string &hostPath)
{
    for (const std::string &path : hostFacts().lockedPaths) {
        // Mapped without redirection, so a listed system32 path means the system32 folder itself
        // even when the calling thread is redirected. The argument has already been mapped by the
        // caller.
        const std::string mapped = mapWith(path, false);
        if (!mapped.empty() && lower(mapped) == lower(hostPath))
            return true;
    }
    return false;
}

std::uint32_t copyOut(const std::string &text, char *buffer, std::uint32_t size)
{
    // The terminating null needs room too. "C:\Windows" has 10 characters: size 10 writes nothing
    // and returns 11, the size needed, while size 11 copies it and returns 10.
    if (size <= text.size())
        return std::uint32_t(text.size() + 1);
    if (!buffer)
        return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return std::uint32_t(text.size());
}

bool copyBytes(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::stat(from.c_str(), &st) != 0)
        return false;
    // Written beside the target and then renamed over it, so the target is not seen half written
    // and a failed copy leaves the old one in place. Being in the same folder keeps the rename on
    // one file system.
    const std::string temporary = to + ".tvcopy";
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!in || !out)
            return false;
        out << in.rdbuf();
        // Pushes buffered data out so that a write error shows in the test below.
        out.flush();
        if (!out) {
            out.close();
            ::unlink(temporary.c_str());
            return false;
        }
    }
    ::chmod(temporary.c_str(), st.st_mode & 07777);
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

// An environment variable that is set but empty counts as unset. The last fallback is relative to
// the current directory.
std::string systemRoot()
{
    if (const char *root = std::getenv("TV_SYSROOT"); root && *root)
        return root;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/winsys";
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/winsys";
    return ".config/winsys";
}

HostFacts hostFacts()
{
    HostFacts facts;
    // For single values the last line wins, while "hide" lines add up. Unknown keys are ignored,
    // and a number that does not parse becomes 0.
    for (const auto &[key, value] : sandboxSection("host")) {
        if (key == "wow64")
            facts.wow64 = value != "0";
        else if (key == "major")
            facts.major = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "hide")
            facts.hiddenEntries.push_back(value);
        else if (key == "disable")
            facts.disableError = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        else if (key == "listing")
            facts.reverseListing = sameText(value, "reverse");
        else if (key == "module" && !value.empty())
            facts.moduleFolder = value;
    }
    for (const auto &[key, value] : sandboxSection("files")) {
        if (key == "locked")
            facts.lockedPaths.push_back(value);
    }
    return facts;
}

std::vector<std::string> sandboxValues(const std::string &section, const std::string &key)
{
    std::vector<std::string> values;
    // Section entries carry lower-case keys, so the wanted key is lowered to match.
    for (const auto &[name, value] : sandboxSection(section))
        if (name == lower(key))
            values.push_back(value);
    return values;
}

void setProcess32Bit(bool on) { g_process32Bit = on; }
bool process32Bit() { return g_process32Bit; }
// The flag is tested first, so a process not marked 32-bit does not read the sandbox file here.
bool runsUnderWow64() { return g_process32Bit && hostFacts().wow64; }

void applyHostFacts()
{
    const HostFacts facts = hostFacts();
    registerModule("kernel32", {{"IsWow64Process", reinterpret_cast<ProcAddress>(&IsWow64Process)},
                                {"Wow64DisableWow64FsRedirection",
                                 reinterpret_cast<ProcAddress>(&Wow64DisableWow64FsRedirection)},
                                {"Wow64RevertWow64FsRedirection",
                                 reinterpret_cast<ProcAddress>(&Wow64RevertWow64FsRedirection)}});
    for (const char *entry : {"IsWow64Process", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}) {
        // The result is passed on for all three entries, false included, so a later call also
        // reports those no longer listed as hidden.
        const bool hidden = std::any_of(facts.hiddenEntries.begin(), facts.hiddenEntries.end(),
                                        [entry](const std::string &name) { return sameText(name, entry); });
        hideEntry("kernel32", entry, hidden);
    }
    OsVersion version;
    version.major = facts.major;
    version.minor = facts.major == 6 ? 1 : 0;
    // Major 10 gives 10.0 build 19045 and major 6 gives 6.1 build 7601.
    version.build = facts.major >= 10 ? 19045 : facts.major == 6 ? 7601 : 2600;
    setOsVersion(version);
}

// Resolves a path by text alone, without looking at the disk. With folder "c:/a", the path
// "..\b\.\c.txt" becomes "\a\..\b\.\c.txt" on drive C: "a" is pushed and popped again, "." is
// skipped, and "C:\b\c.txt" results. Empty means it could not be resolved.
std::string fullPathName(const std::string &path, const std::string &folder)
{
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string drive;
    std::string rest;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        drive = text.substr(0, 2);
        rest = text.substr(2);
    } else if (text.rfind("\\\\", 0) == 0) {
        return std::string();
    } else {
        // The folder is resolved with no base of its own, so it must name a drive; this also ends
        // the recursion after one level.
        const std::string base = folder.empty() ? std::string() : fullPathName(folder, std::string());
        if (base.empty())
            return std::string();
        drive = base.substr(0, 2);
        // A path that starts with a backslash takes only the drive from the folder.
        rest = text.rfind('\\', 0) == 0 ? text : base.substr(2) + "\\" + text;
    }
    std::vector<std::string> parts;
    for (const std::string &part : split(rest, '\\')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root is dropped, so the result does not climb above the drive.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    // The drive comes out in upper case, and only a bare root such as "C:\" ends in a backslash.
    std::string full(1, char(std::toupper(static_cast<unsigned char>(drive[0]))));
    full += ":\\";
    for (size_t i = 0; i < parts.size(); ++i)
        full += (i ? "\\" : "") + parts[i];
    return full;
}

std::string mapPath(const std::string &windowsPath) { return mapWith(windowsPath, redirecting()); }

std::string unmapPath(const std::string &hostPath)
{
    const std::string root = systemRoot() + "/";
    // The length test guarantees at least one character after the root, which rest[0] below relies
    // on.
    if (hostPath.compare(0, root.size(), root) != 0 || hostPath.size() < root.size() + 1)
        return std::string();
    const std::string rest = hostPath.substr(root.size());
    // The first component must be a single drive letter. With root "/r", "/r/c/Windows/a.txt"
    // gives "C:\Windows\a.txt" and "/r/c" gives "C:\", while "/r/actions.log" gives an empty
    // string.
    if (!std::isalpha(static_cast<unsigned char>(rest[0])) || (rest.size() > 1 && rest[1] != '/'))
        return std::string();
    std::string path = fullPathName(std::string(1, rest[0]) + ":\\" + (rest.size() > 2 ? rest.substr(2) : ""),
                                    std::string());
    return path;
}

std::uint32_t GetSystemDirectoryA(char *buffer, std::uint32_t size)
{
    return copyOut("C:\\Windows\\system32", buffer, size);
}

std::uint32_t GetWindowsDirectoryA(char *buffer, std::uint32_t size) { return copyOut("C:\\Windows", buffer, size); }

std::uint32_t GetFileAttributesA(const char *path)
{
    const std::string host = path ? mapPath(path) : std::string();
    struct stat st;
    if (host.empty() || ::stat(host.c_str(), &st) != 0) {
        // An empty host path means the name could not be mapped at all, which is reported
        // differently from a file that is not there.
        SetLastError(host.empty() ? kErrorPathNotFound : kErrorFileNotFound);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// The order of the checks decides which last error the caller sees: unmappable path, missing
// source, missing target folder, existing target, then the copy itself.
bool CopyFileA(const char *from, const char *to, bool failIfExists)
{
    const std::string source = from ? mapPath(from) : std::string();
    const std::string target = to ? mapPath(to) : std::string();
    if (source.empty() || target.empty()) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    if (!isFile(source)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    if (!isFolder(target.substr(0, target.rfind('/')))) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    // failIfExists takes precedence: a target that both exists and is locked then reports "file
    // exists" and not a sharing violation. A locked path that does not exist yet can still be
    // created.
    if (::access(target.c_str(), F_OK) == 0 && (failIfExists || locked(target))) {
        SetLastError(failIfExists ? kErrorFileExists : kErrorSharingViolation);
        return false;
    }
    if (!copyBytes(source, target)) {
        SetLastError(kErrorSharingViolation);
        return false;
    }
    // Logged from the host paths, so the entry shows where the file really went: a redirected copy
    // to system32 is logged under SysWOW64.
    logAction("copy " + unmapPath(source) + " " + unmapPath(target));
    return true;
}

bool DeleteFileA(const char *path)
{
    const std::string host = path ? mapPath(path) : std::string();
    if (host.empty() || !isFile(host)) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    // The lock test comes first, so a file listed as locked is not touched.
    if (locked(host) || ::unlink(host.c_str()) != 0) {
        SetLastError(kErrorSharingViolation);
        return false;
    }
    logAction("delete " + unmapPath(host));
    return true;
}

std::vector<std::string> listFolder(const std::string &windowsFolder)
{
    std::vector<std::string> names;
    const std::string host = mapPath(windowsFolder);
    DIR *dir = host.empty() ? nullptr : ::opendir(host.c_str());
    if (!dir)
        return names;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, so the names are sorted by byte value to make listings
    // repeatable; the reverse option then flips that order.
    std::sort(names.begin(), names.end());
    if (hostFacts().reverseListing)
        std::reverse(names.begin(), names.end());
    return names;
}

int IsWow64Process(void *, int *wow64)
{
    if (!wow64) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    *wow64 = runsUnderWow64() ? 1 : 0;
    return 1;
}

// Hands the previous state back as 0 or 1 in the pointer, so calls can nest: the first gives 0, an
// inner one 1. Reverting with 1 leaves redirection off and reverting with 0 turns it on again, so
// values must be given back in reverse order.
int Wow64DisableWow64FsRedirection(void **oldValue)
{
    if (!oldValue) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    if (!runsUnderWow64()) {
        SetLastError(kErrorInvalidFunction);
        return 0;
    }
    // A nonzero "disable" value makes the call fail with that error, leaving the thread's state
    // and *oldValue unchanged.
    if (const std::uint32_t error = hostFacts().disableError) {
        SetLastError(error);
        return 0;
    }
    *oldValue = reinterpret_cast<void *>(std::uintptr_t(t_redirectionOff ? 1 : 0));
    // Only a real change is logged, not a nested call.
    if (!t_redirectionOff)
        logAction("redirection off");
    t_redirectionOff = true;
    return 1;
}

int Wow64RevertWow64FsRedirection(void *oldValue)
{
    if (!runsUnderWow64()) {
        SetLastError(kErrorInvalidFunction);
        return 0;
    }
    // Any value other than 1 turns redirection back on.
    const bool off = reinterpret_cast<std::uintptr_t>(oldValue) == 1;
    if (t_redirectionOff && !off)
        logAction("redirection on");
    t_redirectionOff = off;
    return 1;
}

bool redirectionOn() { return redirecting(); }

void *LoadLibraryA(const char *path)
{
    const std::string host = path ? mapPath(path) : std::string();
    if (host.empty() || !isFile(host)) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail the load here and not at their first call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void *library = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    logAction("load " + unmapPath(host));
    return library;
}

void *GetProcAddressA(void *library, const char *entry)
{
    // The null test matters: on glibc a null handle is RTLD_DEFAULT, and dlsym would search the
    // whole process.
    void *address = library && entry ? ::dlsym(library, entry) : nullptr;
    if (!address)
        SetLastError(kErrorProcNotFound);
    return address;
}

// dlclose answers 0 on success, the reverse of the bool returned here.
bool FreeLibrary(void *library) { return library && ::dlclose(library) == 0; }

void logAction(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    const std::string root = systemRoot();
    ::mkdir(root.c_str(), 0700);
    std::ofstream out(root + "/actions.log", std::ios::app);
    std::string text = line;
    // Keeps each entry on one line, since actionLog() returns one string per line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    out << text << '\n';
}

std::vector<std::string> actionLog()
{
    std::vector<std::string> lines;
    std::ifstream in(systemRoot() + "/actions.log");
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace Win
