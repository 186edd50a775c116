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
