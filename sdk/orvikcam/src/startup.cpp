#include "gmngr_transport.h"
#include "processstart.h"

#include <dlfcn.h>

namespace {

// The path this library was loaded from.
std::string modulePath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&modulePath), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

__attribute__((constructor)) void attachProcess()
{
    try {
        orvikcam::startProcess(modulePath());
    } catch (...) {
        // Loading never fails: the library then runs without a log.
    }
}

// Until the process start-up calls it at detach: the GigE threads end with
// the library.
__attribute__((destructor)) void detachProcess()
{
    try {
        gige::GigeShutdown();
    } catch (...) {
    }
}

} // namespace
