// Setting blocks of an opened network camera, by handle.

#include "orvikcam.h"

#include "callline.h"
#include "exportguard.h"

using orvikcam::BaseImpl;

extern "C" {

// The call is logged inside the guarded body, so it is recorded only once a camera is obtained. A
// camera without a device object answers E_UNEXPECTED.
ORVIKCAM_EXPORT HRESULT DllGigeWrite(HOrvikcam h, char kind, unsigned length, const void *data)
{
    return orvikcam::withCamera(h, [&](BaseImpl &c) {
        orvikcam::callLine("DllGigeWrite", "%p, %c, %u, %p", static_cast<void *>(h), kind, length, data);
        return c.m_device ? c.m_device->GigeWrite(kind, length, data) : E_UNEXPECTED;
    });
}

ORVIKCAM_EXPORT int DllGigeRead(HOrvikcam h, char kind, unsigned length, void *buffer)
{
    return orvikcam::withCamera(h, [&](BaseImpl &c) {
        orvikcam::callLine("DllGigeRead", "%p, %c, %u, %p", static_cast<void *>(h), kind, length, buffer);
        // The cast gives both branches the type HRESULT; the device's own value is passed through
        // as the export's result.
        return c.m_device ? HRESULT(c.m_device->GigeRead(kind, length, buffer)) : E_UNEXPECTED;
    });
}

} // extern "C"
