/*
 * Copies a process-wide version in and out whole under one mutex, so no reader sees a half-written
 * value.
 */
#include "winversion.h"

#include <mutex>

namespace Win {

namespace {

std::mutex g_mutex;
OsVersion g_version;

} // namespace

OsVersion osVersion()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_version;
}

void setOsVersion(const OsVersion &version)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_version = version;
}

} // namespace Win
