#include "orvikcam.h"

#include "processstate.h"
#include "winexportguard.h"

using Win::guarded;
using Win::guardedHr;

extern "C" {

ORVIKCAM_EXPORT HRESULT DllputPrivateFlag(unsigned value, unsigned mask)
{
    return guardedHr([&] {
        orvikcam::putFlags(value, mask);
        return S_OK;
    });
}

ORVIKCAM_EXPORT unsigned DllgetPrivateFlag(void)
{
    return guarded(0u, [] { return orvikcam::processState().flags.load(); });
}

ORVIKCAM_EXPORT HRESULT DllAppName(const char *name)
{
    return guardedHr([&] {
        orvikcam::setAppName(name);
        return S_OK;
    });
}

} // extern "C"
