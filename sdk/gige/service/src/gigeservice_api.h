#pragma once

// The process's service instance behind the exports (the exports themselves
// are in gigeservice_exports.cpp, built into the same static core so tests
// call them in-process).

namespace GigeService {

class CGigeService;

// The published instance, or null while not initialised.
CGigeService *instance();
// The driver-install switch: on at load; goes off once an initialisation
// opens adapters at once or its second enumeration fails.
bool driverInstallSwitch();
// Tests: the switch as at load.
void resetDriverInstallSwitch();

} // namespace GigeService
