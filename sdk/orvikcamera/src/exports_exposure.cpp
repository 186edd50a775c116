// The C exports of the exposure, AE window, scene, colour and region
// controls: one-line forwards inside the export guard.

#include "colourcontrols.h"
#include "exportguard.h"
#include "exposurecontrols.h"
#include "orvikcaminstance.h"
#include "orvikcamera.h"

using namespace Orvikcamera;

extern "C" {

// The flag is stored in the instance as given, so Orvikcam_get_AutoExpoEnable returns the same
// number and not just 0 or 1.
int Orvikcam_put_AutoExpoEnable(OrvikcamHandle h, uint32_t on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putAutoExpoEnable(instance(), h, on); });
}

int Orvikcam_get_AutoExpoEnable(OrvikcamHandle h, uint32_t *on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getAutoExpoEnable(instance(), h, on); });
}

// The last two arguments go no further than this signature. The answer depends on the handle and
// on whether settings are loaded.
int Orvikcam_put_MaxAutoExpoTimeAGain(OrvikcamHandle h, uint32_t, uint16_t)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putMaxAutoExpoTimeAGain(instance(), h); });
}

// Time is 16 bits wide here but 32 bits in the minimum getter below, so the maximum is held to
// 65535 while the minimum is not.
int Orvikcam_get_MaxAutoExpoTimeAGain(OrvikcamHandle h, uint16_t *time, uint16_t *gain)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getMaxAutoExpoTimeAGain(instance(), h, time, gain); });
}

int Orvikcam_put_MinAutoExpoTimeAGain(OrvikcamHandle h, uint32_t, uint16_t)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putMinAutoExpoTimeAGain(instance(), h); });
}

int Orvikcam_get_MinAutoExpoTimeAGain(OrvikcamHandle h, uint32_t *time, uint16_t *gain)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getMinAutoExpoTimeAGain(instance(), h, time, gain); });
}

// Takes the raw shutter register value, not a time; Orvikcam_Set_Exptime is the call that converts
// milliseconds. Only the low 16 bits are sent.
int Orvikcam_put_ExpoTime(OrvikcamHandle h, uint32_t shutter)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putExpoTime(instance(), h, shutter); });
}

// Only the low 24 bits of the frame length are sent, split over three sensor registers.
int Orvikcam_put_ExpoVmax(OrvikcamHandle h, uint32_t frameLength)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putExpoVmax(instance(), h, frameLength); });
}

int Orvikcam_get_ExpoTime(OrvikcamHandle h, float *milliseconds)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getExpoTime(instance(), h, milliseconds); });
}

// The last pointer is ignored and never written. The call also resets the limits that
// Orvikcam_Set_Exptime clamps to.
int Orvikcam_get_ExpTimeRange(OrvikcamHandle h, float *min, float *max, float *)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getExpTimeRange(instance(), h, min, max); });
}

// Values outside 1 to 240 are not refused but clamped before they are sent.
int Orvikcam_put_ExpoAGain(OrvikcamHandle h, uint16_t gain)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putExpoAGain(instance(), h, gain); });
}

int Orvikcam_get_ExpoAGain(OrvikcamHandle h, uint16_t *gain)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getExpoAGain(instance(), h, gain); });
}

int Orvikcam_get_ExpoAGainRange(OrvikcamHandle h, uint16_t *min, uint16_t *max, uint16_t *)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getExpoAGainRange(instance(), h, min, max); });
}

int Orvikcam_Set_Exptime(OrvikcamHandle h, float milliseconds)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return setExptime(instance(), h, milliseconds); });
}

// No handle: mode and target go to the instance and its exposure core, not to one device.
int Orvikcam_MicroscopicScene_Mode(uint32_t mode, uint32_t target)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return setSceneMode(instance(), mode, target); });
}

int Orvikcam_Get_MicroscopicScene_Mode(uint32_t *mode, uint32_t *target)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getSceneMode(instance(), mode, target); });
}

int Orvikcam_Set_TargetPoint(OrvikcamHandle h, uint32_t target)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return setTargetPoint(instance(), h, target); });
}

// Works without a handle but needs loaded settings, and answers ORVIK_BAD_ARGUMENT when there are
// none.
int Orvikcam_Log_Enable(uint8_t on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return logEnable(instance(), on); });
}

// Size comes before origin in this signature, and the order is passed on unchanged.
int Orvikcam_Set_WhiteBalancePart(OrvikcamHandle h, uint32_t width, uint32_t height, uint32_t x, uint32_t y)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return setWhiteBalancePart(instance(), h, width, height, x, y); });
}

// The region is given by its start and stop corners, not by a size.
int Orvikcam_Set_BBL(OrvikcamHandle h, uint32_t startX, uint32_t startY, uint32_t stopX, uint32_t stopY)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return setBbl(instance(), h, startX, startY, stopX, stopY); });
}

int Orvikcam_put_Hue(OrvikcamHandle h, OrvikcamColourParam p)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putColour(instance(), h, p); });
}

// Hue, brightness and saturation share one body, which cannot tell by which name it was called, so
// the struct has to carry the value of each control. The alias needs Orvikcam_put_Hue defined in
// this file.
int Orvikcam_put_Brightness(OrvikcamHandle h, OrvikcamColourParam p) __attribute__((alias("Orvikcam_put_Hue")));
int Orvikcam_put_Saturation(OrvikcamHandle h, OrvikcamColourParam p) __attribute__((alias("Orvikcam_put_Hue")));

int Orvikcam_get_Hue(OrvikcamHandle h, uint32_t *hue)
{
    // The string is the key under which the setting is looked up, and it must match exactly. The
    // three getters do not share a prefix: brightness uses plain "Brightness".
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getColourSetting(instance(), h, "imageHue", hue); });
}

int Orvikcam_get_Saturation(OrvikcamHandle h, uint32_t *saturation)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT,
                        [&] { return getColourSetting(instance(), h, "imageSaturation", saturation); });
}

int Orvikcam_get_Brightness(OrvikcamHandle h, uint32_t *brightness)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getColourSetting(instance(), h, "Brightness", brightness); });
}

int Orvikcam_put_Gamma(OrvikcamHandle h, float gamma)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return putGamma(instance(), h, gamma); });
}

int Orvikcam_get_Gamma(OrvikcamHandle h, float *gamma)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getGamma(instance(), h, gamma); });
}

// No buffer length is passed, here or for the device name, so the caller alone has to supply
// enough room.
int Orvikcam_get_SerialNumber(OrvikcamHandle h, char *output)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getSerialNumber(instance(), h, output); });
}

int Orvikcam_get_DeviceName(OrvikcamHandle h, char *output)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return getDeviceName(instance(), h, output); });
}

// Forwards to a member of the instance, while the other exports here call free functions that take
// the instance as their first argument.
int Orvikcam_rotate_imageVertical(OrvikcamHandle h, uint8_t on)
{
    return guarded<int>(ORVIK_BAD_ARGUMENT, [&] { return instance().rotateImageVertical(h, on); });
}

} // extern "C"
