#pragma once

// The Lumenera camera API as the camera plug-in calls it: 14 functions with
// C linkage over our own frame-format record. Behind it a simulated
// 2592 x 1944 monochrome camera (lucamsim.h), present when
// TV_SIMULATED_DEVICES=1.
//
// Threads: streaming callbacks run on the camera's streaming thread. After
// LucamStreamVideoControl(handle, LUCAM_STOP_STREAMING, ...) and after
// LucamCameraClose(handle) have returned, no callback of that camera runs.
// Neither may be called from inside a streaming callback.

#include <cstdint>

#if defined(TV_LUCAM_BUILD)
#define LUCAM_API __attribute__((visibility("default")))
#else
#define LUCAM_API
#endif

typedef void *LUCAM_HANDLE;
typedef int32_t LUCAM_BOOL; // non-zero: success

#define LUCAM_PROP_GAMMA 5
#define LUCAM_PROP_EXPOSURE 20 // milliseconds
#define LUCAM_PROP_GAIN 40
#define LUCAM_PROP_MAX_WIDTH 81
#define LUCAM_PROP_MAX_HEIGHT 82

#define LUCAM_START_STREAMING 1
#define LUCAM_STOP_STREAMING 3

#define LUCAM_PF_8 0

// The stream format: the delivered frames are width x height bytes.
struct LUCAM_FRAME_FORMAT
{
    uint32_t xOffset;
    uint32_t yOffset;
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat; // LUCAM_PF_8
    uint16_t subSampleX;
    uint16_t flagsX;
    uint16_t subSampleY;
    uint16_t flagsY;
};
static_assert(sizeof(LUCAM_FRAME_FORMAT) == 28, "LUCAM_FRAME_FORMAT layout");

// data: one frame of width x height bytes, writable, valid during the call;
// length: its bytes.
typedef void (*LucamStreamingCallback)(void *context, uint8_t *data, uint32_t length);

extern "C" {
LUCAM_API int32_t LucamNumCameras(void);
// number counts from 1; null when there is no such camera or it is open.
LUCAM_API LUCAM_HANDLE LucamCameraOpen(uint32_t number);
LUCAM_API LUCAM_BOOL LucamCameraClose(LUCAM_HANDLE handle);
LUCAM_API LUCAM_BOOL LucamGetProperty(LUCAM_HANDLE handle, uint32_t property, float *value,
                                      int32_t *flags);
// Fails for a value outside the property's range.
LUCAM_API LUCAM_BOOL LucamSetProperty(LUCAM_HANDLE handle, uint32_t property, float value,
                                      int32_t flags);
LUCAM_API LUCAM_BOOL LucamPropertyRange(LUCAM_HANDLE handle, uint32_t property, float *min,
                                        float *max, float *defaultValue, int32_t *flags);
LUCAM_API LUCAM_BOOL LucamGetFormat(LUCAM_HANDLE handle, LUCAM_FRAME_FORMAT *format,
                                    float *frameRate);
// control LUCAM_START_STREAMING or LUCAM_STOP_STREAMING; window unused (null).
LUCAM_API LUCAM_BOOL LucamStreamVideoControl(LUCAM_HANDLE handle, uint32_t control, void *window);
// Answers the callback's id, -1 on failure. Every registered callback gets
// every frame.
LUCAM_API int32_t LucamAddStreamingCallback(LUCAM_HANDLE handle, LucamStreamingCallback callback,
                                            void *context);
LUCAM_API LUCAM_BOOL LucamSetTriggerMode(LUCAM_HANDLE handle, LUCAM_BOOL software);
// Steers the exposure so the area's mean approaches target.
LUCAM_API LUCAM_BOOL LucamContinuousAutoExposureEnable(LUCAM_HANDLE handle, uint8_t target,
                                                       uint32_t x, uint32_t y, uint32_t width,
                                                       uint32_t height, float lightingPeriod);
LUCAM_API LUCAM_BOOL LucamContinuousAutoExposureDisable(LUCAM_HANDLE handle);
LUCAM_API LUCAM_BOOL LucamOneShotAutoWhiteBalance(LUCAM_HANDLE handle, uint32_t x, uint32_t y,
                                                  uint32_t width, uint32_t height);
LUCAM_API LUCAM_BOOL LucamDigitalWhiteBalance(LUCAM_HANDLE handle, uint32_t x, uint32_t y,
                                              uint32_t width, uint32_t height);
}
