#pragma once

// The packet driver's service in the system root (TV_SYSROOT), as the setup
// tool installs it: tests of the packet service and of the SDK that only
// starts it.

#include "services.h"

namespace GigeTest {

// Installs (and starts) the driver's service as the setup tool would.
inline bool installDriverService(bool start)
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0);
    if (!manager)
        return false;
    Setup::SC_HANDLE service = Setup::CreateServiceA(manager, "orvikgige", "orvikgige", 0, Setup::SERVICE_KERNEL_DRIVER,
                                                     Setup::SERVICE_DEMAND_START, Setup::SERVICE_ERROR_IGNORE,
                                                     "C:\\Windows\\System32\\drivers\\orvikgige.sys");
    const bool ok = service && (!start || Setup::StartServiceA(service));
    if (service)
        Setup::CloseServiceHandle(service);
    Setup::CloseServiceHandle(manager);
    return ok;
}

} // namespace GigeTest
