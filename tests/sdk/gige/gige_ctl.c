/*
 * gige-ctl: the GigE control library's exports from the command line, one
 * process running the commands in order (discovery state carries over).
 *
 *   gige-ctl [--admit IP] CMD ARGS... [CMD ARGS...]...
 *
 *   timeout MS                       time-out of the following commands (default 500)
 *   enum MS                          iOrvikGige_EnumDevices, listening MS
 *   readreg IP REG                   writereg IP REG VALUE
 *   readbulk IP COUNT FIRST          COUNT registers FIRST, FIRST + 4, ...
 *   writebulk IP COUNT FIRST VALUE   COUNT pairs (FIRST + 4i, VALUE + i)
 *   readmem IP ADDRESS COUNT         writemem IP ADDRESS COUNT (bytes 0, 1, 2, ...)
 *   forceip MAC IP MASK GATEWAY
 *   admit IP                         iOrvikGigeServiceAddFiterIp
 *   nulls IP                         every export with its pointers null, then the
 *                                    file, firmware and XML ones on a missing file "p"
 *   open IP PORT                     close IP
 *   grab IP [FILE]                   one frame into a buffer of 0xEE bytes (FILE: its image)
 *   info IP                          iOrvikGige_GetFrameInfo
 *   frames IP N [SEED]               N grabs, each checked against the simulated
 *                                    camera's seeded frame (simgvsp.h)
 *   scale S                          Win::Clock runs at S times real speed's inverse (0.001 .. 1)
 *   sensor|bootstrap|mapping|userdef IP FILE   the parameter file's section
 *   fpga IP FILE                     firmware download; a second thread reads the progress
 *                                    meanwhile: the stages it saw, whether they only rose
 *   progress IP                      iOrvikGige_GetDownloadFpgaFirmwarePercentage
 *   xml IP FILE                      iOrvikGige_SetXMLFilePath
 *   readcustom IP NAME               writecustom IP NAME VALUE
 *   mapxml IP                        iOrvikGige_DownloadSensorMapping
 *
 * Each command prints one line "<name> <code hex> ..." with its results.
 */

#define _POSIX_C_SOURCE 200809L

#include "OrvikGigeCameraControl.h"
#include "OrvikGigeServiceCall.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Turns the command line into a chain of calls on the camera library and prints what each call
   returned and wrote. main hands run the index of a command word; run parses the arguments, makes
   the call and returns the index of the next command. Commands share this time-out, the library's
   own state and the single frame buffer from imageBuffer, so their order matters. Many output
   variables are filled with a marker value before the call, which makes an output the library left
   alone visible in the printed line. Missing arguments, bad addresses and unknown commands end the
   process with status 2, whereas library error codes are only printed. */
static int timeoutMs = 500;

/* gige_ctl_clock.cpp */
void gigeCtlSetClockScale(double scale);

/* Shared between the fpga command and its watchProgress thread. The command zeroes it and sets ip
   before the thread starts, then sets done; the thread fills the rest, which the command reads
   only after joining it. */
struct ProgressWatch {
    unsigned char ip[4];
    volatile int done;
    /* The distinct stages in the order seen, without repeats in a row; changes after the 64th are
       not stored. */
    int stages[64];
    int count;
    int rising;
    int erased[64]; /* the erase progress values seen */
    int erasedCount;
};

/* Polls the download progress about every 0.1 ms until done is set, and records changes only. A
   stage shorter than the polling interval can be missed, so the lists are a sample and not a full
   log. */
static void *watchProgress(void *arg)
{
    struct ProgressWatch *w = (struct ProgressWatch *)arg;
    const struct timespec pause = {0, 100000};
    /* Starting from 0 means that an initial stage of 0 is not recorded as a change. */
    int previous = 0;
    w->rising = 1;
    while (!w->done) {
        int stage = 0, total = 0, done = 0;
        /* A failed query leaves no usable stage, so the round is skipped, but only after a pause
           to keep the loop from spinning. */
        if (iOrvikGige_GetDownloadFpgaFirmwarePercentage(w->ip, &stage, &total, &done) != 0) {
            nanosleep(&pause, NULL);
            continue;
        }
        /* Testing erasedCount == 0 first keeps the index erasedCount - 1 from becoming -1. Only a
           value that differs from the last stored one is added, so polls giving 5, 5, 9, 9 store
           5, 9. */
        if (stage == 2 && (w->erasedCount == 0 || w->erased[w->erasedCount - 1] != done) && w->erasedCount < 64)
            w->erased[w->erasedCount++] = done;
        if (stage != previous) {
            /* Stages only rise; -1 (failed) may follow any. */
            if (stage != -1 && stage < previous)
                w->rising = 0;
            /* A full list stops the storing only; previous is still updated below, so the check
               for falling stages goes on. Stages 1, 2, 3 keep rising at 1, while 1, 3, 2 clears it
               for good. */
            if (w->count < 64)
                w->stages[w->count++] = stage;
            previous = stage;
        }
        nanosleep(&pause, NULL);
    }
    return NULL;
}

static int ip4(const char *text, unsigned char *out)
{
    if (inet_pton(AF_INET, text, out) != 1) {
        fprintf(stderr, "gige-ctl: bad address %s\n", text);
        exit(2);
    }
    return 0;
}

/* Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten. Text that is no
   number gives 0 without a message. */
static unsigned long number(const char *text)
{
    return strtoul(text, NULL, 0);
}

/* Room for 4096 x 4096 pixels of two bytes, 33554432 bytes in all. */
#define IMAGE_BYTES (2u * 4096u * 4096u)

/* Hands out the same buffer each time, allocated on first use and kept until the process ends.
   Callers must not free it, and each call wipes the image delivered before. */
static unsigned char *imageBuffer(void)
{
    static unsigned char *image;
    if (!image)
        image = malloc(IMAGE_BYTES);
    if (!image) {
        fprintf(stderr, "gige-ctl: out of memory\n");
        exit(2);
    }
    /* The whole buffer is refilled, not just the part a frame needs, because untouched scans to
       its very end. */
    memset(image, 0xEE, IMAGE_BYTES);
    return image;
}

/* Bytes of the delivered image by bits per pixel; 0 when none is written. */
static size_t imageBytes(const GigeFrameInfo *info)
{
    /* Bits 16 to 23 of the pixel format hold the bits per pixel: 0x010C0004 gives 0x0C, so 12.
       Such packed pixels are counted as two bytes each, since the delivered image holds them
       unpacked; a 640 x 480 frame then takes 614400 bytes. */
    const unsigned bits = (info->pixelFormat >> 16) & 0xFF;
    const size_t pixels = (size_t)info->width * info->height;
    return bits == 8 ? pixels : bits == 12 || bits == 16 ? 2 * pixels : 0;
}

/* Tells whether everything from offset from onwards still has the 0xEE fill, which shows that
   nothing was written past the image. A written byte that happens to be 0xEE cannot be told from
   the fill. */
static int untouched(const unsigned char *image, size_t from)
{
    size_t k;
    for (k = from; k < IMAGE_BYTES; ++k)
        if (image[k] != 0xEE)
            return 0;
    return 1;
}

/* Leaves the line open without a newline so that the caller can add its own fields. After a failed
   call, fields the library did not write show the caller's fill. */
static void printInfo(const char *name, int rc, const GigeFrameInfo *info)
{
    printf("%s %X status %u block %u packet %02X format %08X size %ux%u offset %u %u padding %u %u payload %u",
           name, rc, info->status, info->blockId, info->packetFormat, (unsigned)info->pixelFormat,
           (unsigned)info->width, (unsigned)info->height, (unsigned)info->offsetX, (unsigned)info->offsetY,
           info->paddingX, info->paddingY, info->payloadType);
}

/* The simulated camera's packed byte i of block b (simgvsp.cpp), written anew. */
static unsigned char seededByte(unsigned seed, unsigned block, size_t i)
{
    /* The i >> 8 term keeps the pattern from repeating every 256 bytes, as 31 * 256 is 0 modulo
       256. With seed 1 and block 1, byte 0 is 18, byte 1 is 49 and byte 256 is 19. The block term
       makes consecutive frames differ, so a stale frame is noticed. */
    return (unsigned char)(i * 31u + block * 17u + seed + (i >> 8));
}

/* Computes the value the delivered pixel must have by unpacking the camera's byte pattern
   independently of the library. Formats other than 8 and 16 bits fall through to the packed case,
   where two pixels share three bytes. */
static unsigned seededPixel(const GigeFrameInfo *info, unsigned seed, size_t pixel)
{
    const unsigned bits = (info->pixelFormat >> 16) & 0xFF;
    const unsigned block = info->blockId;
    if (bits == 8)
        return seededByte(seed, block, pixel);
    /* Two bytes per pixel, the low byte first. */
    if (bits == 16)
        return seededByte(seed, block, 2 * pixel) | (unsigned)seededByte(seed, block, 2 * pixel + 1) << 8;
    {
        /* The integer division comes first, so both pixels of a pair find the same group: pixels 4
           and 5 both start at byte 6. */
        const size_t g = pixel / 2 * 3;
        const unsigned b0 = seededByte(seed, block, g), b1 = seededByte(seed, block, g + 1),
                       b2 = seededByte(seed, block, g + 2);
        /* The low four bits of the format tell the two packings apart: 4 means ten bits, other
           values are unpacked as twelve. */
        const int ten = (info->pixelFormat & 0x0F) == 4;
        /* The outer bytes carry the high bits of the two pixels and the middle byte the low bits
           of both. For bytes 12 21 34 (hex), the twelve-bit pixels are 121 and 342, and the
           ten-bit pixels are 49 and D2. */
        if (pixel % 2 == 0)
            return ten ? (b0 << 2) | (b1 & 3) : (b0 << 4) | (b1 & 15);
        return ten ? (b2 << 2) | ((b1 >> 4) & 3) : (b2 << 4) | (b1 >> 4);
    }
}

/* Returns 1 only if each pixel matches and the rest of the buffer still has its fill, so the image
   must come from a buffer freshly prepared by imageBuffer. */
static int isSeededFrame(const GigeFrameInfo *info, const unsigned char *image, unsigned seed)
{
    const unsigned bits = (info->pixelFormat >> 16) & 0xFF;
    const size_t pixels = (size_t)info->width * info->height;
    size_t k;
    for (k = 0; k < pixels; ++k) {
        /* Everything but 8-bit formats is read as two bytes per pixel, low byte first, the layout
           that imageBytes counts. */
        const unsigned v = bits == 8 ? image[k] : image[2 * k] | (unsigned)image[2 * k + 1] << 8;
        if (v != seededPixel(info, seed, k))
            return 0;
    }
    return untouched(image, imageBytes(info));
}

static void printEntry(int i, const GigeDeviceEntry *e)
{
    /* The entry is also read as raw bytes, so the printed MAC and the four bytes at 24 depend on
       the structure's exact layout. Moving a field in front of them changes this output. */
    const unsigned char *b = (const unsigned char *)e;
    printf("entry %d source %u.%u.%u.%u mac %02X:%02X:%02X:%02X:%02X:%02X at24 %02X %02X %02X %02X "
           "version %08X maker %.32s model %.32s\n",
           i, e->sourceIp[0], e->sourceIp[1], e->sourceIp[2], e->sourceIp[3], b[10], b[11], b[12], b[13], b[14],
           b[15], b[24], b[25], b[26], b[27], (unsigned)e->specVersion, e->manufacturerName, e->modelName);
}

/* Runs the command at argv[i] and returns the index just past its arguments, so each branch's
   return value must match the number of arguments it used. */
static int run(int argc, char **argv, int i)
{
    static GigeDeviceList list;
    unsigned char ip[4];
    const char *cmd = argv[i];
/* Needs i and argc from the enclosing function. The last argument sits at i + n, which must stay
   below argc: with i = 1 and n = 2, argc must be at least 4. */
#define NEED(n)                                                                                                        \
    do {                                                                                                               \
        if (i + (n) >= argc) {                                                                                         \
            fprintf(stderr, "gige-ctl: %s needs %d arguments\n", cmd, (n));                                           \
            exit(2);                                                                                                   \
        }                                                                                                              \
    } while (0)
    if (strcmp(cmd, "timeout") == 0) {
        NEED(1);
        timeoutMs = atoi(argv[i + 1]);
        return i + 2;
    }
    if (strcmp(cmd, "admit") == 0 || strcmp(cmd, "--admit") == 0) {
        NEED(1);
        ip4(argv[i + 1], ip);
        printf("admit %d\n", iOrvikGigeServiceAddFiterIp(ip));
        return i + 2;
    }
    if (strcmp(cmd, "enum") == 0) {
        int rc, k;
        NEED(1);
        memset(&list, 0xEE, sizeof list);
        rc = iOrvikGige_EnumDevices(&list, atoi(argv[i + 1]));
        printf("enum %X count %d\n", rc, list.count);
        /* The second condition keeps the loop inside the array whatever count holds, even the 0xEE
           fill left by a call that wrote nothing. */
        for (k = 0; k < list.count && k < ORVIK_GIGE_CC_MAX_DEVICES; ++k)
            printEntry(k, &list.device[k]);
        return i + 2;
    }
    if (strcmp(cmd, "readreg") == 0) {
        /* A register value the library did not write prints as 3735928559. */
        uint32_t value = 0xDEADBEEF;
        int rc;
        NEED(2);
        ip4(argv[i + 1], ip);
        rc = iOrvikGige_ReadReg(ip, (uint32_t)number(argv[i + 2]), &value, timeoutMs);
        printf("readreg %X value %u\n", rc, (unsigned)value);
        return i + 3;
    }
    if (strcmp(cmd, "writereg") == 0) {
        NEED(3);
        ip4(argv[i + 1], ip);
        printf("writereg %X\n",
               iOrvikGige_WriteReg(ip, (uint32_t)number(argv[i + 2]), (uint32_t)number(argv[i + 3]), timeoutMs));
        return i + 4;
    }
    if (strcmp(cmd, "readbulk") == 0 || strcmp(cmd, "writebulk") == 0) {
        const int write = cmd[0] == 'w';
        uint32_t addresses[200], values[200];
        int count, k, rc;
        NEED(write ? 4 : 3);
        ip4(argv[i + 1], ip);
        count = atoi(argv[i + 2]);
        /* All 200 pairs are filled whatever COUNT is. FIRST 0x100 and VALUE 7 give 0x100 = 7,
           0x104 = 8, 0x108 = 9. VALUE is parsed only for writebulk, since readbulk has no such
           argument. */
        for (k = 0; k < 200; ++k) {
            addresses[k] = (uint32_t)number(argv[i + 3]) + 4u * (uint32_t)k;
            values[k] = write ? (uint32_t)number(argv[i + 4]) + (uint32_t)k : 0xDEADBEEF;
        }
        /* The arrays hold 200 entries, so a larger COUNT is cut down before the library sees it. */
        if (count > 200)
            count = 200;
        if (write) {
            printf("writebulk %X\n", iOrvikGige_WriteBulkReg(ip, count, addresses, values, timeoutMs));
            return i + 5;
        }
        rc = iOrvikGige_ReadBulkReg(ip, count, addresses, values, timeoutMs);
        printf("readbulk %X values", rc);
        /* Only the first four values are printed, to keep the line short for large counts. */
        for (k = 0; k < count && k < 4; ++k)
            printf(" %u", (unsigned)values[k]);
        printf("\n");
        return i + 4;
    }
    if (strcmp(cmd, "readmem") == 0 || strcmp(cmd, "writemem") == 0) {
        unsigned char data[600];
        int count, k, rc;
        NEED(3);
        ip4(argv[i + 1], ip);
        count = atoi(argv[i + 3]);
        /* The cast wraps the written pattern, so byte 256 is 0 again. For reading, the fill marks
           the bytes that were not delivered. */
        for (k = 0; k < (int)sizeof data; ++k)
            data[k] = cmd[0] == 'w' ? (unsigned char)k : 0xEE;
        if (cmd[0] == 'w') {
            printf("writemem %X\n", iOrvikGige_WriteMem(ip, (uint32_t)number(argv[i + 2]), count, data, timeoutMs));
            return i + 4;
        }
        rc = iOrvikGige_ReadMem(ip, (uint32_t)number(argv[i + 2]), count, data, timeoutMs);
        printf("readmem %X text %.32s bytes", rc, (const char *)data);
        /* Eight bytes are shown even for a smaller COUNT: after reading 4, the last four show
           whether the library wrote beyond the request. */
        for (k = 0; k < 8; ++k)
            printf(" %02X", data[k]);
        printf("\n");
        return i + 4;
    }
    if (strcmp(cmd, "forceip") == 0) {
        unsigned char mac[6], mask[4], gateway[4];
        unsigned m[6];
        NEED(4);
        /* %x needs unsigned int targets, so the parts are read into m and then narrowed to bytes.
           Fewer than six parts are refused. */
        if (sscanf(argv[i + 1], "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) {
            fprintf(stderr, "gige-ctl: bad MAC %s\n", argv[i + 1]);
            exit(2);
        }
        for (int k = 0; k < 6; ++k)
            mac[k] = (unsigned char)m[k];
        ip4(argv[i + 2], ip);
        ip4(argv[i + 3], mask);
        ip4(argv[i + 4], gateway);
        printf("forceip %X\n", iOrvikGige_ForceIp(mac, ip, mask, gateway, timeoutMs));
        return i + 5;
    }
    if (strcmp(cmd, "open") == 0) {
        NEED(2);
        ip4(argv[i + 1], ip);
        printf("open %X\n", iOrvikGige_OpenDeivce(ip, atoi(argv[i + 2]), timeoutMs));
        return i + 3;
    }
    if (strcmp(cmd, "close") == 0) {
        NEED(1);
        ip4(argv[i + 1], ip);
        printf("close %X\n", iOrvikGige_CloseDeivce(ip, timeoutMs));
        return i + 2;
    }
    if (strcmp(cmd, "grab") == 0 || strcmp(cmd, "info") == 0) {
        GigeFrameInfo info;
        unsigned char *image = imageBuffer();
        const int grab = cmd[0] == 'g';
        /* FILE is recognised by a slash, because the next word may just as well be the next
           command: ./close names a file, close is a command. A file in the current directory
           therefore needs the ./ prefix. */
        const char *file = grab && i + 2 < argc && strchr(argv[i + 2], '/') ? argv[i + 2] : NULL;
        int rc;
        NEED(1);
        ip4(argv[i + 1], ip);
        memset(&info, 0xEE, sizeof info);
        rc = grab ? iOrvikGige_GrabFrame(ip, image, &info, timeoutMs) : iOrvikGige_GetFrameInfo(ip, &info, timeoutMs);
        printInfo(cmd, rc, &info);
        /* A failed grab, like info, must leave the buffer alone, so the check then starts at byte
           0 instead of after the image. */
        printf(" bytes %zu untouched %d\n", rc == 0 ? imageBytes(&info) : 0,
               untouched(image, rc == 0 && grab ? imageBytes(&info) : 0));
        if (file && rc == 0) {
            FILE *f = fopen(file, "wb");
            if (!f || fwrite(image, 1, imageBytes(&info), f) != imageBytes(&info)) {
                fprintf(stderr, "gige-ctl: cannot write %s\n", file);
                exit(2);
            }
            fclose(f);
        }
        /* Has to agree with the choice of file above, or the file name would be run as a command. */
        return file ? i + 3 : i + 2;
    }
    if (strcmp(cmd, "frames") == 0) {
        GigeFrameInfo info;
        unsigned char *image;
        int n, k, rc = 0, got = 0, whole = 0;
        unsigned seed = 1;
        NEED(2);
        ip4(argv[i + 1], ip);
        n = atoi(argv[i + 2]);
        /* A leading digit marks the optional seed; no command word starts with one. */
        if (i + 3 < argc && argv[i + 3][0] >= '0' && argv[i + 3][0] <= '9')
            seed = (unsigned)number(argv[i + 3]);
        printf("frames blocks");
        for (k = 0; k < n; ++k) {
            /* The buffer is refilled for each frame, so that pixels left from the previous one
               cannot pass as delivered. */
            image = imageBuffer();
            rc = iOrvikGige_GrabFrame(ip, image, &info, timeoutMs);
            /* The first failure ends the series, and its code is the one printed; got then counts
               the frames before it. */
            if (rc != 0)
                break;
            ++got;
            whole += isSeededFrame(&info, image, seed);
            printf(" %u", info.blockId);
        }
        printf("\nframes %X got %d whole %d\n", rc, got, whole);
        /* Adds 1 when the seed was present, by the same test as above. */
        return i + 3 + (i + 3 < argc && argv[i + 3][0] >= '0' && argv[i + 3][0] <= '9');
    }
    if (strcmp(cmd, "scale") == 0) {
        NEED(1);
        gigeCtlSetClockScale(atof(argv[i + 1]));
        return i + 2;
    }
    if (strcmp(cmd, "sensor") == 0 || strcmp(cmd, "bootstrap") == 0 || strcmp(cmd, "mapping") == 0 ||
        strcmp(cmd, "userdef") == 0) {
        int rc;
        NEED(2);
        ip4(argv[i + 1], ip);
        /* The first letter is enough here, as the four names accepted above start with different
           letters. */
        rc = cmd[0] == 's'   ? iOrvikGige_DownloadSensorParam(ip, argv[i + 2], timeoutMs)
             : cmd[0] == 'b' ? iOrvikGige_DownloadBootStrapParam(ip, argv[i + 2], timeoutMs)
             : cmd[0] == 'm' ? iOrvikGige_DownloadMappingParam(ip, argv[i + 2], timeoutMs)
                             : iOrvikGige_DownloadUserDefinedParam(ip, argv[i + 2], timeoutMs);
        printf("%s %X\n", cmd, rc);
        return i + 3;
    }
    if (strcmp(cmd, "fpga") == 0) {
        /* Static storage keeps its contents between commands, hence the memset before each
           download. */
        static struct ProgressWatch watch;
        pthread_t thread;
        int rc, k, stage = 0, total = 0, done = 0;
        NEED(2);
        memset(&watch, 0, sizeof watch);
        /* The address must be in place before the thread starts, since its first query uses it. */
        ip4(argv[i + 1], watch.ip);
        if (pthread_create(&thread, NULL, watchProgress, &watch) != 0) {
            fprintf(stderr, "gige-ctl: no thread\n");
            exit(2);
        }
        rc = iOrvikGige_DownloadFpgaFirmware(watch.ip, argv[i + 2], timeoutMs);
        /* Ends the thread's loop. The join that follows must come before reading the lists, which
           the thread may still be changing until then. */
        watch.done = 1;
        pthread_join(thread, NULL);
        /* Asks once more after the download, because the thread may have stopped before seeing the
           last stage. */
        iOrvikGige_GetDownloadFpgaFirmwarePercentage(watch.ip, &stage, &total, &done);
        printf("fpga %X final %d %d %d rising %d stages", rc, stage, total, done, watch.rising);
        for (k = 0; k < watch.count; ++k)
            printf(" %d", watch.stages[k]);
        printf("\nfpga erased");
        for (k = 0; k < watch.erasedCount; ++k)
            printf(" %X", (unsigned)watch.erased[k]);
        printf("\n");
        return i + 3;
    }
    if (strcmp(cmd, "progress") == 0) {
        /* The sevens show which outputs the library left unwritten. */
        int stage = 7, total = 7, done = 7, rc;
        NEED(1);
        ip4(argv[i + 1], ip);
        rc = iOrvikGige_GetDownloadFpgaFirmwarePercentage(ip, &stage, &total, &done);
        printf("progress %X %d %d %d\n", rc, stage, total, done);
        return i + 2;
    }
    if (strcmp(cmd, "xml") == 0) {
        NEED(2);
        ip4(argv[i + 1], ip);
        printf("xml %X\n", iOrvikGige_SetXMLFilePath(ip, argv[i + 2]));
        return i + 3;
    }
    if (strcmp(cmd, "readcustom") == 0) {
        uint32_t value = 0xDEADBEEF;
        int rc;
        NEED(2);
        ip4(argv[i + 1], ip);
        rc = iOrvikGige_ReadCustomReg(ip, argv[i + 2], &value, timeoutMs);
        printf("readcustom %X value %u\n", rc, (unsigned)value);
        return i + 3;
    }
    if (strcmp(cmd, "writecustom") == 0) {
        NEED(3);
        ip4(argv[i + 1], ip);
        printf("writecustom %X\n", iOrvikGige_WriteCustomReg(ip, argv[i + 2], (uint32_t)number(argv[i + 3]), timeoutMs));
        return i + 4;
    }
    if (strcmp(cmd, "mapxml") == 0) {
        NEED(1);
        ip4(argv[i + 1], ip);
        printf("mapxml %X\n", iOrvikGige_DownloadSensorMapping(ip, timeoutMs));
        return i + 2;
    }
    if (strcmp(cmd, "nulls") == 0) {
        GigeFrameInfo info;
        uint32_t value = 0, address = 0;
        unsigned char mac[6] = {0};
        int n = 0;
        NEED(1);
        ip4(argv[i + 1], ip);
        /* Each call gets at least one null pointer and, where it takes one, a time-out of 0; the
           codes are printed in the order the calls are written. */
        printf("nulls %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X %X\n",
               iOrvikGige_EnumDevices(NULL, 0), iOrvikGige_ForceIp(mac, NULL, ip, ip, 0),
               iOrvikGige_ReadReg(ip, 0, NULL, 0), iOrvikGige_WriteReg(NULL, 0, 0, 0),
               iOrvikGige_ReadBulkReg(ip, 1, &address, NULL, 0), iOrvikGige_WriteBulkReg(ip, 1, NULL, &value, 0),
               iOrvikGige_ReadMem(ip, 0, 4, NULL, 0), iOrvikGige_WriteMem(ip, 0, 4, NULL, 0),
               iOrvikGige_DownloadSensorParam(ip, NULL, 0), iOrvikGige_DownloadBootStrapParam(ip, NULL, 0),
               iOrvikGige_DownloadMappingParam(ip, NULL, 0), iOrvikGige_DownloadUserDefinedParam(ip, NULL, 0),
               iOrvikGige_DownloadFpgaFirmware(ip, NULL, 0),
               iOrvikGige_GetDownloadFpgaFirmwarePercentage(ip, &n, NULL, &n), iOrvikGige_SetXMLFilePath(ip, NULL),
               iOrvikGige_ReadCustomReg(ip, "Width", NULL, 0), iOrvikGige_WriteCustomReg(ip, NULL, 0, 0),
               iOrvikGige_DownloadSensorMapping(NULL, 0), iOrvikGige_OpenDeivce(NULL, 5000, 0),
               iOrvikGige_CloseDeivce(NULL, 0), iOrvikGige_GrabFrame(ip, NULL, NULL, 0),
               iOrvikGige_GetFrameInfo(ip, NULL, 0));
        {
            /* In this order: the firmware download adds the camera to the device table. */
            int rc[10];
            /* The codes go into an array first because C does not fix the order in which the
               arguments of one printf call are evaluated; separate statements do. */
            rc[0] = iOrvikGige_DownloadSensorParam(ip, "p", 0);
            rc[1] = iOrvikGige_DownloadBootStrapParam(ip, "p", 0);
            rc[2] = iOrvikGige_DownloadMappingParam(ip, "p", 0);
            rc[3] = iOrvikGige_DownloadUserDefinedParam(ip, "p", 0);
            rc[4] = iOrvikGige_DownloadFpgaFirmware(ip, "p", 0);
            /* One variable serves as all three outputs, as only the return code matters here. */
            rc[5] = iOrvikGige_GetDownloadFpgaFirmwarePercentage(ip, &n, &n, &n);
            rc[6] = iOrvikGige_SetXMLFilePath(ip, "p");
            rc[7] = iOrvikGige_ReadCustomReg(ip, "Width", &value, 0);
            rc[8] = iOrvikGige_WriteCustomReg(ip, "Width", 0, 0);
            rc[9] = iOrvikGige_DownloadSensorMapping(ip, 0);
            printf("unstarted %X %X %X %X %X %X %X %X %X %X\n", rc[0], rc[1], rc[2], rc[3], rc[4], rc[5], rc[6],
                   rc[7], rc[8], rc[9]);
        }
        /* Ports 0 and 65536 lie just outside the valid range 1 to 65535. The other calls pass a
           usable info structure, so here the null image or address is what gets tested. */
        printf("stream %X %X %X %X %X\n", iOrvikGige_OpenDeivce(ip, 0, 0), iOrvikGige_OpenDeivce(ip, 65536, 0),
               iOrvikGige_GrabFrame(ip, NULL, &info, 0), iOrvikGige_GetFrameInfo(ip, &info, 0),
               iOrvikGige_GrabFrame(NULL, NULL, &info, 0));
        return i + 2;
    }
    fprintf(stderr, "gige-ctl: unknown command %s\n", cmd);
    /* Nothing can be skipped safely, as the number of arguments of an unknown command is not
       known. */
    exit(2);
}

/* Each command moves i on by at least two, so the loop ends. The exit status stays 0 when library
   calls fail; scripts must read the printed codes. */
int main(int argc, char **argv)
{
    int i = 1;
    if (argc < 2) {
        fprintf(stderr, "usage: gige-ctl [--admit IP] CMD ARGS... (see the source's header)\n");
        return 2;
    }
    while (i < argc)
        i = run(argc, argv, i);
    fflush(stdout);
    return 0;
}
