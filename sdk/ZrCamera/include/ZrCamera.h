#ifndef ZRCAMERA_H
#define ZRCAMERA_H

/* ZrCamera: the USB3 and GigE camera control SDK, plain C exports (C11).
 *
 * Every export returns an unsigned 32-bit status, 0 for success. IP
 * addresses are 4 bytes a.b.c.d in network order, MAC addresses 6 bytes in
 * transmission order. Callers own every buffer they pass. */

#include <stddef.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZRCAMERA_BUILD)
#define ZR_API __attribute__((visibility("default")))
#else
#define ZR_API
#endif

#ifdef __cplusplus
#define ZR_STATIC_ASSERT(cond, text) static_assert(cond, text)
#else
#define ZR_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Status codes of the whole library. */
#define ZR_OK 0u
#define ZR_E_NULL_OUTPUT 3u
#define ZR_E_NULL_LIST 4096u
#define ZR_E_NO_DEVICE 4097u
#define ZR_E_NOT_OPENED 4098u
#define ZR_E_DEVICE_IN_USE 4099u
#define ZR_E_NULL_HANDLE 4100u
#define ZR_E_BAD_KIND 4101u
#define ZR_E_NULL_DEVICE_INFO 4102u
#define ZR_E_NOT_BOUND 4103u
#define ZR_E_DEVICE_UNUSABLE 4104u
#define ZR_E_GIGE_FRAME 8195u
#define ZR_E_NO_MEMORY 12288u
#define ZR_E_THREAD 24576u
#define ZR_E_LOG_FILE 24578u
#define ZR_E_FILE_CREATE 24579u
#define ZR_E_NOT_SUPPORTED 65534u

/* Image conversion. */
#define ZR_E_IMAGE_SIZE 28673u      /* width or height below 1, or odd */
#define ZR_E_IMAGE_NULL 28675u      /* source or destination missing; gamma out of range */
#define ZR_E_CONVERT_METHOD 28676u  /* method other than 0, 1 or 2 */

/* GigE control (GVCP). */
#define ZR_E_GVCP_NOT_INITIALISED 0x100001u /* no successful discovery since load */
#define ZR_E_GVCP_SEND 0x100002u            /* the request could not be sent */
#define ZR_E_GVCP_FILTER 0x100003u          /* a found camera could not be added to the source filter */
#define ZR_E_GVCP_NACK 0x100004u            /* the answer reports failure or has the wrong form */
#define ZR_E_GVCP_TIMEOUT 0x100005u         /* no answer within the time-out; no frame in time */
#define ZR_E_GVCP_PARAMETER 0x100006u       /* a parameter out of range, a missing buffer or file */
#define ZR_E_GVCP_RECEIVERS_FULL 0x100008u  /* all 64 stream receivers in use */
#define ZR_E_GVCP_NO_RECEIVER 0x100009u     /* no stream receiver for the camera */
#define ZR_E_GVCP_NOT_BLANK 0x10000Cu       /* a firmware block stayed unerased after 5 repeats */

/* Firmware progress states (ZR_CC_GetFirmwarePercentage). */
#define ZR_FIRMWARE_STARTED 1u
#define ZR_FIRMWARE_ERASING 2u
#define ZR_FIRMWARE_WRITING 3u
#define ZR_FIRMWARE_FINISHED 99u
#define ZR_FIRMWARE_FAILED 0xFFFFFFFFu

/* Transport kinds; 0 means not set. */
#define ZR_TRANSPORT_USB 1u
#define ZR_TRANSPORT_GIGE 2u
/* ZR_CC_EnumerateTls: the transports this build supports (bit 0 USB, bit 1 GigE). */
#define ZR_TRANSPORT_MASK 3u

/* The library's version: major 1, minor 1, revision 0, build 1. */
#define ZR_SDK_VERSION 0x01010001u

/* Pixel types. The USB stream also takes 4 and 5 (two bytes per pixel), 7
 * (three bytes) and 16 (one byte). */
typedef enum ZrPixelType {
    ZR_PIXEL_BAYER_RG8 = 0,
    ZR_PIXEL_BAYER_RG10 = 1,
    ZR_PIXEL_BAYER_RG12 = 2,
    ZR_PIXEL_MONO8 = 3,
    ZR_PIXEL_RGB8 = 6
} ZrPixelType;

/* A handle names one camera set; it is valid from ZR_CC_CreateHandle to
 * ZR_CC_DestroyHandle. */
typedef void *ZrHandle;

/* Device information record (1308 bytes, zero-filled; integers
 * little-endian, texts NUL-terminated within their arrays). */
#define ZR_MAX_DEVICES 256
typedef struct ZrDeviceInfo {
    uint16_t reserved0;
    uint16_t reserved1;
    uint32_t macHigh; /* GigE: first three MAC bytes, first in bits 16-23 */
    uint32_t macLow;
    uint32_t transport; /* ZR_TRANSPORT_USB or ZR_TRANSPORT_GIGE */
    /* GigE part */
    uint32_t ipOptions;
    uint32_t ipConfig;
    uint32_t currentIp; /* host order, first octet in the top byte */
    uint32_t reserved2;
    uint32_t reserved3;
    char manufacturerName[32];
    char gigeModelName[32];
    char gigeDeviceVersion[32];
    char manufacturerInfo[48];
    char gigeSerialNumber[16];
    char userDefinedName[16];
    uint32_t localAdapterIp;
    uint8_t reserved4[20];
    /* USB part */
    uint16_t vendorId;
    uint16_t productId;
    uint32_t deviceNumber; /* enumeration index plus the records listed before */
    uint8_t interfaceGuid[16];
    uint8_t reserved5[48];
    char vendorName[64];
    char modelName[64];
    char familyName[64];
    char deviceVersion[64];
    char reservedText[64];
    char serialKey[64]; /* "%08X.%08X" of the DSN, "-", the user id */
    char userId[64];
    uint32_t usable; /* SuperSpeed and the DSN's high word >= 256 */
    uint32_t usbAddress;
    uint32_t usbIndex;
    uint32_t openedElsewhere;
    uint8_t reserved6[536];
} ZrDeviceInfo;

ZR_STATIC_ASSERT(sizeof(ZrDeviceInfo) == 1308, "ZrDeviceInfo is 1308 bytes");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, transport) == 12, "kind at 12");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, currentIp) == 24, "current IP at 24");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, localAdapterIp) == 212, "local adapter at 212");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, vendorId) == 236, "vendor id at 236");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, serialKey) == 628, "serial key at 628");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, usable) == 756, "usable at 756");
ZR_STATIC_ASSERT(offsetof(ZrDeviceInfo, openedElsewhere) == 768, "in use at 768");

/* Filled by ZR_CC_EnumDevices. The records belong to the library and are
 * released by the next enumeration into the same list; a list used for the
 * first time holds null pointers. */
typedef struct ZrDeviceList {
    uint32_t count;
    ZrDeviceInfo *devices[ZR_MAX_DEVICES];
} ZrDeviceList;

/* Frame information handed to the image callback (104 bytes of fields; the
 * library's own records have room for 264). */
typedef struct ZrFrameInfo {
    uint16_t width;
    uint16_t height;
    uint32_t pixelType; /* ZrPixelType */
    uint32_t frameNumber;
    uint32_t reserved0[3];
    uint64_t reserved1;
    uint32_t frameBytes; /* USB: bytes received for the frame */
    uint32_t reserved2[9];
    uint32_t frameTotal; /* USB: complete and incomplete frames; GigE: the frame number */
    uint32_t reserved3[3];
    uint16_t offsetX; /* GigE */
    uint16_t offsetY;
    uint16_t reserved4[2];
    uint32_t incompleteFrames;
    uint32_t reserved5;
} ZrFrameInfo;
ZR_STATIC_ASSERT(sizeof(ZrFrameInfo) == 104, "ZrFrameInfo fields are 104 bytes");
ZR_STATIC_ASSERT(offsetof(ZrFrameInfo, frameBytes) == 32, "frame bytes at 32");
ZR_STATIC_ASSERT(offsetof(ZrFrameInfo, incompleteFrames) == 96, "incomplete frames at 96");
#define ZR_FRAME_INFO_BYTES 264

/* Called on the camera set's thread once per frame; data and record are
 * valid during the call only. */
typedef void (*ZrImageCallback)(unsigned char *data, ZrFrameInfo *info, void *user);
/* Called once when a USB camera is found disconnected, with its USB
 * enumeration index. */
typedef void (*ZrStateCallback)(uint32_t device, void *user);

/* Typed feature values, written only by the reads. */
typedef struct ZrIntValue {
    int32_t current;
    int32_t maximum;
    int32_t minimum;
} ZrIntValue;
typedef struct ZrFloatValue {
    float current;
    float maximum;
    float minimum;
} ZrFloatValue;
#define ZR_ENUM_ENTRIES 64
typedef struct ZrEnumValue {
    uint32_t current;
    uint32_t count; /* valid entries */
    uint32_t entries[ZR_ENUM_ENTRIES];
} ZrEnumValue;
ZR_STATIC_ASSERT(sizeof(ZrEnumValue) == 264, "ZrEnumValue fields are 264 bytes");
#define ZR_STRING_VALUE_BYTES 256

/* ZR_CC_SaveImageToFile. */
#define ZR_IMAGE_FILE_BMP 1u
#define ZR_IMAGE_PATH_BYTES 260
typedef struct ZrSaveImageInfo {
    uint32_t pixelType; /* ZR_PIXEL_MONO8 or ZR_PIXEL_RGB8 */
    uint8_t *data;      /* rows top first, unpadded; left reversed by the save */
    uint32_t reserved0;
    uint16_t width;
    uint16_t height;
    uint32_t fileType; /* ZR_IMAGE_FILE_BMP; another type leaves an empty file */
    uint32_t reserved1;
    char path[ZR_IMAGE_PATH_BYTES]; /* NUL-terminated */
} ZrSaveImageInfo;
ZR_STATIC_ASSERT(offsetof(ZrSaveImageInfo, data) == 8, "data at 8");
ZR_STATIC_ASSERT(offsetof(ZrSaveImageInfo, width) == 20, "width at 20");
ZR_STATIC_ASSERT(offsetof(ZrSaveImageInfo, path) == 32, "path at 32");

/* ZR_CC_ImageFormatConvert: method 0 8-bit Bayer, 1 10-bit, 2 12-bit (16-bit
 * samples, little-endian). The destination holds width x height x 3 bytes,
 * the wide destination (methods 1 and 2) width x height x 3 u32. */
typedef struct ZrConvertInfo {
    uint16_t width;
    uint16_t height;
    uint32_t method;
    const uint8_t *source;
    uint64_t reserved0;
    uint8_t *destination;
    uint64_t reserved1;
    uint32_t *wideDestination;
} ZrConvertInfo;
ZR_STATIC_ASSERT(sizeof(ZrConvertInfo) == 48, "ZrConvertInfo is 48 bytes");

/* ZR_CC_DisplayOneFrame: the first two fields go to the display library
 * unchanged. */
typedef struct ZrDisplayInfo {
    uint64_t window;
    void *data;
    uint32_t reserved0;
    uint16_t width;
    uint16_t height;
    uint32_t pixelType; /* ZR_PIXEL_MONO8 or ZR_PIXEL_RGB8 are shown */
} ZrDisplayInfo;
ZR_STATIC_ASSERT(sizeof(ZrDisplayInfo) == 32, "ZrDisplayInfo is 32 bytes");

/* 0x01010001, with one "Info" line. */
ZR_API uint32_t ZR_CC_GetSDKVersion(void);
/* ZR_TRANSPORT_MASK. */
ZR_API uint32_t ZR_CC_EnumerateTls(void);

/* Lists the cameras of the transports in mask (bit 0 USB, bit 1 GigE); USB
 * records first. ZR_E_NULL_LIST without a list. */
ZR_API uint32_t ZR_CC_EnumDevices(uint32_t mask, ZrDeviceList *list);

/* Handle of the enumerated device the record matches (USB: serial key and
 * product id; GigE: current IP). The same device gives the same handle
 * until it is destroyed. 4102 without a record, 4104 for an unusable USB
 * device, 4097 when no enumerated device matches, 4099 when that position
 * holds another device's open set; the handle is written on success only. */
ZR_API uint32_t ZR_CC_CreateHandle(ZrHandle *handle, const ZrDeviceInfo *info);
/* 4100 for a handle not issued or already destroyed. */
ZR_API uint32_t ZR_CC_DestroyHandle(ZrHandle handle);
/* Copies the handle's whole record; 4100, or 3 without a record. */
ZR_API uint32_t ZR_CC_GetDeviceInfo(ZrHandle handle, ZrDeviceInfo *info);
/* Not supported: 65534. */
ZR_API uint32_t ZR_CC_EnumDevicesEx(uint32_t mask, void *list, void *filter);
/* 1. */
ZR_API uint32_t ZR_CC_IsDeviceAccessible(void *info, uint32_t mode);

/* Moves the SDK log ("<path>/SDK_00.log"; the folder is made at the next
 * line). The line about the move goes to the old folder. 3 for a null path,
 * 24578 for one over 255 bytes (the folder is kept). */
ZR_API uint32_t ZR_CC_SetSDKLogPath(const char *path);

/* Writes Mono8 or RGB8 as a BMP (rows bottom first, each padded to four
 * bytes; Mono8 with a grey palette) and leaves the caller's rows reversed.
 * 3 without data, 65534 for another pixel type, 24579 when the file cannot
 * be written (no partial file is left). The handle is not used. */
ZR_API uint32_t ZR_CC_SaveImageToFile(ZrHandle handle, ZrSaveImageInfo *info);
/* Bayer to 24-bit colour on an open camera's handle: 4100, 4098, 28675 (a
 * buffer missing), 28676 (method), 4101, or the method's status (method 0:
 * 0xFFFFFFFF for a size below 1). */
ZR_API uint32_t ZR_CC_ImageFormatConvert(ZrHandle handle, ZrConvertInfo *info);
/* Hands Mono8 or RGB8 frames to the display library; returns 0 (3 without
 * a record). The handle is not used. */
ZR_API uint32_t ZR_CC_DisplayOneFrame(ZrHandle handle, ZrDisplayInfo *info);

/* Exports of other camera SDKs that this one does not support: each returns
 * 65534, touches nothing and logs nothing. */
#include "ZrCameraUnsupported.h"
#define ZR_DECLARE_P1(name) ZR_API uint32_t name(void *a);
#define ZR_DECLARE_P2(name) ZR_API uint32_t name(void *a, void *b);
#define ZR_DECLARE_PU(name) ZR_API uint32_t name(void *a, uint32_t b);
#define ZR_DECLARE_P3(name) ZR_API uint32_t name(void *a, void *b, uint32_t c);
ZR_UNSUPPORTED_EXPORTS(ZR_DECLARE_P1, ZR_DECLARE_P2, ZR_DECLARE_PU, ZR_DECLARE_P3)
#undef ZR_DECLARE_P1
#undef ZR_DECLARE_P2
#undef ZR_DECLARE_PU
#undef ZR_DECLARE_P3

/* Writes the file (at most 1019904 bytes) into the camera's firmware flash;
 * blocks until done. Progress from another thread through
 * ZR_CC_GetFirmwarePercentage. */
ZR_API uint32_t ZR_CC_GIGEUpdateFirmware(const uint8_t *ip, const char *path);
/* Erases the camera's firmware area and checks it blank. */
ZR_API uint32_t ZR_CC_ClearGIGEFirmware(const uint8_t *ip);
/* State, total and done of the camera's last or running update (0, 0, 0 for
 * a camera never updated). */
ZR_API uint32_t ZR_CC_GetFirmwarePercentage(const uint8_t *ip, uint32_t *state, uint32_t *total, uint32_t *done);
/* Forces the camera with that MAC to the address (mask 255.255.255.0,
 * gateway 0.0.0.0); the camera answers from its new address. Needs a
 * discovery first (ZR_CC_EnumDevices). */
ZR_API uint32_t ZR_CC_ForceIP(const uint8_t *mac, const uint8_t *ip);

/* Typed feature access by name (compared exactly; 64 bytes or more match
 * nothing: 2). Start and End lines as logged; null handle 4100, closed 4098,
 * other transports 4101; a null record or value 3. */
ZR_API uint32_t ZR_CC_GetIntValue(ZrHandle handle, const char *name, ZrIntValue *value);
ZR_API uint32_t ZR_CC_SetIntValue(ZrHandle handle, const char *name, int64_t value);
ZR_API uint32_t ZR_CC_GetEnumValue(ZrHandle handle, const char *name, ZrEnumValue *value);
ZR_API uint32_t ZR_CC_SetEnumValue(ZrHandle handle, const char *name, uint32_t value);
ZR_API uint32_t ZR_CC_GetBoolValue(ZrHandle handle, const char *name, uint8_t *value);
ZR_API uint32_t ZR_CC_SetBoolValue(ZrHandle handle, const char *name, uint8_t value);
/* value: ZR_STRING_VALUE_BYTES; a read writes at most 64 bytes (256 for a
 * USB "DeviceFirmwareVersion": lower-case hex, zero-padded). */
ZR_API uint32_t ZR_CC_GetStringValue(ZrHandle handle, const char *name, char *value);
ZR_API uint32_t ZR_CC_SetStringValue(ZrHandle handle, const char *name, const char *value);
ZR_API uint32_t ZR_CC_GetFloatValue(ZrHandle handle, const char *name, ZrFloatValue *value);
ZR_API uint32_t ZR_CC_SetFloatValue(ZrHandle handle, const char *name, float value);
/* 65534 at once, no log, no argument touched. */
ZR_API uint32_t ZR_GIGE_SetDiscoveryMode(uint32_t mode);
ZR_API uint32_t ZR_GIGE_SetResend(ZrHandle handle, uint32_t a, uint32_t b, uint32_t c);
ZR_API uint32_t ZR_XML_GetGenICamXML(ZrHandle handle, void *buffer, uint32_t size, void *length);
ZR_API uint32_t ZR_XML_GetNodeAccessMode(ZrHandle handle, const void *node, void *mode);
ZR_API uint32_t ZR_XML_GetNodeInterfaceType(ZrHandle handle, const void *node, void *type);

/* A raw 1024-byte command record and its reply (at least 1024 bytes); GigE:
 * nothing, 0. No log line. */
ZR_API uint32_t ZR_CC_SetRecvCommandValue(ZrHandle handle, const uint8_t *request, uint8_t *reply);
/* Firmware version as one 16-bit number (0x0105 for "01.05"). */
ZR_API uint32_t ZR_CC_GetFirmwareVersion(ZrHandle handle, uint32_t *version);
/* Device services, Start and End lines as logged; null handle 4100, closed
 * 4098, other transports 4101. GigE: the frame rate is 0 without effect, the
 * temperature 4101. */
ZR_API uint32_t ZR_CC_SetFrameRate(ZrHandle handle, float fps);
/* Degrees Celsius; a null output 3 before the handle checks. */
ZR_API uint32_t ZR_CC_GetFPGATemp(ZrHandle handle, float *celsius);
/* The camera's factory parameters become its stored ones. */
ZR_API uint32_t ZR_CC_ResetDevice(ZrHandle handle);
/* The camera's I2C and SPI buses. mode: register-address width in the high
 * byte, data width in the low byte, each a number of bits written in hex
 * digits (0x1608: 16-bit register, 8-bit data); others 2. Reads: the first
 * byte received most significant. reply: 1024 bytes of the device's answer.
 * A null value or reply 3 before any traffic. USB SPI: the low byte only,
 * mode and reply unused. */
ZR_API uint32_t ZR_CC_WriteIIC(ZrHandle handle, uint8_t device, uint32_t reg, uint64_t value, uint16_t mode,
                               uint8_t *reply);
ZR_API uint32_t ZR_CC_ReadIIC(ZrHandle handle, uint8_t device, uint32_t reg, uint64_t *value, uint16_t mode);
ZR_API uint32_t ZR_CC_WriteSPI(ZrHandle handle, uint8_t chip, uint32_t reg, uint64_t value, uint16_t mode,
                               uint8_t *reply);
ZR_API uint32_t ZR_CC_ReadSPI(ZrHandle handle, uint8_t chip, uint32_t reg, uint64_t *value, uint16_t mode);

/* Open, stream and trigger. USB open: 4099 when the enumeration found the
 * camera opened by another process. */
ZR_API uint32_t ZR_CC_OpenDevice(ZrHandle handle);
ZR_API uint32_t ZR_CC_OpenDeviceBurn(ZrHandle handle);
/* 0 also for a camera that is gone (its transport is released). */
ZR_API uint32_t ZR_CC_CloseDevice(ZrHandle handle);
ZR_API bool ZR_CC_IsDeviceConnected(ZrHandle handle);
ZR_API bool ZR_CC_IsDeviceGrabbing(ZrHandle handle);
/* One image thread per camera: a second registration replaces callback and
 * user pointer; no callback runs after deregistration returns. */
ZR_API uint32_t ZR_CC_RegisterImageCallBackEx(ZrHandle handle, ZrImageCallback callback, void *user);
ZR_API uint32_t ZR_CC_DeregisterImageCallBackEx(ZrHandle handle);
/* Called once, on the camera's own thread, when the open camera is found
 * gone (with its USB index); it leaves the shared table then. */
ZR_API uint32_t ZR_CC_RegisterStateCallBackEx(ZrHandle handle, ZrStateCallback callback, void *user);
ZR_API uint32_t ZR_CC_DeregisterStateCallBackEx(ZrHandle handle);
ZR_API uint32_t ZR_CC_StartGrabbing(ZrHandle handle);
ZR_API uint32_t ZR_CC_StopGrabbing(ZrHandle handle);
/* *data points into the library's buffer (null for a short frame); 8192
 * with the stream off; no log line. */
ZR_API uint32_t ZR_CC_GetOneFrameTimeout(ZrHandle handle, uint8_t **data, uint32_t size, ZrFrameInfo *info,
                                         uint32_t timeoutMs);
ZR_API uint32_t ZR_CC_SetImageNodeNum(ZrHandle handle, uint32_t count);
ZR_API uint32_t ZR_CC_SetGrabStrategy(ZrHandle handle, uint32_t strategy);
ZR_API uint32_t ZR_CC_SoftTrig(ZrHandle handle);
/* "TriggerSoftware" triggers; "UserSetSave"/"UserSetLoad" GigE only; any
 * other name: nothing, 0. */
ZR_API uint32_t ZR_CC_SetCommandValue(ZrHandle handle, const char *name);
/* Raw GVCP-port datagrams by camera address (needs a discovery first). A
 * null address, data or buffer gives ZR_E_NULL_OUTPUT before any traffic.
 * Send: length bytes to the port, from the SDK's control port of that
 * camera; 0, or 0x100002 when it could not be sent. */
ZR_API uint32_t ZR_CC_GIGE_SendData(const uint8_t *ip, uint32_t port, uint32_t unused, uint32_t length,
                                    const uint8_t *data);
/* The next waiting datagram from the camera to the local port: 1024 bytes of
 * its UDP payload (all zero when none waits); never waits. 0. */
ZR_API uint32_t ZR_CC_GIGE_RecvData(const uint8_t *ip, uint32_t port, uint8_t *buffer);
/* Sends to the camera's port 3956 and waits up to 2000 ms for its answer:
 * 0 with 1024 bytes of it, 0x100002 (not sent) or 0x100004 (no answer,
 * reply zero). */
ZR_API uint32_t ZR_CC_GIGE_SendRecvData(const uint8_t *ip, uint32_t unused1, uint32_t unused2, uint32_t length,
                                        const uint8_t *data, uint8_t *reply);
/* Forces the handle's camera to the address (host order, first octet on
 * top); the camera always gets mask 255.255.255.0 and gateway 0.0.0.0. The
 * handle need not be open. ZR_E_NULL_HANDLE, ZR_E_BAD_KIND for USB. */
ZR_API uint32_t ZR_GIGE_ForceIpEx(ZrHandle handle, uint32_t ip, uint32_t mask, uint32_t gateway);

#ifdef __cplusplus
}
#endif

#endif
