/* Opens one camera, runs the single operation picked by --mode and prints each result as a line of
   text. Outside the stopped mode it starts streaming, waits for two frames, issues the request
   and, where the answer comes through a callback, blocks until it arrives or a deadline passes.
   The callbacks update the globals under g_mutex and broadcast g_cond, and main sleeps on that one
   condition in waitFor and waitEvent. Nothing resets the counters, values or events, so one
   process run serves one request. */
#define _POSIX_C_SOURCE 200809L
/* ocbalance: one-push balance, flat/dark-field files and vignetting through
 * liborvikcam.so and orvikcam.h only, on a streaming camera (V4 push).
 *
 *   ocbalance --mode awb-init             AwbInit after two frames: the gains called back
 *   ocbalance --mode awb-temptint         AwbOnePush after two frames: temperature and tint
 *   ocbalance --mode abb                  AbbOnePush after two frames: the levels
 *   ocbalance --mode ffc-export --path P  FfcOnce, its frame, then FfcExport(P)
 *   ocbalance --mode ffc-import --path P [--path2 Q]
 *                                         FfcImport(P) twice, then FfcExport(Q) when given
 *   ocbalance --mode dfc-export --path P  the same for the dark field
 *   ocbalance --mode vignet               the vignetting settings read back
 *   ocbalance --mode histogram            GetHistogramV2: two frames' tables, then stopped
 *   ocbalance --mode stopped              the one-push operations before a start
 *   --id ID (default 0-3723), --log PATH (the SDK's log at debug level)
 *
 * Prints one line per result (results in hex); exit status 0 unless the
 * camera did not open. */

#include "octest.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
/* The counters only grow, so a waiter names the absolute count it wants, not a change. */
static int g_frames;
static int g_done;
static int g_values[3];
/* Codes in order of arrival, never cleared: an event raised before waitEvent is called is still
   found. Once 16 are stored, later codes are dropped. */
static unsigned g_events[16];
static int g_eventCount;

static void onFrame(const void *image, const void *header, int isSnap, void *context)
{
    (void)image;
    (void)header;
    (void)isSnap;
    (void)context;
    pthread_mutex_lock(&g_mutex);
    ++g_frames;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

static void onEvent(unsigned event, void *context)
{
    (void)context;
    /* Image events are left out because they would use up the 16 slots that the awaited codes
       need. */
    if (event == ORVIKCAM_EVENT_IMAGE)
        return;
    pthread_mutex_lock(&g_mutex);
    if (g_eventCount < 16)
        g_events[g_eventCount++] = event;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

/* Common end of the three one-push callbacks. The values are stored in the same locked section as
   the count, so whoever sees g_done reach 1 also sees a complete set. */
static void done(int a, int b, int c)
{
    pthread_mutex_lock(&g_mutex);
    ++g_done;
    g_values[0] = a;
    g_values[1] = b;
    g_values[2] = c;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

static void onTempTint(int temperature, int tint, void *context)
{
    (void)context;
    /* The third value is a filler; main passes printDone a count of 2 for this pair, so it is not
       printed. */
    done(temperature, tint, 0);
}

static void onGains(const int gain[3], void *context)
{
    (void)context;
    done(gain[0], gain[1], gain[2]);
}

/* The first 256 red (or grey) counts of each full-depth table. */
static int g_tables;
static unsigned long g_tableSum;
static void onHistogram(const void *counts, void *context)
{
    (void)context;
    const unsigned *c = (const unsigned *)counts;
    /* Summed before the lock is taken, which keeps the locked section short. Only the latest
       table's sum is kept. */
    unsigned long sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += c[i];
    pthread_mutex_lock(&g_mutex);
    ++g_tables;
    g_tableSum = sum;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_mutex);
}

static void onLevels(const unsigned short level[3], void *context)
{
    (void)context;
    done(level[0], level[1], level[2]);
}

/* Waits until *counter reaches n, at most seconds. */
static int waitFor(const int *counter, int n, int seconds)
{
    /* The deadline is absolute and fixed once, so wakeups caused by other callbacks do not
       lengthen the wait. */
    const struct timespec until = ocDeadline(seconds);
    pthread_mutex_lock(&g_mutex);
    int ok = 1;
    /* The callbacks share one condition, so a wakeup proves nothing and the counter is tested
       again each time. A timeout or any other error clears ok and ends the loop. */
    while (*counter < n && ok)
        ok = pthread_cond_timedwait(&g_cond, &g_mutex, &until) == 0;
    /* Judged by the counter and not by ok: a count that arrives just as the wait times out still
       counts as reached. */
    const int reached = *counter >= n;
    pthread_mutex_unlock(&g_mutex);
    return reached;
}

/* Waits for an event code, at most seconds. */
static int waitEvent(unsigned code, int seconds)
{
    const struct timespec until = ocDeadline(seconds);
    pthread_mutex_lock(&g_mutex);
    int found = 0, ok = 1;
    while (!found && ok) {
        /* The scan comes before the first wait, so an event already on the list returns without
           sleeping. */
        for (int i = 0; i < g_eventCount; ++i)
            found = found || g_events[i] == code;
        if (!found)
            ok = pthread_cond_timedwait(&g_cond, &g_mutex, &until) == 0;
    }
    pthread_mutex_unlock(&g_mutex);
    return found;
}

/* The values called back after an accepted request (hr), else "none" at once. */
static void printDone(HRESULT hr, const char *what, int count)
{
    /* A negative hr skips the wait, so a refused request prints "none" at once; an accepted one
       may take 60 seconds to get there. */
    const int reached = hr >= 0 && waitFor(&g_done, 1, 60);
    pthread_mutex_lock(&g_mutex);
    if (reached && count == 3)
        printf("%s %d %d %d\n", what, g_values[0], g_values[1], g_values[2]);
    else if (reached)
        printf("%s %d %d\n", what, g_values[0], g_values[1]);
    else
        printf("%s none\n", what);
    pthread_mutex_unlock(&g_mutex);
}

/* Runs on an opened camera that has not been started. Only the returned codes are printed; no
   callback is waited for. */
static int stopped(HOrvikcam h)
{
    printf("AwbOnePush %08x\n", (unsigned)Orvikcam_AwbOnePush(h, onTempTint, NULL));
    printf("AwbInit %08x\n", (unsigned)Orvikcam_AwbInit(h, onGains, NULL));
    printf("AbbOnePush %08x\n", (unsigned)Orvikcam_AbbOnePush(h, onLevels, NULL));
    printf("FfcOnce %08x\n", (unsigned)Orvikcam_FfcOnce(h));
    printf("DfcOnce %08x\n", (unsigned)Orvikcam_DfcOnce(h));
    int v = 7;
    printf("get_VignetEnable %08x\n", (unsigned)Orvikcam_get_VignetEnable(h, &v));
    printf("put_Demosaic %08x null %08x\n", (unsigned)Orvikcam_put_Demosaic(h, NULL, NULL),
           (unsigned)Orvikcam_put_Demosaic(NULL, NULL, NULL));
    const int same = Orvikcam_query_Model(h) == Orvikcam_get_Model(0x0547, 0x3723);
    printf("query_Model %s, null %s\n", same ? "same" : "other", Orvikcam_query_Model(NULL) ? "record" : "null");
    /* The 7 is a marker: it is printed unchanged if the call with a null handle leaves its output
       alone. */
    unsigned mode = 7;
    /* Called in its own statement because the arguments of one printf are evaluated in no fixed
       order, and mode must be read after the call. */
    const HRESULT got = Orvikcam_get_ProcessMode(NULL, &mode);
    printf("ProcessMode %08x %08x %u\n", (unsigned)Orvikcam_put_ProcessMode(NULL, 1), (unsigned)got, mode);
    /* Compares addresses, so "same" needs both Dll names to be the very same functions and not
       wrappers around them. */
    printf("aliases %s\n",
           (void *)DllStartPullModeWithCallback == (void *)Orvikcam_StartPullModeWithCallback
                   && (void *)DllPullImageWithRowPitchV2 == (void *)Orvikcam_PullImageWithRowPitchV2
               ? "same"
               : "apart");
    printf("AwbOnePush null %08x\n", (unsigned)Orvikcam_AwbOnePush(NULL, onTempTint, NULL));
    printf("FfcExport null %08x\n", (unsigned)Orvikcam_FfcExport(NULL, u"x"));
    return 0;
}

int main(int argc, char **argv)
{
    const char *mode = "awb-init", *id = "0-3723", *path = NULL, *path2 = NULL, *logPath = NULL;
    /* Options are read as name and value pairs: an unknown name is skipped together with its
       value, and a last word without a partner is ignored. */
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--mode"))
            mode = argv[i + 1];
        else if (!strcmp(argv[i], "--id"))
            id = argv[i + 1];
        else if (!strcmp(argv[i], "--path"))
            path = argv[i + 1];
        else if (!strcmp(argv[i], "--path2"))
            path2 = argv[i + 1];
        else if (!strcmp(argv[i], "--log"))
            logPath = argv[i + 1];
    }
    ocLogTo(logPath);
    char16_t wid[128], wpath[512], wpath2[512];
    ocToWide(id, wid, 128);
    /* A path that was not given becomes an empty string here; path2 itself is tested later to
       decide whether to export at all. */
    ocToWide(path ? path : "", wpath, 512);
    ocToWide(path2 ? path2 : "", wpath2, 512);
    HOrvikcam h = Orvikcam_Open(wid);
    if (!h) {
        printf("open failed\n");
        return 1;
    }
    if (!strcmp(mode, "stopped")) {
        stopped(h);
        Orvikcam_Close(h);
        return 0;
    }
    printf("start %08x\n", (unsigned)Orvikcam_StartPushModeV4(h, onFrame, NULL, onEvent, NULL));
    /* Falling short is only printed; the chosen operation is still tried. */
    printf("frames %s\n", waitFor(&g_frames, 2, 60) ? "reached" : "short");
    if (!strcmp(mode, "awb-init")) {
        const HRESULT hr = Orvikcam_AwbInit(h, onGains, NULL);
        printf("AwbInit %08x\n", (unsigned)hr);
        printDone(hr, "gains", 3);
        /* The event is checked apart from the callback. Their order does not matter, since the
           list keeps codes that came earlier. */
        printf("event 0006 %s\n", hr >= 0 && waitEvent(ORVIKCAM_EVENT_WBGAIN, 30) ? "raised" : "missing");
    } else if (!strcmp(mode, "awb-temptint")) {
        const HRESULT hr = Orvikcam_AwbOnePush(h, onTempTint, NULL);
        printf("AwbOnePush %08x\n", (unsigned)hr);
        printDone(hr, "temptint", 2);
        printf("event 0002 %s\n", hr >= 0 && waitEvent(ORVIKCAM_EVENT_TEMPTINT, 30) ? "raised" : "missing");
    } else if (!strcmp(mode, "abb")) {
        const HRESULT hr = Orvikcam_AbbOnePush(h, onLevels, NULL);
        printf("AbbOnePush %08x\n", (unsigned)hr);
        printDone(hr, "levels", 3);
        printf("event 0008 %s\n", hr >= 0 && waitEvent(ORVIKCAM_EVENT_BLACK, 30) ? "raised" : "missing");
    } else if (!strcmp(mode, "ffc-export") || !strcmp(mode, "dfc-export")) {
        /* Only two mode names reach this branch, so the first letter is enough to tell them apart. */
        const int flat = mode[0] == 'f';
        printf("once %08x\n", (unsigned)(flat ? Orvikcam_FfcOnce(h) : Orvikcam_DfcOnce(h)));
        const unsigned code = flat ? ORVIKCAM_EVENT_FFC : ORVIKCAM_EVENT_DFC;
        /* The export must come after this wait, because the once call only starts the work and the
           event reports it. After a miss the export is still tried. */
        printf("event %04x %s\n", code, waitEvent(code, 60) ? "raised" : "missing");
        printf("export %08x\n", (unsigned)(flat ? Orvikcam_FfcExport(h, wpath) : Orvikcam_DfcExport(h, wpath)));
    } else if (!strcmp(mode, "ffc-import")) {
        printf("import %08x\n", (unsigned)Orvikcam_FfcImport(h, wpath));
        printf("import again %08x\n", (unsigned)Orvikcam_FfcImport(h, wpath));
        if (path2)
            printf("export %08x\n", (unsigned)Orvikcam_FfcExport(h, wpath2));
    } else if (!strcmp(mode, "vignet")) {
        /* The -1 shows up in the output if the first get does not write its result. */
        int v = -1;
        printf("put enable %08x\n", (unsigned)Orvikcam_put_VignetEnable(h, 5));
        HRESULT hr = Orvikcam_get_VignetEnable(h, &v);
        printf("get enable %08x %d\n", (unsigned)hr, v);
        printf("put mid point %08x\n", (unsigned)Orvikcam_put_VignetMidPointInt(h, 200));
        hr = Orvikcam_get_VignetMidPointInt(h, &v);
        printf("get mid point %08x %d\n", (unsigned)hr, v);
        printf("put amount %08x\n", (unsigned)Orvikcam_put_VignetAmountInt(h, 50));
        hr = Orvikcam_get_VignetAmountInt(h, &v);
        printf("get amount %08x %d\n", (unsigned)hr, v);
        printf("get null %08x\n", (unsigned)Orvikcam_get_VignetAmountInt(h, NULL));
        /* The target is relative to the frames seen so far: with 10 counted, the wait is for 12,
           which shows that the stream goes on after the settings changed. */
        const int before = g_frames;
        printf("frames after %s\n", waitFor(&g_frames, before + 2, 60) ? "reached" : "short");
    } else if (!strcmp(mode, "histogram")) {
        printf("GetHistogramV2 %08x\n", (unsigned)Orvikcam_GetHistogramV2(h, onHistogram, NULL));
        const int reached = waitFor(&g_tables, 2, 60);
        pthread_mutex_lock(&g_mutex);
        printf("tables %s sum %lu\n", reached ? "reached" : "short", g_tableSum);
        pthread_mutex_unlock(&g_mutex);
        printf("stop %08x\n", (unsigned)Orvikcam_GetHistogramV2(h, NULL, NULL));
        pthread_mutex_lock(&g_mutex);
        const int stopped = g_tables;
        pthread_mutex_unlock(&g_mutex);
        const int before = g_frames;
        /* Three more frames give unwanted tables time to show up; whether they all arrive is not
           checked. */
        waitFor(&g_frames, before + 3, 60);
        pthread_mutex_lock(&g_mutex);
        /* With 2 tables counted at the stop, a third still prints "none" and a fourth prints
           "some". */
        printf("tables after stop %s\n", g_tables - stopped <= 1 ? "none" : "some"); /* one may be under way */
        pthread_mutex_unlock(&g_mutex);
    }
    Orvikcam_Stop(h);
    Orvikcam_Close(h);
    return 0;
}
