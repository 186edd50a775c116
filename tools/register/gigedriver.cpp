// GigE camera driver: the driver installer of the newest generation found
// uninstalls the old driver and installs the new one.

#include "registerdlg.h"

#include "registershared.h"


// The first search folder that holds at least one of the two installers wins, and later folders
// are not looked at. The result is false only when no folder holds one; the outcome of the runs
// themselves does not change it.
bool CRegisterDlg::InstallGigeDriver()
{
    const std::vector<std::string> folders = DriverSearchFolders("\\GIGE");
    const std::string program = g_bWow64 ? "KxDriverInstall_X64.exe" : "KxDriverInstall.exe";
    std::string installer51;
    std::string installer60;
    for (const std::string &folder : folders) {
        installer51 = m_strDriverDir + folder + "51\\" + program;
        installer60 = m_strDriverDir + folder + "60\\" + program;
        if (!FileExists(installer51))
            installer51.clear();
        if (!FileExists(installer60))
            installer60.clear();
        if (!installer51.empty() || !installer60.empty())
            break;
    }
    if (installer51.empty() && installer60.empty())
        return false;
    // Uninstalling comes before installing, and each installer found gets its own uninstall run.
    if (!installer51.empty())
        RunAndWait(installer51, "-KxGigeDriverAutoUninstall");
    if (!installer60.empty())
        RunAndWait(installer60, "-KxGigeDriverAutoUninstall");
    // Bit 0x80 stops the step after uninstalling: mode 0x82 removes the driver, mode 2 goes on to
    // install it.
    if (!(m_nDriverMode & 0x80)) {
        const std::string &chosen = g_bVistaOrLater && !installer60.empty() ? installer60 : installer51;
        if (!chosen.empty())
            RunAndWait(chosen, "-KxGigeDriverAutoInstall");
    }
    return true;
}
