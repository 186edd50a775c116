#pragma once

// The Windows version the SDKs report (RtlGetVersion / GetVersionExW):
// 10.0.19045 unless a test sets another. One state per process.

#include "winsync_export.h"

#include <cstdint>

namespace Win {

struct OsVersion {
    std::uint32_t major = 10;
    std::uint32_t minor = 0;
    std::uint32_t build = 19045;
};

WIN_SYNC_EXPORT OsVersion osVersion();
WIN_SYNC_EXPORT void setOsVersion(const OsVersion &version);

} // namespace Win
