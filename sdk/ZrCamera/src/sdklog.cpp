#include "sdklog.h"

#include "ZrCamera.h"
#include "winmodule.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr std::size_t kFolderChars = 255;

std::string lastComponent(const std::string &path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string defaultFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return (base + "/ZrSDKLog").substr(0, kFolderChars);
}

std::mutex g_folderMutex;
std::string &folderText()
{
    static std::string folder = defaultFolder();
    return folder;
}

// The library's own file name, taken when it is loaded.
const std::string g_moduleName = lastComponent(Win::moduleFileName(reinterpret_cast<const void *>(&writeSdkLog)));

std::string processName()
{
    char buf[256];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return lastComponent(std::string(buf, std::size_t(n)));
}

const char *orEmpty(const char *s)
{
    return s ? s : "";
}

} // namespace

const char *sdkLogLevelText(std::uint32_t level)
{
    switch (level) {
    case LogInfo: return "Info";
    case LogError: return "Error";
    case LogWarning: return "Warning";
    case LogOperate: return "Operate";
    case LogData: return "Data";
    default: return "Unknow";
    }
}

std::uint32_t writeSdkLog(std::uint32_t level, const char *deviceId, const char *description,
                          const char *solution, int sourceLine, const char *sourceUnit)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    ::localtime_r(&t, &local);

    const std::string folder = sdkLogFolder();
    ::mkdir(folder.c_str(), 0777);
    std::FILE *f = std::fopen((folder + "/SDK_00.log").c_str(), "a");
    if (!f)
        return ZR_E_LOG_FILE;
    std::fprintf(f,
                 "%s\t%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d\tDeviceID:%s\tSource-Line:%s(%s-L%.4d)\tProcessName:%s\t"
                 "Description:%s\tSolution:%s\n",
                 sdkLogLevelText(level), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, local.tm_sec, ms, orEmpty(deviceId), g_moduleName.c_str(), orEmpty(sourceUnit),
                 sourceLine, processName().c_str(), orEmpty(description), orEmpty(solution));
    std::fclose(f);
    return 0;
}

void logOperate(const char *description, int sourceLine, const char *sourceUnit)
{
    writeSdkLog(LogOperate, "NULL", description, "NULL\n", sourceLine, sourceUnit);
}

void setSdkLogFolder(const char *folder)
{
    if (!folder)
        return;
    std::lock_guard<std::mutex> lock(g_folderMutex);
    folderText() = std::string(folder).substr(0, kFolderChars);
}

std::string sdkLogFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    return folderText();
}

std::string sdkLogFile()
{
    return sdkLogFolder() + "/SDK_00.log";
}

} // namespace Zr
