/*
 * Imitates the Windows service control functions with registry keys and marker files. A service
 * exists when it has a subkey under kServicesKey, and it runs when a .running file for it exists
 * below the system root; no process or driver is started. Handles carry just a name, so operations
 * look the service up again and notice when it has been deleted. A [services] section in
 * sandbox.ini can make opening the manager, creating or starting fail with access denied.
 */
#include "services.h"
#include "winfiles.h"

#include "regkey.h"
#include "winapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace Setup {

// Stands for the manager or for one service; a manager handle has no name. The caller owns it
// until CloseServiceHandle.
struct ServiceHandle {
    bool manager = false;
    std::string name; // the service's stored name
};

namespace {

// The character is taken as unsigned because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool sameName(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

// Creates the path one level at a time: "/a/b" makes /a and then /a/b. Results are ignored, since
// levels that already exist make mkdir fail.
void makeFolders(const std::string &path)
{
    for (std::size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/')
            ::mkdir(path.substr(0, at).c_str(), 0700);
}

// The name is lower-cased so that different spellings of one service share a marker file.
std::string runningFile(const std::string &name) { return systemRoot() + "/services/" + lower(name) + ".running"; }

bool fileExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The knob's value in [services] of the sandbox file; read at every call.
std::string knob(const std::string &key)
{
    std::ifstream in(systemRoot() + "/sandbox.ini");
    std::string line;
    bool inServices = false;
    while (std::getline(in, line)) {
        // Removes trailing spaces and the carriage return of files with Windows line ends, which
        // would otherwise spoil the comparisons.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inServices = lower(line) == "[services]";
            continue;
        }
        const std::size_t eq = line.find('=');
        // The key must be passed in lower case, and the first match wins. Spaces around the equals
        // sign are not removed: "start=refuse" matches the key "start", but "start = refuse" does
        // not.
        if (inServices && eq != std::string::npos && lower(line.substr(0, eq)) == key)
            return lower(line.substr(eq + 1));
    }
    return {};
}

// Sets the last error itself, so callers just return their failure value.
bool refused(const std::string &key)
{
    if (knob(key) != "refuse")
        return false;
    Win::SetLastError(kErrorAccessDenied);
    return true;
}

// Finds a service regardless of case and returns its name as spelled in the registry; empty means
// there is no such service.
std::string storedName(const std::string &name)
{
    for (const std::string &key : RegKey(RegRoot::LocalMachine, kServicesKey).subKeyNames())
        if (sameName(key, name))
            return key;
    return {};
}

// Rejects null and manager handles and sets the last error for them.
bool validService(SC_HANDLE service)
{
    if (service && !service->manager)
        return true;
    Win::SetLastError(kErrorInvalidHandle);
    return false;
}

} // namespace

std::string systemRoot() { return Win::systemRoot(); }

// Uses the registry's spelling of the name; the result is empty for an unknown service.
std::string serviceKeyPath(const std::string &name)
{
    const std::string stored = storedName(name);
    return stored.empty() ? std::string() : std::string(kServicesKey) + "\\" + stored;
}

// A marker file left behind without a registry key does not count as running.
bool isServiceRunning(const std::string &name)
{
    return !storedName(name).empty() && fileExists(runningFile(name));
}

// The machine, database and access arguments have no effect.
SC_HANDLE OpenSCManagerA(const char *, const char *, std::uint32_t)
{
    if (refused("open"))
        return nullptr;
    auto handle = std::make_unique<ServiceHandle>();
    handle->manager = true;
    return handle.release();
}

// Stores the registry's spelling in the handle, whatever case the caller used.
SC_HANDLE OpenServiceA(SC_HANDLE manager, const char *name, std::uint32_t)
{
    if (!manager || !manager->manager || !name) {
        Win::SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    const std::string stored = storedName(name);
    if (stored.empty()) {
        Win::SetLastError(kErrorServiceDoesNotExist);
        return nullptr;
    }
    auto handle = std::make_unique<ServiceHandle>();
    handle->name = stored;
    return handle.release();
}

// Registers a service by writing its values under a new key. The checks run in order: arguments,
// the sandbox refusal, then an existing service of the same name in any case.
SC_HANDLE CreateServiceA(SC_HANDLE manager, const char *name, const char *displayName, std::uint32_t,
                         std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                         const char *binaryPath)
{
    if (!manager || !manager->manager || !name || !*name || !binaryPath) {
        Win::SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    if (refused("create"))
        return nullptr;
    if (!storedName(name).empty()) {
        Win::SetLastError(kErrorServiceExists);
        return nullptr;
    }
    const std::string path = std::string(kServicesKey) + "\\" + name;
    const auto text = [](const char *t) {
        std::u16string out;
        // Widens each byte to one UTF-16 unit. Without the unsigned cast, a byte such as 0xE9
        // could be sign-extended to 0xFFE9 instead of 0x00E9.
        for (const char *c = t; *c; ++c)
            out += char16_t(static_cast<unsigned char>(*c));
        return out;
    };
    auto key = RegKey::create(RegRoot::LocalMachine, path);
    if (!key || !key->set({{"ImagePath", RegValue::fromString(text(binaryPath))},
                           {"DisplayName", RegValue::fromString(text(displayName ? displayName : name))},
                           {"Type", RegValue::fromDword(serviceType)},
                           {"Start", RegValue::fromDword(startType)},
                           {"ErrorControl", RegValue::fromDword(errorControl)}})) {
        Win::SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    ::unlink(runningFile(name).c_str());
    // Any marker left under this name has just been removed, so the new service begins as stopped.
    auto handle = std::make_unique<ServiceHandle>();
    handle->name = name;
    return handle.release();
}

// Starting amounts to creating the marker file. An unknown service is reported before a sandbox
// refusal, and a refusal before a service that is already running.
bool StartServiceA(SC_HANDLE service)
{
    if (!validService(service))
        return false;
    if (storedName(service->name).empty()) {
        Win::SetLastError(kErrorServiceDoesNotExist);
        return false;
    }
    if (refused("start"))
        return false;
    if (isServiceRunning(service->name)) {
        Win::SetLastError(kErrorServiceAlreadyRunning);
        return false;
    }
    makeFolders(systemRoot() + "/services");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is checked.
    std::ofstream(runningFile(service->name)) << "running\n";
    // The stream does not throw on failure, so looking for the file is how a failed write location
    // is noticed.
    if (!fileExists(runningFile(service->name))) {
        Win::SetLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

// Stop is the one control supported, and it removes the marker file. The status argument may be
// null.
bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS *status)
{
    if (!validService(service))
        return false;
    if (control != SERVICE_CONTROL_STOP) {
        Win::SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!isServiceRunning(service->name)) {
        Win::SetLastError(kErrorServiceNotActive);
        return false;
    }
    ::unlink(runningFile(service->name).c_str());
    if (status)
        *status = {SERVICE_KERNEL_DRIVER, SERVICE_STOPPED};
    return true;
}

// Deletes at once, even when the service is running or other handles to it are open. The handle
// itself must still be closed.
bool DeleteService(SC_HANDLE service)
{
    if (!validService(service))
        return false;
    const std::string stored = storedName(service->name);
    if (stored.empty()) {
        Win::SetLastError(kErrorServiceDoesNotExist);
        return false;
    }
    ::unlink(runningFile(stored).c_str());
    if (!RegKey::removeTree(RegRoot::LocalMachine, std::string(kServicesKey) + "\\" + stored)) {
        Win::SetLastError(kErrorAccessDenied);
        return false;
    }
    Win::logAction("delete-service " + stored);
    return true;
}

// Combines the type stored in the registry with the state taken from the marker file.
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS *status)
{
    if (!validService(service) || !status)
        return false;
    const std::string path = serviceKeyPath(service->name);
    if (path.empty()) {
        Win::SetLastError(kErrorServiceDoesNotExist);
        return false;
    }
    const auto type = RegKey(RegRoot::LocalMachine, path).query("Type");
    // A Type value that is missing or not a number is reported as 0 and does not fail the query.
    status->dwServiceType = type && type->dword() ? *type->dword() : 0;
    status->dwCurrentState = isServiceRunning(service->name) ? SERVICE_RUNNING : SERVICE_STOPPED;
    return true;
}

// Frees handles of both kinds; the pointer must not be used afterwards.
bool CloseServiceHandle(SC_HANDLE handle)
{
    if (!handle) {
        Win::SetLastError(kErrorInvalidHandle);
        return false;
    }
    delete handle;
    return true;
}

// Reads names and states anew at each call and keeps the order in which the registry lists the
// subkeys.
std::vector<ServiceEntry> enumServices()
{
    std::vector<ServiceEntry> out;
    for (const std::string &name : RegKey(RegRoot::LocalMachine, kServicesKey).subKeyNames())
        out.push_back({name, isServiceRunning(name) ? SERVICE_RUNNING : SERVICE_STOPPED});
    return out;
}

} // namespace Setup
