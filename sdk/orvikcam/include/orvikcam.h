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

/* A setting block of an opened network camera by kind letter: DllGigeWrite
 * sends length bytes of data (E_INVALIDARG for null data); DllGigeRead reads
 * length bytes into buffer and gives the byte count or a failure. Cameras
 * that are not network cameras answer E_NOTIMPL; an unknown handle
 * E_INVALIDARG. */
ORVIKCAM_EXPORT HRESULT DllGigeWrite(HOrvikcam h, char kind, unsigned length, const void *data);
ORVIKCAM_EXPORT int DllGigeRead(HOrvikcam h, char kind, unsigned length, void *buffer);

#ifdef __cplusplus
}
#endif

#endif
