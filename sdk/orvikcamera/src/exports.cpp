// The C exports: one-line forwards into the instance inside the export guard.

#include "balance.h"
#include "deviceinfo.h"
#include "exportguard.h"
#include "firmwareupdate.h"
#include "orvikcamdevice.h"
#include "orvikcaminstance.h"
#include "orvikcamera.h"

using Orvikcamera::guarded;
using Orvikcamera::instance;
using Orvikcamera::OrvikcamDevice;

namespace {

// Static storage: the pointer given out by Orvikcam_Version stays valid while the library is
// loaded, and the caller must not free it.
const char kVersion[] = "1.5.7";

// A callback setter: handle, then the function, then the state when asked.
template <typename F, typename Store>
int setCallback(OrvikcamHandle h, F f, void *context, bool refuseStreaming, Store store)
{
    // The callback setters below share this body and differ only in the store lambda, which writes
    // one member of Callbacks, and in refuseStreaming. The handle is tested first by withDevice,
    // then the function pointer, then the state.
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] {
        return instance().withDevice(h, [&](OrvikcamDevice &d) {
            if (!f)
                return int(ORVIK_BAD_ARGUMENT);
            // Copied once, so both comparisons below judge the same value even if the state
            // changes in between.
            const uint32_t state = d.state;
            if (refuseStreaming && (state == ORVIK_STATE_STREAMING || state == ORVIK_STATE_CLOSED))
                return int(ORVIK_DEVICE_CLOSED);
            // The device runs the inner lambda on its own Callbacks, so the member is written
            // under whatever rules setCallback keeps. The context travels beside the function
            // rather than through store.
            d.setCallback([&](OrvikcamDevice::Callbacks &c) { store(c, f); }, context);
            return int(ORVIK_OK);
        });
    });
}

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

// A second name for the same code, not a copy. The alias attribute needs its target defined in
// this same source file, so the two must be moved together, and a change to the body changes both
// exports.
int Orvikcam_set_Roi(void) __attribute__((alias("Orvikcam_get_Roi")));

int Orvikcam_get_CCM(OrvikcamHandle, uint32_t, int32_t *)
{
    return 0;
}

// Takes no handle: the callback belongs to the instance and not to one device, so it does not pass
// through the setCallback helper above.
int Orvikcam_SetUSBExcetionCallback(OrvikcamUsbExceptionCallback f, void *context)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] {
        instance().setUsbExceptionCallback(f, context);
        return int(ORVIK_OK);
    });
}

// The guard value is 0 here, so an exception during enumeration reads as 0 instead of as an error
// code.
int Orvikcam_Enum(OrvikcamDeviceEntry *entries)
{
    return guarded<int>(0, [&] { return instance().enumerate(entries); });
}

// Failure by exception is a null handle, the same pointer value that the handle table answers with
// ORVIK_NULL_HANDLE when it is looked up later.
OrvikcamHandle Orvikcam_Open(uint16_t vendorId, uint16_t productId)
{
    return guarded<OrvikcamHandle>(nullptr, [&] { return instance().open(vendorId, productId); });
}

OrvikcamHandle Orvikcam_Open_withoutData(uint16_t vendorId, uint16_t productId)
{
    return guarded<OrvikcamHandle>(nullptr, [&] { return instance().openWithoutData(vendorId, productId); });
}

// The handle must not be used again once the close has retired it, because retiring deletes the
// integer it points to.
int Orvikcam_Close(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().close(h); });
}

int Orvikcam_set_Size(OrvikcamHandle h, uint32_t width, uint32_t height)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().setSize(h, width, height); });
}

// The region is given as origin then size. Orvikcam_Set_WhiteBalancePart takes size then origin,
// so arguments cannot be carried over from one to the other in the same order.
int Orvikcam_AreaExposure(OrvikcamHandle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().areaExposure(h, x, y, width, height); });
}

int Orvikcam_rotate_imageHorizontal(OrvikcamHandle h, uint8_t on)
{
    return guarded<int>(0, [&] { return instance().rotateImageHorizontal(h, on); });
}

int Orvikcam_Start(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().start(h); });
}

int Orvikcam_Stop(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().stop(h); });
}

int Orvikcam_Trigger(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().trigger(h); });
}

int Orvikcam_Set_TriggerMode(OrvikcamHandle h, uint32_t mode)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().setTriggerMode(h, mode); });
}

// The one setter that passes refuseStreaming as true: the frame callback can't be replaced while
// the device is streaming or closed, and such a call answers ORVIK_DEVICE_CLOSED. Stop the stream
// before changing it.
int Orvikcam_SetCallback(OrvikcamHandle h, OrvikcamFrameCallback f, void *context)
{
    return setCallback(h, f, context, true, [](OrvikcamDevice::Callbacks &c, OrvikcamFrameCallback v) { c.frame = v; });
}

// With refuseStreaming false the state is not looked at, so this callback and the ones below can
// be changed during streaming.
int Orvikcam_SetCatureCallback(OrvikcamHandle h, OrvikcamFrameCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamFrameCallback v) { c.capture = v; });
}

int Orvikcam_SetUpgradeCallback(OrvikcamHandle h, OrvikcamUpgradeCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamUpgradeCallback v) { c.upgrade = v; });
}

int Orvikcam_SetBBLRegisterUpdateCallback(OrvikcamHandle h, OrvikcamRegisterUpdateCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamRegisterUpdateCallback v) { c.bbl = v; });
}

int Orvikcam_SetWBLRegisterUpdateCallback(OrvikcamHandle h, OrvikcamRegisterUpdateCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamRegisterUpdateCallback v) { c.wbl = v; });
}

int Orvikcam_SetColorTempUpdateCallback(OrvikcamHandle h, OrvikcamColourTempCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamColourTempCallback v) { c.colourTemp = v; });
}

int Orvikcam_SetWblOverExposeCallback(OrvikcamHandle h, OrvikcamOverExposeCallback f, void *context)
{
    return setCallback(h, f, context, false, [](OrvikcamDevice::Callbacks &c, OrvikcamOverExposeCallback v) { c.overExpose = v; });
}

int Orvikcam_put_BLC(OrvikcamHandle h, uint32_t on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putBlc(h, on); });
}

int Orvikcam_put_CCM(OrvikcamHandle h, uint32_t on, const int32_t *matrix)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putCcm(h, on, matrix); });
}

// An array parameter is a plain pointer in C, so the 3 documents the length the caller must supply
// and is not checked by the compiler.
int Orvikcam_put_WhiteBalanceGain(OrvikcamHandle h, uint32_t on, const int32_t gains[3])
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putWhiteBalanceGain(h, on, gains); });
}

int Orvikcam_put_BlackBalance(OrvikcamHandle h, uint32_t red, uint32_t green, uint32_t blue)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putBlackBalance(h, red, green, blue); });
}

// The null third argument is an internal extra of getIspParam that this export does not offer to
// callers.
int Orvikcam_GetISPParam(OrvikcamHandle h, OrvikISPParam *output)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().getIspParam(h, output, nullptr); });
}

int Orvikcam_put_LSCEnable(OrvikcamHandle h, uint8_t on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putLscEnable(h, on); });
}

int Orvikcam_put_Contrast(OrvikcamHandle h, int32_t contrast, uint32_t threshold)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putContrast(h, contrast, threshold); });
}

// The parameter block comes by value, so the caller's struct may go away or change as soon as the
// call is made; the lambda refers to the copy held in this frame.
int Orvikcam_put_Sharpen(OrvikcamHandle h, OrvikcamSharpenParam p)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putSharpen(h, p); });
}

// Handle checks only; nothing is written.
int Orvikcam_get_Contrast(OrvikcamHandle h, void *)
{
    // The empty lambda runs only for a handle that withDevice accepts, so the answer tells whether
    // the handle names a usable device.
    return guarded<int>(ORVIK_BAD_ARGUMENT,
                        [&] { return instance().withDevice(h, [](OrvikcamDevice &) { return int(ORVIK_OK); }); });
}

// Shares the body above, so the value pointer is left unwritten here too. Giving either getter a
// real output means splitting the two names first.
int Orvikcam_get_LSCEnable(OrvikcamHandle h, void *value) __attribute__((alias("Orvikcam_get_Contrast")));

int Orvikcam_get_Size(OrvikcamHandle h, uint32_t *width, uint32_t *height)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().getSize(h, width, height); });
}

// The whole struct is copied for the call, so later changes by the caller do not reach the save.
int Orvikcam_SaveISPParam(OrvikcamHandle h, OrvikISPParam p)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().saveIspParam(h, p); });
}

int Orvikcam_start_flash(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().startFlash(h); });
}

int Orvikcam_stop_flash(OrvikcamHandle h)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().stopFlash(h); });
}

int Orvikcam_put_flash(OrvikcamHandle h, const unsigned char *data, int length)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().putFlash(h, data, length); });
}

// The caller supplies two bytes and receives the low version byte first.
int Orvikcam_get_FpgaVersion(OrvikcamHandle h, uint8_t output[2])
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getFpgaVersion(instance(), h, output); });
}

// The buffer must have the full 32 bytes however short the text is, because the whole length is
// zeroed before the copy.
int Orvikcam_Get_Fx3Version(OrvikcamHandle h, char output[32])
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getFx3Version(instance(), h, output); });
}

// No handle is needed: the value is read from the instance, as are the two frame rates below.
int Orvikcam_Get_USB_Version(uint32_t *version)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getUsbVersion(instance(), version); });
}

int Orvikcam_get_Temperature(OrvikcamHandle h, float *degrees)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getTemperature(instance(), h, degrees); });
}

// Only a null output pointer or an exception gives an error here; a handle that is refused still
// answers ORVIK_OK with a state of 0.
int Orvikcam_Get_LEDState(OrvikcamHandle h, uint32_t *state)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getLedState(instance(), h, state); });
}

int Orvikcam_GetCameraFPS(uint32_t *fps)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getCameraFps(instance(), fps); });
}

int Orvikcam_GetRGBFPS(uint32_t *fps)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getRgbFps(instance(), fps); });
}

int Orvikcam_get_MaxBitDepth(OrvikcamHandle)
{
    return 8;
}

// This and the two resolution calls run without the guard and ignore the handle: they only test
// pointers and store constants, so nothing in them can throw and they answer without an open
// device.
int Orvikcam_get_PixelSize(OrvikcamHandle, uint32_t, float *x, float *y)
{
    return Orvikcamera::getPixelSize(x, y);
}

int Orvikcam_Get_ResolutionNumber(OrvikcamHandle, uint32_t *count)
{
    return Orvikcamera::getResolutionNumber(count);
}

// Index 0 answers 3840 x 2160 and index 1 answers 1920 x 1080, matching the count of 2 given by
// Orvikcam_Get_ResolutionNumber.
int Orvikcam_Get_Resolution(OrvikcamHandle, uint32_t index, uint32_t *width, uint32_t *height)
{
    return Orvikcamera::getResolution(index, width, height);
}

int Orvikcam_Set_denoise(OrvikcamHandle h, int32_t level)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::setDenoise(instance(), h, level); });
}

int Orvikcam_AwbInit(OrvikcamHandle h, uint8_t enable)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::awbInit(instance(), h, enable); });
}

int Orvikcam_AbbOnce(OrvikcamHandle h, uint8_t enable)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::abbOnce(instance(), h, enable); });
}

int Orvikcam_get_WhiteBalanceGain(OrvikcamHandle h, uint32_t gains[3])
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getWhiteBalanceGain(instance(), h, gains); });
}

int Orvikcam_get_BlackBalance(OrvikcamHandle h, uint32_t values[3])
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::getBlackBalance(instance(), h, values); });
}

int Orvikcam_Set_ColorTemp(OrvikcamHandle h, int32_t kelvin)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::setColourTemperature(instance(), h, kelvin); });
}

// Reads the same flag that depurple tests, so a 0 here means Orvikcam_Depurple will answer
// ORVIK_NOT_SUPPORTED. An exception also reads as 0.
int Orvikcam_SupportDepurple(void)
{
    return guarded<int>(0, [] { return instance().depurpleSupported ? 1 : 0; });
}

int Orvikcam_Depurple(OrvikcamHandle h, OrvikcamDepurplePair p)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::depurple(instance(), h, p); });
}

// The handle is ignored: the format is stored once in the instance and so is common to its
// devices.
int Orvikcam_SetImageFormat(OrvikcamHandle, uint32_t format)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::setImageFormat(instance(), format); });
}

int Orvikcam_FieldMode(OrvikcamHandle, uint32_t)
{
    return 0;
}

// Only the handle and the file path are used; both unnamed pointers are ignored and may hold
// anything.
int Orvikcam_Update(OrvikcamHandle h, void *, const char *fpgaFile, void *)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::startFpgaUpdate(instance(), h, fpgaFile); });
}

int Orvikcam_UpdateFX3(OrvikcamHandle h, void *, const char *firmwareFile)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return Orvikcamera::updateFx3(instance(), h, firmwareFile); });
}

} // extern "C"
