/* zrcall: every export of libZrCamera once, in C through ZrCamera.h only;
 * last, the first USB camera from open to close with 50 frames delivered.
 *   zrcall FIRMWARE_FILE TOO_LARGE_FILE WORK_FOLDER
 * Prints one line per call: "<export> <status in hex> [outputs]". Without a
 * discovery the library's GVCP client is not started, so calls that would
 * send answer 0x100001; argument and file checks come first. Expects two
 * simulated USB cameras, the second on a USB 2 port; the log and images go
 * to WORK_FOLDER.
 *   zrcall enum-gige
 * The enumeration of both kinds (mask 3), one line per record: kind, current
 * IP, MAC high and low, local adapter. Runs a discovery: only inside a private
 * network namespace.
 *   zrcall grab-gige
 * The GigE camera at 127.0.0.10 as a customer's program drives it: handles by
 * address and by list index, open, features, five frames pulled, ten
 * delivered to the image callback, stop, close. Each frame prints its number,
 * size, pixel type and FNV-1a hash. Only inside a private network namespace.
 *   zrcall firmware FIRMWARE_FILE TOO_LARGE_FILE
 * The firmware exports against three simulated GigE cameras: 127.0.0.10
 * (updated while another thread reads the progress, then moved to 127.0.0.21
 * by ZR_CC_ForceIP), 127.0.0.11 (cleared) and 127.0.0.12 (updated). Runs a
 * discovery: only inside a private network namespace.
 *   zrcall gige-camera [LOG_FOLDER]
 * The first GigE camera from open to destroy: typed reads and writes, the
 * device service and bus exports, 100 callbacks and a pull checked against
 * simgige's pixel pattern (Mono8), deregistration. Only inside a private
 * network namespace. */

#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include "ZrCamera.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* The export under test is called in the argument list, so it has returned before anything is
   printed. The status is shown and not judged: a failing call prints its code and the run goes on,
   for example 65534 as 0xFFFE. */
static void line(const char *name, uint32_t status)
{
    printf("%s 0x%X\n", name, (unsigned)status);
}

/* Path of the library's log, built by handles() once the log folder is set. logSize() reads it, so
   it stays an empty string until then. */
static char g_log[600];

/* Opens the file afresh on each call and takes its length from the end position, or gives -1 when
   it cannot be opened. Two failed opens compare equal, so a log that is absent both times counts
   as not grown. */
static long logSize(void)
{
    FILE *f = fopen(g_log, "rb");
    long n;
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    n = ftell(f);
    fclose(f);
    return n;
}

/* The unsupported exports with null arguments: how many did not answer 65534. */
static int g_unsupportedOther;
/* Number of unsupported exports called, raised by the macros below together with the mismatch
   count, so the printed total follows the export list without being kept by hand. */
static int g_unsupportedCount;
/* One macro for each parameter shape in the ZR_UNSUPPORTED_EXPORTS list. The comparison binds
   tighter than += and gives 0 or 1, so each wrong answer adds one, and the comma then counts the
   call. Each expansion carries its own semicolon, which is why the place of use has none. */
#define ZR_CALL_P1(name) g_unsupportedOther += name(NULL) != ZR_E_NOT_SUPPORTED, ++g_unsupportedCount;
#define ZR_CALL_P2(name) g_unsupportedOther += name(NULL, NULL) != ZR_E_NOT_SUPPORTED, ++g_unsupportedCount;
#define ZR_CALL_PU(name) g_unsupportedOther += name(NULL, 0) != ZR_E_NOT_SUPPORTED, ++g_unsupportedCount;
#define ZR_CALL_P3(name) g_unsupportedOther += name(NULL, NULL, 0) != ZR_E_NOT_SUPPORTED, ++g_unsupportedCount;

/* Goes through the exports that need no opened camera: log path, enumeration, handle creation,
   conversion, saving, display and destruction. The order matters, since the handle calls use the
   list filled by the enumeration and the log check needs the folder set at the start. */
static void handles(const char *folder)
{
    static ZrDeviceList list;
    /* Static storage starts at zero. The blank record relies on that: it is passed as it is for
       the kind 0 case. */
    static ZrDeviceInfo info, gige, blank;
    static ZrSaveImageInfo save;
    static ZrConvertInfo convert;
    static ZrDisplayInfo display;
    static char longPath[300];
    uint8_t mono[6] = {1, 2, 3, 4, 5, 6};
    uint8_t rgb[12] = {0};
    /* The address of info serves as a recognisable non-null marker. If a refused creation wrote to
       its output, even a null, the later comparison would print 0. */
    ZrHandle handle = NULL, again = NULL, untouched = (ZrHandle)&info;
    long before;
    int shown;

    line("ZR_CC_SetSDKLogPath(null)", ZR_CC_SetSDKLogPath(NULL));
    /* Fills exactly 256 bytes. The array is static and 300 long, so byte 256 is still zero and
       ends the string at length 256. */
    memset(longPath, 'a', 256);
    line("ZR_CC_SetSDKLogPath(256 bytes)", ZR_CC_SetSDKLogPath(longPath));
    line("ZR_CC_SetSDKLogPath", ZR_CC_SetSDKLogPath(folder));
    /* The file name has to match the one the library writes in this folder. Otherwise logSize()
       gives -1 before and after, and the growth check prints 0 whatever the library logs. */
    snprintf(g_log, sizeof g_log, "%s/SDK_00.log", folder);
    printf("ZR_CC_GetSDKVersion %u\n", (unsigned)ZR_CC_GetSDKVersion());
    line("ZR_CC_EnumerateTls", ZR_CC_EnumerateTls());
    line("ZR_CC_EnumDevices(usb)", ZR_CC_EnumDevices(1, &list));
    printf("devices %u usable %u %u\n", (unsigned)list.count, (unsigned)list.devices[0]->usable,
           (unsigned)list.devices[1]->usable);
    printf("vendor \"%s\" model \"%s\" family \"%s\" version \"%s\" user \"%s\" serial \"%s\"\n",
           list.devices[0]->vendorName, list.devices[0]->modelName, list.devices[0]->familyName,
           list.devices[0]->deviceVersion, list.devices[0]->userId, list.devices[0]->serialKey);

    line("ZR_CC_CreateHandle(null record)", ZR_CC_CreateHandle(&handle, NULL));
    line("ZR_CC_CreateHandle(USB 2)", ZR_CC_CreateHandle(&handle, list.devices[1]));
    line("ZR_CC_CreateHandle", ZR_CC_CreateHandle(&handle, list.devices[0]));
    line("ZR_CC_CreateHandle(again)", ZR_CC_CreateHandle(&again, list.devices[0]));
    /* The null test is needed because two failed creations would leave both variables null and
       therefore equal. */
    printf("same handle %d\n", handle != NULL && handle == again);
    gige.transport = ZR_TRANSPORT_GIGE;
    /* The address is held with its first octet in the top byte: 0x7F is 127 and 0x0A is 10, so
       this is 127.0.0.10. Up to here this function has enumerated USB cameras only. */
    gige.currentIp = 0x7F00000Au;
    line("ZR_CC_CreateHandle(unknown GigE)", ZR_CC_CreateHandle(&untouched, &gige));
    line("ZR_CC_CreateHandle(kind 0)", ZR_CC_CreateHandle(&untouched, &blank));
    printf("handle untouched %d\n", untouched == (ZrHandle)&info);

    line("ZR_CC_GetDeviceInfo", ZR_CC_GetDeviceInfo(handle, &info));
    /* memcmp covers the whole record, padding and unused text bytes included, so a copy that
       matched only in its visible strings would print 0. */
    printf("record equal %d\n", memcmp(&info, list.devices[0], sizeof info) == 0);
    line("ZR_CC_GetDeviceInfo(null record)", ZR_CC_GetDeviceInfo(handle, NULL));
    line("ZR_CC_GetDeviceInfo(null handle)", ZR_CC_GetDeviceInfo(NULL, &info));
    line("ZR_CC_EnumDevicesEx", ZR_CC_EnumDevicesEx(1, NULL, NULL));
    line("ZR_CC_IsDeviceAccessible", ZR_CC_IsDeviceAccessible(NULL, 0));

    /* A 2 by 2 picture takes four of the six mono bytes, and the destination's 12 bytes give three
       for each of the four pixels. Larger sizes need larger buffers above. */
    convert.width = 2;
    convert.height = 2;
    convert.method = 3;
    convert.source = mono;
    convert.destination = rgb;
    line("ZR_CC_ImageFormatConvert(not opened)", ZR_CC_ImageFormatConvert(handle, &convert));
    line("ZR_CC_ImageFormatConvert(null handle)", ZR_CC_ImageFormatConvert(NULL, &convert));
    line("ZR_CC_ImageFormatConvert(null record)", ZR_CC_ImageFormatConvert(handle, NULL));

    save.pixelType = ZR_PIXEL_MONO8;
    save.data = mono;
    /* 3 by 2 pixels at one byte each use the whole six-byte buffer. */
    save.width = 3;
    save.height = 2;
    save.fileType = ZR_IMAGE_FILE_BMP;
    snprintf(save.path, sizeof save.path, "%s/a.bmp", folder);
    line("ZR_CC_SaveImageToFile", ZR_CC_SaveImageToFile(NULL, &save));
    /* Printed after the save to show whether the export changed the caller's pixels; an unchanged
       buffer reads 1 2 3 / 4 5 6. */
    printf("buffer %u %u %u / %u %u %u\n", mono[0], mono[1], mono[2], mono[3], mono[4], mono[5]);
    save.data = NULL;
    line("ZR_CC_SaveImageToFile(null data)", ZR_CC_SaveImageToFile(NULL, &save));
    line("ZR_CC_SaveImageToFile(null record)", ZR_CC_SaveImageToFile(NULL, NULL));
    /* The data pointer is put back so that the next call differs from the first, successful form
       in its pixel type alone. */
    save.data = mono;
    save.pixelType = 2;
    line("ZR_CC_SaveImageToFile(pixel type 2)", ZR_CC_SaveImageToFile(NULL, &save));

    display.data = mono;
    /* Two pixels in one row need six bytes as RGB8 and two in the one-byte formats, so the same
       six-byte buffer covers each type in the loop. */
    display.width = 2;
    display.height = 1;
    for (shown = 0; shown < 3; ++shown) {
        static const uint32_t types[3] = {ZR_PIXEL_MONO8, ZR_PIXEL_RGB8, ZR_PIXEL_BAYER_RG8};
        display.pixelType = types[shown];
        printf("ZR_CC_DisplayOneFrame(type %u) 0x%X\n", (unsigned)types[shown],
               (unsigned)ZR_CC_DisplayOneFrame(NULL, &display));
    }
    line("ZR_CC_DisplayOneFrame(null record)", ZR_CC_DisplayOneFrame(NULL, NULL));

    /* Taken directly before the unsupported calls, so that only their log output is measured. A
       logging call placed between here and the printout would be counted as theirs. */
    before = logSize();
    ZR_UNSUPPORTED_EXPORTS(ZR_CALL_P1, ZR_CALL_P2, ZR_CALL_PU, ZR_CALL_P3)
    printf("unsupported %d, other answers %d, log grew %d\n", g_unsupportedCount, g_unsupportedOther,
           logSize() != before);

    line("ZR_GIGE_ForceIpEx(null handle)", ZR_GIGE_ForceIpEx(NULL, 0x7F000015u, 0, 0));
    line("ZR_GIGE_ForceIpEx(USB handle)", ZR_GIGE_ForceIpEx(handle, 0x7F000015u, 0, 0));
    line("ZR_CC_DestroyHandle", ZR_CC_DestroyHandle(handle));
    /* The variable still holds the destroyed value, so this call and the last one below pass a
       stale handle, which is a different case from the null handle between them. */
    line("ZR_CC_DestroyHandle(again)", ZR_CC_DestroyHandle(handle));
    line("ZR_CC_DestroyHandle(null)", ZR_CC_DestroyHandle(NULL));
    line("ZR_CC_GetDeviceInfo(destroyed)", ZR_CC_GetDeviceInfo(handle, &info));
}

/* The image callback's count and what the last frame said. */
static volatile int g_frames;
static ZrFrameInfo g_last;
static int g_totalsAgree = 1;

/* Counts the frames delivered to stream() and keeps a copy of the latest record. The count goes up
   as the last step, after the record is stored. */
static void onFrame(unsigned char *data, ZrFrameInfo *info, void *user)
{
    (void)data;
    (void)user;
    g_last = *info;
    /* The total is expected to include the incomplete frames, so a total of 9 with 10 incomplete
       clears the flag. It is not set again afterwards, so one bad record shows in the final
       printout. */
    if (info->frameTotal < info->incompleteFrames)
        g_totalsAgree = 0;
    ++g_frames;
}

/* Does nothing on purpose of its own: it gives the state callback exports a real function to
   register, in both the USB and the GigE run. */
static void onGone(uint32_t device, void *user)
{
    (void)device;
    (void)user;
}

/* The first USB camera from open to close: features, callback delivery of
 * 50 frames, the pull, trigger, commands. */
static void stream(void)
{
    static ZrDeviceList list;
    ZrHandle handle = NULL;
    ZrIntValue width;
    ZrEnumValue format;
    ZrFloatValue gamma;
    uint8_t strobe = 0;
    char text[ZR_STRING_VALUE_BYTES];
    uint8_t request[1024], reply[1024];
    uint8_t *data = NULL;
    ZrFrameInfo info;
    uint32_t version = 0;
    int waits;
    memset(&info, 0, sizeof info);
    /* The conditions are evaluated from left to right and stop at the first failure, so the first
       record is read only after the count is known not to be zero. On failure the remaining lines
       of this part are missing from the output. */
    if (ZR_CC_EnumDevices(1, &list) != 0 || list.count == 0 || ZR_CC_CreateHandle(&handle, list.devices[0]) != 0) {
        printf("no camera\n");
        return;
    }
    line("ZR_CC_OpenDevice", ZR_CC_OpenDevice(handle));
    /* Called while the handle is already open, to show the answer to a second open through the
       other export. */
    line("ZR_CC_OpenDeviceBurn(open)", ZR_CC_OpenDeviceBurn(handle));
    printf("connected %d grabbing %d\n", ZR_CC_IsDeviceConnected(handle), ZR_CC_IsDeviceGrabbing(handle));
    line("ZR_CC_GetIntValue", ZR_CC_GetIntValue(handle, "Width", &width));
    line("ZR_CC_SetIntValue", ZR_CC_SetIntValue(handle, "ExposureTime", 30000));
    line("ZR_CC_GetEnumValue", ZR_CC_GetEnumValue(handle, "PixelFormat", &format));
    line("ZR_CC_SetEnumValue", ZR_CC_SetEnumValue(handle, "TriggerMode", 0));
    line("ZR_CC_GetBoolValue", ZR_CC_GetBoolValue(handle, "StrobeEnable", &strobe));
    line("ZR_CC_SetBoolValue", ZR_CC_SetBoolValue(handle, "StrobeEnable", 0));
    line("ZR_CC_GetFloatValue", ZR_CC_GetFloatValue(handle, "Gamma", &gamma));
    line("ZR_CC_SetFloatValue", ZR_CC_SetFloatValue(handle, "Gamma", 1.0f));
    line("ZR_CC_GetStringValue", ZR_CC_GetStringValue(handle, "DeviceModelName", text));
    line("ZR_CC_SetStringValue", ZR_CC_SetStringValue(handle, "DeviceUserID", "bench-2"));
    line("ZR_CC_GetFirmwareVersion", ZR_CC_GetFirmwareVersion(handle, &version));
    /* The buffer is a local array, so it is cleared first; otherwise the bytes not set below would
       be whatever the stack held. */
    memset(request, 0, sizeof request);
    request[0] = 0x80;
    request[3] = 1;
    request[4] = 1;
    line("ZR_CC_SetRecvCommandValue", ZR_CC_SetRecvCommandValue(handle, request, reply));
    printf("width %d format %u gamma %.2f model %s version 0x%X\n", (int)width.current, (unsigned)format.current,
           gamma.current, text, (unsigned)version);
    /* Pulled before grabbing starts. The same data pointer is passed again after the stop and
       printed there, so a pointer set by either call would show. */
    line("ZR_CC_GetOneFrameTimeout(stream off)", ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 1000));
    line("ZR_CC_RegisterStateCallBackEx", ZR_CC_RegisterStateCallBackEx(handle, onGone, NULL));
    /* Registered before grabbing starts, so that the callback is in place when the first frame
       arrives. */
    line("ZR_CC_RegisterImageCallBackEx", ZR_CC_RegisterImageCallBackEx(handle, onFrame, NULL));
    line("ZR_CC_SetImageNodeNum", ZR_CC_SetImageNodeNum(handle, 5));
    line("ZR_CC_SetGrabStrategy", ZR_CC_SetGrabStrategy(handle, 1));
    line("ZR_CC_StartGrabbing", ZR_CC_StartGrabbing(handle));
    /* Polls every 10 ms and gives up after 2000 rounds, about 20 seconds, so a camera that
       delivers nothing ends in a smaller printed count and not in a hang. */
    for (waits = 0; g_frames < 50 && waits < 2000; ++waits) {
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    /* Frames go on arriving between the last poll and this line, so the count is capped at 50 to
       keep the output the same from run to run. */
    printf("callbacks %d %ux%u type %u totals agree %d\n", g_frames >= 50 ? 50 : g_frames, (unsigned)g_last.width,
           (unsigned)g_last.height, (unsigned)g_last.pixelType, g_totalsAgree);
    line("ZR_CC_DeregisterImageCallBackEx", ZR_CC_DeregisterImageCallBackEx(handle));
    line("ZR_CC_SoftTrig", ZR_CC_SoftTrig(handle));
    line("ZR_CC_SetCommandValue", ZR_CC_SetCommandValue(handle, "UserSetLoad"));
    line("ZR_CC_StopGrabbing", ZR_CC_StopGrabbing(handle));
    line("ZR_CC_GetOneFrameTimeout(stopped)", ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 1000));
    printf("data %s\n", data ? "set" : "null");
    line("ZR_CC_DeregisterStateCallBackEx", ZR_CC_DeregisterStateCallBackEx(handle));
    line("ZR_CC_CloseDevice", ZR_CC_CloseDevice(handle));
    line("ZR_CC_GetOneFrameTimeout(closed)", ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 1000));
    line("ZR_GIGE_SetDiscoveryMode", ZR_GIGE_SetDiscoveryMode(1));
    line("ZR_GIGE_SetResend", ZR_GIGE_SetResend(NULL, 1, 2, 3));
    line("ZR_XML_GetGenICamXML", ZR_XML_GetGenICamXML(NULL, NULL, 0, NULL));
    line("ZR_XML_GetNodeAccessMode", ZR_XML_GetNodeAccessMode(NULL, NULL, NULL));
    line("ZR_XML_GetNodeInterfaceType", ZR_XML_GetNodeInterfaceType(NULL, NULL, NULL));
    line("ZR_CC_DestroyHandle(stream)", ZR_CC_DestroyHandle(handle));
}

/* Enumerates both kinds, then runs a raw exchange for each GigE record found. It returns 0 in
   every case, so a failure has to be read from the printed statuses. */
static int enumGige(void)
{
    static ZrDeviceList list;
    uint32_t i;
    line("ZR_CC_EnumDevices(3)", ZR_CC_EnumDevices(3, &list));
    printf("devices %u\n", (unsigned)list.count);
    for (i = 0; i < list.count; ++i) {
        const ZrDeviceInfo *d = list.devices[i];
        /* The precision of 32 stops the print at the end of a version field that fills its space
           without a terminator. USB records print an empty version. */
        printf("kind %u ip 0x%08X mac 0x%06X 0x%06X local 0x%08X version \"%.32s\"\n", (unsigned)d->transport,
               (unsigned)d->currentIp, (unsigned)d->macHigh, (unsigned)d->macLow, (unsigned)d->localAdapterIp,
               d->transport == ZR_TRANSPORT_GIGE ? d->gigeDeviceVersion : "");
    }
    for (i = 0; i < list.count; ++i)
        if (list.devices[i]->transport == ZR_TRANSPORT_GIGE) {
            static uint8_t reply[1024];
            const uint8_t camera[4] = {127, 0, 0, 10}, silent[4] = {127, 0, 0, 99};
            /* Sent byte for byte to both addresses. Byte 7 is 7, and byte 7 of the reply is the
               one printed as the id, so a matching answer shows id 7. */
            const uint8_t readReg[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x07, 0x00, 0x00, 0x09, 0x38};
            ZrHandle handle = NULL;
            int zero = 1, k;
            line("ZR_CC_CreateHandle(GigE)", ZR_CC_CreateHandle(&handle, list.devices[i]));
            line("ZR_GIGE_ForceIpEx(not opened)", ZR_GIGE_ForceIpEx(handle, 0x7F00000Au, 0xFFFF0000u, 0x7F0000FEu));
            line("ZR_CC_GIGE_SendRecvData", ZR_CC_GIGE_SendRecvData(camera, 0, 0, sizeof readReg, readReg, reply));
            /* These reply bytes are printed whatever status the call gave. The buffer is static,
               so on the first pass they read as zero if nothing was written. */
            printf("reply code 0x%02X%02X id %u value 0x%02X%02X\n", reply[2], reply[3], (unsigned)reply[7],
                   reply[10], reply[11]);
            /* Overwrites the previous answer with 0xAA, so zeros found afterwards must have been
               written by the call to the silent address. */
            memset(reply, 0xAA, sizeof reply);
            line("ZR_CC_GIGE_SendRecvData(silent)", ZR_CC_GIGE_SendRecvData(silent, 0, 0, sizeof readReg, readReg, reply));
            for (k = 0; k < 1024; ++k)
                zero &= reply[k] == 0;
            printf("reply zero %d\n", zero);
            line("ZR_CC_DestroyHandle", ZR_CC_DestroyHandle(handle));
        }
    return 0;
}

/* FNV-1a over the frame's bytes. */
static uint32_t frameHash(const uint8_t *data, uint32_t size)
{
    /* Starts from the standard 32-bit offset basis and relies on unsigned wrap-around in the
       multiplication. The single byte 0x61 gives 0xE40C292C; a size of 0 returns the basis
       0x811C9DC5 without reading the data. */
    uint32_t h = 2166136261u, i;
    for (i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

/* Sets both the number of frames waited for and the length of the two arrays below, so the two
   cannot drift apart. */
#define GIGE_CALLBACK_FRAMES 10

/* What the GigE image callback saw, read after deregistration. */
static volatile int g_gigeCalls;
/* Record and hash of a kept frame share the same index, in order of arrival. */
static ZrFrameInfo g_gigeInfo[GIGE_CALLBACK_FRAMES];
static uint32_t g_gigeHash[GIGE_CALLBACK_FRAMES];
static uint32_t g_gigeLost;

/* A lost frame repeats the last one with a higher incomplete count: not kept. */
static void onGigeFrame(unsigned char *data, ZrFrameInfo *info, void *user)
{
    /* The slot to fill is the count before this frame. The count is raised in the last line, after
       the record and hash are stored. */
    const int n = g_gigeCalls;
    (void)user;
    /* Compares with the incomplete count of the previous call. Going from 0 to 1 drops this call
       and remembers 1; the next frame, still at 1, is kept. A first frame that arrives with a
       count other than 0 is dropped as well. */
    if (info->incompleteFrames != g_gigeLost) {
        g_gigeLost = info->incompleteFrames;
        return;
    }
    /* Later frames are still counted but not stored, so the arrays cannot be overrun while the
       main thread is on its way to deregister. The hash takes width times height bytes, that is
       one byte per pixel. */
    if (n < GIGE_CALLBACK_FRAMES) {
        g_gigeInfo[n] = *info;
        g_gigeHash[n] = frameHash(data, (uint32_t)info->width * info->height);
    }
    g_gigeCalls = n + 1;
}

/* What the GigE callback saw: frames whose pixels follow the camera's
 * pattern for their block id (byte i of block b: i * 31 + b * 17 + 1 +
 * i / 256), numbered as their total (the callback's record only), offsets
 * from the leader. */
static volatile int g_gigeFrames, g_gigeFaults, g_gigeOffsets;
/* Last frame number and incomplete count of the gige-camera run. The grab-gige run keeps its own
   count in g_gigeLost. */
static uint32_t g_gigeLastNumber, g_cameraLost;

/* Gives 1 for another pixel type or at the first byte that differs, otherwise 0. For block 2, byte
   300 must be 300 * 31 + 2 * 17 + 1 + 1 = 9336, which is 120 once cut to eight bits. The i / 256
   term keeps the pattern from repeating every 256 bytes. */
static int patternFault(const unsigned char *data, const ZrFrameInfo *info)
{
    size_t i, n = (size_t)info->width * info->height;
    int bad = info->pixelType != ZR_PIXEL_MONO8;
    for (i = 0; i < n && !bad; ++i)
        bad = data[i] != (uint8_t)(i * 31 + info->frameNumber * 17 + 1 + (i >> 8));
    return bad;
}

/* Checks frames as they arrive instead of storing them. A frame adds at most one fault, however
   many of its conditions fail, and a lost frame counts as a callback without being checked. */
static void onGigeCameraFrame(unsigned char *data, ZrFrameInfo *info, void *user)
{
    int bad = 0;
    (void)user;
    if (info->incompleteFrames != g_cameraLost)
        g_cameraLost = info->incompleteFrames; /* a lost frame repeats the last one */
    else
        bad = patternFault(data, info) || info->frameTotal != info->frameNumber ||
              info->frameNumber <= g_gigeLastNumber;
    g_gigeFaults += bad;
    /* Packs both offsets into one number for printing: 16 and 8 become 16008. The two stay
       readable while the vertical offset is below 1000. */
    g_gigeOffsets = info->offsetX * 1000 + info->offsetY;
    /* The next complete frame must have a higher number, so a repeated or reordered block is a
       fault. It starts at 0, which means the first block must be at least 1. */
    g_gigeLastNumber = info->frameNumber;
    ++g_gigeFrames;
}

/* The time unit of the GigE waiting loops: 10,000,000 ns is 10 ms, so 3000 rounds last about 30
   seconds. A signal can cut one pause short, since the remaining time is not slept. */
static void pause10ms(void)
{
    struct timespec pause = {0, 10000000};
    nanosleep(&pause, NULL);
}

/* Uses one opened camera twice, first by pulling frames and then through the callback, with a stop
   between the two. It returns 1 only when no device is found; other failures show in the printed
   lines. */
static int grabGige(void)
{
    static ZrDeviceList list;
    ZrDeviceInfo byAddress;
    ZrHandle handle = NULL, addressed = NULL;
    ZrIntValue width, height;
    ZrEnumValue format;
    ZrFrameInfo info;
    uint8_t *data = NULL;
    /* Starts as a failure so that the bounded retry loops run at least once; later loops set it
       back to 1 for the same reason. */
    uint32_t rc = 1, incomplete;
    int attempt, pulled = 0, tries, calls, i;
    /* The discovery listens 300 ms: repeated (bounded) while nothing answers. */
    for (attempt = 0; attempt < 10 && (rc != 0 || list.count == 0); ++attempt)
        rc = ZR_CC_EnumDevices(2, &list);
    line("ZR_CC_EnumDevices(2)", rc);
    printf("devices %u\n", (unsigned)list.count);
    if (list.count == 0)
        return 1;
    /* Only the kind and the address are filled in; the rest stays zero. This is the record a
       program would build when it knows the camera's address and has no list entry at hand. */
    memset(&byAddress, 0, sizeof byAddress);
    byAddress.transport = ZR_TRANSPORT_GIGE;
    byAddress.currentIp = 0x7F00000Au;
    line("ZR_CC_CreateHandle(by address)", ZR_CC_CreateHandle(&addressed, &byAddress));
    line("ZR_CC_CreateHandle(by index)", ZR_CC_CreateHandle(&handle, list.devices[0]));
    printf("same handle %d\n", addressed == handle && handle != NULL);
    /* Cleared because the pulling loop reads the incomplete count from this record before the
       first frame has filled it. */
    memset(&info, 0, sizeof info);
    line("ZR_CC_GetOneFrameTimeout(not opened)", ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 1000));
    /* The open's exchanges wait 20 ms for each answer: repeated (bounded) on a busy machine. */
    for (attempt = 0, rc = 1; attempt < 10 && rc != 0; ++attempt)
        rc = ZR_CC_OpenDevice(handle);
    line("ZR_CC_OpenDevice", rc);
    printf("connected %d grabbing %d\n", ZR_CC_IsDeviceConnected(handle), ZR_CC_IsDeviceGrabbing(handle));
    line("ZR_CC_GetIntValue(Width)", ZR_CC_GetIntValue(handle, "Width", &width));
    line("ZR_CC_GetIntValue(Height)", ZR_CC_GetIntValue(handle, "Height", &height));
    line("ZR_CC_GetEnumValue(PixelFormat)", ZR_CC_GetEnumValue(handle, "PixelFormat", &format));
    printf("width %d height %d format 0x%X\n", (int)width.current, (int)height.current, (unsigned)format.current);

    /* Pulled: a lost frame leaves the previous one and counts as incomplete. */
    line("ZR_CC_StartGrabbing", ZR_CC_StartGrabbing(handle));
    printf("grabbing %d\n", ZR_CC_IsDeviceGrabbing(handle));
    /* Stops after five kept frames or 50 attempts. Both bounds are needed, since an attempt that
       fails or meets a lost frame does not raise the kept count. */
    for (tries = 0; tries < 50 && pulled < 5; ++tries) {
        /* The record still holds the count from the previous attempt. If it was 2 and the pull
           brings 3, the frame is skipped, and the next attempt compares with 3. */
        incomplete = info.incompleteFrames;
        if (ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 3000) != 0 || info.incompleteFrames != incomplete ||
            !data)
            continue;
        printf("frame %u %ux%u type %u hash 0x%08X\n", (unsigned)info.frameNumber, (unsigned)info.width,
               (unsigned)info.height, (unsigned)info.pixelType,
               (unsigned)frameHash(data, (uint32_t)info.width * info.height));
        ++pulled;
    }
    printf("pulled %d\n", pulled);
    line("ZR_CC_StopGrabbing", ZR_CC_StopGrabbing(handle));

    /* Delivered to the callback on the library's thread. */
    line("ZR_CC_RegisterImageCallBackEx", ZR_CC_RegisterImageCallBackEx(handle, onGigeFrame, NULL));
    line("ZR_CC_StartGrabbing(callback)", ZR_CC_StartGrabbing(handle));
    for (tries = 0; tries < 3000 && g_gigeCalls < GIGE_CALLBACK_FRAMES; ++tries)
        pause10ms();
    line("ZR_CC_DeregisterImageCallBackEx", ZR_CC_DeregisterImageCallBackEx(handle));
    /* Taken after deregistration, so it serves both as the bound for reading the stored frames and
       as the reference for the check that no more arrive. */
    calls = g_gigeCalls;
    printf("callbacks %d\n", calls >= GIGE_CALLBACK_FRAMES ? GIGE_CALLBACK_FRAMES : calls);
    for (i = 0; i < calls && i < GIGE_CALLBACK_FRAMES; ++i)
        printf("callback %u %ux%u type %u hash 0x%08X\n", (unsigned)g_gigeInfo[i].frameNumber,
               (unsigned)g_gigeInfo[i].width, (unsigned)g_gigeInfo[i].height, (unsigned)g_gigeInfo[i].pixelType,
               (unsigned)g_gigeHash[i]);
    /* Waits about 200 ms with the stream still running, which gives a late callback time to show
       up as a changed count. */
    for (tries = 0; tries < 20; ++tries)
        pause10ms();
    printf("none after deregistration %d\n", g_gigeCalls == calls);
    line("ZR_CC_StopGrabbing(callback)", ZR_CC_StopGrabbing(handle));
    printf("grabbing %d\n", ZR_CC_IsDeviceGrabbing(handle));
    for (attempt = 0, rc = 1; attempt < 10 && rc != 0; ++attempt)
        rc = ZR_CC_CloseDevice(handle);
    line("ZR_CC_CloseDevice", rc);
    line("ZR_CC_GetOneFrameTimeout(closed)", ZR_CC_GetOneFrameTimeout(handle, &data, 0, &info, 1000));
    line("ZR_CC_DestroyHandle", ZR_CC_DestroyHandle(handle));
    /* When both creations gave the same handle, this passes one that has just been destroyed, so
       it shows the answer to a second destroy. */
    line("ZR_CC_DestroyHandle(again)", ZR_CC_DestroyHandle(addressed));
    return 0;
}

/* What another thread saw of one camera's firmware progress while an update
 * ran: the states in their order, the erase and write counts. */
struct ProgressWatch {
    /* Borrowed: it points at an array local to firmware(), which joins the thread before it
       returns. */
    const uint8_t *ip;
    /* The one field both threads use while the update runs. The results below are written by the
       watching thread and read after the join, so they need no lock. */
    atomic_int stop;
    uint32_t states[16];
    int stateCount;
    uint32_t eraseSeen, eraseLast, eraseTotal;
    /* Stays 1 while each new erase count is higher than the one before. It has to be set to 1
       before the thread starts, because the thread only combines into it with &= and could not
       raise it from 0. */
    int eraseRising;
    uint32_t written[64];
    int writtenCount;
    uint32_t writeTotal;
    int failedReads;
};

/* Polls about once a millisecond and records a reading only when the state or the done count has
   changed. States shorter than the poll interval can be missed, so the result is a sample of the
   progress and not a full trace. */
static void *watchProgress(void *arg)
{
    struct ProgressWatch *w = arg;
    uint32_t lastState = 0, lastDone = 0;
    /* Makes the first successful reading count as a change even when it is state 0 with 0 done,
       which equals the starting values. */
    int first = 1;
    while (!atomic_load(&w->stop)) {
        struct timespec pause = {0, 1000000};
        uint32_t state = 0, total = 0, done = 0;
        if (ZR_CC_GetFirmwarePercentage(w->ip, &state, &total, &done) != 0) {
            /* A failed read leaves the last state and count as they were, so the next good reading
               is compared with the last good one. */
            ++w->failedReads;
        } else if (first || state != lastState || done != lastDone) {
            /* A new done count within the same state adds no entry here, so the list holds the
               sequence of states. Changes beyond 16 are dropped. */
            if ((first || state != lastState) && w->stateCount < 16)
                w->states[w->stateCount++] = state;
            if (state == 2) {
                /* The first erase reading is accepted whatever its value. After that 0x10000 then
                   0x20000 keeps the flag, while a lower or equal count clears it for good. */
                w->eraseRising &= w->eraseSeen == 0 || done > w->eraseLast;
                ++w->eraseSeen;
                w->eraseLast = done;
                w->eraseTotal = total;
            } else if (state == 3 && w->writtenCount < 64) {
                w->written[w->writtenCount++] = done;
                w->writeTotal = total;
            }
            first = 0;
            lastState = state;
            lastDone = done;
        }
        nanosleep(&pause, NULL);
    }
    return NULL;
}

/* The outputs start at 7, so a value the call did not write shows as 7 in the line. */
static void progressLine(const uint8_t *ip)
{
    uint32_t state = 7, total = 7, done = 7;
    uint32_t status = ZR_CC_GetFirmwarePercentage(ip, &state, &total, &done);
    printf("progress 0x%X %u %u %u\n", (unsigned)status, (unsigned)state, (unsigned)total, (unsigned)done);
}

/* Runs the firmware exports in a fixed order: a refused file, a watched update, a clear, an update
   on a third camera, then the address change. It returns 1 only when the watching thread cannot be
   started. */
static int firmware(const char *file, const char *tooLarge)
{
    static ZrDeviceList list;
    static struct ProgressWatch watch;
    const uint8_t updated[4] = {127, 0, 0, 10}, cleared[4] = {127, 0, 0, 11}, failing[4] = {127, 0, 0, 12};
    const uint8_t mac[6] = {0x02, 0x54, 0x56, 0x47, 0x56, 0x0A};
    const uint8_t moved[4] = {127, 0, 0, 21};
    const uint8_t readReg[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x09, 0x38};
    static uint8_t reply[1024];
    pthread_t thread;
    uint32_t status;
    int attempt, i;
    /* The discovery starts the client; it listens 300 ms, so a camera that
     * answers late on a busy machine is looked for again (bounded). */
    for (attempt = 0; attempt < 10; ++attempt)
        if (ZR_CC_EnumDevices(2, &list) == 0 && list.count >= 3)
            break;
    printf("devices %u\n", (unsigned)list.count);

    /* Done before the watching thread exists, so the record this refusal leaves is the first thing
       the thread may see; the printing loop below leaves that entry out. */
    line("ZR_CC_GIGEUpdateFirmware(too large)", ZR_CC_GIGEUpdateFirmware(updated, tooLarge));
    progressLine(updated);

    /* The structure is filled in completely before the thread is created, since the thread reads
       the address and the stop flag at once. */
    watch.ip = updated;
    watch.eraseRising = 1;
    atomic_store(&watch.stop, 0);
    if (pthread_create(&thread, NULL, watchProgress, &watch) != 0) {
        printf("no thread\n");
        return 1;
    }
    /* Blocks this thread until the update has ended, which is why the progress has to be read from
       another one. */
    status = ZR_CC_GIGEUpdateFirmware(updated, file);
    /* Set after the update has returned, so the thread polls for its whole length. The join must
       come before any of the results are read. */
    atomic_store(&watch.stop, 1);
    pthread_join(thread, NULL);
    line("ZR_CC_GIGEUpdateFirmware", status);
    /* Whether the poll catches the old failure at the start or the final state at the end depends
       on timing, so leaving both out keeps the printed list the same between runs. */
    printf("states");
    /* Leaving out the failed record of the call before and the last one. */
    for (i = 0; i < watch.stateCount; ++i)
        if (!(i == 0 && watch.states[i] == 0xFFFFFFFFu) && !(i == watch.stateCount - 1 && watch.states[i] == 99))
            printf(" %u", (unsigned)watch.states[i]);
    printf("\nerasing %u last 0x%X total 0x%X rising %d\n", (unsigned)watch.eraseSeen, (unsigned)watch.eraseLast,
           (unsigned)watch.eraseTotal, watch.eraseRising);
    printf("writing total %u:", (unsigned)watch.writeTotal);
    for (i = 0; i < watch.writtenCount; ++i)
        printf(" %u", (unsigned)watch.written[i]);
    printf("\nfailed reads %d\n", watch.failedReads);
    progressLine(updated);

    line("ZR_CC_ClearGIGEFirmware(five failed checks)", ZR_CC_ClearGIGEFirmware(cleared));
    line("ZR_CC_GIGEUpdateFirmware(six failed checks)", ZR_CC_GIGEUpdateFirmware(failing, file));
    progressLine(failing);

    line("ZR_CC_ForceIP", ZR_CC_ForceIP(mac, moved));
    line("ZR_CC_GIGE_SendRecvData(moved)", ZR_CC_GIGE_SendRecvData(moved, 0, 0, sizeof readReg, readReg, reply));
    printf("reply code 0x%02X%02X value 0x%02X%02X\n", reply[2], reply[3], reply[10], reply[11]);
    return 0;
}

/* Takes one camera through its whole life and repeats several calls before opening and after
   closing to show their answers in those states. Features are mostly written and then read back,
   so the printed values come from the camera side and not from the arguments. */
static int gigeCamera(const char *logFolder)
{
    static ZrDeviceList list;
    static uint8_t request[1024], reply[1024];
    ZrHandle handle = NULL;
    ZrIntValue width, height;
    ZrEnumValue format;
    ZrFloatValue ratio[3], gamma;
    ZrIntValue exposure;
    ZrFrameInfo pulled;
    /* 7 is neither of the two switch values, so a read that leaves the output alone is visible in
       the printed line. */
    uint8_t *data = NULL, strobe = 7;
    char model[ZR_STRING_VALUE_BYTES], firmware[ZR_STRING_VALUE_BYTES], user[ZR_STRING_VALUE_BYTES];
    uint32_t version = 0, attempt, i, untouched = 1, rc = 0;
    uint64_t value = 0;
    float celsius = 0;
    int waits, frames;
    memset(&pulled, 0, sizeof pulled);
    if (logFolder)
        ZR_CC_SetSDKLogPath(logFolder);
    /* The discovery listens 300 ms: a busy machine may miss an answer. */
    for (attempt = 0; attempt < 10 && list.count == 0; ++attempt)
        ZR_CC_EnumDevices(2, &list);
    printf("devices %u\n", (unsigned)list.count);
    if (list.count == 0)
        return 1;
    line("ZR_CC_CreateHandle", ZR_CC_CreateHandle(&handle, list.devices[0]));
    line("ZR_CC_GetFPGATemp(closed)", ZR_CC_GetFPGATemp(handle, &celsius));
    line("ZR_CC_ResetDevice(closed)", ZR_CC_ResetDevice(handle));
    line("ZR_CC_SetRecvCommandValue(closed)", ZR_CC_SetRecvCommandValue(handle, request, reply));
    line("ZR_CC_OpenDevice", ZR_CC_OpenDevice(handle));

    line("ZR_CC_GetIntValue(Width)", ZR_CC_GetIntValue(handle, "Width", &width));
    line("ZR_CC_GetIntValue(Height)", ZR_CC_GetIntValue(handle, "Height", &height));
    line("ZR_CC_GetEnumValue(PixelFormat)", ZR_CC_GetEnumValue(handle, "PixelFormat", &format));
    line("ZR_CC_GetStringValue(DeviceModelName)", ZR_CC_GetStringValue(handle, "DeviceModelName", model));
    line("ZR_CC_GetStringValue(DeviceFirmwareVersion)",
         ZR_CC_GetStringValue(handle, "DeviceFirmwareVersion", firmware));
    line("ZR_CC_GetFirmwareVersion", ZR_CC_GetFirmwareVersion(handle, &version));
    printf("width %d height %d format %u model \"%s\" firmware \"%s\" version %u\n", (int)width.current,
           (int)height.current, (unsigned)format.current, model, firmware, (unsigned)version);
    line("ZR_CC_SetStringValue(DeviceUserID)", ZR_CC_SetStringValue(handle, "DeviceUserID", "bench-9"));
    line("ZR_CC_GetStringValue(DeviceUserID)", ZR_CC_GetStringValue(handle, "DeviceUserID", user));
    line("ZR_CC_SetEnumValue(BalanceWhiteAuto)", ZR_CC_SetEnumValue(handle, "BalanceWhiteAuto", 1));
    /* The three ratios are read after the white balance mode is written, and their statuses are
       not printed; only the values appear. */
    ZR_CC_GetFloatValue(handle, "BalanceWhiteRatioR", &ratio[0]);
    ZR_CC_GetFloatValue(handle, "BalanceWhiteRatioG", &ratio[1]);
    ZR_CC_GetFloatValue(handle, "BalanceWhiteRatioB", &ratio[2]);
    printf("user \"%s\" ratios %.3f %.3f %.3f\n", user, ratio[0].current, ratio[1].current, ratio[2].current);
    line("ZR_CC_SetFloatValue(Gamma)", ZR_CC_SetFloatValue(handle, "Gamma", 0.45f));
    line("ZR_CC_GetFloatValue(Gamma)", ZR_CC_GetFloatValue(handle, "Gamma", &gamma));
    line("ZR_CC_SetIntValue(ExposureTime)", ZR_CC_SetIntValue(handle, "ExposureTime", 20000));
    line("ZR_CC_GetIntValue(ExposureTime)", ZR_CC_GetIntValue(handle, "ExposureTime", &exposure));
    line("ZR_CC_SetBoolValue(StrobeEnable)", ZR_CC_SetBoolValue(handle, "StrobeEnable", 0));
    line("ZR_CC_GetBoolValue(StrobeEnable)", ZR_CC_GetBoolValue(handle, "StrobeEnable", &strobe));
    printf("gamma %.3f exposure %d strobe %u\n", gamma.current, (int)exposure.current, (unsigned)strobe);
    /* Written through the integer export and read back through the enumeration one, so both have
       to reach the same feature for the printed value to be 2. */
    line("ZR_CC_SetIntValue(ReverseXY)", ZR_CC_SetIntValue(handle, "ReverseXY", 2));
    line("ZR_CC_GetEnumValue(ReverseXY)", ZR_CC_GetEnumValue(handle, "ReverseXY", &format));
    printf("reverse %u\n", (unsigned)format.current);
    line("ZR_CC_SetEnumValue(UserSetSelector)", ZR_CC_SetEnumValue(handle, "UserSetSelector", 1));
    line("ZR_CC_GetEnumValue(UserSetSelector)", ZR_CC_GetEnumValue(handle, "UserSetSelector", &format));
    printf("user set %u\n", (unsigned)format.current);

    line("ZR_CC_GetFPGATemp", ZR_CC_GetFPGATemp(handle, &celsius));
    line("ZR_CC_GetFPGATemp(null)", ZR_CC_GetFPGATemp(handle, NULL));
    line("ZR_CC_GetFirmwareVersion(null)", ZR_CC_GetFirmwareVersion(handle, NULL));
    line("ZR_CC_SetFrameRate", ZR_CC_SetFrameRate(handle, 25.0f));
    /* The fill lets the loop below tell an untouched reply from one that was cleared: a single
       byte other than 0xAA turns the result to 0. */
    memset(reply, 0xAA, sizeof reply);
    line("ZR_CC_SetRecvCommandValue", ZR_CC_SetRecvCommandValue(handle, request, reply));
    for (i = 0; i < sizeof reply; ++i)
        untouched &= reply[i] == 0xAA;
    printf("reply untouched %u\n", (unsigned)untouched);

    line("ZR_CC_WriteIIC", ZR_CC_WriteIIC(handle, 0x20, 0x3012, 0x0123, 0x1616, reply));
    /* The buffer still holds 0xAA from the check above, so an acknowledge that was not written
       would print as 0xAAAA. */
    printf("acknowledged 0x%02X%02X\n", reply[2], reply[3]);
    /* Reads the register written two calls earlier with the same mode, so a write that took effect
       prints as 0x123. */
    line("ZR_CC_ReadIIC", ZR_CC_ReadIIC(handle, 0x20, 0x3012, &value, 0x1616));
    printf("value 0x%llX\n", (unsigned long long)value);
    line("ZR_CC_ReadIIC(0x1608)", ZR_CC_ReadIIC(handle, 0x20, 0x3013, &value, 0x1608));
    printf("value 0x%llX\n", (unsigned long long)value);
    line("ZR_CC_ReadIIC(0x1607)", ZR_CC_ReadIIC(handle, 0x20, 0x3012, &value, 0x1607));
    line("ZR_CC_ReadIIC(null)", ZR_CC_ReadIIC(handle, 0x20, 0x3012, NULL, 0x1608));
    line("ZR_CC_WriteIIC(null reply)", ZR_CC_WriteIIC(handle, 0x20, 0x3012, 1, 0x1608, NULL));
    line("ZR_CC_WriteSPI", ZR_CC_WriteSPI(handle, 1, 0x10, 0xAB, 0x1608, reply));
    line("ZR_CC_ReadSPI", ZR_CC_ReadSPI(handle, 1, 0x10, &value, 0x1608));
    printf("value 0x%llX\n", (unsigned long long)value);

    line("ZR_CC_RegisterStateCallBackEx", ZR_CC_RegisterStateCallBackEx(handle, onGone, NULL));
    line("ZR_CC_RegisterImageCallBackEx", ZR_CC_RegisterImageCallBackEx(handle, onGigeCameraFrame, NULL));
    line("ZR_CC_StartGrabbing", ZR_CC_StartGrabbing(handle));
    /* Waits for 100 callbacks, or at most 6000 rounds of 10 ms, about a minute. Lost frames count
       towards the 100 too. */
    for (waits = 0; g_gigeFrames < 100 && waits < 6000; ++waits)
        pause10ms();
    printf("callbacks %d faults %d offsets %d\n", g_gigeFrames >= 100 ? 100 : g_gigeFrames, g_gigeFaults,
           g_gigeOffsets);
    line("ZR_CC_DeregisterImageCallBackEx", ZR_CC_DeregisterImageCallBackEx(handle));
    /* Taken after deregistration. The difference printed after a further 200 ms or so is 0 if no
       callback came in that time. */
    frames = g_gigeFrames;
    for (waits = 0; waits < 20; ++waits)
        pause10ms();
    printf("callbacks after deregistration %d\n", g_gigeFrames - frames);
    /* A lost frame (counted in the record) is pulled again, a few times. */
    for (attempt = 0; attempt < 5 && pulled.incompleteFrames == attempt; ++attempt)
        rc = ZR_CC_GetOneFrameTimeout(handle, &data, 0, &pulled, 1000);
    line("ZR_CC_GetOneFrameTimeout", rc);
    /* The loop ends with attempt one past the last pull. A good first pull gives count 0 and
       attempt 1; one lost frame and then a good one gives count 1 and attempt 2. A count below
       attempt therefore means the last pull was complete, and only then is the pattern checked. */
    printf("pulled %ux%u after %u, pattern %s\n", (unsigned)pulled.width, (unsigned)pulled.height,
           (unsigned)(pulled.frameNumber > g_gigeLastNumber),
           data && pulled.incompleteFrames < attempt && !patternFault(data, &pulled) ? "kept" : "broken");
    line("ZR_CC_DeregisterStateCallBackEx", ZR_CC_DeregisterStateCallBackEx(handle));
    line("ZR_CC_StopGrabbing", ZR_CC_StopGrabbing(handle));
    line("ZR_CC_CloseDevice", ZR_CC_CloseDevice(handle));
    line("ZR_CC_ReadIIC(closed)", ZR_CC_ReadIIC(handle, 0x20, 0x3012, &value, 0x1608));
    line("ZR_CC_DestroyHandle", ZR_CC_DestroyHandle(handle));
    {
        /* The camera moved by its MAC to 127.0.0.21 (mask and gateway fixed). */
        const uint8_t moved[4] = {127, 0, 0, 21};
        /* Each half holds three bytes of the MAC in its low 24 bits, highest first: 0x025456 and
           0x47560A give 02 54 56 47 56 0A. The casts keep the low eight bits after each shift. */
        const uint8_t mac[6] = {(uint8_t)(list.devices[0]->macHigh >> 16), (uint8_t)(list.devices[0]->macHigh >> 8),
                                (uint8_t)list.devices[0]->macHigh, (uint8_t)(list.devices[0]->macLow >> 16),
                                (uint8_t)(list.devices[0]->macLow >> 8), (uint8_t)list.devices[0]->macLow};
        /* Left to the end because the camera's address changes here, and the enumerated list still
           carries the old one. */
        line("ZR_CC_ForceIP", ZR_CC_ForceIP(mac, moved));
    }
    return 0;
}

/* Chooses the run by the first argument and the argument count. The run without a keyword sends
   its calls in a fixed order, with handles() first because it sets the log folder for what
   follows. */
int main(int argc, char **argv)
{
    const uint8_t ip[4] = {127, 0, 0, 10};
    const uint8_t mac[6] = {0x02, 0x54, 0x56, 0x47, 0x56, 0x0A};
    const uint8_t moved[4] = {127, 0, 0, 21};
    uint32_t state = 7, total = 7, done = 7;
    if (argc == 2 && strcmp(argv[1], "enum-gige") == 0)
        return enumGige();
    if (argc == 2 && strcmp(argv[1], "grab-gige") == 0)
        return grabGige();
    /* The default run takes three arguments as well, so this test must come before it. A firmware
       file literally named "firmware" would select this run. */
    if (argc == 4 && strcmp(argv[1], "firmware") == 0)
        return firmware(argv[2], argv[3]);
    if ((argc == 2 || argc == 3) && strcmp(argv[1], "gige-camera") == 0)
        return gigeCamera(argc == 3 ? argv[2] : NULL);
    if (argc != 4) {
        fprintf(stderr, "usage: zrcall FIRMWARE_FILE TOO_LARGE_FILE WORK_FOLDER\n");
        return 2;
    }
    static ZrDeviceList list;
    handles(argv[3]);
    line("ZR_CC_EnumDevices(null list)", ZR_CC_EnumDevices(1, NULL));
    line("ZR_CC_EnumDevices(mask 4)", ZR_CC_EnumDevices(4, &list));
    /* The list is static and has not been filled in this function yet, so the count shows what the
       call with mask 4 left in it. */
    printf("devices %u\n", (unsigned)list.count);
    line("ZR_CC_EnumDevices(usb)", ZR_CC_EnumDevices(1, &list));
    /* The record size is printed so that a change in the structure's layout size shows up in the
       output. */
    printf("devices %u record %u\n", (unsigned)list.count, (unsigned)sizeof(ZrDeviceInfo));
    line("ZR_CC_GetFirmwarePercentage", ZR_CC_GetFirmwarePercentage(ip, &state, &total, &done));
    printf("progress %u %u %u\n", (unsigned)state, (unsigned)total, (unsigned)done);
    line("ZR_CC_GetFirmwarePercentage(null ip)", ZR_CC_GetFirmwarePercentage(NULL, &state, &total, &done));
    line("ZR_CC_GetFirmwarePercentage(null out)", ZR_CC_GetFirmwarePercentage(ip, &state, NULL, &done));
    line("ZR_CC_GIGEUpdateFirmware(null ip)", ZR_CC_GIGEUpdateFirmware(NULL, argv[1]));
    line("ZR_CC_GIGEUpdateFirmware(null path)", ZR_CC_GIGEUpdateFirmware(ip, NULL));
    line("ZR_CC_GIGEUpdateFirmware(empty path)", ZR_CC_GIGEUpdateFirmware(ip, ""));
    line("ZR_CC_GIGEUpdateFirmware(too large)", ZR_CC_GIGEUpdateFirmware(ip, argv[2]));
    /* Reads back what the refused file left in the progress record. The state is printed in hex
       because a failed record carries 0xFFFFFFFF, the value firmware() tests for. */
    ZR_CC_GetFirmwarePercentage(ip, &state, &total, &done);
    printf("progress 0x%X %u %u\n", (unsigned)state, (unsigned)total, (unsigned)done);
    line("ZR_CC_GIGEUpdateFirmware", ZR_CC_GIGEUpdateFirmware(ip, argv[1]));
    line("ZR_CC_ClearGIGEFirmware", ZR_CC_ClearGIGEFirmware(ip));
    line("ZR_CC_ClearGIGEFirmware(null ip)", ZR_CC_ClearGIGEFirmware(NULL));
    line("ZR_CC_ForceIP", ZR_CC_ForceIP(mac, moved));
    line("ZR_CC_ForceIP(null mac)", ZR_CC_ForceIP(NULL, moved));
    line("ZR_CC_ForceIP(null ip)", ZR_CC_ForceIP(mac, NULL));
    stream();
    {
        static uint8_t reply[1024];
        const uint8_t readReg[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x09, 0x38};
        int zero = 1, i;
        /* Filled with 0xAA so that the zero check after the receive call proves the call cleared
           the buffer; a static array would be zero already. */
        memset(reply, 0xAA, sizeof reply);
        line("ZR_CC_GIGE_SendData", ZR_CC_GIGE_SendData(ip, 3956, 0, sizeof readReg, readReg));
        line("ZR_CC_GIGE_SendData(null data)", ZR_CC_GIGE_SendData(ip, 3956, 0, sizeof readReg, NULL));
        line("ZR_CC_GIGE_RecvData", ZR_CC_GIGE_RecvData(ip, 56910, reply));
        for (i = 0; i < 1024; ++i)
            zero &= reply[i] == 0;
        printf("reply zero %d\n", zero);
        line("ZR_CC_GIGE_RecvData(null buffer)", ZR_CC_GIGE_RecvData(ip, 56910, NULL));
        line("ZR_CC_GIGE_SendRecvData", ZR_CC_GIGE_SendRecvData(ip, 0, 0, sizeof readReg, readReg, reply));
        line("ZR_CC_GIGE_SendRecvData(null ip)", ZR_CC_GIGE_SendRecvData(NULL, 0, 0, sizeof readReg, readReg, reply));
    }
    return 0;
}
