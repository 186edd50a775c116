#pragma once

// The one guard of the library's exports: no exception leaves the library.

#include "ZrCamera.h"
#include "sdklog.h"
#include "winexportguard.h"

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
// 65534; each with an "Error" line naming the export. Whatever the two
// named cases leave is caught by the platform's export guard.
template <typename Body>
std::uint32_t guarded(const char *call, Body body) noexcept
{
    bool answered = false;
    const std::uint32_t result = Win::guarded(std::uint32_t(ZR_E_NOT_SUPPORTED), [&]() -> std::uint32_t {
        try {
            const std::uint32_t r = body();
            answered = true;
            return r;
        } catch (const std::bad_alloc &) {
            logFailure("Out Of Memory", call);
            answered = true;
            return ZR_E_NO_MEMORY;
        } catch (const std::system_error &e) {
            if (e.code() != std::errc::resource_unavailable_try_again)
                throw;
            logFailure("Thread Start Fail", call);
            answered = true;
            return ZR_E_THREAD;
        }
    });
    if (!answered)
        logFailure("Unexpected Failure", call);
    return result;
}

} // namespace Zr
