/*
 * Prepares glog for the whole process and keeps the log folder small. The set-up creates the
 * folder, initialises glog once, and prunes old files only when the settings turn the information
 * log on.
 */
#include "sdklog.h"

#include "sdksettings.h"

#include <glog/logging.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvikcamera {

void initGlogOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The host program may have initialised glog already; a second initialisation in one
        // process aborts.
        if (!google::IsGoogleLoggingInitialized())
            google::InitGoogleLogging("lib");
    });
}

int64_t creationTime(const std::string &path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return 0;
    const statx_timestamp &t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void pruneLogFolder(const std::string &folder, int keep)
{
    if (keep <= 0)
        return;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<int64_t, std::string>> files;
    while (dirent *e = ::readdir(dir)) {
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is neither counted nor deleted;
        // sub-folders, "." and ".." drop out here too.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.emplace_back(creationTime(path), path);
    }
    ::closedir(dir);
    std::stable_sort(files.begin(), files.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    // Starting at keep - 1 leaves room for the next log file: keep 5 spares the four newest, and
    // the new one makes five.
    for (size_t i = size_t(keep - 1); i < files.size(); ++i)
        ::unlink(files[i].second.c_str());
}

void setUpLog(const IniFile &ini)
{
    ::mkdir(kLogFolder, 0777);
    initGlogOnce();
    if (settingInt(ini, "sdklog_open") != 0) {
        pruneLogFolder(kLogFolder, settingInt(ini, "sdklog_file_size"));
        google::SetLogDestination(google::GLOG_INFO, "./sdklog/sdkinfo");
    }
}

} // namespace Orvikcamera
