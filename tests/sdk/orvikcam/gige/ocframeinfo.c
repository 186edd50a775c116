/* ocframeinfo: frames of a network camera through liborvikcam.so and
 * orvikcam.h only, each frame-information record read by its byte offsets.
 *
 *   ocframeinfo ID FRAMES
 *
 * Enables GigE, opens ID once the camera is listed, starts pull mode and
 * pulls FRAMES frames with Orvikcam_PullImageV3, printing for each
 *   "info WIDTH HEIGHT FLAGS SEQ TIMESTAMP V24 V28 V32 V34"
 * (little-endian fields at 0, 4, 8, 12, 16 (u64), 24, 28, 32 (u16), 34 (u16)).
 * Exit status 0 when every frame came, 1 otherwise. */

#include "orvikcam.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause10(void)
{
    struct timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, NULL);
}

static uint32_t u32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void changed(void *context) { (void)context; }

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: ocframeinfo ID FRAMES\n");
        return 2;
    }
    char16_t id[128];
    int i;
    for (i = 0; argv[1][i] && i < 127; ++i)
        id[i] = (char16_t)(unsigned char)argv[1][i];
    id[i] = 0;
    const int frames = atoi(argv[2]);
    if (DllGigeEnable(changed, NULL) < 0) {
        printf("enable failed\n");
        return 1;
    }
    HOrvikcam h = NULL;
    for (int waited = 0; !h && waited < 3000; ++waited) {
        h = Orvikcam_Open(id);
        if (!h)
            pause10();
    }
    if (!h) {
        printf("no camera\n");
        return 1;
    }
    const HRESULT started = Orvikcam_StartPullModeWithCallback(h, NULL, NULL);
    printf("start %08x\n", (unsigned)started);
    static unsigned char image[4096 * 4096 * 3];
    int got = 0;
    for (int waited = 0; started >= 0 && got < frames && waited < 6000; ++waited) {
        unsigned char record[40];
        memset(record, 0xEE, sizeof record);
        const HRESULT hr = Orvikcam_PullImageV3(h, image, 0, 24, 0, (OrvikcamFrameInfo *)record);
        if (hr < 0) {
            pause10();
            continue;
        }
        uint64_t timestamp = (uint64_t)u32(record + 16) | (uint64_t)u32(record + 20) << 32;
        printf("info %u %u %u %u %llu %u %u %u %u\n", u32(record), u32(record + 4), u32(record + 8),
               u32(record + 12), (unsigned long long)timestamp, u32(record + 24), u32(record + 28),
               (unsigned)(record[32] | record[33] << 8), (unsigned)(record[34] | record[35] << 8));
        fflush(stdout);
        ++got;
    }
    Orvikcam_Close(h);
    printf("done %d\n", got);
    return got == frames ? 0 : 1;
}
