/*
 * Gives the installation steps their process-wide flags, translated result boxes and small
 * wrappers over Windows calls for copying, COM registration, child processes and device rescans.
 * The boxes take translated text through row(), which reads g_nLanguage at the moment of the call,
 * so a change of language affects only boxes shown later. The other helpers just return their
 * result and show nothing, which leaves reporting to the caller.
 */
#include "registershared.h"

#include "component/dialogseam.h"
#include "setupinf.h"
#include "shellexecute.h"
#include "winfiles.h"
#include "winlibrary.h"

#include <QString>

#include <utility>

int g_nLanguage = -1;
int g_bWow64 = 0;
int g_bVistaOrLater = 0;
int g_bWin10OrLater = 0;

const char *const kSuiteTitle = "Imaging device suite";

namespace {

// One text per language: English, Simplified Chinese, Traditional Chinese.
struct MessageTable {
    // The position in this array is the value of g_nLanguage. A further language needs an entry in
    // each table and a wider range check in row().
    const char *rows[3];
};

const MessageTable kErrorCaption{{"Error", "错误", "錯誤"}};
const MessageTable kEntryPointsMissing{{"System api load failed!Please contact us.",
                                        "系统函数加载失败，请联系技术支持!",
                                        "系統函數載入失敗，請聯繫技術支援!"}};
// ShowOperationFailedBox swaps the text %d for the number itself, without printf, so each
// translation must keep exactly that marker.
const MessageTable kOperationFailed{{"Operation failed! Error code:%d", "操作失败，错误码:%d",
                                     "操作失敗，錯誤碼:%d"}};
const MessageTable kSuccess{
    {"Installation is successful,you can connect the camera to the computer and install the driver for the "
     "camera. If the camera has already been connected to the computer,re-connect it!thanks for your use!",
     "安装成功，请连接相机进行驱动安装。如果当前主机已经连接了相机，请重启相机或者拔掉连接线再次插上。感谢您的使用!",
     "安裝成功，請連接相機進行驅動安裝。如果目前主機已經連接了相機，請重新啟動相機或者拔掉連接線再次插上。感謝您的使用!"}};
const MessageTable kFailureHead{
    {"Product registration failed, some system resources are locked, please turn off the firewall software, "
     "restart the computer and then run the installation program again.",
     "产品注册失败，某些系统资源被锁定，请关闭防火墙软件，重启电脑后再运行安装程序。",
     "產品註冊失敗，某些系統資源被鎖定，請關閉防火牆軟體，重新啟動電腦後再執行安裝程式。"}};

QString row(const MessageTable &table)
{
    // The initial -1, like any value outside 0 to 2, selects English, so a box can be shown before
    // a language is set.
    const int index = g_nLanguage >= 0 && g_nLanguage <= 2 ? g_nLanguage : 0;
    return QString::fromUtf8(table.rows[index]);
}

void box(QWidget *parent, const QString &caption, const QString &text)
{
    ORVIK::UI::DialogSeam::messageBox(parent, QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
}

} // namespace

void ShowSuccessBox(QWidget *parent) { box(parent, QString::fromUtf8(kSuiteTitle), row(kSuccess)); }

void ShowFailureBox(QWidget *parent, int code)
{
    box(parent, row(kErrorCaption), row(kFailureHead) + QStringLiteral("\nerr=%1").arg(code));
}

void ShowEntryPointsMissingBox(QWidget *parent) { box(parent, row(kErrorCaption), row(kEntryPointsMissing)); }

void ShowOperationFailedBox(QWidget *parent, unsigned lastError)
{
    box(parent, row(kErrorCaption), row(kOperationFailed).replace(QStringLiteral("%d"), QString::number(lastError)));
}

bool ProbeWow64()
{
    Win::IsWow64ProcessFn isWow64 = nullptr;
    // IsWow64Process is looked up at run time; where the export is not found the pointer stays
    // null and the answer is false.
    Win::getProcAddress(Win::loadLibrary(u"kernel32"), "IsWow64Process", isWow64);
    int wow64 = 0;
    // The handle value -1 is the pseudo handle of the current process and needs no closing.
    return isWow64 && isWow64(reinterpret_cast<void *>(-1), &wow64) && wow64;
}

bool FileExists(const std::string &path) { return Win::GetFileAttributesA(path.c_str()) != Win::INVALID_FILE_ATTRIBUTES; }

bool CopyComponent(const std::string &destination, const std::string &source)
{
    if (Win::CopyFileA(source.c_str(), destination.c_str(), false))
        return true;
    return !FileExists(source);
}

bool RegisterComServer(const std::string &path)
{
    void *library = Win::LoadLibraryA(path.c_str());
    if (!library)
        return false;
    using RegisterFn = long (*)();
    auto *entry = reinterpret_cast<RegisterFn>(Win::GetProcAddressA(library, "DllRegisterServer"));
    // A negative HRESULT is failure, so S_OK (0) and S_FALSE (1) both count as registered. The
    // library has to stay loaded until the entry point has returned.
    const bool ok = entry && entry() >= 0;
    Win::FreeLibrary(library);
    return ok;
}

bool RunAndWait(const std::string &program, const std::string &parameters)
{
    if (!FileExists(program))
        return false;
    Shell::SHELLEXECUTEINFOA info;
    // Without this flag hProcess is not filled in and there would be nothing to wait on. The
    // caller then owns the handle and must close it.
    info.fMask = Shell::SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = int(Shell::SW_SHOWNORMAL);
    if (!Shell::ShellExecuteExA(&info) || !info.hProcess)
        return false;
    Shell::WaitForSingleObject(info.hProcess, Shell::INFINITE);
    Shell::CloseHandle(info.hProcess);
    // True means the program started and ended; its exit code is not looked at.
    return true;
}

bool RescanDevices()
{
    Setup::DEVINST root = 0;
    // A null device id locates the root of the device tree, so the scan that follows covers the
    // whole tree.
    return Setup::CM_Locate_DevNodeA(&root, nullptr, Setup::CM_LOCATE_DEVNODE_NORMAL) == Setup::CR_SUCCESS
           && Setup::CM_Reenumerate_DevNode(root, 0) == Setup::CR_SUCCESS;
}

std::string QuotedArgument(const std::string &path)
{
    if (path.find('"') != std::string::npos)
        return std::string();
    if (path.find_first_of(" \t") != std::string::npos) {
        const std::size_t kept = path.find_last_not_of('\\') + 1; // trailing backslashes doubled before the quote
        return "\"" + path + std::string(path.size() - kept, '\\') + "\"";
    }
    return path;
}

std::vector<std::string> DriverSearchFolders(const char *base)
{
    const std::string b = base;
    std::vector<std::string> folders{b + "\\WIN7\\", b + "\\WIN10\\", b + "\\", "\\"};
    if (g_bWin10OrLater)
        std::swap(folders[0], folders[1]);
    return folders;
}
