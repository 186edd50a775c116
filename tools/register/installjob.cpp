// The installation job: filter registrations, settings registry, system
// folder copies, HALCON interfaces, the ActiveX control, the models INF and
// the driver steps, in this order.

#include "registerdlg.h"

#include "registershared.h"

#include "winapi.h"
#include "winfiles.h"
#include "winlibrary.h"
#include "winregistry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <regex>

namespace {

const char *const kCompany = "OrvikInstruments";
// The last two digits and the closing brace are left out, so the prefix comparison matches a whole
// run of neighbouring class ids.
const char *const kFilterInstancePrefix = "{F53B54C0-31C6-4147-B369-3415979A8E";
const char *const kFilterCategories[] = {"CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance",
                                         "CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance"};

// The size passed on is one more than the string length because REG_SZ data includes its
// terminating null.
bool setString(Win::HKEY key, const char *name, const std::string &value)
{
    return Win::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t *>(value.c_str()),
                               std::uint32_t(value.size() + 1))
           == ERROR_SUCCESS;
}

// Creates the key if it is missing and reports two outcomes: opened tells whether the key could be
// reached, the return value whether the value was written too. WriteMachineSetting goes by the
// first, WriteUserSetting by the second.
bool writeKeyValue(Win::HKEY root, const std::string &path, std::uint32_t access, const char *name,
                   const std::string &value, bool *opened)
{
    Win::HKEY key = nullptr;
    *opened = Win::RegCreateKeyExA(root, path.c_str(), 0, nullptr, Win::REG_OPTION_NON_VOLATILE, access, nullptr,
                                   &key, nullptr)
              == ERROR_SUCCESS;
    if (!*opened)
        return false;
    const bool written = setString(key, name, value);
    Win::RegCloseKey(key);
    return written;
}

std::string folderOf(const std::string &path) { return path.substr(0, path.rfind('\\')); }

bool equalIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: tolower has undefined behaviour for a negative char, which a non-ASCII
    // byte can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Gives an empty string when the call fails; RunInstallJob tests for that before it builds
// destination paths from the result.
std::string systemFolder()
{
    char buffer[260];
    return Win::GetSystemDirectoryA(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

// Element 0 of each entry is the whole file name and element 1 the first group. With
// "hAcq(\D+)\.dll", a file hAcqAbc.dll yields {"hAcqAbc.dll", "Abc"}, while hAcqAbc13.dll yields
// nothing because \D accepts no digit. The match is case-sensitive.
std::vector<std::vector<std::string>> FindFilesByPattern(const std::string &folder, const std::string &expression)
{
    std::vector<std::vector<std::string>> found;
    const std::regex pattern(expression, std::regex::ECMAScript);
    for (const std::string &name : Win::listFolder(folder)) {
        std::smatch match;
        if (!std::regex_match(name, match, pattern))
            continue;
        std::vector<std::string> groups;
        for (const auto &group : match)
            groups.push_back(group.str());
        found.push_back(groups);
    }
    return found;
}

// Deletes the sub-keys with the instance prefix from both categories while enumerating them. A
// category that cannot be opened is skipped.
void CRegisterDlg::RemoveStaleFilterInstances()
{
    for (const char *category : kFilterCategories) {
        Win::HKEY key = nullptr;
        if (Win::RegOpenKeyExA(Win::HKEY_CLASSES_ROOT, category, 0, Win::KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            continue;
        std::uint32_t index = 0;
        for (;;) {
            char name[1024];
            // The call overwrites size with the length of the name it returns, so the full buffer
            // size has to be set again on each pass.
            std::uint32_t size = sizeof name;
            if (Win::RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            if (std::strncmp(name, kFilterInstancePrefix, std::strlen(kFilterInstancePrefix)) == 0
                && Win::RegDeleteTreeA(key, name) == ERROR_SUCCESS)
                continue; // the next sub-key moved to this index
            // The index moves on past foreign keys and also past a matching key that could not be
            // deleted; otherwise the loop would meet that key forever.
            ++index;
        }
        Win::RegCloseKey(key);
    }
}

// Besides writing the registry, this sets m_strCompany, which the settings keys and several file
// names are built from. It is set before the first write, so it holds even when the method returns
// false.
bool CRegisterDlg::WriteCompanyKey()
{
    m_strCompany = kCompany;
    bool opened = false;
    if (!writeKeyValue(Win::HKEY_LOCAL_MACHINE, "Software\\Virezura Riraza", Win::KEY_ALL_ACCESS, "Company",
                       m_strCompany, &opened))
        return false;
    // A 32-bit process on 64-bit Windows normally reaches the redirected view of Software, so the
    // native view needs a second write with its own access flag.
    if (g_bWow64)
        return writeKeyValue(Win::HKEY_LOCAL_MACHINE, "Software\\Virezura Riraza",
                             Win::KEY_ALL_ACCESS | Win::KEY_WOW64_64KEY, "Company", m_strCompany, &opened);
    return true;
}

// The machine key and the "both" key have the same text; what differs is the registry view
// WriteMachineSetting opens them in. For the company OrvikInstruments the 64-bit key becomes
// Software\OrvikInstruments\Settings_X64.
void CRegisterDlg::FormatSettingsKeys(const std::string &company)
{
    m_szMachineKey = "Software\\" + company + "\\Settings";
    m_szMachineKeyBoth = "Software\\" + company + "\\Settings";
    m_szMachineKey64 = "Software\\" + company + "\\Settings_X64";
    m_szUserKey = "Software\\" + company + "\\Imaging Device Suite\\Settings";
    m_szUserKey64 = "Software\\" + company + "\\Imaging Device Suite\\Settings_X64";
}

// Picks one of three targets: key64 selects Settings_X64 and takes precedence over bothViews;
// bothViews writes Settings in the default view and, under WOW64, in the native view as well; with
// neither flag, Settings is written in the native view alone. The result tells whether the first
// key could be opened.
bool CRegisterDlg::WriteMachineSetting(const char *name, const std::string &value, bool bothViews, bool key64)
{
    const std::uint32_t native64 = Win::KEY_ALL_ACCESS | (g_bWow64 ? Win::KEY_WOW64_64KEY : 0);
    bool opened = false;
    if (key64) {
        writeKeyValue(Win::HKEY_LOCAL_MACHINE, m_szMachineKey64, native64, name, value, &opened);
        return opened;
    }
    if (bothViews) {
        writeKeyValue(Win::HKEY_LOCAL_MACHINE, m_szMachineKeyBoth, Win::KEY_ALL_ACCESS, name, value, &opened);
        if (opened && g_bWow64) {
            bool second = false;
            writeKeyValue(Win::HKEY_LOCAL_MACHINE, m_szMachineKeyBoth, native64, name, value, &second);
        }
        return opened;
    }
    writeKeyValue(Win::HKEY_LOCAL_MACHINE, m_szMachineKey, native64, name, value, &opened);
    return opened;
}

bool CRegisterDlg::WriteUserSetting(const char *name, const std::string &value)
{
    const std::uint32_t access = Win::KEY_READ | Win::KEY_WRITE;
    bool opened1 = false;
    bool opened2 = false;
    const bool first = writeKeyValue(Win::HKEY_CURRENT_USER, m_szUserKey, access, name, value, &opened1);
    const bool second = writeKeyValue(Win::HKEY_CURRENT_USER, m_szUserKey64, access, name, value, &opened2);
    // Both writes have already been made by this point, so a failure on the first key does not
    // keep the second from being tried.
    return first && second;
}

bool CRegisterDlg::InstallModelsInf()
{
    const std::string inf = m_strDriverDir + "\\models.inf";
    if (!FileExists(inf))
        return false;
    const std::string argument = QuotedArgument(inf);
    // An empty quoted argument ends the step here, so the command is never started without a file
    // name.
    if (argument.empty())
        return false;
    return RunAndWait(systemFolder() + "\\RUNDLL32.EXE", "SETUPAPI.DLL,InstallHinfSection DefaultInstall 128 " + argument);
}

// Common exit of the job: shows the failure box for codes between 0 and kResultRedirection,
// restores file system redirection if asked, and stores the code for result(). savedState must be
// the value the disable call filled in. Returns 1 for code 0, otherwise 0, which RunInstallJob
// passes on.
int CRegisterDlg::EndJob(int code, bool revert, void *savedState)
{
    if (code > 0 && code < kResultRedirection)
        ShowFailureBox(this, code);
    if (revert) {
        Win::Wow64RevertFn revertFn = nullptr;
        Win::getProcAddress(Win::loadLibrary(u"kernel32"), "Wow64RevertWow64FsRedirection", revertFn);
        if (revertFn)
            revertFn(savedState);
    }
    m_nResult = code;
    return code == 0 ? 1 : 0;
}

// Returns 1 when the job got to its end and 0 otherwise, with the reason in m_nResult. The job
// runs once per dialog: the flag is set before any work, so a call after a failure also returns 0
// and leaves m_nResult as it was.
int CRegisterDlg::RunInstallJob()
{
    if (m_bJobRan)
        return 0;
    m_bJobRan = true;
    RemoveStaleFilterInstances();

    void *savedState = nullptr;
    bool redirectionOff = false;
    // In a 32-bit process on 64-bit Windows, system32 paths are silently redirected to syswow64.
    // The copies below name both folders explicitly, so redirection has to be off or the 64-bit
    // files would land in the 32-bit folder. Once it is off, each early return must go through
    // EndJob to restore it.
    if (ProbeWow64()) {
        g_bWow64 = 1;
        const Win::ModuleHandle kernel32 = Win::loadLibrary(u"kernel32");
        Win::Wow64DisableFn disable = nullptr;
        Win::Wow64RevertFn revert = nullptr;
        Win::getProcAddress(kernel32, "Wow64DisableWow64FsRedirection", disable);
        Win::getProcAddress(kernel32, "Wow64RevertWow64FsRedirection", revert);
        if (!disable || !revert) {
            ShowEntryPointsMissingBox(this);
            m_nResult = kResultRedirection;
            return 0;
        }
        if (!disable(&savedState)) {
            ShowOperationFailedBox(this, Win::GetLastError());
            m_nResult = kResultRedirection;
            return 0;
        }
        redirectionOff = true;
    }

    // This order is required: FormatSettingsKeys needs the company name that WriteCompanyKey
    // stores.
    WriteCompanyKey();
    FormatSettingsKeys(m_strCompany);

    const std::string language = m_nLanguage == 0 ? "English" : m_nLanguage == 1 ? "Chinese" : "TradChinese";
    const std::string camera = m_strInstallDir + "\\Camera\\Information";
    const struct {
        const char *name;
        std::string first, second;
    } machine[] = {
        {"Language", language, language},
        {"IspInterfacePath", m_strSdkDir, m_strSdkDir + "\\X64"},
        {"DeviceInterfacePath", m_strSdkDir, m_strSdkDir + "\\X64"},
        {"InstallPath", m_strInstallDir, m_strInstallDir + "\\X64"},
        {"ParamFileSavePath", m_strInstallDir, m_strInstallDir},
        {"DataFileSavePath", m_strInstallDir, m_strInstallDir},
        {"CameraInfoPath", camera, camera},
        {"SdkPath", m_strSdkDir, m_strSdkDir + "\\X64"},
    };
    // Each row is written twice: the first value to Settings in both views, the second to
    // Settings_X64. SdkPath, for example, gets the SDK folder in the former and its X64 sub-folder
    // in the latter. The first key that cannot be opened ends the job.
    for (const auto &row : machine)
        if (!WriteMachineSetting(row.name, row.first, true, false) || !WriteMachineSetting(row.name, row.second, false, true))
            return EndJob(kFailRegistry, redirectionOff, savedState);

    const std::pair<const char *, std::string> user[] = {
        {"MessageAfterRecord", "TRUE"},
        {"MessageAfterSnap", "TRUE"},
        {"MessageSaveOnClose", "TRUE"},
        {"ImageSavePath", m_strInstallDir + "\\Image"},
        {"VideoSavePath", m_strInstallDir + "\\Video"},
        {"UpdateInstall", "FALSE"},
    };
    for (const auto &[name, value] : user)
        if (!WriteUserSetting(name, value))
            return EndJob(kFailRegistry, redirectionOff, savedState);

    const std::string system = systemFolder();
    if (system.empty())
        return EndJob(kFailSystemFolder, redirectionOff, savedState);
    // Cuts the last path component, so C:\Windows\system32 gives C:\Windows; the destinations
    // below add system32 or syswow64 again.
    const std::string windows = folderOf(system);
    if (!WriteMachineSetting("WindowsPath", windows, false, false))
        return EndJob(kFailRegistry, redirectionOff, savedState);

    const std::string &sdk = m_strSdkDir;
    const std::string &company = m_strCompany;
    // Each row carries the failure code to report if its copy fails. On 64-bit Windows the 32-bit
    // files go to syswow64 and the X64 ones to system32, despite the folder names.
    const struct {
        std::string source, destination;
        int code;
    } copies32[] = {
        {sdk + "\\KXCAMSDK.dll", windows + "\\system32\\KXCAMSDK.dll", kFailSdkLibrary32},
        {sdk + "\\" + company + ".ax", windows + "\\system32\\" + company + ".ax", kFailFilter32},
    }, copies64[] = {
        {sdk + "\\KXCAMSDK.dll", windows + "\\syswow64\\KXCAMSDK.dll", kFailSdkLibrary64},
        {sdk + "\\X64\\KXCAMSDK_X64.dll", windows + "\\system32\\KXCAMSDK_X64.dll", kFailSdkLibrary64},
        {sdk + "\\X64\\" + company + "64.ax", windows + "\\system32\\" + company + "64.ax", kFailFilter64},
        {sdk + "\\" + company + ".ax", windows + "\\syswow64\\" + company + ".ax", kFailFilterWow},
    };
    if (g_bWow64) {
        for (const auto &copy : copies64)
            if (!CopyComponent(copy.destination, copy.source))
                return EndJob(copy.code, redirectionOff, savedState);
    } else {
        for (const auto &copy : copies32)
            if (!CopyComponent(copy.destination, copy.source))
                return EndJob(copy.code, redirectionOff, savedState);
    }

    const char *halconRoot = std::getenv("HALCONROOT");
    if (halconRoot && std::strlen(halconRoot) >= 3) {
        const std::string root = halconRoot;
        // The pattern finds just the names without digits; the version suffix is added further
        // down.
        const auto interfaces = FindFilesByPattern(sdk, "hAcq(\\D+)\\.dll");
        if (!interfaces.empty()) {
            // The first file found is the fallback; an interface named like the company, in
            // whatever case, takes its place.
            std::string name = interfaces.front()[1];
            for (const auto &entry : interfaces)
                if (equalIgnoringCase(entry[1], company)) {
                    name = company;
                    break;
                }
            // The suffix names the interface build for the HALCON version in the root path;
            // HALCON-18 shares build 17. A root containing HALCON-13 turns the name Abc into
            // Abc13, so hAcqAbc13.dll is copied. If no text matches, the name stays without a
            // suffix.
            const std::pair<const char *, const char *> suffixes[] = {
                {"HALCON-8", "8"},   {"HALCON-11", "11"}, {"HALCON-12", "12"},
                {"HALCON-13", "13"}, {"HALCON-17", "17"}, {"HALCON-18", "17"},
            };
            for (const auto &[text, suffix] : suffixes)
                if (root.find(text) != std::string::npos) {
                    name += suffix;
                    break;
                }
            const std::string source = sdk + "\\hAcq" + name + ".dll";
            // The results of these copies are ignored, so the job goes on when one of the platform
            // folders cannot be served.
            CopyComponent(root + "\\bin\\x86sse2-win32\\hAcq" + name + ".dll", source);
            CopyComponent(root + "\\bin\\x86-win32\\hAcq" + name + ".dll", source);
            CopyComponent(root + "\\bin\\x64-win64\\hAcq" + name + "_X64.dll", sdk + "\\X64\\hAcq" + name + "_X64.dll");
        }
    }

    // From here on the results of the steps are not checked and cannot turn the job into a
    // failure.
    RegisterComServer(sdk + "\\VezudaveruZadero.ocx");
    InstallModelsInf();
    if (m_nDriverMode & 1)
        InstallUsbDriver();
    // Redirection is restored between the two driver steps: the USB step runs with it off, the
    // GigE step with it back on. Code 0 makes EndJob show no box.
    if (g_bWow64 && redirectionOff) {
        EndJob(0, true, savedState);
        redirectionOff = false;
    }
    if (m_nDriverMode & 2)
        InstallGigeDriver();
    if (!m_bUnattended)
        ShowSuccessBox(this);
    m_nResult = 0;
    return 1;
}
