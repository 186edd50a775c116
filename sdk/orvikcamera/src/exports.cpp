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
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] {
        instance().setUsbExceptionCallback(f, context);
        return int(ORVIK_OK);
    });
}

int Orvikcam_Enum(OrvikcamDeviceEntry *entries)
{
    return guarded<int>(0, [&] { return instance().enumerate(entries); });
}

OrvikcamHandle Orvikcam_Open(uint16_t vendorId, uint16_t productId)
{
    return guarded<OrvikcamHandle>(nullptr, [&] { return instance().open(vendorId, productId); });
}

OrvikcamHandle Orvikcam_Open_withoutData(uint16_t vendorId, uint16_t productId)
{
    return guarded<OrvikcamHandle>(nullptr, [&] { return instance().openWithoutData(vendorId, productId); });
}

int Orvikcam_Close(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().close(h); });
}

int Orvikcam_set_Size(OrvikcamHandle h, uint32_t width, uint32_t height)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().setSize(h, width, height); });
}

int Orvikcam_AreaExposure(OrvikcamHandle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().areaExposure(h, x, y, width, height); });
}

int Orvikcam_rotate_imageHorizontal(OrvikcamHandle h, uint8_t on)
{
    return guarded<int>(0, [&] { return instance().rotateImageHorizontal(h, on); });
}

} // extern "C"
