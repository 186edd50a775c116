// Resolution, region of interest and small camera property exports.

#include "orvikcam.h"

#include "callline.h"
#include "exportguard.h"

using orvikcam::BaseImpl;
using orvikcam::callLine;
using orvikcam::withCamera;

extern "C" {

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Size(HOrvikcam h, int width, int height)
{
    // The call line comes before the handle lookup, so calls with a bad handle are logged too. The
    // int sizes are converted to unsigned without a check: a width of -1 is logged and passed on
    // as 4294967295.
    callLine("Vyracam_put_Size", "%p, %u, %u", h, unsigned(width), unsigned(height));
    return withCamera(h, [&](BaseImpl &c) { return c.put_Size(unsigned(width), unsigned(height)); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Size(HOrvikcam h, int *width, int *height)
{
    // The size comes back through int pointers, although put_Size hands it to the camera object as
    // unsigned.
    return withCamera(h, [&](BaseImpl &c) { return c.get_Size(width, height); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_FinalSize(HOrvikcam h, int *width, int *height)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_FinalSize(width, height); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_eSize(HOrvikcam h, unsigned index)
{
    callLine("Vyracam_put_eSize", "%p, %u", h, index);
    return withCamera(h, [&](BaseImpl &c) { return c.put_eSize(index); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_eSize(HOrvikcam h, unsigned *index)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_eSize(index); });
}

ORVIKCAM_EXPORT int Orvikcam_get_ResolutionNumber(HOrvikcam h)
{
    // The count is carried in the result: 0 when the camera has no model record, negative when
    // withCamera reports an error. Test the sign before using it as a loop bound or an array size.
    return withCamera(h, [&](BaseImpl &c) { return HRESULT(c.m_model ? c.m_model->videoResCount : 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Resolution(HOrvikcam h, unsigned index, int *width, int *height)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_Resolution(index, width, height); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ResolutionRatio(HOrvikcam h, unsigned index, int *numerator, int *denominator)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ResolutionRatio(index, numerator, denominator); });
}

ORVIKCAM_EXPORT int Orvikcam_get_StillResolutionNumber(HOrvikcam h)
{
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        void *still = nullptr;
        // A camera that does not offer the still image interface gets E_NOTIMPL. The pointer is
        // tested as well as the result, so a success code that comes with a null pointer also
        // counts as not offered.
        if (c.QueryInterface(orvikcam::kIidStillImage, &still) < 0 || !still)
            return E_NOTIMPL;
        // Zero therefore means that the interface is there but the model record is missing or
        // lists no still resolutions, which a caller can tell apart from the negative E_NOTIMPL.
        return HRESULT(c.m_model ? c.m_model->stillResCount : 0);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_StillResolution(HOrvikcam h, unsigned index, int *width, int *height)
{
    return withCamera(h, [&](BaseImpl &c) -> HRESULT {
        void *still = nullptr;
        // The same test as in Orvikcam_get_StillResolutionNumber, made before index is looked at,
        // so without still support each index gives E_NOTIMPL.
        if (c.QueryInterface(orvikcam::kIidStillImage, &still) < 0 || !still)
            return E_NOTIMPL;
        return c.get_StillResolution(index, width, height);
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Field(HOrvikcam h)
{
    // The value itself is the return value, converted to HRESULT; there is no output pointer.
    return withCamera(h, [&](BaseImpl &c) { return HRESULT(c.get_Field()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Roi(HOrvikcam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                         unsigned height)
{
    callLine("Vyracam_put_Roi", "%p, %u, %u, %u, %u", h, xOffset, yOffset, width, height);
    // Offsets and sizes go on unchecked at this level, in the order xOffset, yOffset, width,
    // height. All four are unsigned, so the compiler would not notice a swap.
    return withCamera(h, [&](BaseImpl &c) { return c.put_Roi(xOffset, yOffset, width, height); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Roi(HOrvikcam h, unsigned *xOffset, unsigned *yOffset, unsigned *width,
                                         unsigned *height)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_Roi(xOffset, yOffset, width, height); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_RoiN(HOrvikcam h, const unsigned *xOffset, const unsigned *yOffset,
                                          const unsigned *width, const unsigned *height, unsigned count)
{
    // Unlike Orvikcam_put_Roi, this writes no call line. The four arrays and count are passed on
    // as they are.
    return withCamera(h, [&](BaseImpl &c) { return c.put_RoiN(xOffset, yOffset, width, height, count); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_RoiMode(HOrvikcam h, int mode, unsigned a, unsigned b)
{
    callLine("Vyracam_put_RoiMode", "%p, %d, %u, %u", h, mode, a, b);
    // The body ignores the camera and answers E_NOTIMPL, so the arguments show up in the call line
    // and nowhere else.
    return withCamera(h, [](BaseImpl &) { return E_NOTIMPL; });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_RoiMode(HOrvikcam h, int *, unsigned *, unsigned *)
{
    // Nothing is written through the three pointers, so the caller's variables keep their old
    // contents.
    return withCamera(h, [](BaseImpl &) { return E_NOTIMPL; });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_MonoMode(HOrvikcam h)
{
    // The answer is the return value itself, as in Orvikcam_get_MaxBitDepth and
    // Orvikcam_get_FanMaxSpeed, so callers must look at the number and not only test for success.
    return withCamera(h, [](BaseImpl &c) { return c.get_MonoMode(); });
}

ORVIKCAM_EXPORT int Orvikcam_get_MaxBitDepth(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) { return HRESULT(c.get_MaxBitDepth()); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpTimeRange(HOrvikcam h, unsigned *minimum, unsigned *maximum,
                                                  unsigned *defaultValue)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ExpTimeRange(minimum, maximum, defaultValue); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoAGainRange(HOrvikcam h, unsigned short *minimum, unsigned short *maximum,
                                                    unsigned short *defaultValue)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ExpoAGainRange(minimum, maximum, defaultValue); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoCallback(HOrvikcam h, OrvikcamContextCallback callback, void *context)
{
    // The function pointer is cast because %p is read back as a void pointer; the camera object
    // receives the callback with its real type.
    callLine("Vyracam_put_ExpoCallback", "%p, %p, %p", h, reinterpret_cast<void *>(callback), context);
    return withCamera(h, [&](BaseImpl &c) { return c.put_ExpoCallback(callback, context); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ChromeCallback(HOrvikcam h, OrvikcamContextCallback callback, void *context)
{
    callLine("Vyracam_put_ChromeCallback", "%p, %p, %p", h, reinterpret_cast<void *>(callback), context);
    return withCamera(h, [&](BaseImpl &c) { return c.put_ChromeCallback(callback, context); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_FanMaxSpeed(HOrvikcam h)
{
    return withCamera(h, [](BaseImpl &c) { return c.get_FanMaxSpeed(); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Temperature(HOrvikcam h, short *temperature)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_Temperature(temperature); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Temperature(HOrvikcam h, short target)
{
    // A negative target is logged as its unsigned 16-bit value: -100 appears as 65436, while the
    // camera object still receives -100.
    callLine("Vyracam_put_Temperature", "%p, %hu", h, static_cast<unsigned short>(target));
    return withCamera(h, [&](BaseImpl &c) { return c.put_Temperature(target); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_FrameRate(HOrvikcam h, unsigned *frames, unsigned *milliseconds,
                                               unsigned *total)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_FrameRate(frames, milliseconds, total); });
}

} // extern "C"
