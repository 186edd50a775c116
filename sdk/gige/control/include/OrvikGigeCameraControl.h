#ifndef ORVIK_GIGE_CAMERA_CONTROL_H
#define ORVIK_GIGE_CAMERA_CONTROL_H

/*
 * OrvikGigeCameraControl: control of GigE Vision cameras over the packet
 * service OrvikGigeServiceCall. A camera is named by its IPv4 address, 4
 * bytes a, b, c, d of a.b.c.d (network order). Register values and addresses
 * are passed in host order. Time-outs are milliseconds; a negative time-out
 * counts as 0. Every export returns 0 or one of the codes below; outputs are
 * written only on 0. iOrvikGige_EnumDevices starts the packet service: until
 * it has, the operations that talk to a camera answer
 * ORVIK_GIGE_CC_NOT_STARTED. Every export may be called from any thread;
 * commands to one camera run one after another.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVIK_GIGE_CAMERA_CONTROL_BUILD)
#define ORVIK_GIGE_CC_API __attribute__((visibility("default")))
#else
#define ORVIK_GIGE_CC_API
#endif

#define ORVIK_GIGE_CC_OK 0
#define ORVIK_GIGE_CC_NOT_STARTED 0x100001      /* no successful discovery yet, or the service did not start */
#define ORVIK_GIGE_CC_SEND_REFUSED 0x100002     /* the packet service refused the command */
#define ORVIK_GIGE_CC_FILTER_REFUSED 0x100003   /* a discovered address was refused as receive filter */
#define ORVIK_GIGE_CC_BAD_ACK 0x100004          /* the awaited (or a newer) answer failed its checks */
#define ORVIK_GIGE_CC_TIMEOUT 0x100005          /* no fitting answer within the time-out */
#define ORVIK_GIGE_CC_BAD_ARGUMENT 0x100006     /* null pointer, count, length or address out of range */
#define ORVIK_GIGE_CC_NOT_SUPPORTED 0x100007    /* not answered by any export (kept for callers) */
#define ORVIK_GIGE_CC_NO_STREAM_SLOT 0x100008   /* all 64 stream receivers are in use */
#define ORVIK_GIGE_CC_NO_STREAM 0x100009        /* no stream receiver for the camera, or it did not start */
#define ORVIK_GIGE_CC_XML_FAILED 0x10000A       /* register-description XML missing, unreadable or lacking the entry */
#define ORVIK_GIGE_CC_VERIFY_FAILED 0x10000B    /* flash read back differs from the firmware image */

#define ORVIK_GIGE_CC_MAX_DEVICES 64
#define ORVIK_GIGE_CC_READ_BULK_MAX 135
#define ORVIK_GIGE_CC_WRITE_BULK_MAX 67
#define ORVIK_GIGE_CC_MEMORY_MAX 532            /* bytes, multiples of 4 at addresses that are multiples of 4 */

/* One camera's discovery answer: bytes 0-211 of its payload, the numbers at
 * 0, 4, 16 and 20 in host order, the answer's IPv4 source address at 24. */
typedef struct GigeDeviceEntry {
    uint32_t specVersion;           /* major << 16 | minor */
    uint32_t deviceMode;
    uint8_t reserved8[2];
    uint8_t mac[6];
    uint32_t ipConfigOptions;
    uint32_t ipConfigCurrent;
    uint8_t sourceIp[4];            /* where the answer came from (network order) */
    uint8_t reserved28[8];
    uint8_t currentIp[4];
    uint8_t reserved40[12];
    uint8_t subnetMask[4];
    uint8_t reserved56[12];
    uint8_t gateway[4];
    char manufacturerName[32];
    char modelName[32];
    char deviceVersion[32];
    char manufacturerInfo[44];
} GigeDeviceEntry;

/* Discovery keeps at most ORVIK_GIGE_CC_MAX_DEVICES cameras. */
typedef struct GigeDeviceList {
    int32_t count;
    GigeDeviceEntry device[ORVIK_GIGE_CC_MAX_DEVICES];
} GigeDeviceList;

/* A frame's GVSP header and image leader, numbers in host order. */
typedef struct GigeFrameInfo {
    uint16_t status;
    uint16_t blockId;
    uint8_t packetFormat;
    uint8_t packetId[3];            /* big-endian, as received */
    uint8_t reserved[2];
    uint16_t payloadType;
    uint32_t timestampHigh;
    uint32_t timestampLow;
    uint32_t pixelFormat;
    uint32_t width;
    uint32_t height;
    uint32_t offsetX;
    uint32_t offsetY;
    uint16_t paddingX;
    uint16_t paddingY;
} GigeFrameInfo;

#ifdef __cplusplus
static_assert(sizeof(GigeDeviceEntry) == 212, "GigeDeviceEntry is 212 bytes");
static_assert(sizeof(GigeDeviceList) == 4 + 64 * 212, "GigeDeviceList");
static_assert(sizeof(GigeFrameInfo) == 44, "GigeFrameInfo is 44 bytes");
#else
_Static_assert(sizeof(GigeDeviceEntry) == 212, "GigeDeviceEntry is 212 bytes");
_Static_assert(sizeof(GigeDeviceList) == 4 + 64 * 212, "GigeDeviceList");
_Static_assert(sizeof(GigeFrameInfo) == 44, "GigeFrameInfo is 44 bytes");
#endif

/* Discovery and forced IP configuration. EnumDevices restarts the packet
 * service, broadcasts on the subnet of every local address and listens for
 * listenMs; the answering cameras become the library's devices. */
ORVIK_GIGE_CC_API int iOrvikGige_EnumDevices(GigeDeviceList *list, int listenMs);
ORVIK_GIGE_CC_API int iOrvikGige_ForceIp(const unsigned char *mac, const unsigned char *ip,
                                         const unsigned char *mask, const unsigned char *gateway, int timeoutMs);

/* Registers and memory. */
ORVIK_GIGE_CC_API int iOrvikGige_ReadReg(const unsigned char *ip, uint32_t address, uint32_t *value, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_WriteReg(const unsigned char *ip, uint32_t address, uint32_t value, int timeoutMs);
/* count 1 .. ORVIK_GIGE_CC_READ_BULK_MAX; values in request order. */
ORVIK_GIGE_CC_API int iOrvikGige_ReadBulkReg(const unsigned char *ip, int count, const uint32_t *addresses,
                                             uint32_t *values, int timeoutMs);
/* count 1 .. ORVIK_GIGE_CC_WRITE_BULK_MAX. */
ORVIK_GIGE_CC_API int iOrvikGige_WriteBulkReg(const unsigned char *ip, int count, const uint32_t *addresses,
                                              const uint32_t *values, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_ReadMem(const unsigned char *ip, uint32_t address, int count, unsigned char *data,
                                         int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_WriteMem(const unsigned char *ip, uint32_t address, int count,
                                          const unsigned char *data, int timeoutMs);

/* Parameter files: a section of a text file written to the camera.
 * Lines are read lower-cased; a section runs from the line starting with its
 * header ("[sensor]", "[bootstrap]", "[mapping]", "[userdefined]") to the
 * next line starting with "["; spaces are removed, fields split at ",",
 * numbers "0x" and hexadecimal digits (at most 32 bits).
 *   [sensor]       reg=0xID,0xADDRESS,0xVALUE: one block from memory 0x2000,
 *                  address and value widths from the first line's digits (1-4 bytes)
 *   [bootstrap]    name=0xADDRESS,0xBYTES: a memory write of the digit pairs
 *   [mapping]      name=0xA,0xB,0xC,0xD: register A:B (16-bit halves) := C:D
 *   [userdefined]  name=0xA,0xB,0xC: register A:B := C
 * The whole section is checked first: a file that cannot be opened, a
 * section without lines, or any line that does not parse (or a memory write
 * outside its limits) gives ORVIK_GIGE_CC_BAD_ARGUMENT and sends nothing.
 * Otherwise the writes run in file order and the first failure's code ends
 * the download (earlier writes stay). */
ORVIK_GIGE_CC_API int iOrvikGige_DownloadSensorParam(const unsigned char *ip, const char *path, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_DownloadBootStrapParam(const unsigned char *ip, const char *path, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_DownloadMappingParam(const unsigned char *ip, const char *path, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_DownloadUserDefinedParam(const unsigned char *ip, const char *path, int timeoutMs);

/* FPGA firmware into the camera's flash, and its progress. An image of at
 * most 0xF9000 bytes: the flash's [0, 0xF9000) is erased, the image
 * programmed in 256-byte pages and read back (a page that differs gives
 * ORVIK_GIGE_CC_VERIFY_FAILED). Progress (stage, total, done): 1 started,
 * 2 erasing (0xF9000, end of the last erased block), 3 programming and
 * 4 verifying (image length, bytes done), 99 finished, -1 failed; 0, 0, 0
 * for a camera that never downloaded. Readable from any thread meanwhile. */
ORVIK_GIGE_CC_API int iOrvikGige_DownloadFpgaFirmware(const unsigned char *ip, const char *path, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_GetDownloadFpgaFirmwarePercentage(const unsigned char *ip, int *stage, int *total,
                                                                   int *done);

/* Register-description XML and named registers. SetXMLFilePath names a
 * camera's file (the camera must be in the device table: listed by discovery
 * or addressed since). The file is read at every use: root
 * "RegisterDescription" with VendorName "ORVIK", "Group" Comment "RegAddr"
 * holding "Group" Comment "Inq RegAddr" (entries "Integer" Name "<name>_RegAddr"
 * with first child <Value>hex address</Value>) and "Map Inq RegAddr" (Name
 * "<name>", Value the register that receives name's address, written by
 * DownloadSensorMapping in document order). Any failure of the file or a
 * missing entry gives ORVIK_GIGE_CC_XML_FAILED. */
ORVIK_GIGE_CC_API int iOrvikGige_SetXMLFilePath(const unsigned char *ip, const char *path);
ORVIK_GIGE_CC_API int iOrvikGige_ReadCustomReg(const unsigned char *ip, const char *name, uint32_t *value,
                                               int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_WriteCustomReg(const unsigned char *ip, const char *name, uint32_t value,
                                                int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_DownloadSensorMapping(const unsigned char *ip, int timeoutMs);

/* The stream channel ("Deivce" as exported). GrabFrame's image, when not
 * null, must hold 2 x width x height bytes. */
ORVIK_GIGE_CC_API int iOrvikGige_OpenDeivce(const unsigned char *ip, int hostPort, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_CloseDeivce(const unsigned char *ip, int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_GrabFrame(const unsigned char *ip, unsigned char *image, GigeFrameInfo *info,
                                           int timeoutMs);
ORVIK_GIGE_CC_API int iOrvikGige_GetFrameInfo(const unsigned char *ip, GigeFrameInfo *info, int timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
