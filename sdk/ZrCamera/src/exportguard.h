#pragma once

// The one guard of the library's exports: no exception leaves the library.

#include "ZrCamera.h"
#include "sdklog.h"

#include <new>
#include <string>
#include <system_error>

namespace Zr {

inline void logFailure(const char *what, const char *call) noexcept
{
    try {
        logError((std::string(what) + " in " + call).c_str(), __LINE__);
    } catch (...) {
    }
}

// Out of memory 12288, a thread that cannot start 24576, anything else
// 65534; each with an "Error" line naming the export.
template <typename Body>
std::uint32_t guarded(const char *call, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        logFailure("Out Of Memory", call);
        return ZR_E_NO_MEMORY;
    } catch (const std::system_error &e) {
        if (e.code() == std::errc::resource_unavailable_try_again) {
            logFailure("Thread Start Fail", call);
            return ZR_E_THREAD;
        }
        logFailure("Unexpected Failure", call);
        return ZR_E_NOT_SUPPORTED;
    } catch (...) {
        logFailure("Unexpected Failure", call);
        return ZR_E_NOT_SUPPORTED;
    }
}

} // namespace Zr
