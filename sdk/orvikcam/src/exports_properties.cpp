// Image and exposure property exports: one-line forwards to the camera
// object's operations, each with its call line ("%p" the handle first).

#include "orvikcam.h"

#include "callline.h"
#include "exportguard.h"
#include "modelrecord.h"
#include "winexportguard.h"

#include <cstddef>

namespace {

using orvikcam::BaseImpl;
using orvikcam::RoiRect;
using orvikcam::withCamera;

// The roi helpers below view an OrvikcamRect as a RoiRect without copying, which works only while
// both structs have the same layout. The build stops if their sizes or the offsets of bottom
// differ, so a field added to one must be added to the other at the same place.
static_assert(sizeof(OrvikcamRect) == sizeof(RoiRect) && offsetof(OrvikcamRect, bottom) == offsetof(RoiRect, bottom));

// The call line (the handle, then args), then the body on the handle's camera.
template <typename Body, typename... Args>
HRESULT logged(HOrvikcam h, const char *name, const char *format, Body body, Args... args)
{
    // The call line is written before the handle is looked up, so a call with a bad handle is
    // logged too. The guard encloses callLine as well, because building the text allocates memory
    // and can throw before withCamera is reached.
    return Win::guardedHr([&]() -> HRESULT {
        // The arguments pass through a C variable argument list, where an unsigned short arrives
        // as an int. format must match args in number, order and type, because callLine has only
        // the format to tell it what to read.
        orvikcam::callLine(name, format, static_cast<void *>(h), args...);
        return withCamera(h, body);
    });
}

// Only the pointer type changes: the operation reads the caller's own rectangle, and a null
// pointer stays null.
const RoiRect *roi(const OrvikcamRect *r) { return reinterpret_cast<const RoiRect *>(r); }
// The writable overload for the get exports. What an operation stores through it lands directly in
// the caller's OrvikcamRect.
RoiRect *roi(OrvikcamRect *r) { return reinterpret_cast<RoiRect *>(r); }
// Gives a typed data pointer the void type that %p needs in a variable argument list. The log then
// shows the address, not the values behind it.
const void *vp(const void *p) { return p; }

} // namespace

extern "C" {

// ---- exposure ----------------------------------------------------------------

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoEnable(HOrvikcam h, int *enable)
{
    // The get exports here go straight to withCamera and write no call line. Output pointers are
    // passed on without a null check at this level.
    return withCamera(h, [&](BaseImpl &c) { return c.get_AutoExpoEnable(enable); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoEnable(HOrvikcam h, int enable)
{
    // Written out instead of using logged, because the range check has to sit between the call
    // line and the handle lookup. A rejected value is therefore still logged, and it gives
    // E_INVALIDARG whatever the handle is.
    return Win::guardedHr([&]() -> HRESULT {
        orvikcam::callLine("Vyracam_put_AutoExpoEnable", "%p, %d", static_cast<void *>(h), enable);
        // The cast folds both bounds into one test: 0, 1 and 2 pass, 3 fails, and -1 becomes
        // 4294967295 and fails as well.
        if (unsigned(enable) > 2)
            return E_INVALIDARG;
        return withCamera(h, [&](BaseImpl &c) { return c.put_AutoExpoEnable(enable); });
    });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoTarget(HOrvikcam h, unsigned short *target)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_AutoExpoTarget(target); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoTarget(HOrvikcam h, unsigned short target)
{
    // The value is given twice: the body captures it for the camera, and the trailing argument
    // feeds the call line. A new parameter has to be added in both places and in the format.
    return logged(h, "Vyracam_put_AutoExpoTarget", "%p, %hu", [&](BaseImpl &c) { return c.put_AutoExpoTarget(target); },
                  target);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoRange(HOrvikcam h, unsigned maxTime, unsigned minTime,
                                                   unsigned short maxGain, unsigned short minGain)
{
    // The first two numbers are separated by a space only: maxTime 5000, minTime 100, maxGain 300
    // and minGain 100 are logged as "5000 100, 300, 100". minGain is widened to unsigned to match
    // its %u.
    return logged(h, "Vyracam_put_AutoExpoRange", "%p, %u %u, %hu, %u",
                  [&](BaseImpl &c) { return c.put_AutoExpoRange(maxTime, minTime, maxGain, minGain); }, maxTime,
                  minTime, maxGain, unsigned(minGain));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoRange(HOrvikcam h, unsigned *maxTime, unsigned *minTime,
                                                   unsigned short *maxGain, unsigned short *minGain)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_AutoExpoRange(maxTime, minTime, maxGain, minGain); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_MaxAutoExpoTimeAGain(HOrvikcam h, unsigned time, unsigned short gain)
{
    return logged(h, "Vyracam_put_MaxAutoExpoTimeAGain", "%p, %u, %hu",
                  [&](BaseImpl &c) { return c.put_MaxAutoExpoTimeAGain(time, gain); }, time, gain);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_MaxAutoExpoTimeAGain(HOrvikcam h, unsigned *time, unsigned short *gain)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_MaxAutoExpoTimeAGain(time, gain); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_MinAutoExpoTimeAGain(HOrvikcam h, unsigned time, unsigned short gain)
{
    return logged(h, "Vyracam_put_MinAutoExpoTimeAGain", "%p, %u, %hu",
                  [&](BaseImpl &c) { return c.put_MinAutoExpoTimeAGain(time, gain); }, time, gain);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_MinAutoExpoTimeAGain(HOrvikcam h, unsigned *time, unsigned short *gain)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_MinAutoExpoTimeAGain(time, gain); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoTime(HOrvikcam h, unsigned *time)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ExpoTime(time); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_RealExpoTime(HOrvikcam h, unsigned *time)
{
    // Not an alias of Orvikcam_get_ExpoTime: it reaches a separate operation of the camera object.
    return withCamera(h, [&](BaseImpl &c) { return c.get_RealExpoTime(time); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoTime(HOrvikcam h, unsigned time)
{
    return logged(h, "Vyracam_put_ExpoTime", "%p, %u", [&](BaseImpl &c) { return c.put_ExpoTime(time); }, time);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoAGain(HOrvikcam h, unsigned short *gain)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ExpoAGain(gain); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoAGain(HOrvikcam h, unsigned short gain)
{
    return logged(h, "Vyracam_put_ExpoAGain", "%p, %hu", [&](BaseImpl &c) { return c.put_ExpoAGain(gain); }, gain);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_AEAuxRect(HOrvikcam h, const OrvikcamRect *rect)
{
    // The log shows where rect points, not its coordinates. The camera object receives the same
    // pointer, viewed as a RoiRect.
    return logged(h, "Vyracam_put_AEAuxRect", "%p, %p", [&](BaseImpl &c) { return c.put_AEAuxRect(roi(rect)); },
                  vp(rect));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AEAuxRect(HOrvikcam h, OrvikcamRect *rect)
{
    // rect is not const here, so overload resolution picks the writable roi.
    return withCamera(h, [&](BaseImpl &c) { return c.get_AEAuxRect(roi(rect)); });
}

// ---- white and black balance ----------------------------------------------------

ORVIKCAM_EXPORT HRESULT Orvikcam_put_TempTint(HOrvikcam h, int temperature, int tint)
{
    return logged(h, "Vyracam_put_TempTint", "%p, %d, %d",
                  [&](BaseImpl &c) { return c.put_TempTint(temperature, tint); }, temperature, tint);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_TempTint(HOrvikcam h, int *temperature, int *tint)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_TempTint(temperature, tint); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_WhiteBalanceGain(HOrvikcam h, const int gain[3])
{
    // An array parameter is a plain pointer in C++, so the compiler does not hold the caller to
    // the three ints that the signature asks for. The call line holds only the array's address.
    return logged(h, "Vyracam_put_WhiteBalanceGain", "%p, %p",
                  [&](BaseImpl &c) { return c.put_WhiteBalanceGain(gain); }, vp(gain));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_WhiteBalanceGain(HOrvikcam h, int gain[3])
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_WhiteBalanceGain(gain); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_BlackBalance(HOrvikcam h, const unsigned short level[3])
{
    // The levels are unsigned short while the white balance gains are int, so the compiler rejects
    // one array passed in place of the other.
    return logged(h, "Vyracam_put_BlackBalance", "%p, %p", [&](BaseImpl &c) { return c.put_BlackBalance(level); },
                  vp(level));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_BlackBalance(HOrvikcam h, unsigned short level[3])
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_BlackBalance(level); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_AWBAuxRect(HOrvikcam h, const OrvikcamRect *rect)
{
    // The AE, AWB and ABB rectangle exports share one shape but reach different operations. The
    // log name and the member called must be changed together when one is copied from another.
    return logged(h, "Vyracam_put_AWBAuxRect", "%p, %p", [&](BaseImpl &c) { return c.put_AWBAuxRect(roi(rect)); },
                  vp(rect));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ABBAuxRect(HOrvikcam h, const OrvikcamRect *rect)
{
    return logged(h, "Vyracam_put_ABBAuxRect", "%p, %p", [&](BaseImpl &c) { return c.put_ABBAuxRect(roi(rect)); },
                  vp(rect));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_AWBAuxRect(HOrvikcam h, OrvikcamRect *rect)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_AWBAuxRect(roi(rect)); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ABBAuxRect(HOrvikcam h, OrvikcamRect *rect)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_ABBAuxRect(roi(rect)); });
}

// ---- colour and tone ---------------------------------------------------------------

#define ORVIKCAM_INT_PROPERTY(Name)                                                                               \
    ORVIKCAM_EXPORT HRESULT Orvikcam_put_##Name(HOrvikcam h, int value)                                          \
    {                                                                                                              \
        return logged(h, "Vyracam_put_" #Name, "%p, %d", [&](BaseImpl &c) { return c.put_##Name(value); }, value); \
    }                                                                                                              \
    ORVIKCAM_EXPORT HRESULT Orvikcam_get_##Name(HOrvikcam h, int *value)                                         \
    {                                                                                                              \
        return withCamera(h, [&](BaseImpl &c) { return c.get_##Name(value); });                                   \
    }
// Each use expands to a put and get pair. For Hue these are Orvikcam_put_Hue, logged as
// "Vyracam_put_Hue" by joining the string literals, and Orvikcam_get_Hue, which is not logged.
// BaseImpl needs matching put_Hue and get_Hue members, or the expansion does not compile. The put
// passes any int on without a range check.
ORVIKCAM_INT_PROPERTY(Hue)
ORVIKCAM_INT_PROPERTY(Saturation)
ORVIKCAM_INT_PROPERTY(Brightness)
ORVIKCAM_INT_PROPERTY(Contrast)
ORVIKCAM_INT_PROPERTY(Gamma)
ORVIKCAM_INT_PROPERTY(Chrome)
ORVIKCAM_INT_PROPERTY(Negative)
ORVIKCAM_INT_PROPERTY(VFlip)
ORVIKCAM_INT_PROPERTY(HFlip)
ORVIKCAM_INT_PROPERTY(HZ)
ORVIKCAM_INT_PROPERTY(Mode)
ORVIKCAM_INT_PROPERTY(RealTime)
#undef ORVIKCAM_INT_PROPERTY

ORVIKCAM_EXPORT HRESULT Orvikcam_put_LevelRange(HOrvikcam h, const unsigned short low[4], const unsigned short high[4])
{
    // low and high have the same type, so swapping them would compile; keep the order the same in
    // the body and in the call line. Both are logged as addresses.
    return logged(h, "Vyracam_put_LevelRange", "%p, %p, %p", [&](BaseImpl &c) { return c.put_LevelRange(low, high); },
                  vp(low), vp(high));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_LevelRange(HOrvikcam h, unsigned short low[4], unsigned short high[4])
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_LevelRange(low, high); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_LevelRangeV2(HOrvikcam h, unsigned short mode, const OrvikcamRect *rect,
                                                  const unsigned short low[4], const unsigned short high[4])
{
    // mode is logged by value, while the rectangle and both arrays appear as addresses only.
    return logged(h, "Vyracam_put_LevelRangeV2", "%p, %hu, %p, %p, %p",
                  [&](BaseImpl &c) { return c.put_LevelRangeV2(mode, roi(rect), low, high); }, mode, vp(rect), vp(low),
                  vp(high));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_LevelRangeV2(HOrvikcam h, unsigned short *mode, OrvikcamRect *rect,
                                                  unsigned short low[4], unsigned short high[4])
{
    // The rectangle is an output here and is filled through the writable roi view, along with mode
    // and the two arrays.
    return withCamera(h, [&](BaseImpl &c) { return c.get_LevelRangeV2(mode, roi(rect), low, high); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_LevelRangeAuto(HOrvikcam h)
{
    // With no further arguments the pack is empty, and the call line holds the handle alone.
    return logged(h, "Vyracam_LevelRangeAuto", "%p", [&](BaseImpl &c) { return c.LevelRangeAuto(); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_GetHistogram(HOrvikcam h, OrvikcamHistogramCallback callback, void *context)
{
    // Neither this nor Orvikcam_GetHistogramV2 writes a call line, although both hand over a
    // callback and its context.
    return withCamera(h, [&](BaseImpl &c) { return c.GetHistogram(callback, context); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Linear(HOrvikcam h, const unsigned char *table8, const unsigned short *table16)
{
    // Both tables travel in one call and differ in element type, bytes in table8 and unsigned
    // short in table16. Neither is tested for null here.
    return logged(h, "Vyracam_put_Linear", "%p, %p, %p", [&](BaseImpl &c) { return c.put_Linear(table8, table16); },
                  vp(table8), vp(table16));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Curve(HOrvikcam h, const unsigned char *table8, const unsigned short *table16)
{
    return logged(h, "Vyracam_put_Curve", "%p, %p, %p", [&](BaseImpl &c) { return c.put_Curve(table8, table16); },
                  vp(table8), vp(table16));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_ColorMatrix(HOrvikcam h, const double matrix[9])
{
    // The signature asks for nine doubles; the log holds only the address of the first, so the
    // coefficients cannot be read back from it.
    return logged(h, "Vyracam_put_ColorMatrix", "%p, %p", [&](BaseImpl &c) { return c.put_ColorMatrix(matrix); },
                  vp(matrix));
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_InitWBGain(HOrvikcam h, const unsigned short gain[3])
{
    // These gains are unsigned short, unlike the int gains of Orvikcam_put_WhiteBalanceGain, and
    // they reach a separate operation.
    return logged(h, "Vyracam_put_InitWBGain", "%p, %p", [&](BaseImpl &c) { return c.put_InitWBGain(gain); },
                  vp(gain));
}

// ---- device control and formats -------------------------------------------------------

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Speed(HOrvikcam h, unsigned short speed)
{
    return logged(h, "Vyracam_put_Speed", "%p, %hu", [&](BaseImpl &c) { return c.put_Speed(speed); }, speed);
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_Speed(HOrvikcam h, unsigned short *speed)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_Speed(speed); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_MaxSpeed(HOrvikcam h)
{
    // The value travels in the HRESULT itself: a speedMax of 3 is returned as 3, which counts as
    // success. A camera without a model record gives 0, and a negative result is an error.
    return withCamera(h, [&](BaseImpl &c) { return HRESULT(c.m_model ? c.m_model->speedMax : 0); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_RawFormat(HOrvikcam h, unsigned *fourCC, unsigned *bits)
{
    // At least one output pointer is required, and with both null the answer is E_INVALIDARG. A
    // single null is passed on, so the caller may ask for just one of the two values.
    return withCamera(h, [&](BaseImpl &c) { return fourCC || bits ? c.get_RawFormat(fourCC, bits) : E_INVALIDARG; });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_get_PixelSize(HOrvikcam h, unsigned resolution, float *x, float *y)
{
    return withCamera(h, [&](BaseImpl &c) { return c.get_PixelSize(resolution, x, y); });
}

ORVIKCAM_EXPORT HRESULT Orvikcam_put_Demosaic(HOrvikcam h, OrvikcamDemosaicCallback callback, void *context)
{
    // The result is kept rather than returned directly, because it is filtered below.
    const HRESULT hr = logged(h, "Vyracam_put_Demosaic", "%p, %p, %p",
                              [&](BaseImpl &c) { return c.put_Demosaic(callback, context); },
                              reinterpret_cast<void *>(callback), context);
    // Only E_INVALIDARG reaches the caller; any other result, failures included, becomes S_OK. A
    // caller cannot take S_OK as proof that the callback was installed.
    return hr == E_INVALIDARG ? hr : S_OK;
}

ORVIKCAM_EXPORT HRESULT Orvikcam_GetHistogramV2(HOrvikcam h, OrvikcamHistogramV2Callback callback, void *context)
{
    return withCamera(h, [&](BaseImpl &c) { return c.GetHistogramV2(callback, context); });
}

ORVIKCAM_EXPORT const OrvikcamModel *Orvikcam_query_Model(HOrvikcam h)
{
    // The result is a pointer, not an HRESULT, so this uses the general guard with nullptr as its
    // fallback and looks up the handle itself instead of calling withCamera.
    return Win::guarded<const OrvikcamModel *>(nullptr, [&]() -> const OrvikcamModel * {
        BaseImpl *camera = orvikcam::findHandle(h);
        // An unknown handle and a camera without a model record both give null. Otherwise the
        // caller gets the very record the camera object points to, not a copy, and must not free
        // it.
        return camera ? camera->m_model : nullptr;
    });
}

// Process mode: nothing to choose; the handle is not checked.
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ProcessMode(HOrvikcam, unsigned) { return S_OK; }

ORVIKCAM_EXPORT HRESULT Orvikcam_get_ProcessMode(HOrvikcam, unsigned *mode)
{
    // The mode is reported as 0 whatever was put before. A null pointer is accepted and still
    // gives S_OK.
    if (mode)
        *mode = 0;
    return S_OK;
}

} // extern "C"
