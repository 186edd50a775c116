#ifndef ZRCAMERA_H
#define ZRCAMERA_H

/* ZrCamera: the USB3 and GigE camera control SDK, plain C exports (C11).
 *
 * Every export returns an unsigned 32-bit status, 0 for success. IP
 * addresses are 4 bytes a.b.c.d in network order, MAC addresses 6 bytes in
 * transmission order. Callers own every buffer they pass. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZRCAMERA_BUILD)
#define ZR_API __attribute__((visibility("default")))
#else
#define ZR_API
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

/* Device information record (1308 bytes, zero-filled; integers
 * little-endian, texts NUL-terminated within their arrays). */
#define ZR_TRANSPORT_USB 1u
#define ZR_TRANSPORT_GIGE 2u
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

/* Filled by ZR_CC_EnumDevices. The records belong to the library and are
 * released by the next enumeration into the same list; a list used for the
 * first time holds null pointers. */
typedef struct ZrDeviceList {
    uint32_t count;
    ZrDeviceInfo *devices[ZR_MAX_DEVICES];
} ZrDeviceList;

/* Lists the cameras of the transports in mask (bit 0 USB, bit 1 GigE); USB
 * records first. ZR_E_NULL_LIST without a list. */
ZR_API uint32_t ZR_CC_EnumDevices(uint32_t mask, ZrDeviceList *list);

/* Moves the SDK log ("<path>/SDK_00.log"; the folder is made at the next
 * line). The line about the move goes to the old folder. At most 255
 * characters are kept; a null path keeps the folder. Returns 0. */
ZR_API uint32_t ZR_CC_SetSDKLogPath(const char *path);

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

#ifdef __cplusplus
}
#endif

#endif
