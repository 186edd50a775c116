#ifndef ORVIKCAM_H
#define ORVIKCAM_H

/* Multi-model camera SDK (liborvikcam.so): plain C exports. Process-wide
 * state: the flag word (log levels, trace, date-and-time lines, SIMD and IPP
 * use) and the application name of the settings store. */

#include "hresult.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(ORVIKCAM_BUILD)
#define ORVIKCAM_EXPORT __attribute__((visibility("default")))
#else
#define ORVIKCAM_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flag word bits. */
#define ORVIKCAM_FLAG_LOG_ERROR 0x100u
#define ORVIKCAM_FLAG_LOG_DEBUG 0x200u
#define ORVIKCAM_FLAG_IPP 0x2000u
#define ORVIKCAM_FLAG_SIMD 0x4000u
#define ORVIKCAM_FLAG_LOG_VERBOSE 0x8000u
#define ORVIKCAM_FLAG_TRACE 0x10000u
#define ORVIKCAM_FLAG_LOG_DATETIME 0x20000u
#define ORVIKCAM_FLAG_LOG_DETAIL 0x40000u
/* The four level bits; at most one is set. */
#define ORVIKCAM_FLAG_LOG_LEVELS 0x48300u

/* Camera model records. The layout is fixed (pointers 8 bytes, little-endian,
 * natural alignment); the library owns every record and keeps it for its
 * lifetime. */

/* One resolution of a model. */
typedef struct OrvikcamResolution {
    uint32_t width;
    uint32_t height;
    uint32_t frameRate; /* nominal frames per second; 0: 25 is reported */
    uint32_t ratioNumerator; /* reduction against the full sensor */
    uint32_t ratioDenominator;
} OrvikcamResolution;

typedef struct OrvikcamSize {
    uint32_t width;
    uint32_t height;
} OrvikcamSize;

/* The compact record of the first-generation enumeration. */
typedef struct OrvikcamModelV1 {
    const char16_t *displayName;
    uint32_t flags; /* low 32 bits of the model's flags */
    uint32_t speedMax;
    uint32_t videoResCount;
    uint32_t stillResCount;
    OrvikcamSize sizes[16];
} OrvikcamModelV1;

/* One camera model (504 bytes). */
typedef struct OrvikcamModel {
    const char16_t *displayName;
    uint64_t flags; /* capability bits */
    uint32_t speedMax; /* 0: no speed control */
    uint32_t videoResCount; /* 1..16 */
    uint32_t stillResCount; /* the first entries of resTable; 0: video resolution only */
    uint32_t fanSpeedMax;
    uint32_t ioLineCount;
    float pixelWidthUm; /* at the full resolution */
    float pixelHeightUm;
    OrvikcamSize sizes[16]; /* the first videoResCount entries of resTable, then zeros */
    uint8_t unused0[4];
    uint16_t productIds[3]; /* USB product ids of vendor 0x0547; 0: unused */
    uint8_t unused1[2];
    const char *classCode;
    const OrvikcamResolution *resTable;
    const OrvikcamResolution *finalResTable; /* null: resTable */
    uint32_t sensorWidth;
    uint32_t sensorHeight;
    uint32_t defaultResolution;
    uint32_t aePeriod; /* auto exposure on every aePeriod-th frame */
    uint8_t hasCurve;
    uint8_t preferHighDepth;
    uint8_t defaultLowNoise;
    uint8_t defaultHighFullwell;
    uint8_t defaultTec;
    uint8_t defaultSkip;
    uint8_t bitDepth;
    uint8_t defaultDenoise;
    uint8_t defaultCg;
    uint8_t defaultSpeed;
    uint16_t defaultUsmStrength;
    uint16_t defaultFanSpeed;
    uint16_t defaultHdrK;
    uint16_t defaultHdrB;
    uint16_t defaultHdrThreshold;
    int32_t defaultTecTarget; /* 0.1 degrees Celsius */
    double colorMatrix[9]; /* row by row; zeros for monochrome models */
    uint32_t wbGain[3]; /* red, green, blue; 256 is unity */
    uint16_t gainMin; /* analogue gain, percent */
    uint16_t gainMax;
    uint16_t gainDefault;
    uint8_t unused2[2];
    uint32_t maxHeat;
    uint16_t maxLightSource;
    uint8_t unused3[6];
    OrvikcamModelV1 compact;
} OrvikcamModel;

/* One camera of an enumeration (264 bytes). */
typedef struct OrvikcamDevice {
    char16_t displayName[64];
    char16_t id[64];
    const OrvikcamModel *model;
} OrvikcamDevice;

/* The model whose product ids hold productId, first in registry order; null
 * unless vendorId is 0x0547 and productId is not 0. */
ORVIKCAM_EXPORT const OrvikcamModel *Orvikcam_get_Model(unsigned short vendorId,
                                                        unsigned short productId);
/* The registered models in registry order, then a null pointer. */
ORVIKCAM_EXPORT const OrvikcamModel *const *Orvikcam_all_Model(void);

/* Called (with its context) after a GigE camera appeared, was renamed or
 * went; on the SDK's GigE manager thread. */
typedef void (*OrvikcamGigeCallback)(void *context);
/* Starts the GigE manager: nothing is sent on the network before this. The
 * first call answers the start's result (S_OK; E_NOTIMPL on systems below
 * version 6); every later call answers S_FALSE and changes nothing. */
ORVIKCAM_EXPORT HRESULT DllGigeEnable(OrvikcamGigeCallback callback, void *context);
/* A discovered camera's IP configuration (kind 'I': 49 bytes, mode, IP, mask,
 * gateway, 16 bytes each, network order) or MAC (kind 'M': 6 bytes), by id
 * ("~" + key or "#" + IP; a leading '$' or '@' and anything from ';' are
 * ignored), without opening it. Reads answer the byte count; E_INVALIDARG for
 * a null or empty id, an unknown camera, kind or a short buffer. */
ORVIKCAM_EXPORT int DllGigeReadId(const char16_t *id, char kind, unsigned size, void *out);
/* Writes need exactly 49 ('I') or 6 ('M') bytes; the camera's answer is
 * waited for (RPC_E_TIMEOUT when none comes). */
ORVIKCAM_EXPORT HRESULT DllGigeWriteId(const char16_t *id, char kind, unsigned size, const void *data);

/* flag word = value | (flag word & ~mask), atomically; S_OK. */
ORVIKCAM_EXPORT HRESULT DllputPrivateFlag(unsigned value, unsigned mask);
/* The flag word. */
ORVIKCAM_EXPORT unsigned DllgetPrivateFlag(void);
/* Keeps a copy of the application name (null or empty clears it); the
 * settings store's registry path uses it, "divu" when none is set. S_OK. */
ORVIKCAM_EXPORT HRESULT DllAppName(const char *name);

/* Writes the user name (at most 63 characters) into the USB camera's EEPROM
 * by id ("%u-%04x" or a WinUSB device path, UTF-16), cleaned first: one
 * leading '!', '@', '#', '$', '%', '&' or '*' and everything from ';' on are
 * removed. A camera opened elsewhere in the process shares its WinUSB
 * connection. E_INVALIDARG for a null or empty id or a longer name,
 * E_POINTER for a null name. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Name(const char16_t *id, const char *name);
/* Orvikcam_put_Name. */
ORVIKCAM_EXPORT HRESULT DllputName(const char16_t *id, const char *name);
/* Reads the user name by the id as given (not cleaned) into name (64 bytes):
 * S_OK, S_FALSE for an empty name, E_UNEXPECTED for a camera never named. */
ORVIKCAM_EXPORT HRESULT DllgetName(const char16_t *id, char *name);

/* The process-wide ST4 guide port: a camera whose model has MF_ST4, else
 * the HID guide adapter. connect 0 closes it (1); else 1 when a port is
 * (or already was) connected, 0 when none is found. */
ORVIKCAM_EXPORT int DllST4Connect(int connect);
/* Camera route: the HRESULT of the pulse (E_INVALIDARG for a direction
 * above 4, nothing sent); adapter route: non-zero on success, the duration
 * clamped to 65535 ms; no port: 0. */
ORVIKCAM_EXPORT int DllST4PlusGuide(unsigned direction, unsigned duration);
/* 1 while the port reports a running pulse, else 0. */
ORVIKCAM_EXPORT int DllST4PlusGuideState(void);
/* Library-wide texts: the SDK version, the maker, the camera family and the
 * export prefix. Static strings of the library. */
ORVIKCAM_EXPORT const char16_t *Orvikcam_Version(void);
ORVIKCAM_EXPORT const char *DllVersion(void);
ORVIKCAM_EXPORT const char16_t *DllCompany(void);
ORVIKCAM_EXPORT const char16_t *DllCamName(void);
/* DllCamName. */
ORVIKCAM_EXPORT const char16_t *DllMmgrName(void);
ORVIKCAM_EXPORT const char *DllPrefix(void);
/* The default upper limits of auto exposure (350000 us, gain 500) where the
 * pointers are not null; S_OK. */
ORVIKCAM_EXPORT HRESULT DllGetDefAE(unsigned *time, unsigned short *gain);
/* Opens path (UTF-16) as the log, emptied, with date-and-time lines; the
 * level stays. E_UNEXPECTED while a log file is open; E_INVALIDARG for a null
 * or empty path or a missing folder, E_ACCESSDENIED when refused, else E_FAIL. */
ORVIKCAM_EXPORT HRESULT Orvikcam_log_File(const char16_t *path);
/* 0 none, 1 error, 2 debug, 3 detail, 4 verbose: S_OK, S_FALSE when that
 * level was already set, E_INVALIDARG above 4. Other flag bits stay. */
ORVIKCAM_EXPORT HRESULT Orvikcam_log_Level(unsigned level);
/* Reads the user name by the cleaned id into name (64 bytes, at most 63
 * characters and a NUL): an id beginning with '~' or '#' names a GigE camera
 * (E_UNEXPECTED before the GigE manager runs, E_INVALIDARG when not listed),
 * any other the USB camera as DllgetName does. E_INVALIDARG for a null or
 * empty id or one cleaned to nothing, E_POINTER for a null name. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Name(const char16_t *id, char *name);
/* DllGigeEnable. */
ORVIKCAM_EXPORT HRESULT Orvikcam_GigeEnable(OrvikcamGigeCallback callback, void *context);

/* Image functions without a camera. */
/* One-shot white balance of a bottom-up image (24 bits per pixel for bits up
 * to 8, else 48) from the means of [left, right) x [top, bottom), picture rows
 * from the top: 0 balanced, 1 nothing done. */
ORVIKCAM_EXPORT int DllAwbOnce(void *image, int width, int height, int left, int top, int right, int bottom,
                               int bits);
/* Luma variance of the centre fifth of the image; -1.0 for bad input. */
ORVIKCAM_EXPORT double Orvikcam_calc_ClarityFactor(const void *image, int bits, unsigned width, unsigned height);
ORVIKCAM_EXPORT double Orvikcam_calc_ClarityFactorV2(const void *image, int bits, unsigned width, unsigned height,
                                                     unsigned left, unsigned top, unsigned windowWidth,
                                                     unsigned windowHeight);
/* "YUY2"/"YUYV" and "MONO"/"YYYY" converted, any other FourCC demosaiced
 * (bilinear); input samples of 8 to 16 bits, output bits 24, 32, 48 or 64;
 * null buffers, sizes below 1 and unsupported forms write nothing. */
ORVIKCAM_EXPORT void Orvikcam_deBayer(unsigned fourCC, int width, int height, const void *input, void *output,
                                      unsigned char bits);
ORVIKCAM_EXPORT void Orvikcam_deBayerV2(unsigned fourCC, int width, int height, const void *input, void *output,
                                        unsigned char bits, unsigned char outputBits);

/* Camera handles: the camera object behind Orvikcam_Open, until Orvikcam_Close. */
typedef struct OrvikcamHandle_ *HOrvikcam;

/* Frame information (40 bytes); the V2 forms use the first 24. Flags: 0x1
 * sequence valid, 0x2 timestamp valid, 0x20/0x4/0x8/0x10 the device values
 * at 24/28/32/34 valid, 0x8000 still image. */
typedef struct OrvikcamFrameInfo {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    unsigned long long timestamp;
    unsigned value24;
    unsigned value28;
    unsigned short value32;
    unsigned short value34;
    unsigned reserved;
} OrvikcamFrameInfo;
typedef struct OrvikcamFrameInfoV2 {
    unsigned width;
    unsigned height;
    unsigned flag;
    unsigned seq;
    unsigned long long timestamp;
} OrvikcamFrameInfoV2;

/* The frame header of Orvikcam_StartPushMode (BITMAPINFOHEADER's layout). */
typedef struct OrvikcamBitmapHeader {
    unsigned biSize;
    int biWidth;
    int biHeight;
    unsigned short biPlanes;
    unsigned short biBitCount;
    unsigned biCompression;
    unsigned biSizeImage;
    int biXPelsPerMeter;
    int biYPelsPerMeter;
    unsigned biClrUsed;
    unsigned biClrImportant;
} OrvikcamBitmapHeader;

/* header: the bitmap header (V1), the 24-byte (V2, V3) or the 40-byte (V4)
 * frame information; a null image ends the stream after a failure. */
typedef void (*OrvikcamDataCallback)(const void *image, const void *header, int isSnap, void *context);
typedef void (*OrvikcamEventCallback)(unsigned event, void *context);

/* Event codes; codes above 0xFFFFFF never reach the caller. */
#define ORVIKCAM_EVENT_EXPOSURE 0x0001u
#define ORVIKCAM_EVENT_TEMPTINT 0x0002u
#define ORVIKCAM_EVENT_CHROME 0x0003u
#define ORVIKCAM_EVENT_IMAGE 0x0004u
#define ORVIKCAM_EVENT_STILLIMAGE 0x0005u
#define ORVIKCAM_EVENT_WBGAIN 0x0006u
#define ORVIKCAM_EVENT_BLACK 0x0008u
#define ORVIKCAM_EVENT_FFC 0x0009u
#define ORVIKCAM_EVENT_DFC 0x000Au
#define ORVIKCAM_EVENT_ROI 0x000Bu
#define ORVIKCAM_EVENT_LEVELRANGE 0x000Cu
#define ORVIKCAM_EVENT_AUTOEXPO_CONV 0x000Du
#define ORVIKCAM_EVENT_AUTOEXPO_CONVFAIL 0x000Eu
#define ORVIKCAM_EVENT_ERROR 0x0080u
#define ORVIKCAM_EVENT_DISCONNECTED 0x0081u
#define ORVIKCAM_EVENT_NOFRAMETIMEOUT 0x0082u
#define ORVIKCAM_EVENT_FOCUSPOS 0x0084u
#define ORVIKCAM_EVENT_NOPACKETTIMEOUT 0x0085u
#define ORVIKCAM_EVENT_EXPO_START 0x4000u
#define ORVIKCAM_EVENT_EXPO_STOP 0x4001u
#define ORVIKCAM_EVENT_TRIGGER_ALLOW 0x4002u
#define ORVIKCAM_EVENT_HEARTBEAT 0x4003u
#define ORVIKCAM_EVENT_TRIGGER_IN 0x4004u
#define ORVIKCAM_EVENT_FACTORY 0x8001u

/* Opens a camera by id: "%u-%04x" (index, product id) or a WinUSB device
 * path, optionally marked ('$', '@') and followed by ";<store options>".
 * Null when the id names no model or its device cannot be opened. A null
 * or empty id opens the first listed camera, a lone '$' or '@' the same with
 * that mark. */
ORVIKCAM_EXPORT HOrvikcam Orvikcam_Open(const char16_t *id);
/* Orvikcam_Open. */
ORVIKCAM_EXPORT HOrvikcam DllOpen(const char16_t *id);
/* Opens entry index of the Orvikcam_EnumV2 list; null past its end. */
ORVIKCAM_EXPORT HOrvikcam Orvikcam_OpenByIndex(unsigned index);
/* Stops, closes the device and frees the handle; null does nothing. */
ORVIKCAM_EXPORT void Orvikcam_Close(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithWndMsg(HOrvikcam h, void *window, unsigned message);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPullModeWithCallback(HOrvikcam h, OrvikcamEventCallback callback,
                                                           void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushMode(HOrvikcam h, OrvikcamDataCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV2(HOrvikcam h, OrvikcamDataCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV3(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext);
ORVIKCAM_EXPORT HRESULT Orvikcam_StartPushModeV4(HOrvikcam h, OrvikcamDataCallback callback, void *context,
                                                 OrvikcamEventCallback event, void *eventContext);
/* S_OK whatever it did. */
ORVIKCAM_EXPORT HRESULT Orvikcam_Stop(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_Pause(HOrvikcam h, int pause);
ORVIKCAM_EXPORT HRESULT Orvikcam_Snap(HOrvikcam h, unsigned resolution);
ORVIKCAM_EXPORT HRESULT Orvikcam_SnapN(HOrvikcam h, unsigned resolution, unsigned frames);
ORVIKCAM_EXPORT HRESULT Orvikcam_SnapR(HOrvikcam h, unsigned resolution, unsigned frames);
ORVIKCAM_EXPORT HRESULT Orvikcam_Trigger(HOrvikcam h, unsigned short frames);
/* Pull mode: triggers one frame and waits for it (time-out ms; 0 from the
 * exposure, 0xFFFFFFFF none); RPC_E_TIMEOUT when none came. */
ORVIKCAM_EXPORT HRESULT Orvikcam_TriggerSync(HOrvikcam h, unsigned timeout, void *buffer, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info);
ORVIKCAM_EXPORT HRESULT Orvikcam_Flush(HOrvikcam h);
/* Pulls: a null buffer peeks at the next frame; E_PENDING when none waits.
 * Row pitch 0 pads rows to 4 bytes, -1 packs them, else at least the packed
 * row (E_OUTOFMEMORY). */
ORVIKCAM_EXPORT HRESULT Orvikcam_PullImage(HOrvikcam h, void *buffer, int bits, unsigned *width, unsigned *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                       unsigned *width, unsigned *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImage(HOrvikcam h, void *buffer, int bits, unsigned *width,
                                                unsigned *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitch(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                            unsigned *width, unsigned *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                         OrvikcamFrameInfoV2 *info);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageV2(HOrvikcam h, void *buffer, int bits, OrvikcamFrameInfoV2 *info);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullStillImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                              OrvikcamFrameInfoV2 *info);
ORVIKCAM_EXPORT HRESULT Orvikcam_PullImageV3(HOrvikcam h, void *buffer, int still, int bits, int rowPitch,
                                             OrvikcamFrameInfo *info);
/* Options: the camera settings without a property function of their own.
 * put: S_OK changed, S_FALSE unchanged or kept until the device is ready,
 * E_INVALIDARG unknown code or value, E_NOTIMPL not offered by the model,
 * E_UNEXPECTED refused while started (RAW, RGB, MULTITHREAD, UPSIDE_DOWN,
 * CALLBACK_THREAD, the queue lengths), RPC_E_WRONG_THREAD for a change that
 * restarts the stream (BITDEPTH, TRIGGER, BINNING, ROTATE across 0/180 and
 * 90/270, PIXEL_FORMAT, BYTEORDER) asked from one of the camera's own
 * threads. The three families take their entry or event type in the low 24
 * bits. */
#define ORVIKCAM_OPTION_NOFRAME_TIMEOUT 1
#define ORVIKCAM_OPTION_THREAD_PRIORITY 2
#define ORVIKCAM_OPTION_RAW 4
#define ORVIKCAM_OPTION_HISTOGRAM 5
#define ORVIKCAM_OPTION_BITDEPTH 6
#define ORVIKCAM_OPTION_FAN 7
#define ORVIKCAM_OPTION_TEC 8
#define ORVIKCAM_OPTION_LINEAR 9
#define ORVIKCAM_OPTION_CURVE 10
#define ORVIKCAM_OPTION_TRIGGER 11
#define ORVIKCAM_OPTION_RGB 12
#define ORVIKCAM_OPTION_COLORMATIX 13
#define ORVIKCAM_OPTION_WBGAIN 14
#define ORVIKCAM_OPTION_TECTARGET 15
#define ORVIKCAM_OPTION_AUTOEXP_POLICY 16
#define ORVIKCAM_OPTION_FRAMERATE 17
#define ORVIKCAM_OPTION_DEMOSAIC 18
#define ORVIKCAM_OPTION_DEMOSAIC_VIDEO 19
#define ORVIKCAM_OPTION_DEMOSAIC_STILL 20
#define ORVIKCAM_OPTION_BLACKLEVEL 21
#define ORVIKCAM_OPTION_MULTITHREAD 22
#define ORVIKCAM_OPTION_BINNING 23
#define ORVIKCAM_OPTION_ROTATE 24
#define ORVIKCAM_OPTION_CG 25
#define ORVIKCAM_OPTION_PIXEL_FORMAT 26
#define ORVIKCAM_OPTION_FFC 27
#define ORVIKCAM_OPTION_DDR_DEPTH 28
#define ORVIKCAM_OPTION_DFC 29
#define ORVIKCAM_OPTION_SHARPENING 30
#define ORVIKCAM_OPTION_FACTORY 31
#define ORVIKCAM_OPTION_TEC_VOLTAGE 32
#define ORVIKCAM_OPTION_TEC_VOLTAGE_MAX 33
#define ORVIKCAM_OPTION_DEVICE_RESET 34
#define ORVIKCAM_OPTION_UPSIDE_DOWN 35
#define ORVIKCAM_OPTION_FOCUSPOS 36
#define ORVIKCAM_OPTION_AFMODE 37
#define ORVIKCAM_OPTION_AFZONE 38
#define ORVIKCAM_OPTION_AFREADBACK 39
#define ORVIKCAM_OPTION_TESTPATTERN 40
#define ORVIKCAM_OPTION_AUTOEXP_THRESHOLD 41
#define ORVIKCAM_OPTION_BYTEORDER 42
#define ORVIKCAM_OPTION_NOPACKET_TIMEOUT 43
#define ORVIKCAM_OPTION_PRECISE_FRAMERATE_MAX 44
#define ORVIKCAM_OPTION_PRECISE_FRAMERATE 45
#define ORVIKCAM_OPTION_BANDWIDTH 46
#define ORVIKCAM_OPTION_RELOAD 47
#define ORVIKCAM_OPTION_CALLBACK_THREAD 48
#define ORVIKCAM_OPTION_FRONTEND_DEQUE_LENGTH 49
#define ORVIKCAM_OPTION_PRECISE_FRAMERATE_MIN 50
#define ORVIKCAM_OPTION_SEQUENCER_ONOFF 51
#define ORVIKCAM_OPTION_SEQUENCER_NUMBER 52
#define ORVIKCAM_OPTION_DENOISE 53
#define ORVIKCAM_OPTION_HEAT_MAX 54
#define ORVIKCAM_OPTION_HEAT 55
#define ORVIKCAM_OPTION_LOW_NOISE 56
#define ORVIKCAM_OPTION_GIGE_PARAM_0022 57
#define ORVIKCAM_OPTION_GLOBAL_RESET 58
#define ORVIKCAM_OPTION_DEVICE_STATUS 59
#define ORVIKCAM_OPTION_FLUSH 61
#define ORVIKCAM_OPTION_FRAMES_UNPROCESSED 62
#define ORVIKCAM_OPTION_DUMP_CFG 63
#define ORVIKCAM_OPTION_DEFECT_PIXEL 64
#define ORVIKCAM_OPTION_BACKEND_DEQUE_LENGTH 65
#define ORVIKCAM_OPTION_LIGHTSOURCE_MAX 66
#define ORVIKCAM_OPTION_LIGHTSOURCE 67
#define ORVIKCAM_OPTION_HEARTBEAT 68
#define ORVIKCAM_OPTION_FRONTEND_DEQUE_CURRENT 69
#define ORVIKCAM_OPTION_CALLBACK_DEQUE_CURRENT 70
#define ORVIKCAM_OPTION_USB_PACKET 71
#define ORVIKCAM_OPTION_SLOT 72
#define ORVIKCAM_OPTION_POSITION 73
#define ORVIKCAM_OPTION_AUTOEXPOSURE_PERCENT 74
#define ORVIKCAM_OPTION_ANTI_SHUTTER_EFFECT 75
#define ORVIKCAM_OPTION_GIGE_PARAM_1024 76
#define ORVIKCAM_OPTION_GIGE_PARAM_1025 77
#define ORVIKCAM_OPTION_EXPOSURE_PRE_DELAY 78
#define ORVIKCAM_OPTION_EXPOSURE_POST_DELAY 79
#define ORVIKCAM_OPTION_AUTOEXPO_STABLE 80
#define ORVIKCAM_OPTION_AUTOEXPO_TRIGGER 81
#define ORVIKCAM_OPTION_LINE_PRE_DELAY 82
#define ORVIKCAM_OPTION_LINE_POST_DELAY 83
#define ORVIKCAM_OPTION_TEC_VOLTAGE_MAX_RANGE 84
#define ORVIKCAM_OPTION_HIGH_FULLWELL 85
#define ORVIKCAM_OPTION_DYNAMIC_DEFECT 86
#define ORVIKCAM_OPTION_HDR_KB 87
#define ORVIKCAM_OPTION_HDR_THRESHOLD 88
#define ORVIKCAM_OPTION_GIGETIMEOUT 90
#define ORVIKCAM_OPTION_OVERCLOCK_MAX 92
#define ORVIKCAM_OPTION_OVERCLOCK 93
#define ORVIKCAM_OPTION_DIGITAL_GAIN 0x1001
#define ORVIKCAM_OPTION_SEQUENCER_EXPOTIME 0x01000000u
#define ORVIKCAM_OPTION_SEQUENCER_EXPOGAIN 0x02000000u
#define ORVIKCAM_OPTION_EVENT_HARDWARE 0x04000000u
#define ORVIKCAM_OPTION_BLACKLEVEL_RAW 0x80000015u
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Option(HOrvikcam h, unsigned option, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Option(HOrvikcam h, unsigned option, int *value);

/* One-push balance, flat and dark field, vignetting. */

/* One-shot completions: each callback is called once, from a pipeline
 * thread, with the values found; the matching event is raised too. */
typedef void (*OrvikcamTempTintCallback)(int temperature, int tint, void *context);
typedef void (*OrvikcamWhiteBalanceCallback)(const int gain[3], void *context);
typedef void (*OrvikcamBlackBalanceCallback)(const unsigned short level[3], void *context);
/* White balance from the next frame: temperature and tint (temptint mode;
 * E_NOTIMPL otherwise and on monochrome models), E_UNEXPECTED when not
 * started. The three names are one operation. */
ORVIKCAM_EXPORT HRESULT Orvikcam_AwbOnePush(HOrvikcam h, OrvikcamTempTintCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_AwbOnce(HOrvikcam h, OrvikcamTempTintCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_TempTintInit(HOrvikcam h, OrvikcamTempTintCallback callback, void *context);
/* The same in RGB-gain mode: the three gains. */
ORVIKCAM_EXPORT HRESULT Orvikcam_AwbInit(HOrvikcam h, OrvikcamWhiteBalanceCallback callback, void *context);
/* Black balance from the next frame. */
ORVIKCAM_EXPORT HRESULT Orvikcam_AbbOnePush(HOrvikcam h, OrvikcamBlackBalanceCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_AbbOnce(HOrvikcam h, OrvikcamBlackBalanceCallback callback, void *context);
/* Flat- and dark-field capture over the next frames (E_UNEXPECTED when not
 * started); the files hold the correction of the current frame size. */
ORVIKCAM_EXPORT HRESULT Orvikcam_FfcOnePush(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_FfcOnce(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcOnePush(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcOnce(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_FfcExport(HOrvikcam h, const char16_t *path);
ORVIKCAM_EXPORT HRESULT Orvikcam_FfcImport(HOrvikcam h, const char16_t *path);
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcExport(HOrvikcam h, const char16_t *path);
ORVIKCAM_EXPORT HRESULT Orvikcam_DfcImport(HOrvikcam h, const char16_t *path);
/* Vignetting: amount -100..100 (integer form v x pi / 180 x 0.6), mid point
 * 0..0.25 (integer form v x 0.0025); E_UNEXPECTED without a processor. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetEnable(HOrvikcam h, int enable);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetEnable(HOrvikcam h, int *enable);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetAmountInt(HOrvikcam h, int amount);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetAmountInt(HOrvikcam h, int *amount);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_VignetMidPointInt(HOrvikcam h, int midPoint);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_VignetMidPointInt(HOrvikcam h, int *midPoint);
/* Resolution, region of interest and small camera properties. */
/* The user's exposure and colour/monochrome callbacks. */
typedef void (*OrvikcamContextCallback)(void *context);
/* put_Size looks the size up in the video resolutions (a width or height of
 * 0 matches any: the first entry with the other one); E_INVALIDARG without a
 * match, E_UNEXPECTED while started. Changing the resolution clears the
 * region and restores the one stored for the new resolution. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Size(HOrvikcam h, int width, int height);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Size(HOrvikcam h, int *width, int *height);
/* The delivered size: region, binning (rounded down to even), quarter turns. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FinalSize(HOrvikcam h, int *width, int *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_eSize(HOrvikcam h, unsigned index);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_eSize(HOrvikcam h, unsigned *index);
/* Returns the number of video resolutions (E_INVALIDARG's value for a null handle). */
ORVIKCAM_EXPORT int Orvikcam_get_ResolutionNumber(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Resolution(HOrvikcam h, unsigned index, int *width, int *height);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ResolutionRatio(HOrvikcam h, unsigned index, int *numerator,
                                                     int *denominator);
/* Returns the number of still resolutions. */
ORVIKCAM_EXPORT int Orvikcam_get_StillResolutionNumber(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_StillResolution(HOrvikcam h, unsigned index, int *width, int *height);
/* Returns the fields per frame. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Field(HOrvikcam h);
/* Region of interest in picture coordinates (rows from the top): even values,
 * width and height at least 8 and inside the resolution; all zero (or the
 * whole frame) clears it. Kept per resolution in the settings store. While
 * started the stream restarts (S_FALSE and no restart for the same region);
 * RPC_E_WRONG_THREAD from the camera's own threads. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Roi(HOrvikcam h, unsigned xOffset, unsigned yOffset, unsigned width,
                                         unsigned height);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Roi(HOrvikcam h, unsigned *xOffset, unsigned *yOffset, unsigned *width,
                                         unsigned *height);
/* Several regions (models that read them out); count 0 clears them. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_RoiN(HOrvikcam h, const unsigned *xOffset, const unsigned *yOffset,
                                          const unsigned *width, const unsigned *height, unsigned count);
/* E_NOTIMPL. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_RoiMode(HOrvikcam h, int mode, unsigned a, unsigned b);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_RoiMode(HOrvikcam h, int *mode, unsigned *a, unsigned *b);
/* S_OK for a monochrome model, S_FALSE for a colour one. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_MonoMode(HOrvikcam h);
/* Returns the model's bit depth. */
ORVIKCAM_EXPORT int Orvikcam_get_MaxBitDepth(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpTimeRange(HOrvikcam h, unsigned *minimum, unsigned *maximum,
                                                  unsigned *defaultValue);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoAGainRange(HOrvikcam h, unsigned short *minimum, unsigned short *maximum,
                                                    unsigned short *defaultValue);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoCallback(HOrvikcam h, OrvikcamContextCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ChromeCallback(HOrvikcam h, OrvikcamContextCallback callback, void *context);
/* Returns the fan's maximum speed, or E_NOTIMPL without a fan. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FanMaxSpeed(HOrvikcam h);
/* 0.1 degrees Celsius. A failed read within 1 s of a good one answers the
 * good value. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Temperature(HOrvikcam h, short *temperature);
/* The cooler's target, 0.1 degrees Celsius. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Temperature(HOrvikcam h, short target);
/* Frames over the last few seconds, that window in ms, frames in all. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FrameRate(HOrvikcam h, unsigned *frames, unsigned *milliseconds,
                                               unsigned *total);

/* Device access and identity. EEPROM addresses of USB cameras start behind
 * the camera's own 192 bytes; addresses of 0x80000000 or more, and ranges
 * past the 16-bit request address, give E_INVALIDARG. rwc_Flash takes
 * actions below 0x1000000. get_ModelName is not an export; the identity
 * texts need 16 bytes (the serial number 32, the production date 9). */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_LEDState(HOrvikcam h, unsigned short index, unsigned short state,
                                              unsigned short period);
ORVIKCAM_EXPORT HRESULT Orvikcam_write_EEPROM(HOrvikcam h, unsigned address, const void *data, unsigned length);
ORVIKCAM_EXPORT HRESULT Orvikcam_read_EEPROM(HOrvikcam h, unsigned address, void *buffer, unsigned length);
ORVIKCAM_EXPORT HRESULT Orvikcam_rwc_Flash(HOrvikcam h, unsigned action, unsigned address, unsigned length,
                                           void *data);
ORVIKCAM_EXPORT HRESULT Orvikcam_write_Pipe(HOrvikcam h, unsigned pipe, const void *data, unsigned length);
ORVIKCAM_EXPORT HRESULT Orvikcam_read_Pipe(HOrvikcam h, unsigned pipe, void *buffer, unsigned length);
ORVIKCAM_EXPORT HRESULT Orvikcam_feed_Pipe(HOrvikcam h, unsigned pipe);
ORVIKCAM_EXPORT HRESULT Orvikcam_IoControl(HOrvikcam h, unsigned line, unsigned type, int value, int *out);
ORVIKCAM_EXPORT HRESULT Orvikcam_write_UART(HOrvikcam h, const void *data, unsigned length);
ORVIKCAM_EXPORT HRESULT Orvikcam_read_UART(HOrvikcam h, void *buffer, unsigned length);
/* Direction 0..4; below 4 the duration must not be 0. */
ORVIKCAM_EXPORT HRESULT Orvikcam_ST4PlusGuide(HOrvikcam h, unsigned direction, unsigned duration);
ORVIKCAM_EXPORT HRESULT HandleST4PlusGuide(HOrvikcam h, unsigned direction, unsigned duration);
/* 1 when the camera's guide state reads 0, else 0. */
ORVIKCAM_EXPORT HRESULT Orvikcam_ST4PlusGuideState(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT HandleST4PlusGuideState(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_SerialNumber(HOrvikcam h, char *serial);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FwVersion(HOrvikcam h, char *text);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_HwVersion(HOrvikcam h, char *text);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ProductionDate(HOrvikcam h, char *text);
/* "high.low" of the camera's 16-bit FPGA version. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_FpgaVersion(HOrvikcam h, char *text);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Revision(HOrvikcam h, unsigned short *revision);
ORVIKCAM_EXPORT HRESULT Orvikcam_set_Name(HOrvikcam h, const char *name);
ORVIKCAM_EXPORT HRESULT Orvikcam_query_Name(HOrvikcam h, char *name);
/* A raw control request; scramble XORs value and index with a word of the
 * camera's product id. E_NOTIMPL for network cameras. */
ORVIKCAM_EXPORT HRESULT DllVenReq(HOrvikcam h, int scramble, unsigned char request, unsigned char requestType,
                                  unsigned short index, unsigned short value, void *data, unsigned length,
                                  unsigned *transferred);
/* Orvikcam_rwc_Flash without its check and without adding 0x2000000. */
ORVIKCAM_EXPORT HRESULT DllRwcFlash(HOrvikcam h, unsigned action, unsigned address, unsigned length, void *data);
ORVIKCAM_EXPORT HRESULT DllResetDefect(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT DllReadDefect(HOrvikcam h, unsigned length, void *buffer);
ORVIKCAM_EXPORT HRESULT DllWriteDefect(HOrvikcam h, unsigned length, const void *buffer);
ORVIKCAM_EXPORT HRESULT DllIspEnable(HOrvikcam h, unsigned enable);
/* A setting block of an opened network camera by kind letter: DllGigeWrite
 * sends length bytes of data (E_INVALIDARG for null data); DllGigeRead reads
 * length bytes into buffer and gives the byte count or a failure. Cameras
 * that are not network cameras answer E_NOTIMPL; an unknown handle
 * E_INVALIDARG. */
ORVIKCAM_EXPORT HRESULT DllGigeWrite(HOrvikcam h, char kind, unsigned length, const void *data);
ORVIKCAM_EXPORT HRESULT DllGigeRead(HOrvikcam h, char kind, unsigned length, void *out);
/* The 28-byte focus record; E_NOTIMPL without a focus motor. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AfParam(HOrvikcam h, void *record);
/* The autofocus accessory; E_NOTIMPL without one. */
ORVIKCAM_EXPORT HRESULT Orvikcam_AAF(HOrvikcam h, unsigned action, int value, int *out);

/* Image and exposure properties. Rectangles are output pixels, right and
 * bottom exclusive. Null outs give E_POINTER; E_UNEXPECTED before the
 * processing stage exists (some getters still write a default); E_NOTIMPL on
 * models without the feature (monochrome models for colour properties). */
typedef struct OrvikcamRect {
    int left;
    int top;
    int right;
    int bottom;
} OrvikcamRect;
/* tables: luma, red, green, blue, 256 fractions each. */
typedef void (*OrvikcamHistogramCallback)(const float *tables, void *context);
/* 0 off, 1 continuous, 2 once; anything else E_INVALIDARG. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoEnable(HOrvikcam h, int *enable);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoEnable(HOrvikcam h, int enable);
/* 16..220. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoTarget(HOrvikcam h, unsigned short *target);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoTarget(HOrvikcam h, unsigned short target);
/* Time up to 5000000 us, gain up to 5000 percent; 0 maxima mean 350000 and
 * 500; a maximum below its minimum E_INVALIDARG. Null outs are skipped. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_AutoExpoRange(HOrvikcam h, unsigned maxTime, unsigned minTime,
                                                   unsigned short maxGain, unsigned short minGain);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AutoExpoRange(HOrvikcam h, unsigned *maxTime, unsigned *minTime,
                                                   unsigned short *maxGain, unsigned short *minGain);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_MaxAutoExpoTimeAGain(HOrvikcam h, unsigned time, unsigned short gain);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_MaxAutoExpoTimeAGain(HOrvikcam h, unsigned *time, unsigned short *gain);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_MinAutoExpoTimeAGain(HOrvikcam h, unsigned time, unsigned short gain);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_MinAutoExpoTimeAGain(HOrvikcam h, unsigned *time, unsigned short *gain);
/* Microseconds; the real time is rounded to the light-frequency period. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoTime(HOrvikcam h, unsigned *time);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_RealExpoTime(HOrvikcam h, unsigned *time);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoTime(HOrvikcam h, unsigned time);
/* Percent. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ExpoAGain(HOrvikcam h, unsigned short *gain);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ExpoAGain(HOrvikcam h, unsigned short gain);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_AEAuxRect(HOrvikcam h, const OrvikcamRect *rect);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AEAuxRect(HOrvikcam h, OrvikcamRect *rect);
/* Temperature 2000..15000 K, tint 200..2500 (temperature/tint stores). */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_TempTint(HOrvikcam h, int temperature, int tint);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_TempTint(HOrvikcam h, int *temperature, int *tint);
/* Red, green, blue gains -127..127, clamped (RGB-gain stores). */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_WhiteBalanceGain(HOrvikcam h, const int gain[3]);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_WhiteBalanceGain(HOrvikcam h, int gain[3]);
/* Up to 256 at 8 bits, else up to 2^depth; equal on monochrome models. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_BlackBalance(HOrvikcam h, const unsigned short level[3]);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_BlackBalance(HOrvikcam h, unsigned short level[3]);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_AWBAuxRect(HOrvikcam h, const OrvikcamRect *rect);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ABBAuxRect(HOrvikcam h, const OrvikcamRect *rect);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_AWBAuxRect(HOrvikcam h, OrvikcamRect *rect);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ABBAuxRect(HOrvikcam h, OrvikcamRect *rect);
/* Hue -180..180, saturation 0..255, brightness -64..64, contrast -100..100,
 * gamma 20..180; chrome 1 monochrome output; flips, negative 0 or 1; HZ
 * 0..2; mode the skip switch; real time -2..2. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Hue(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Hue(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Saturation(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Saturation(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Brightness(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Brightness(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Contrast(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Contrast(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Gamma(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Gamma(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Chrome(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Chrome(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Negative(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Negative(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_VFlip(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_VFlip(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_HFlip(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_HFlip(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_HZ(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_HZ(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Mode(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Mode(HOrvikcam h, int *value);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_RealTime(HOrvikcam h, int value);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_RealTime(HOrvikcam h, int *value);
/* Four values each (red, green, blue, grey); the low byte is used. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_LevelRange(HOrvikcam h, const unsigned short low[4], const unsigned short high[4]);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_LevelRange(HOrvikcam h, unsigned short low[4], unsigned short high[4]);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_LevelRangeV2(HOrvikcam h, unsigned short mode, const OrvikcamRect *rect,
                                                  const unsigned short low[4], const unsigned short high[4]);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_LevelRangeV2(HOrvikcam h, unsigned short *mode, OrvikcamRect *rect,
                                                  unsigned short low[4], unsigned short high[4]);
/* E_UNEXPECTED when not started. */
ORVIKCAM_EXPORT HRESULT Orvikcam_LevelRangeAuto(HOrvikcam h);
ORVIKCAM_EXPORT HRESULT Orvikcam_GetHistogram(HOrvikcam h, OrvikcamHistogramCallback callback, void *context);
/* Tables of 256 bytes and 65536 words (models deeper than 8 bits need both or
 * neither). The library copies them before it returns: the caller may change
 * or free its tables at once; a change takes effect with the next call. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Linear(HOrvikcam h, const unsigned char *table8, const unsigned short *table16);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Curve(HOrvikcam h, const unsigned char *table8, const unsigned short *table16);
/* Null restores the model's matrix. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ColorMatrix(HOrvikcam h, const double matrix[9]);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_InitWBGain(HOrvikcam h, const unsigned short gain[3]);
/* Limited to the model's maximum, which get_MaxSpeed returns. */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Speed(HOrvikcam h, unsigned short speed);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_Speed(HOrvikcam h, unsigned short *speed);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_MaxSpeed(HOrvikcam h);
/* FourCC in memory order read little-endian ("YYYY" 0x59595959) and bits
 * per pixel; either may be null, not both. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_RawFormat(HOrvikcam h, unsigned *fourCC, unsigned *bits);
/* Micrometres at resolution index; E_INVALIDARG past the count. */
ORVIKCAM_EXPORT HRESULT Orvikcam_get_PixelSize(HOrvikcam h, unsigned resolution, float *x, float *y);

/* The caller's demosaic: fills out in the processor's layout from the raw
 * frame (bits: its depth); installed from the next start. S_OK for any
 * handle issued. */
typedef void (*OrvikcamDemosaicCallback)(unsigned fourCC, int width, int height, const void *raw, void *out,
                                         unsigned char bits, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_put_Demosaic(HOrvikcam h, OrvikcamDemosaicCallback callback, void *context);
/* Every processed frame's full-depth histogram: unsigned 32-bit counts,
 * 2^depth per channel (red, green, blue; one table on monochrome output);
 * null stops it. */
typedef void (*OrvikcamHistogramV2Callback)(const void *counts, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_GetHistogramV2(HOrvikcam h, OrvikcamHistogramV2Callback callback, void *context);
/* The camera's model record; null for a null handle. */
ORVIKCAM_EXPORT const OrvikcamModel *Orvikcam_query_Model(HOrvikcam h);
/* One process mode only: put does nothing, get writes 0 (the handle is not
 * checked). */
ORVIKCAM_EXPORT HRESULT Orvikcam_put_ProcessMode(HOrvikcam h, unsigned mode);
ORVIKCAM_EXPORT HRESULT Orvikcam_get_ProcessMode(HOrvikcam h, unsigned *mode);
/* Orvikcam_StartPullModeWithCallback and Orvikcam_PullImageWithRowPitchV2. */
ORVIKCAM_EXPORT HRESULT DllStartPullModeWithCallback(HOrvikcam h, OrvikcamEventCallback callback, void *context);
ORVIKCAM_EXPORT HRESULT DllPullImageWithRowPitchV2(HOrvikcam h, void *buffer, int bits, int rowPitch,
                                                   OrvikcamFrameInfoV2 *info);

/* Device enumeration and the device tree. */

/* One camera of a first-generation enumeration (264 bytes): model points to
 * the record's compact block, null for cameras whose record was not
 * registered at load (network cameras). */
typedef struct OrvikcamDeviceV1 {
    char16_t displayName[64];
    char16_t id[64];
    const OrvikcamModelV1 *model;
} OrvikcamDeviceV1;

/* The cameras that can be opened now: kernel-driver cameras ("%u-%04x"),
 * WinUSB cameras (the device path before its last '#'; paths longer than 63
 * characters are left out) and the GigE manager's cameras ('~' + key). Equal
 * names get " #n" (or "(IP address)" for network cameras). At most 128
 * entries are written; a null list only counts. Returns the count. */
ORVIKCAM_EXPORT int Orvikcam_EnumV2(OrvikcamDevice *list);
/* Orvikcam_EnumV2. */
ORVIKCAM_EXPORT int DllEnumV2(OrvikcamDevice *list);
/* Without accessories, display names replaced by the cameras' user names. */
ORVIKCAM_EXPORT int Orvikcam_EnumWithName(OrvikcamDevice *list);
/* Without accessories. */
ORVIKCAM_EXPORT int DllEnumCamera(OrvikcamDevice *list);
/* Orvikcam_EnumV2's list with first-generation model pointers. */
ORVIKCAM_EXPORT int Orvikcam_Enum(OrvikcamDeviceV1 *list);

/* Switches the camera's device node off and on again (3 s or more), then
 * opens it with ";updatefw", resets it (option 34) and closes it: the camera
 * is left closed. E_INVALIDARG for a null or empty id, an id of no present
 * camera or an index id of several; E_ACCESSDENIED when the system refuses;
 * E_NOTIMPL without the device-configuration library. */
ORVIKCAM_EXPORT HRESULT Orvikcam_Replug(const char16_t *id);
/* Orvikcam_Replug. */
ORVIKCAM_EXPORT HRESULT DllReplug(const char16_t *id);
/* The driver stack from the camera's node up to the first "ACPI" node, one
 * text per level ("name[provider;version;yyyymmdd;manufacturer;hardware id]").
 * texts must hold 16 buffers of 512 characters: at most 16 texts of at most
 * 511 characters and a NUL are written, deeper levels and longer texts cut.
 * Nothing is written on any failure. */
#define ORVIKCAM_STACK_LEVELS 16
#define ORVIKCAM_STACK_TEXT 512
ORVIKCAM_EXPORT void DllDumpStack(const char16_t *id, char16_t *texts[]);

/* Firmware update from a local update file (16-byte MD5 of the rest, then a
 * scrambled header and images): the camera named by id (cleaned as for
 * Orvikcam_put_Name) is opened by the update itself and closed at the end, so
 * the caller must not hold it open. Blocks the caller for the whole transfer;
 * progress (may be null) gets 0..100 on the caller's thread. The digest is an
 * integrity check, not proof of origin: anyone can write a file that passes.
 * The scramble's constants are this SDK's own, so files of the makers' tool
 * are refused (tests/sdk/orvikcam/ocprobe: ocprobe mkupdate writes files).
 * E_POINTER for a null id or path, E_INVALIDARG for empty ones, a file that
 * is missing, of 1040 bytes or fewer, damaged, badly headed, not for this
 * model or hardware version, or a camera that cannot be opened;
 * E_OUTOFMEMORY when the file cannot be held; 0x80070017 when the written
 * image reads back different. */
typedef void (*OrvikcamProgressCallback)(int percent, void *context);
ORVIKCAM_EXPORT HRESULT Orvikcam_Update(const char16_t *id, const char16_t *path, OrvikcamProgressCallback progress,
                                        void *context);

/* The exported records at their fixed sizes. */
#ifdef __cplusplus
#define ORVIKCAM_SIZE_CHECK(type, size) static_assert(sizeof(type) == (size), #type " is " #size " bytes")
#else
#define ORVIKCAM_SIZE_CHECK(type, size) _Static_assert(sizeof(type) == (size), #type " is " #size " bytes")
#endif
ORVIKCAM_SIZE_CHECK(OrvikcamResolution, 20);
ORVIKCAM_SIZE_CHECK(OrvikcamSize, 8);
ORVIKCAM_SIZE_CHECK(OrvikcamModelV1, 152);
ORVIKCAM_SIZE_CHECK(OrvikcamModel, 504);
ORVIKCAM_SIZE_CHECK(OrvikcamDevice, 264);
ORVIKCAM_SIZE_CHECK(OrvikcamDeviceV1, 264);
ORVIKCAM_SIZE_CHECK(OrvikcamFrameInfo, 40);
ORVIKCAM_SIZE_CHECK(OrvikcamFrameInfoV2, 24);
ORVIKCAM_SIZE_CHECK(OrvikcamBitmapHeader, 40);
ORVIKCAM_SIZE_CHECK(OrvikcamRect, 16);
#undef ORVIKCAM_SIZE_CHECK

#ifdef __cplusplus
}
#endif

#endif
