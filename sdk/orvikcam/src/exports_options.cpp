// The option exports.

#include "callline.h"
#include "exportguard.h"
#include "orvikcam.h"

using orvikcam::BaseImpl;
using orvikcam::withCamera;

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Option(HOrvikcam h, unsigned option, int value)
{
    return withCamera(h, [&](BaseImpl &c) {
        // The option is logged in hex with at least two digits: option 4 with value 1 ends the
        // line as "0x04, 1".
        orvikcam::callLine("Orvikcam_put_Option", "%p, 0x%02x, %d", static_cast<void *>(h), option, value);
        return c.put_Option(option, value);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Option(HOrvikcam h, unsigned option, int *value)
{
    // Reading an option writes no call line.
    return withCamera(h, [&](BaseImpl &c) { return c.get_Option(option, value); });
}
