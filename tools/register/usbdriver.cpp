// USB camera driver: old devices, own staged packages and the driver service
// go, then the new package is staged and the hardware scanned again.

#include "registerdlg.h"

#include "registershared.h"
#include "usbinf.h"

#include "services.h"
#include "setupinf.h"
#include "winapi.h"
#include "winfiles.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace {

// Used on both sides of a comparison to make it ignore case. The cast matters because toupper is
// undefined for negative char values.
std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool RemoveDevice(Setup::HDEVINFO set, Setup::SP_DEVINFO_DATA *device)
{
    Setup::SP_REMOVEDEVICE_PARAMS params{};
    // cbSize covers the header alone, while the size of the whole structure goes to the call
    // below. The parameters must be attached to the device before the class installer runs
    // DIF_REMOVE, which reads them.
    params.ClassInstallHeader.cbSize = sizeof(Setup::SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = Setup::DIF_REMOVE;
    params.Scope = Setup::DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    if (!Setup::SetupDiSetClassInstallParamsA(set, device, &params.ClassInstallHeader, sizeof params)
        || !Setup::SetupDiCallClassInstaller(Setup::DIF_REMOVE, set, device))
        return false;
    Setup::SP_DEVINSTALL_PARAMS_A install{};
    install.cbSize = sizeof install;
    Setup::SetupDiGetDeviceInstallParamsA(set, device, &install);
    return true;
}

} // namespace

// Clears out the old driver before staging the new one, so that devices found by the final rescan
// are matched against the new package. False means only that no INF was found; the results of the
// later steps do not change the return value.
bool CRegisterDlg::InstallUsbDriver()
{
    std::string inf;
    // The first folder holding the INF wins, so the order from DriverSearchFolders decides which
    // package is used.
    for (const std::string &folder : DriverSearchFolders("\\USB")) {
        const std::string path = m_strDriverDir + folder + kUsbDriverName + ".Inf";
        if (FileExists(path)) {
            inf = path;
            break;
        }
    }
    if (inf.empty())
        return false;
    // Device removal through SetupAPI is refused in a 32-bit process on 64-bit Windows, so a
    // 64-bit helper does it there. RunAndWait blocks, which keeps the removal ahead of the package
    // clean-up below.
    if (g_bWow64) {
        const std::string argument = QuotedArgument(inf);
        if (!argument.empty())
            RunAndWait(m_strModuleDir + "\\Installer_x64Part.exe", "-rdev " + argument);
    } else {
        RemoveUsbDevices(inf);
    }
    UninstallOwnOemInfs();
    RemoveUsbDriverService();
    // Bit 0x80 of the mode skips staging only; the removals above and the rescan below still take
    // place.
    if (!(m_nDriverMode & 0x80)) {
        char staged[260];
        Setup::SetupCopyOEMInfA(inf.c_str(), nullptr, Setup::SPOST_PATH, 0, staged, sizeof staged, nullptr, nullptr);
        Setup::SetupCopyOEMInfA(inf.c_str(), nullptr, Setup::SPOST_PATH, Setup::SP_COPY_NEWER, staged, sizeof staged,
                                nullptr, nullptr);
    }
    Win::Sleep(1000);
    RescanDevices();
    return true;
}

void CRegisterDlg::RemoveUsbDevices(const std::string &infPath)
{
    const std::set<std::string> ids = CollectInfHardwareIds(infPath);
    // DIGCF_PRESENT is not passed, so the set also holds devices that are currently unplugged, and
    // their old entries are removed too.
    Setup::HDEVINFO set = Setup::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, Setup::DIGCF_ALLCLASSES);
    if (set == Setup::INVALID_HANDLE_VALUE)
        return;
    const std::string prefix = kUsbDevicePrefix;
    for (std::uint32_t index = 0;; ++index) {
        Setup::SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!Setup::SetupDiEnumDeviceInfo(set, index, &device))
            break;
        char buffer[260];
        if (!Setup::SetupDiGetDeviceInstanceIdA(set, &device, buffer, sizeof buffer, nullptr))
            continue;
        const std::string id = upper(buffer);
        // A device goes if it has the vendor prefix or if its first 21 characters are an id from
        // the INF. USB\VID_1234&PID_5678\6&AB is cut to USB\VID_1234&PID_5678 for the lookup. If
        // the INF could not be read, ids is empty and only the prefix decides.
        if (id.compare(0, prefix.size(), prefix) == 0
            || (id.size() >= kHardwareIdLength && ids.count(id.substr(0, kHardwareIdLength))))
            RemoveDevice(set, &device);
    }
    Setup::SetupDiDestroyDeviceInfoList(set);
}

void CRegisterDlg::UninstallOwnOemInfs()
{
    char windows[260];
    std::string infFolder;
    if (Win::GetWindowsDirectoryA(windows, sizeof windows)) {
        infFolder = windows;
        if (infFolder.back() != '\\')
            infFolder += '\\';
        infFolder += "inf\\";
    }
    std::vector<char> names(512);
    std::uint32_t required = 0;
    while (!Setup::SetupGetInfFileListA(nullptr, Setup::INF_STYLE_WIN4, names.data(), std::uint32_t(names.size()),
                                        &required)) {
        // Retries only when the buffer was too small and the reported size is really larger;
        // otherwise the loop could repeat without progress.
        if (Win::GetLastError() != Setup::kErrorInsufficientBuffer || required <= names.size())
            return;
        names.resize(required);
    }
    // The list is a run of null-terminated names closed by an empty one. After oem1.inf, 8
    // characters long, the pointer moves 9 to reach the next name.
    for (const char *name = names.data(); *name; name += std::char_traits<char>::length(name) + 1) {
        if (!IsOwnOemInf(name))
            continue;
        // A package still in use by devices is refused even with SUOI_FORCEDELETE, and then its
        // INF file is deleted directly. Other errors leave it in place, as does an unknown Windows
        // folder.
        if (!Setup::SetupUninstallOEMInfA(name, Setup::SUOI_FORCEDELETE, nullptr)
            && Win::GetLastError() == Setup::ERROR_INF_IN_USE_BY_DEVICES && !infFolder.empty())
            Win::DeleteFileA((infFolder + name).c_str());
    }
}

void CRegisterDlg::RemoveUsbDriverService()
{
    Setup::SC_HANDLE manager = Setup::OpenSCManagerA(nullptr, nullptr, 0xF003F);
    if (!manager)
        return;
    const std::string driver = upper(kUsbDriverName);
    for (const Setup::ServiceEntry &entry : Setup::enumServices()) {
        const auto config = Setup::serviceConfig(entry.name);
        if (!config || (config->type != 0x1 && config->type != 0x2))
            continue;
        Setup::SC_HANDLE service = Setup::OpenServiceA(manager, entry.name.c_str(), 0xF01FF);
        if (!service)
            continue;
        // The service is recognised by its image path, not its name: any path containing the
        // driver's base name matches, in any case.
        if (upper(config->imagePath).find(driver) != std::string::npos) {
            Setup::SERVICE_STATUS status;
            // The stop comes first because DeleteService only marks a service, which disappears
            // once it has stopped and its open handles are closed. A failed stop does not prevent
            // the marking.
            Setup::ControlService(service, Setup::SERVICE_CONTROL_STOP, &status);
            Setup::DeleteService(service);
        }
        Setup::CloseServiceHandle(service);
    }
    Setup::CloseServiceHandle(manager);
}
