// The C exports: one-line forwards into the instance inside the export guard.

#include "exportguard.h"
#include "orvikcaminstance.h"
#include "orvikcamera.h"

using Orvikcamera::guarded;
using Orvikcamera::instance;

namespace {

const char kVersion[] = "1.5.7";

} // namespace

extern "C" {

const char *Orvikcam_Version(void)
{
    return kVersion;
}

int Orvikcam_get_Roi(void)
{
    return 0;
}

int Orvikcam_set_Roi(void) __attribute__((alias("Orvikcam_get_Roi")));

int Orvikcam_get_CCM(OrvikcamHandle, uint32_t, int32_t *)
{
    return 0;
}

int Orvikcam_SetUSBExcetionCallback(OrvikcamUsbExceptionCallback f, void *context)
{
    return guarded(ORVIK_BAD_ARGUMENT, [&] {
        instance().setUsbExceptionCallback(f, context);
        return ORVIK_OK;
    });
}

} // extern "C"
