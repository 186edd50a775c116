#pragma once

// The SDK's glog set-up and the log-folder housekeeping. glog is initialised
// once per process, whoever asks first.

#include <cstdint>
#include <string>

namespace Orvikcamera {

class IniFile;

constexpr const char *kLogFolder = "./sdklog";

// Creates ./sdklog, initialises glog, and with sdklog_open non-zero directs
// the information log to ./sdklog/sdkinfo after pruning to sdklog_file_size.
void setUpLog(const IniFile &ini);
void initGlogOnce();

// Keeps the newest keep - 1 plain files of folder (sub-folders stay); keep <= 0
// deletes nothing.
void pruneLogFolder(const std::string &folder, int keep);
// Birth time (statx) where the file system keeps one, else modification time;
// nanoseconds, 0 when the file cannot be read.
int64_t creationTime(const std::string &path);

} // namespace Orvikcamera
