#define _POSIX_C_SOURCE 200809L
/* ocrun: the camera exports through liborvikcam.so and orvikcam.h only.
 *
 *   ocrun --mode push-v4 --frames N     the camera's N frames by the V4 callback, then stop
 *   ocrun --mode pull --produce P --pull Q
 *                                       P image events, then Q pulls (results in hex)
 *   ocrun --mode nullhandle             every camera export with a null handle
 *   ocrun --mode trigger                TRIGGER 1, one software trigger: the frames that came
 *   ocrun --mode field                  the camera's field count (get_Field)
 *   ocrun --mode temperature            the camera's temperature in 0.1 degrees (get_Temperature)
 *   ocrun --mode ae                     pull with RAW on: the frame of the converged event (or none
 *                                       within 50), then the mean of the AE region of a raw pull
 *   ocrun --mode delivery               push V4 and pull give the same first frame; the start
 *                                       and pull refusals; a pull start without a callback
 *   --option C=V (put_Option after the open, before the start; up to 8, in order),
 *   --get C (get_Option after the puts; up to 8),
 *   --id ID (default 0-3723; "null": a null id), --index N (open by the
 *   enumeration's index instead), --fps F (the simulated camera's pace),
 *   --inject disconnect@N (the simulated camera is gone after frame N),
 *   --log PATH (the SDK's log at debug level)
 *
 * Prints one line per result; exit status 0 unless the camera did not open. */

#include "octest.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
static int g_frames;
static int g_nulls;
static int g_images;
static unsigned g_seq[4096];
static unsigned g_widths;

static void onFrame(const void *image, const void *header, int isSnap, void *context)
{
    (void)isSnap;
    (void)context;
    pthread_mutex_lock(&g_mutex);
    if (!image) {
        ++g_nulls;
    } else {
        const OrvikcamFrameInfo *info = (const OrvikcamFrameInfo *)header;
        if (g_frames < 4096)
            g_seq[g_frames] = info->seq;
        g_widths = info->width;
        ++g_frames;
    }
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

static int g_convergedAt; /* the image count when the converged event came; 0: not yet */

static void onEvent(unsigned event, void *context)
{
    (void)context;
    pthread_mutex_lock(&g_mutex);
    if (event == ORVIKCAM_EVENT_AUTOEXPO_CONV && !g_convergedAt)
        g_convergedAt = g_images + 1;
    if (event == ORVIKCAM_EVENT_IMAGE)
        ++g_images;
    else if (event == ORVIKCAM_EVENT_DISCONNECTED || event == ORVIKCAM_EVENT_ERROR)
        printf("event %04x\n", event);
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

/* FNV-1a of the first pushed frame (24 bits), kept by onHashFrame. */
static unsigned long long g_pushHash;
static unsigned long long fnv(const unsigned char *p, size_t n)
{
    unsigned long long h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static void onHashFrame(const void *image, const void *header, int isSnap, void *context)
{
    (void)isSnap;
    (void)context;
    const OrvikcamFrameInfo *info = (const OrvikcamFrameInfo *)header;
    pthread_mutex_lock(&g_mutex);
    if (image && g_frames == 0)
        g_pushHash = fnv((const unsigned char *)image, (size_t)info->width * info->height * 3);
    if (image)
        ++g_frames;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

/* Waits until *counter reaches n or the stream ended (a null frame), at most seconds. */
static int waitFor(const int *counter, int n, int seconds)
{
    const struct timespec until = ocDeadline(seconds);
    pthread_mutex_lock(&g_mutex);
    int ok = 1;
    while (*counter < n && !(counter == &g_frames && g_nulls > 0) && ok)
        ok = pthread_cond_timedwait(&g_cond, &g_mutex, &until) == 0;
    const int reached = *counter >= n;
    pthread_mutex_unlock(&g_mutex);
    return reached;
}

/* Frames a software trigger gives: triggers once, then waits for more. */
static int triggerOnce(HOrvikcam h)
{
    printf("TRIGGER 1 %08x\n", (unsigned)Orvikcam_put_Option(h, ORVIKCAM_OPTION_TRIGGER, 1));
    printf("start %08x\n", (unsigned)Orvikcam_StartPushModeV4(h, onFrame, NULL, onEvent, NULL));
    printf("trigger %08x\n", (unsigned)Orvikcam_Trigger(h, 1));
    const int reached = waitFor(&g_frames, 1, 60);
    waitFor(&g_frames, 2, 3); /* a second frame would come within this */
    Orvikcam_Stop(h);
    pthread_mutex_lock(&g_mutex);
    printf("triggered %s, frames %d\n", reached ? "reached" : "short", g_frames);
    pthread_mutex_unlock(&g_mutex);
    return 0;
}

/* A pull until one succeeds, at most about 20 s. */
static HRESULT pullOne(HOrvikcam h, unsigned char *buffer, int bits, unsigned *w, unsigned *hgt)
{
    HRESULT r = E_FAIL;
    for (int i = 0; i < 2000 && (r = Orvikcam_PullImage(h, buffer, bits, w, hgt)) != S_OK; ++i) {
        const struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    return r;
}

/* Auto exposure on a pulled stream (RAW on, set before): converged within 50
 * frames, and the raw mean of the AE region at the exposure it settled on. */
static int autoExposure(HOrvikcam h)
{
    printf("start %08x\n", (unsigned)Orvikcam_StartPullModeWithCallback(h, onEvent, NULL));
    const struct timespec until = ocDeadline(120);
    pthread_mutex_lock(&g_mutex);
    int ok = 1;
    while (!g_convergedAt && g_images < 50 && ok)
        ok = pthread_cond_timedwait(&g_cond, &g_mutex, &until) == 0;
    const int at = g_convergedAt;
    pthread_mutex_unlock(&g_mutex);
    printf("converged %s\n", at && at <= 50 ? "within 50 frames" : "no");
    OrvikcamRect rect;
    memset(&rect, 0, sizeof rect);
    const HRESULT hr = Orvikcam_get_AEAuxRect(h, &rect);
    unsigned w = 0, hgt = 0;
    pullOne(h, NULL, 8, &w, &hgt);
    unsigned char *buffer = malloc((size_t)(w ? w : 1) * (hgt ? hgt : 1));
    /* The front buffers hold the frames made before the exposure settled
     * (the grab waits for a free one): they are pulled and passed by, and the
     * newest of the frames made after them counts. */
    HRESULT pulled = pullOne(h, buffer, 8, &w, &hgt);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 64 && Orvikcam_PullImage(h, buffer, 8, &w, &hgt) == S_OK; ++i)
            ;
        const struct timespec pause = {0, 200000000};
        nanosleep(&pause, NULL);
    }
    pulled = pullOne(h, buffer, 8, &w, &hgt);
    double sum = 0;
    long count = 0;
    for (int y = rect.top; y < rect.bottom && y < (int)hgt; ++y)
        for (int x = rect.left; x < rect.right && x < (int)w; ++x, ++count)
            sum += buffer[(size_t)y * w + (size_t)x];
    free(buffer);
    printf("rect %08x, pull %08x, mean %.0f\n", (unsigned)hr, (unsigned)pulled, count ? sum / (double)count : -1.0);
    printf("stop %08x\n", (unsigned)Orvikcam_Stop(h));
    return 0;
}

/* Push V4 and pull on one camera: the same first frame (a static pattern),
 * the refusals of a second start and of bad pull arguments, and a pull start
 * without an event callback. */
static int delivery(const char16_t *id)
{
    HOrvikcam h = Orvikcam_Open(id);
    if (!h) {
        printf("open failed\n");
        return 1;
    }
    printf("start %08x\n", (unsigned)Orvikcam_StartPushModeV4(h, onHashFrame, NULL, onEvent, NULL));
    printf("second start %08x\n", (unsigned)Orvikcam_StartPushMode(h, onFrame, NULL));
    printf("frames %s\n", waitFor(&g_frames, 1, 60) ? "reached" : "short");
    Orvikcam_Stop(h);
    printf("window message 0 %08x\n", (unsigned)Orvikcam_StartPullModeWithWndMsg(h, &g_frames, 0));
    printf("null callback start %08x\n", (unsigned)Orvikcam_StartPullModeWithCallback(h, NULL, NULL));
    unsigned w = 0, hgt = 0;
    const HRESULT peek = pullOne(h, NULL, 24, &w, &hgt);
    printf("null callback pull %08x %ux%u\n", (unsigned)peek, w, hgt);
    unsigned char *buffer = malloc((size_t)(w ? w : 1) * (hgt ? hgt : 1) * 3);
    const HRESULT pulled = pullOne(h, buffer, 24, &w, &hgt);
    pthread_mutex_lock(&g_mutex);
    const int same = pulled == S_OK && fnv(buffer, (size_t)w * hgt * 3) == g_pushHash;
    pthread_mutex_unlock(&g_mutex);
    printf("pull %08x, same as pushed %d\n", (unsigned)pulled, same);
    printf("null buffer, one size %08x\n", (unsigned)Orvikcam_PullImage(h, NULL, 24, &w, NULL));
    /* The pitch is checked against a frame that is there: waited for (peek). */
    pullOne(h, NULL, 24, &w, &hgt);
    printf("short pitch %08x\n", (unsigned)Orvikcam_PullImageWithRowPitch(h, buffer, 24, 16, &w, &hgt));
    free(buffer);
    Orvikcam_Stop(h);
    Orvikcam_Close(h);
    return 0;
}

static int nullHandle(void)
{
    unsigned char buffer[16];
    unsigned w = 0, h = 0;
    OrvikcamFrameInfo info;
    OrvikcamFrameInfoV2 info2;
    printf("StartPullModeWithWndMsg %08x\n", (unsigned)Orvikcam_StartPullModeWithWndMsg(NULL, buffer, 1));
    printf("StartPullModeWithCallback %08x\n", (unsigned)Orvikcam_StartPullModeWithCallback(NULL, onEvent, NULL));
    printf("StartPushMode %08x\n", (unsigned)Orvikcam_StartPushMode(NULL, onFrame, NULL));
    printf("StartPushModeV2 %08x\n", (unsigned)Orvikcam_StartPushModeV2(NULL, onFrame, NULL));
    printf("StartPushModeV3 %08x\n", (unsigned)Orvikcam_StartPushModeV3(NULL, onFrame, NULL, onEvent, NULL));
    printf("StartPushModeV4 %08x\n", (unsigned)Orvikcam_StartPushModeV4(NULL, onFrame, NULL, onEvent, NULL));
    printf("Stop %08x\n", (unsigned)Orvikcam_Stop(NULL));
    printf("Pause %08x\n", (unsigned)Orvikcam_Pause(NULL, 1));
    printf("Snap %08x\n", (unsigned)Orvikcam_Snap(NULL, 0));
    printf("SnapN %08x\n", (unsigned)Orvikcam_SnapN(NULL, 0, 2));
    printf("SnapR %08x\n", (unsigned)Orvikcam_SnapR(NULL, 0, 2));
    printf("Trigger %08x\n", (unsigned)Orvikcam_Trigger(NULL, 1));
    printf("TriggerSync %08x\n", (unsigned)Orvikcam_TriggerSync(NULL, 0, buffer, 24, 0, &info));
    printf("Flush %08x\n", (unsigned)Orvikcam_Flush(NULL));
    printf("PullImage %08x\n", (unsigned)Orvikcam_PullImage(NULL, buffer, 24, &w, &h));
    printf("PullImageWithRowPitch %08x\n", (unsigned)Orvikcam_PullImageWithRowPitch(NULL, buffer, 24, 0, &w, &h));
    printf("PullStillImage %08x\n", (unsigned)Orvikcam_PullStillImage(NULL, buffer, 24, &w, &h));
    printf("PullStillImageWithRowPitch %08x\n",
           (unsigned)Orvikcam_PullStillImageWithRowPitch(NULL, buffer, 24, 0, &w, &h));
    printf("PullImageV2 %08x\n", (unsigned)Orvikcam_PullImageV2(NULL, buffer, 24, &info2));
    printf("PullImageWithRowPitchV2 %08x\n", (unsigned)Orvikcam_PullImageWithRowPitchV2(NULL, buffer, 24, 0, &info2));
    printf("PullStillImageV2 %08x\n", (unsigned)Orvikcam_PullStillImageV2(NULL, buffer, 24, &info2));
    printf("PullStillImageWithRowPitchV2 %08x\n",
           (unsigned)Orvikcam_PullStillImageWithRowPitchV2(NULL, buffer, 24, 0, &info2));
    printf("PullImageV3 %08x\n", (unsigned)Orvikcam_PullImageV3(NULL, buffer, 0, 24, 0, &info));
    Orvikcam_Close(NULL);
    printf("Open %s\n", Orvikcam_Open(u"0-0000") ? "handle" : "null");
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = "push-v4", *id = "0-3723", *logPath = NULL;
    int frames = 10, produce = 3, pulls = 4, index = -1, options = 0;
    int optionCode[8], optionValue[8], getCode[8], gets = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--mode"))
            mode = argv[i + 1];
        else if (!strcmp(argv[i], "--frames")) {
            frames = atoi(argv[i + 1]);
            setenv("TV_SIM_ORVIKCAM_FRAMES", argv[i + 1], 1); /* the camera sends exactly these */
        }
        else if (!strcmp(argv[i], "--produce"))
            produce = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--pull"))
            pulls = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--id"))
            id = strcmp(argv[i + 1], "null") ? argv[i + 1] : NULL; /* "null": Orvikcam_Open(NULL) */
        else if (!strcmp(argv[i], "--index"))
            index = atoi(argv[i + 1]); /* Orvikcam_OpenByIndex instead of the id */
        else if (!strcmp(argv[i], "--fps"))
            setenv("TV_SIM_ORVIKCAM_FPS", argv[i + 1], 1);
        else if (!strcmp(argv[i], "--inject") && !strncmp(argv[i + 1], "disconnect@", 11))
            setenv("TV_SIM_ORVIKCAM_UNPLUG", argv[i + 1] + 11, 1);
        else if (!strcmp(argv[i], "--log"))
            logPath = argv[i + 1];
        else if (!strcmp(argv[i], "--get") && gets < 8)
            getCode[gets++] = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--option") && options < 8
                 && sscanf(argv[i + 1], "%i=%i", &optionCode[options], &optionValue[options]) == 2)
            ++options;
    }
    ocLogTo(logPath);
    if (!strcmp(mode, "nullhandle"))
        return nullHandle();
    char16_t wid[128];
    if (id)
        ocToWide(id, wid, 128);
    if (!strcmp(mode, "delivery"))
        return delivery(id ? wid : NULL);
    HOrvikcam h = index >= 0 ? Orvikcam_OpenByIndex((unsigned)index) : Orvikcam_Open(id ? wid : NULL);
    if (!h) {
        printf("open failed\n");
        return 1;
    }
    for (int i = 0; i < options; ++i)
        printf("option %d=%d %08x\n", optionCode[i], optionValue[i],
               (unsigned)Orvikcam_put_Option(h, (unsigned)optionCode[i], optionValue[i]));
    for (int i = 0; i < gets; ++i) {
        int value = -1;
        const HRESULT hr = Orvikcam_get_Option(h, (unsigned)getCode[i], &value);
        printf("get %d %08x %d\n", getCode[i], (unsigned)hr, value);
    }
    if (!strcmp(mode, "trigger"))
        triggerOnce(h);
    else if (!strcmp(mode, "ae"))
        autoExposure(h);
    else if (!strcmp(mode, "field"))
        printf("field %d\n", (int)Orvikcam_get_Field(h));
    else if (!strcmp(mode, "temperature")) {
        short t = 0;
        const HRESULT hr = Orvikcam_get_Temperature(h, &t);
        printf("temperature %08x %d\n", (unsigned)hr, t);
    }
    if (!strcmp(mode, "push-v4")) {
        const HRESULT hr = Orvikcam_StartPushModeV4(h, onFrame, NULL, onEvent, NULL);
        printf("start %08x\n", (unsigned)hr);
        const int reached = waitFor(&g_frames, frames, 120);
        const HRESULT paused = Orvikcam_Pause(h, 1);
        if (getenv("TV_SIM_ORVIKCAM_UNPLUG"))
            waitFor(&g_nulls, 1, 60);
        printf("pause %08x\n", (unsigned)paused);
        Orvikcam_Stop(h);
        pthread_mutex_lock(&g_mutex);
        int consecutive = 1;
        for (int i = 1; i < frames && i < g_frames && i < 4096; ++i)
            if (g_seq[i] != g_seq[i - 1] + 1)
                consecutive = 0;
        printf("frames %s width %u consecutive %d nulls %d\n", reached ? "reached" : "short", g_widths, consecutive,
               g_nulls);
        printf("received %d\n", g_frames);
        if (getenv("OCRUN_SEQ"))
            for (int i = 0; i < g_frames && i < 4096; ++i)
                printf("seq %u\n", g_seq[i]);
        pthread_mutex_unlock(&g_mutex);
    } else if (!strcmp(mode, "pull")) {
        const HRESULT hr = Orvikcam_StartPullModeWithCallback(h, onEvent, NULL);
        printf("start %08x\n", (unsigned)hr);
        const int reached = waitFor(&g_images, produce, 120);
        printf("pause %08x\n", (unsigned)Orvikcam_Pause(h, 1));
        printf("events %s\n", reached ? "reached" : "short");
        unsigned w = 0, hgt = 0;
        const HRESULT peek = Orvikcam_PullImage(h, NULL, 24, &w, &hgt);
        printf("peek %08x %ux%u\n", (unsigned)peek, w, hgt);
        unsigned char *buffer = malloc((size_t)(w ? w : 1) * (hgt ? hgt : 1) * 3 + 64);
        for (int i = 0; i < pulls; ++i) {
            OrvikcamFrameInfo info;
            memset(&info, 0, sizeof info);
            const HRESULT r = Orvikcam_PullImageV3(h, buffer, 0, 24, 0, &info);
            printf("pull %08x\n", (unsigned)r);
        }
        free(buffer);
        Orvikcam_Stop(h);
    }
    Orvikcam_Close(h);
    return 0;
}
