#include "processstart.h"

#include "winmodule.h"

namespace {

__attribute__((constructor)) void attachProcess()
{
    try {
        orvikcam::startProcess(Win::moduleFileName(reinterpret_cast<const void *>(&attachProcess)));
    } catch (...) {
        // Loading never fails: the library then runs without a log.
    }
}

} // namespace
