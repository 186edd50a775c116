#ifndef ORVIKCAMERA_H
#define ORVIKCAMERA_H

/* USB3 camera SDK (liborvikcamera.so): plain C exports over one process-wide
 * SDK instance built at library load. Per-device calls take the handle that
 * Orvikcam_Open or Orvikcam_Open_withoutData gave; a null handle answers 1, a
 * handle that is not (or no longer) an issued one answers 2. Handles are
 * looked up among the issued ones, so a closed or foreign pointer is never
 * read. Callbacks run on the SDK's worker threads with the device's one
 * context (the one given to the last setter). Nothing an export allocates is
 * freed by the caller. Wide texts are UTF-8. */

#include <stdint.h>

#if defined(ORVIKCAMERA_BUILD)
#define ORVIKCAMERA_EXPORT __attribute__((visibility("default")))
#else
#define ORVIKCAMERA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#define ORVIKCAMERA_ASSERT(cond, text) static_assert(cond, text)
#else
#define ORVIKCAMERA_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Status codes. */
enum {
    ORVIK_OK = 0,
    ORVIK_NULL_HANDLE = 1,
    ORVIK_NO_DEVICE = 2,
    ORVIK_TRANSFER_FAILED = 4,
    ORVIK_BAD_TRANSFER = 5,
    ORVIK_DEVICE_CLOSED = 7,
    ORVIK_NOT_SUPPORTED = 15,
    ORVIK_BAD_ARGUMENT = -1
};
/* An overlapped command transfer could not be started (0x80004005). */
#define ORVIK_TRANSFER_NOT_STARTED ((int32_t)0x80004005u)

/* Device states. */
enum { ORVIK_STATE_OPENED = 0, ORVIK_STATE_STREAMING = 1, ORVIK_STATE_STOPPED = 2, ORVIK_STATE_CLOSED = 3 };

/* Code passed to the USB exception callback when open cannot talk to the camera. */
#define ORVIK_USB_EXCEPTION_OPEN 16u

typedef int32_t *OrvikcamHandle;

/* One enumerated camera (264 bytes). usbKind: 3 SuperSpeed, else 2. */
typedef struct OrvikcamDeviceEntry {
    char deviceName[256];
    uint16_t vendorId;
    uint16_t productId;
    int32_t usbKind;
} OrvikcamDeviceEntry;

typedef struct OrvikcamColourParam {
    int32_t word0;
    int32_t hue;        /* degrees, 0..360 */
    int32_t word2;      /* percent, 0..100 */
    int32_t saturation; /* percent, -100..100 */
} OrvikcamColourParam;

typedef struct OrvikcamSharpenParam {
    uint16_t enable;
    int32_t strength; /* percent */
} OrvikcamSharpenParam;

typedef struct OrvikcamDepurplePair {
    uint32_t first;
    uint32_t second;
} OrvikcamDepurplePair;

/* The camera's stored ISP parameter block: 24 words. */
typedef struct OrvikISPParam {
    uint32_t words[24];
} OrvikISPParam;

ORVIKCAMERA_ASSERT(sizeof(OrvikcamDeviceEntry) == 264, "OrvikcamDeviceEntry is 264 bytes");
ORVIKCAMERA_ASSERT(sizeof(OrvikcamColourParam) == 16, "OrvikcamColourParam is 16 bytes");
ORVIKCAMERA_ASSERT(sizeof(OrvikcamSharpenParam) == 8, "OrvikcamSharpenParam is 8 bytes");
ORVIKCAMERA_ASSERT(sizeof(OrvikcamDepurplePair) == 8, "OrvikcamDepurplePair is 8 bytes");
ORVIKCAMERA_ASSERT(sizeof(OrvikISPParam) == 96, "OrvikISPParam is 96 bytes");

/* Frame: packed RGB24 of width x height, or (null, -1, 0, 0) once when the device is lost. */
typedef void (*OrvikcamFrameCallback)(const unsigned char *data, int bytes, int width, int height, void *context);
/* Update progress: stage 0 started (0 %), 1 a firmware block or flash page
 * written (percent so far), 2 finished (100 %), 3 the FPGA update stopped at a
 * page that failed 100 times (the percent reached; the device is closed). */
typedef void (*OrvikcamUpgradeCallback)(int stage, float percent, void *context);
typedef void (*OrvikcamRegisterUpdateCallback)(int *red, int *green, int *blue, void *context);
typedef void (*OrvikcamColourTempCallback)(int *colourTemperature, void *context);
typedef void (*OrvikcamOverExposeCallback)(void *context);
typedef void (*OrvikcamUsbExceptionCallback)(unsigned int *errorCode, void *context);

/* Enumeration, open and close. entries must hold 128 entries. */
ORVIKCAMERA_EXPORT int Orvikcam_Enum(OrvikcamDeviceEntry *entries);
ORVIKCAMERA_EXPORT OrvikcamHandle Orvikcam_Open(uint16_t vendorId, uint16_t productId);
ORVIKCAMERA_EXPORT OrvikcamHandle Orvikcam_Open_withoutData(uint16_t vendorId, uint16_t productId);
ORVIKCAMERA_EXPORT int Orvikcam_Close(OrvikcamHandle h);

/* Streaming and callbacks. */
ORVIKCAMERA_EXPORT int Orvikcam_Start(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_Stop(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_Trigger(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_Set_TriggerMode(OrvikcamHandle h, uint32_t mode);
ORVIKCAMERA_EXPORT int Orvikcam_SetCallback(OrvikcamHandle h, OrvikcamFrameCallback f, void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetCatureCallback(OrvikcamHandle h, OrvikcamFrameCallback f, void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetUpgradeCallback(OrvikcamHandle h, OrvikcamUpgradeCallback f, void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetBBLRegisterUpdateCallback(OrvikcamHandle h, OrvikcamRegisterUpdateCallback f,
                                                             void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetWBLRegisterUpdateCallback(OrvikcamHandle h, OrvikcamRegisterUpdateCallback f,
                                                             void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetColorTempUpdateCallback(OrvikcamHandle h, OrvikcamColourTempCallback f,
                                                           void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetWblOverExposeCallback(OrvikcamHandle h, OrvikcamOverExposeCallback f,
                                                         void *context);
ORVIKCAMERA_EXPORT int Orvikcam_SetUSBExcetionCallback(OrvikcamUsbExceptionCallback f, void *context);

/* Auto exposure and exposure. */
ORVIKCAMERA_EXPORT int Orvikcam_put_AutoExpoEnable(OrvikcamHandle h, uint32_t enable);
ORVIKCAMERA_EXPORT int Orvikcam_get_AutoExpoEnable(OrvikcamHandle h, uint32_t *enable);
ORVIKCAMERA_EXPORT int Orvikcam_put_MaxAutoExpoTimeAGain(OrvikcamHandle h, uint32_t time, uint16_t gain);
/* The time is [setting] maxTime in milliseconds (300 at most on USB 2), held to 0..65535. */
ORVIKCAMERA_EXPORT int Orvikcam_get_MaxAutoExpoTimeAGain(OrvikcamHandle h, uint16_t *time, uint16_t *gain);
ORVIKCAMERA_EXPORT int Orvikcam_put_MinAutoExpoTimeAGain(OrvikcamHandle h, uint32_t time, uint16_t gain);
ORVIKCAMERA_EXPORT int Orvikcam_get_MinAutoExpoTimeAGain(OrvikcamHandle h, uint32_t *time, uint16_t *gain);
ORVIKCAMERA_EXPORT int Orvikcam_put_ExpoTime(OrvikcamHandle h, uint32_t shutter);
ORVIKCAMERA_EXPORT int Orvikcam_put_ExpoVmax(OrvikcamHandle h, uint32_t frameLength);
ORVIKCAMERA_EXPORT int Orvikcam_get_ExpoTime(OrvikcamHandle h, float *milliseconds);
ORVIKCAMERA_EXPORT int Orvikcam_get_ExpTimeRange(OrvikcamHandle h, float *min, float *max, float *def);
ORVIKCAMERA_EXPORT int Orvikcam_put_ExpoAGain(OrvikcamHandle h, uint16_t gain);
ORVIKCAMERA_EXPORT int Orvikcam_get_ExpoAGain(OrvikcamHandle h, uint16_t *gain);
ORVIKCAMERA_EXPORT int Orvikcam_get_ExpoAGainRange(OrvikcamHandle h, uint16_t *min, uint16_t *max, uint16_t *def);
ORVIKCAMERA_EXPORT int Orvikcam_Set_Exptime(OrvikcamHandle h, float milliseconds);
ORVIKCAMERA_EXPORT int Orvikcam_AreaExposure(OrvikcamHandle h, uint32_t x, uint32_t y, uint32_t width,
                                             uint32_t height);
ORVIKCAMERA_EXPORT int Orvikcam_MicroscopicScene_Mode(uint32_t mode, uint32_t target);
ORVIKCAMERA_EXPORT int Orvikcam_Get_MicroscopicScene_Mode(uint32_t *mode, uint32_t *target);
ORVIKCAMERA_EXPORT int Orvikcam_Set_TargetPoint(OrvikcamHandle h, uint32_t target);
ORVIKCAMERA_EXPORT int Orvikcam_Log_Enable(uint8_t on);
ORVIKCAMERA_EXPORT int Orvikcam_Set_WhiteBalancePart(OrvikcamHandle h, uint32_t width, uint32_t height, uint32_t x,
                                                     uint32_t y);
ORVIKCAMERA_EXPORT int Orvikcam_Set_BBL(OrvikcamHandle h, uint32_t startX, uint32_t startY, uint32_t stopX,
                                        uint32_t stopY);

/* Colour and ISP. put_Brightness and put_Saturation are one entry point, as are
 * get_Contrast and get_LSCEnable. */
ORVIKCAMERA_EXPORT int Orvikcam_put_Hue(OrvikcamHandle h, OrvikcamColourParam p);
ORVIKCAMERA_EXPORT int Orvikcam_put_Brightness(OrvikcamHandle h, OrvikcamColourParam p);
ORVIKCAMERA_EXPORT int Orvikcam_put_Saturation(OrvikcamHandle h, OrvikcamColourParam p);
ORVIKCAMERA_EXPORT int Orvikcam_get_Hue(OrvikcamHandle h, uint32_t *hue);
ORVIKCAMERA_EXPORT int Orvikcam_get_Saturation(OrvikcamHandle h, uint32_t *saturation);
ORVIKCAMERA_EXPORT int Orvikcam_get_Brightness(OrvikcamHandle h, uint32_t *brightness);
ORVIKCAMERA_EXPORT int Orvikcam_put_Contrast(OrvikcamHandle h, int32_t contrast, uint32_t threshold);
ORVIKCAMERA_EXPORT int Orvikcam_get_Contrast(OrvikcamHandle h, void *value);
ORVIKCAMERA_EXPORT int Orvikcam_get_LSCEnable(OrvikcamHandle h, void *value);
ORVIKCAMERA_EXPORT int Orvikcam_put_LSCEnable(OrvikcamHandle h, uint8_t on);
ORVIKCAMERA_EXPORT int Orvikcam_put_Gamma(OrvikcamHandle h, float gamma);
ORVIKCAMERA_EXPORT int Orvikcam_get_Gamma(OrvikcamHandle h, float *gamma);
ORVIKCAMERA_EXPORT int Orvikcam_put_Sharpen(OrvikcamHandle h, OrvikcamSharpenParam p);
ORVIKCAMERA_EXPORT int Orvikcam_put_CCM(OrvikcamHandle h, uint32_t on, const int32_t *matrix);
/* Always 0; reads and writes nothing. */
ORVIKCAMERA_EXPORT int Orvikcam_get_CCM(OrvikcamHandle h, uint32_t on, int32_t *matrix);
ORVIKCAMERA_EXPORT int Orvikcam_put_BLC(OrvikcamHandle h, uint32_t on);
/* One flash page of at most 256 bytes (more: -1), padded with 0xFF. */
ORVIKCAMERA_EXPORT int Orvikcam_put_flash(OrvikcamHandle h, const unsigned char *data, int length);
ORVIKCAMERA_EXPORT int Orvikcam_start_flash(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_stop_flash(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_set_Size(OrvikcamHandle h, uint32_t width, uint32_t height);
ORVIKCAMERA_EXPORT int Orvikcam_get_Size(OrvikcamHandle h, uint32_t *width, uint32_t *height);
ORVIKCAMERA_EXPORT int Orvikcam_rotate_imageHorizontal(OrvikcamHandle h, uint8_t on);
ORVIKCAMERA_EXPORT int Orvikcam_rotate_imageVertical(OrvikcamHandle h, uint8_t on);

/* White balance, black balance and colour temperature. */
ORVIKCAMERA_EXPORT int Orvikcam_AwbInit(OrvikcamHandle h, uint8_t enable);
ORVIKCAMERA_EXPORT int Orvikcam_Set_ColorTemp(OrvikcamHandle h, int32_t kelvin);
ORVIKCAMERA_EXPORT int Orvikcam_put_WhiteBalanceGain(OrvikcamHandle h, uint32_t on, const int32_t gains[3]);
ORVIKCAMERA_EXPORT int Orvikcam_get_WhiteBalanceGain(OrvikcamHandle h, uint32_t gains[3]);
ORVIKCAMERA_EXPORT int Orvikcam_AbbOnce(OrvikcamHandle h, uint8_t enable);
ORVIKCAMERA_EXPORT int Orvikcam_put_BlackBalance(OrvikcamHandle h, uint32_t red, uint32_t green, uint32_t blue);
ORVIKCAMERA_EXPORT int Orvikcam_get_BlackBalance(OrvikcamHandle h, uint32_t values[3]);
/* Always 0; one entry point, reading nothing. */
ORVIKCAMERA_EXPORT int Orvikcam_get_Roi(void);
ORVIKCAMERA_EXPORT int Orvikcam_set_Roi(void);

/* Device information and maintenance. */
/* "1.5.7", valid for the life of the process; not to be freed. */
ORVIKCAMERA_EXPORT const char *Orvikcam_Version(void);
ORVIKCAMERA_EXPORT int Orvikcam_get_SerialNumber(OrvikcamHandle h, char *output);
ORVIKCAMERA_EXPORT int Orvikcam_get_DeviceName(OrvikcamHandle h, char *output);
ORVIKCAMERA_EXPORT int Orvikcam_get_FpgaVersion(OrvikcamHandle h, uint8_t output[2]);
ORVIKCAMERA_EXPORT int Orvikcam_Get_Fx3Version(OrvikcamHandle h, char output[32]);
ORVIKCAMERA_EXPORT int Orvikcam_Get_USB_Version(uint32_t *version);
ORVIKCAMERA_EXPORT int Orvikcam_get_Temperature(OrvikcamHandle h, float *degrees);
ORVIKCAMERA_EXPORT int Orvikcam_Get_LEDState(OrvikcamHandle h, uint32_t *state);
ORVIKCAMERA_EXPORT int Orvikcam_GetCameraFPS(uint32_t *fps);
ORVIKCAMERA_EXPORT int Orvikcam_GetRGBFPS(uint32_t *fps);
ORVIKCAMERA_EXPORT int Orvikcam_get_MaxBitDepth(OrvikcamHandle h);
ORVIKCAMERA_EXPORT int Orvikcam_get_PixelSize(OrvikcamHandle h, uint32_t resolution, float *x, float *y);
ORVIKCAMERA_EXPORT int Orvikcam_Get_ResolutionNumber(OrvikcamHandle h, uint32_t *count);
ORVIKCAMERA_EXPORT int Orvikcam_Get_Resolution(OrvikcamHandle h, uint32_t index, uint32_t *width, uint32_t *height);
ORVIKCAMERA_EXPORT int Orvikcam_Set_denoise(OrvikcamHandle h, int32_t level);
ORVIKCAMERA_EXPORT int Orvikcam_SupportDepurple(void);
ORVIKCAMERA_EXPORT int Orvikcam_Depurple(OrvikcamHandle h, OrvikcamDepurplePair p);
ORVIKCAMERA_EXPORT int Orvikcam_SetImageFormat(OrvikcamHandle h, uint32_t format);
ORVIKCAMERA_EXPORT int Orvikcam_FieldMode(OrvikcamHandle h, uint32_t mode);
ORVIKCAMERA_EXPORT int Orvikcam_SaveISPParam(OrvikcamHandle h, OrvikISPParam p);
ORVIKCAMERA_EXPORT int Orvikcam_GetISPParam(OrvikcamHandle h, OrvikISPParam *output);
/* Starts the FPGA update on its own thread: 0, or 7 while an update runs. The
 * update ends by closing the device, which frees h. */
ORVIKCAMERA_EXPORT int Orvikcam_Update(OrvikcamHandle h, void *unused1, const char *fpgaFile, void *unused2);
/* The firmware upgrade on the caller's thread: 0, -1 a file that cannot be
 * sent (null, missing, empty, above 65536 x 512 bytes), 4 a failed send, 6 no
 * status, 8..12 the camera's final status 1..5, 13/14 a missing endpoint. */
ORVIKCAMERA_EXPORT int Orvikcam_UpdateFX3(OrvikcamHandle h, void *unused, const char *firmwareFile);

#ifdef __cplusplus
}
#endif

#undef ORVIKCAMERA_ASSERT

#endif
