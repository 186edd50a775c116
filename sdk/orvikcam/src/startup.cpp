#include "gmngr_transport.h"
#include "processstart.h"
#include "usb_device.h"

#include "winmodule.h"

namespace {

__attribute__((constructor)) void attachProcess()
{
    try {
        orvikcam::startProcess(Win::moduleFileName(reinterpret_cast<const void *>(&attachProcess)));
        orvikcam::usbConnections(); // before any camera can be opened
    } catch (...) {
        // Loading never fails: the library then runs without a log.
    }
}

// The CPU-usage thread, then the GigE threads end with the library.
__attribute__((destructor)) void detachProcess()
{
    try {
        orvikcam::stopProcess();
    } catch (...) {
    }
    try {
        gige::GigeShutdown();
    } catch (...) {
    }
}

} // namespace
