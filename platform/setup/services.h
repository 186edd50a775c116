#pragma once

// Service control manager stand-in (OpenSCManager, CreateService, StartService,
// ControlService, DeleteService, QueryServiceStatus, EnumServicesStatus) as
// the packet service and the setup tool call it. Services are registry keys
// HKLM "SYSTEM\CurrentControlSet\Services\<name>" (ImagePath, Type, Start,
// DisplayName, through RegKey); service names compare ignoring case, as the
// system's do. Nothing is run: a started service is a state file
// "<root>/services/<lower-case name>.running" beside the registry.
//
// Root: TV_SYSROOT when set (tests set one; RegKey keeps its hives under
// "<root>/registry/"), else "$XDG_CONFIG_HOME/winsys" (the per-user stand-in).
// Knobs, "<root>/sandbox.ini", read at every call so that programs under test
// obey them:
//   [services]
//   create=refuse      CreateService fails with 5 (access denied)
//   start=refuse       StartService fails with 5
//   open=refuse        OpenSCManager fails with 5
// Errors go to Win::SetLastError: 5, 1056 already running, 1060 does not
// exist, 1062 not active, 1073 exists.

#include <cstdint>
#include <string>
#include <vector>

namespace Setup {

constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorServiceAlreadyRunning = 1056;
constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;
constexpr std::uint32_t kErrorServiceNotActive = 1062;
constexpr std::uint32_t kErrorServiceExists = 1073;

constexpr std::uint32_t SERVICE_KERNEL_DRIVER = 0x1;
constexpr std::uint32_t SERVICE_DEMAND_START = 0x3;
constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0x0;
constexpr std::uint32_t SERVICE_STOPPED = 1;
constexpr std::uint32_t SERVICE_RUNNING = 4;
constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;

constexpr const char *kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

struct ServiceHandle;
using SC_HANDLE = ServiceHandle *;

struct SERVICE_STATUS {
    std::uint32_t dwServiceType = 0;
    std::uint32_t dwCurrentState = 0;
};

// Null with the last error set on failure.
SC_HANDLE OpenSCManagerA(const char *machine, const char *database, std::uint32_t access);
SC_HANDLE OpenServiceA(SC_HANDLE manager, const char *name, std::uint32_t access);
SC_HANDLE CreateServiceA(SC_HANDLE manager, const char *name, const char *displayName, std::uint32_t access,
                         std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                         const char *binaryPath);
bool StartServiceA(SC_HANDLE service);
bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS *status);
bool DeleteService(SC_HANDLE service);
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS *status);
bool CloseServiceHandle(SC_HANDLE handle);

struct ServiceEntry {
    std::string name;
    std::uint32_t state = SERVICE_STOPPED;
};
// Installed services in name order.
std::vector<ServiceEntry> enumServices();

// The registry path of an installed service's key ("SYSTEM\...\<stored name>"),
// found ignoring case; empty when it is not installed.
std::string serviceKeyPath(const std::string &name);
// Whether the service is installed and running.
bool isServiceRunning(const std::string &name);

// The root described above.
std::string systemRoot();

} // namespace Setup
