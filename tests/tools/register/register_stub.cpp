// Stand-in for the programs the setup tool starts (RUNDLL32.EXE,
// Installer_x64Part.exe, KxDriverInstall): appends its name (the last part
// of the Windows path it was started as) and its arguments, tab-separated, to
// "$TV_SYSROOT/stubs.log". As the GigE driver installer it also installs and
// starts ("-KxGigeDriverAutoInstall") or stops and removes
// ("-KxGigeDriverAutoUninstall") the "orvikgige" service.

#include "services.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void installGige()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0xF003F);
    if (!manager)
        return;
    Setup::SC_HANDLE service = Setup::OpenServiceA(manager, "orvikgige", 0xF01FF);
    if (!service)
        service = Setup::CreateServiceA(manager, "orvikgige", "orvikgige", 0xF01FF, Setup::SERVICE_KERNEL_DRIVER,
                                        Setup::SERVICE_DEMAND_START, Setup::SERVICE_ERROR_IGNORE,
                                        "C:\\Windows\\System32\\drivers\\orvikgige.sys");
    if (service) {
        Setup::StartServiceA(service);
        Setup::CloseServiceHandle(service);
    }
    Setup::CloseServiceHandle(manager);
}

void removeGige()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0xF003F);
    if (!manager)
        return;
    if (Setup::SC_HANDLE service = Setup::OpenServiceA(manager, "orvikgige", 0xF01FF)) {
        Setup::SERVICE_STATUS status;
        Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status);
        Setup::DeleteService(service);
        Setup::CloseServiceHandle(service);
    }
    Setup::CloseServiceHandle(manager);
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("TV_SYSROOT");
    if (!root || !*root)
        return 2;
    std::string name = argc > 0 ? argv[0] : "";
    name = name.substr(name.find_last_of("\\/") + 1);
    std::string line = name;
    for (int i = 1; i < argc; ++i) {
        line += '\t';
        line += argv[i];
        if (std::strcmp(argv[i], "-KxGigeDriverAutoInstall") == 0)
            installGige();
        else if (std::strcmp(argv[i], "-KxGigeDriverAutoUninstall") == 0)
            removeGige();
    }
    std::ofstream(std::string(root) + "/stubs.log", std::ios::app) << line << '\n';
    return 0;
}
