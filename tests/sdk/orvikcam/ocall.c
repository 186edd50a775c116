/* Calls the camera library's exports in a fixed order and prints a row for each call. main picks
   the run, sets the shared handle g_h and passes control to libraryRows, stoppedRows and
   streamRows in that order. The row macros note the end of the log, make the call and then look
   for a call line in whatever the log gained. Rows that pull frames first poll the queue or the
   still counter that onEvent raises. The feature macro has to stand before the includes, or a
   strict C mode may hide nanosleep. */
#define _POSIX_C_SOURCE 200809L
/* ocall: every export of liborvikcam.so once, through orvikcam.h only.
 *
 *   ocall null                 each export with a null handle (or null ids and
 *                              buffers where it takes no handle)
 *   ocall handle LOG DIR       each export on the opened camera "0-3723", the
 *                              monochrome rows on "1-8142"; LOG: the SDK's log
 *                              at debug level, DIR: a folder for files
 *
 * One line a row: "<export> <result as 0x%08x> [read-back] [log=<call line's name>]".
 * Values that depend on frame contents or timing are never printed. The GigE
 * manager is started only inside a private network namespace (TV_NETNS_RUN=1). */

#include "octest.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* NULL for the whole null run, so the same rows show what a null handle gives. waitFrame and
   waitStills read it directly, so it must be set before streamRows starts waiting. */
static HOrvikcam g_h;
/* Stays NULL in the null run and when the log can't be opened. logMark and logName then do
   nothing, and rows come out without their log= part. */
static FILE *g_log;
static long g_logMark;

/* Remembers where the log ends before a row. */
static void logMark(void)
{
    if (!g_log)
        return;
    /* The file grows through another writer while this stream only reads it, so the end is looked
       up afresh before each call. */
    fseek(g_log, 0, SEEK_END);
    g_logMark = ftell(g_log);
}

/* The name of the first call line written since logMark, or "". */
static void logName(char *out, size_t n)
{
    out[0] = 0;
    if (!g_log)
        return;
    fflush(g_log);
    fseek(g_log, 0, SEEK_END);
    const long end = g_logMark >= 0 ? ftell(g_log) : 0;
    if (end <= g_logMark)
        return;
    /* The extra byte holds the terminator that strstr needs. If there is no memory, out is already
       an empty string and the row simply lacks its log= part. */
    char *text = malloc((size_t)(end - g_logMark) + 1);
    if (!text)
        return;
    fseek(g_log, g_logMark, SEEK_SET);
    const size_t got = fread(text, 1, (size_t)(end - g_logMark), g_log);
    /* Ends the text at the bytes really read, so a short read can't leave strstr running over
       unset memory. */
    text[got] = 0;
    const char *arg = strstr(text, ": arg = (");
    if (arg) {
        const char *start = arg;
        /* Walks back from the colon to the start of the word before it. In "[x] Orvikcam_Snap: arg
           = (" it stops at the space after the bracket and leaves the 13 characters of
           Orvikcam_Snap. The test against text comes first, so start[-1] is not read ahead of the
           buffer. */
        while (start > text && start[-1] != ' ' && start[-1] != '\n' && start[-1] != ']')
            --start;
        size_t len = (size_t)(arg - start);
        /* Cuts a long name to fit. With the 128-byte arrays that row and textRow pass, up to 127
           characters are kept. */
        if (len >= n)
            len = n - 1;
        memcpy(out, start, len);
        out[len] = 0;
    }
    free(text);
}

/* Must run after the export and before the next logMark, because logName reads what was written
   since the last mark. An empty detail counts as none, so no stray space is printed. */
static void row(const char *name, unsigned result, const char *detail)
{
    char log[128];
    logName(log, sizeof log);
    printf("%s 0x%08x%s%s%s%s\n", name, result, detail && *detail ? " " : "", detail ? detail : "",
           *log ? " log=" : "", log);
    /* Redirected output is usually buffered in blocks. Flushing here keeps the finished rows if a
       later call brings the process down. */
    fflush(stdout);
}

/* For exports whose answer is not an HRESULT. text goes straight to %s and must not be NULL, so
   the macros that call this replace a null pointer with a word first. */
static void textRow(const char *name, const char *text)
{
    char log[128];
    logName(log, sizeof log);
    printf("%s %s%s%s\n", name, text, *log ? " log=" : "", log);
    fflush(stdout);
}

/* Copies UTF-16 to plain ASCII, one char per unit, with '?' for 0x80 and above, so a surrogate
   pair gives two of them. A null input gives an empty string. n must be at least 1, as the
   terminator is written in any case. With n = 4, "abcdef" becomes "abc". */
static void narrow(const char16_t *in, char *out, size_t n)
{
    size_t i = 0;
    for (; in && in[i] && i + 1 < n; ++i)
        out[i] = in[i] < 0x80 ? (char)in[i] : '?';
    out[i] = 0;
}

/* Rows: the export's own name is the row's name. */
#define ROW(fn, args)                                                                                              \
    do {                                                                                                           \
        logMark();                                                                                                 \
        const HRESULT r_ = (HRESULT)(fn args);                                                                     \
        row(#fn, (unsigned)r_, NULL);                                                                              \
    } while (0)
/* The same with a read-back printed after the call. */
#define ROWD(fn, args, ...)                                                                                        \
    do {                                                                                                           \
        logMark();                                                                                                 \
        const HRESULT r_ = (HRESULT)(fn args);                                                                     \
        char d_[256];                                                                                              \
        snprintf(d_, sizeof d_, __VA_ARGS__);                                                                      \
        row(#fn, (unsigned)r_, r_ >= 0 ? d_ : NULL);                                                               \
    } while (0)
/* args comes in with its own parentheses, so its commas don't split the macro's arguments and "fn
   args" reads as a call. #fn turns the export's name into the row's name, which keeps the two from
   drifting apart. */
#define VROW(fn, args)                                                                                             \
    do {                                                                                                           \
        logMark();                                                                                                 \
        fn args;                                                                                                   \
        textRow(#fn, "void");                                                                                      \
    } while (0)
/* Only set or null is printed, since the address itself can change from run to run. */
#define PROW(fn, args)                                                                                             \
    do {                                                                                                           \
        logMark();                                                                                                 \
        const void *p_ = (const void *)(fn args);                                                                  \
        textRow(#fn, p_ ? "set" : "null");                                                                         \
    } while (0)
/* narrow turns a null return into an empty string, so such a row ends after the name and a space. */
#define WROW(fn, args)                                                                                             \
    do {                                                                                                           \
        logMark();                                                                                                 \
        char t_[128];                                                                                              \
        narrow(fn args, t_, sizeof t_);                                                                            \
        textRow(#fn, t_);                                                                                          \
    } while (0)
#define SROW(fn, args)                                                                                             \
    do {                                                                                                           \
        logMark();                                                                                                 \
        const char *s_ = fn args;                                                                                  \
        textRow(#fn, s_ ? s_ : "null");                                                                            \
    } while (0)
/* An open: whether a handle came; it is closed at once. */
#define OROW(fn, args)                                                                                             \
    do {                                                                                                           \
        logMark();                                                                                                 \
        HOrvikcam o_ = fn args;                                                                                    \
        textRow(#fn, o_ ? "handle" : "null");                                                                      \
        Orvikcam_Close(o_);                                                                                        \
    } while (0)

static atomic_int g_events;
/* Counts stills over the whole process and is not reset, so the numbers given to waitStills are
   running totals. It is atomic so that onEvent may run on a library thread while the main thread
   polls. */
static atomic_int g_stills;
static atomic_int g_datas;
static void onEvent(unsigned event, void *context)
{
    (void)context;
    atomic_fetch_add(&g_events, 1);
    if (event == ORVIKCAM_EVENT_STILLIMAGE)
        atomic_fetch_add(&g_stills, 1);
}
static void onData(const void *image, const void *header, int isSnap, void *context)
{
    (void)image;
    (void)header;
    (void)isSnap;
    (void)context;
    atomic_fetch_add(&g_datas, 1);
}
/* From here down to onProgress the callbacks ignore their arguments. Their rows print the result
   of the call that takes the callback, and output from a callback would land between rows at a
   moment the program does not control. */
static void onGige(void *context) { (void)context; }
static void onTempTint(int temperature, int tint, void *context)
{
    (void)temperature;
    (void)tint;
    (void)context;
}
static void onGains(const int gain[3], void *context)
{
    (void)gain;
    (void)context;
}
static void onBlack(const unsigned short level[3], void *context)
{
    (void)level;
    (void)context;
}
static void onHistogram(const float *tables, void *context)
{
    (void)tables;
    (void)context;
}
static void onHistogramV2(const void *counts, void *context)
{
    (void)counts;
    (void)context;
}
/* Leaves out untouched. stoppedRows replaces this callback with NULL in the very next row, before
   streamRows starts the camera, so no streamed frame has to rely on it. */
static void onDemosaic(unsigned fourCC, int width, int height, const void *raw, void *out, unsigned char bits,
                       void *context)
{
    (void)fourCC;
    (void)width;
    (void)height;
    (void)raw;
    (void)out;
    (void)bits;
    (void)context;
}
static void onContext(void *context) { (void)context; }
static void onProgress(int percent, void *context)
{
    (void)percent;
    (void)context;
}

static void pause10ms(void)
{
    /* The second field is in nanoseconds: 10,000,000 of them make 10 ms. A signal can end the
       sleep early, which costs nothing as the callers loop. */
    const struct timespec t = {0, 10 * 1000 * 1000};
    nanosleep(&t, NULL);
}

/* Waits (up to 60 s) until a frame waits in the video queue. */
static int waitFrame(void)
{
    /* 6000 rounds of 10 ms make the 60 s of sleep, and time spent inside the pull call comes on
       top. */
    for (int i = 0; i < 6000; ++i) {
        OrvikcamFrameInfoV2 info;
        /* PULL relies on this call with a null buffer leaving the frame in the queue, where the
           export being tested then finds it. */
        if (Orvikcam_PullImageV2(g_h, NULL, 24, &info) == S_OK)
            return 1;
        pause10ms();
    }
    return 0;
}

/* Waits (up to 60 s) for count still events in all, pulling the video
 * frames meanwhile so that the stream keeps a free record for the still. */
static int waitStills(int count, void *buffer)
{
    for (int i = 0; i < 6000; ++i) {
        /* Checked before the pull and the pause, so a total already reached returns at once
           without taking a video frame. */
        if (atomic_load(&g_stills) >= count)
            return 1;
        OrvikcamFrameInfoV2 info;
        /* The result is ignored because an empty queue is normal here. The frame's pixels
           overwrite buffer, so a caller can't expect its contents to survive the wait. */
        Orvikcam_PullImageV2(g_h, buffer, 24, &info);
        pause10ms();
    }
    return 0;
}

static int gigeAllowed(void)
{
    /* Only the exact text "1" counts. An unset variable, an empty one or "01" keeps the GigE
       exports from being called. */
    const char *netns = getenv("TV_NETNS_RUN");
    return netns && strcmp(netns, "1") == 0;
}

/* The library-wide rows; ids and buffers null when nulls is set. */
static void libraryRows(int nulls, const char *dir)
{
    char16_t id[64], bad[64], path[512];
    ocToWide("0-3723", id, 64);
    /* The by-id GigE rows, the stack dump and the two replug rows get this id, so they are not
       aimed at the camera that later rows open. */
    ocToWide("9-1234", bad, 64);
    char file[400];
    /* snprintf cuts the name at 399 characters, which fits the 512 units of path. Nothing here
       creates missing.upd, so the update row does not bring an image of its own. */
    snprintf(file, sizeof file, "%s/missing.upd", dir ? dir : ".");
    ocToWide(file, path, 512);
    const char16_t *cid = nulls ? NULL : id;
    /* Static, so two lists of 128 entries stay off the stack. The same list is refilled by several
       rows and only the results are printed. */
    static OrvikcamDevice list[128];
    static OrvikcamDeviceV1 list1[128];
    char name[64] = {0};

    WROW(Orvikcam_Version, ());
    SROW(DllVersion, ());
    WROW(DllCompany, ());
    WROW(DllCamName, ());
    WROW(DllMmgrName, ());
    SROW(DllPrefix, ());
    ROW(Orvikcam_EnumV2, (nulls ? NULL : list));
    ROW(Orvikcam_EnumWithName, (nulls ? NULL : list));
    ROW(Orvikcam_Enum, (nulls ? NULL : list1));
    ROW(DllEnumV2, (nulls ? NULL : list));
    ROW(DllEnumCamera, (nulls ? NULL : list));
    OROW(DllOpen, (nulls ? NULL : id));
    /* An index can't be null, so the null run passes 1000, far beyond the 128 entries that the
       lists here hold. */
    OROW(Orvikcam_OpenByIndex, (nulls ? 1000u : 0u));
    PROW(Orvikcam_get_Model, (0x0547, nulls ? 0 : 0x3723));
    PROW(Orvikcam_all_Model, ());
    ROW(Orvikcam_put_Name, (cid, "tessa"));
    ROWD(Orvikcam_get_Name, (cid, name), "%s", name);
    ROW(DllputName, (cid, "tessa"));
    /* Clears the name read by the row above. Without it, a DllgetName that succeeded but wrote
       nothing would still print the old text. */
    memset(name, 0, sizeof name);
    ROWD(DllgetName, (cid, name), "%s", name);
    ROW(Orvikcam_Update, (cid, nulls ? NULL : path, onProgress, NULL));
    {
        unsigned t = 0;
        unsigned short g = 0;
        ROWD(DllGetDefAE, (nulls ? NULL : &t, nulls ? NULL : &g), "%u %hu", t, g);
    }
    ROW(Orvikcam_log_Level, (nulls ? 5u : 2u));
    ROW(Orvikcam_log_File, (NULL));
    {
        unsigned char image[16 * 8 * 3];
        memset(image, 100, sizeof image);
        char d[64];
        /* The function returns a double, which ROW would cast to HRESULT and so lose its fraction.
           These two rows are therefore put together by hand from the same steps: mark, call,
           print. */
        logMark();
        const double c1 = Orvikcam_calc_ClarityFactor(nulls ? NULL : image, 8, 16, 8);
        snprintf(d, sizeof d, "%.1f", c1);
        textRow("Orvikcam_calc_ClarityFactor", d);
        logMark();
        const double c2 = Orvikcam_calc_ClarityFactorV2(nulls ? NULL : image, 8, 16, 8, 0, 0, 8, 4);
        snprintf(d, sizeof d, "%.1f", c2);
        textRow("Orvikcam_calc_ClarityFactorV2", d);
        unsigned char mono[4] = {16, 32, 48, 64};
        unsigned char out[4 * 4 * 2] = {0};
        VROW(Orvikcam_deBayer, (0x4F4E4F4Du, 2, 2, nulls ? NULL : mono, out, 8));
        VROW(Orvikcam_deBayerV2, (0x4F4E4F4Du, 2, 2, nulls ? NULL : mono, out, 8, 32));
        int written = 0;
        /* Both debayer calls write to the same out, so this counts the bytes that are nonzero
           after the two together. A zero that was written is not counted. */
        for (size_t i = 0; i < sizeof out; ++i)
            written += out[i] != 0;
        printf("deBayer bytes written %d\n", written);
        ROW(DllAwbOnce, (nulls ? NULL : image, 16, 8, 0, 0, 16, 8, 8));
    }
    {
        const unsigned flag = DllgetPrivateFlag();
        /* Writes back the value just read, under a mask with all 32 bits set, so the flag should
           end as it began. The next row prints whether it did, and not the value, which may differ
           between machines. */
        ROW(DllputPrivateFlag, (flag, 0xFFFFFFFFu));
        logMark();
        textRow("DllgetPrivateFlag", DllgetPrivateFlag() == flag ? "same" : "changed");
        ROW(DllAppName, (nulls ? NULL : "ocall"));
    }
    ROW(DllST4Connect, (0));
    ROW(DllST4PlusGuide, (nulls ? 5u : 0u, 0u));
    ROW(DllST4PlusGuideState, ());
    {
        unsigned char ip[49] = {0};
        ROW(DllGigeReadId, (nulls ? NULL : bad, 'I', sizeof ip, ip));
        ROW(DllGigeWriteId, (nulls ? NULL : bad, 'I', sizeof ip, ip));
    }
    {
        static char16_t texts[ORVIKCAM_STACK_LEVELS][ORVIKCAM_STACK_TEXT];
        char16_t *pointers[ORVIKCAM_STACK_LEVELS];
        for (int i = 0; i < ORVIKCAM_STACK_LEVELS; ++i) {
            pointers[i] = texts[i];
            /* The count below stops at the first empty text. Emptying each level beforehand makes
               levels that the call leaves alone end the count. */
            texts[i][0] = 0;
        }
        VROW(DllDumpStack, (nulls ? NULL : bad, pointers));
        int levels = 0;
        /* The index is tested first, so a dump that fills all the levels does not read beyond the
           array. */
        while (levels < ORVIKCAM_STACK_LEVELS && texts[levels][0])
            ++levels;
        printf("DllDumpStack levels %d\n", levels);
    }
    ROW(Orvikcam_Replug, (nulls ? NULL : bad));
    ROW(DllReplug, (nulls ? NULL : bad));
    if (gigeAllowed()) {
        ROW(Orvikcam_GigeEnable, (onGige, NULL));
        ROW(DllGigeEnable, (onGige, NULL));
    } else {
        textRow("Orvikcam_GigeEnable", "not called outside a private network");
        textRow("DllGigeEnable", "not called outside a private network");
    }
}

/* Rows on a stopped camera (every handle row, null handles included). */
static void stoppedRows(const char *dir)
{
    HOrvikcam h = g_h;
    int a = 0, b = 0;
    unsigned u = 0, v = 0, w = 0, x = 0;
    unsigned short s = 0, t = 0, q = 0, r = 0;
    short temp = 0;
    char text[64];
    OrvikcamRect rect = {16, 16, 64, 64}, back = {0, 0, 0, 0};

    ROW(Orvikcam_put_Size, (h, 1920, 0));
    /* ROWD formats its last arguments after the call has returned, so a and b show what the getter
       wrote. On a failed result they are left out, so the null run prints no stale values. */
    ROWD(Orvikcam_get_Size, (h, &a, &b), "%d %d", a, b);
    ROWD(Orvikcam_get_FinalSize, (h, &a, &b), "%d %d", a, b);
    ROW(Orvikcam_put_eSize, (h, 0));
    ROWD(Orvikcam_get_eSize, (h, &u), "%u", u);
    ROW(Orvikcam_get_ResolutionNumber, (h));
    ROWD(Orvikcam_get_Resolution, (h, 0, &a, &b), "%d %d", a, b);
    ROWD(Orvikcam_get_ResolutionRatio, (h, 0, &a, &b), "%d/%d", a, b);
    ROW(Orvikcam_get_StillResolutionNumber, (h));
    ROWD(Orvikcam_get_StillResolution, (h, 0, &a, &b), "%d %d", a, b);
    ROWD(Orvikcam_get_RawFormat, (h, &u, &v), "%08x %u", u, v);
    ROW(Orvikcam_get_Field, (h));
    ROW(Orvikcam_put_Roi, (h, 8, 8, 64, 64));
    ROWD(Orvikcam_get_Roi, (h, &u, &v, &w, &x), "%u %u %u %u", u, v, w, x);
    ROW(Orvikcam_put_Roi, (h, 0, 0, 0, 0));
    {
        const unsigned xs[1] = {0}, ys[1] = {0}, ws[1] = {64}, hs[1] = {64};
        ROW(Orvikcam_put_RoiN, (h, xs, ys, ws, hs, 1));
        ROW(Orvikcam_put_RoiN, (h, xs, ys, ws, hs, 0));
    }
    ROW(Orvikcam_put_RoiMode, (h, 0, 0, 0));
    ROW(Orvikcam_get_RoiMode, (h, &a, &u, &v));
    ROW(Orvikcam_get_MonoMode, (h));
    ROW(Orvikcam_get_MaxBitDepth, (h));
    {
        float px = 0, py = 0;
        ROWD(Orvikcam_get_PixelSize, (h, 0, &px, &py), "%.2f %.2f", px, py);
    }

    /* Exposure. */
    ROWD(Orvikcam_get_AutoExpoEnable, (h, &a), "%d", a);
    /* Keeps the state from before the put with 3. The row after that put then prints whether the
       state moved, and not the state itself. */
    b = a;
    ROW(Orvikcam_put_AutoExpoEnable, (h, 3));
    ROWD(Orvikcam_get_AutoExpoEnable, (h, &a), "%s", a == b ? "unchanged" : "changed");
    ROW(Orvikcam_put_AutoExpoEnable, (h, 0));
    ROW(Orvikcam_put_AutoExpoTarget, (h, 100u));
    ROWD(Orvikcam_get_AutoExpoTarget, (h, &s), "%hu", s);
    /* The larger value of each pair goes first: 300000 and 100 for time, 400 and 100 for gain. The
       Max and Min rows below then move one end at a time, to 200000 with 300 and to 200 with 100. */
    ROW(Orvikcam_put_AutoExpoRange, (h, 300000, 100, 400u, 100));
    ROWD(Orvikcam_get_AutoExpoRange, (h, &u, &v, &s, &t), "%u %u %hu %hu", u, v, s, t);
    ROW(Orvikcam_put_MaxAutoExpoTimeAGain, (h, 200000, 300u));
    ROWD(Orvikcam_get_MaxAutoExpoTimeAGain, (h, &u, &s), "%u %hu", u, s);
    ROW(Orvikcam_put_MinAutoExpoTimeAGain, (h, 200, 100u));
    ROWD(Orvikcam_get_MinAutoExpoTimeAGain, (h, &u, &s), "%u %hu", u, s);
    ROW(Orvikcam_put_ExpoTime, (h, 20000));
    ROWD(Orvikcam_get_ExpoTime, (h, &u), "%u", u);
    ROW(Orvikcam_get_RealExpoTime, (h, &u));
    ROWD(Orvikcam_get_ExpTimeRange, (h, &u, &v, &w), "%u %u %u", u, v, w);
    ROW(Orvikcam_put_ExpoAGain, (h, 150u));
    ROWD(Orvikcam_get_ExpoAGain, (h, &s), "%hu", s);
    ROWD(Orvikcam_get_ExpoAGainRange, (h, &s, &t, &q), "%hu %hu %hu", s, t, q);
    ROW(Orvikcam_put_AEAuxRect, (h, &rect));
    /* Read into back and not into rect, so the row shows what the getter wrote, while rect stays
       intact for the white balance, black balance and level range rows. */
    ROWD(Orvikcam_get_AEAuxRect, (h, &back), "%d %d %d %d", back.left, back.top, back.right, back.bottom);
    ROW(Orvikcam_put_ExpoCallback, (h, onContext, NULL));

    /* Colour and levels. */
    ROW(Orvikcam_put_TempTint, (h, 5000, 1000));
    ROWD(Orvikcam_get_TempTint, (h, &a, &b), "%d %d", a, b);
    {
        const int gain[3] = {10, 0, -10};
        int got[3] = {0, 0, 0};
        ROW(Orvikcam_put_WhiteBalanceGain, (h, gain));
        ROWD(Orvikcam_get_WhiteBalanceGain, (h, got), "%d %d %d", got[0], got[1], got[2]);
        const unsigned short level[3] = {4, 5, 6};
        unsigned short lv[3] = {0, 0, 0};
        ROW(Orvikcam_put_BlackBalance, (h, level));
        ROWD(Orvikcam_get_BlackBalance, (h, lv), "%hu %hu %hu", lv[0], lv[1], lv[2]);
    }
    ROW(Orvikcam_put_AWBAuxRect, (h, &rect));
    ROWD(Orvikcam_get_AWBAuxRect, (h, &back), "%d %d %d %d", back.left, back.top, back.right, back.bottom);
    ROW(Orvikcam_put_ABBAuxRect, (h, &rect));
    ROWD(Orvikcam_get_ABBAuxRect, (h, &back), "%d %d %d %d", back.left, back.top, back.right, back.bottom);
    ROW(Orvikcam_put_Hue, (h, 10));
    ROWD(Orvikcam_get_Hue, (h, &a), "%d", a);
    ROW(Orvikcam_put_Saturation, (h, 100));
    ROWD(Orvikcam_get_Saturation, (h, &a), "%d", a);
    ROW(Orvikcam_put_Brightness, (h, -5));
    ROWD(Orvikcam_get_Brightness, (h, &a), "%d", a);
    ROW(Orvikcam_put_Contrast, (h, 20));
    ROWD(Orvikcam_get_Contrast, (h, &a), "%d", a);
    ROW(Orvikcam_put_Gamma, (h, 90));
    ROWD(Orvikcam_get_Gamma, (h, &a), "%d", a);
    ROW(Orvikcam_put_Chrome, (h, 1));
    ROWD(Orvikcam_get_Chrome, (h, &a), "%d", a);
    /* Put back to 0 after its read-back, as are Negative, VignetEnable, both flips, Mode and
       RealTime further down. This keeps the frames of streamRows from being taken with them
       switched on. */
    ROW(Orvikcam_put_Chrome, (h, 0));
    ROW(Orvikcam_put_ChromeCallback, (h, onContext, NULL));
    ROW(Orvikcam_put_Negative, (h, 1));
    ROWD(Orvikcam_get_Negative, (h, &a), "%d", a);
    ROW(Orvikcam_put_Negative, (h, 0));
    {
        const unsigned short low[4] = {1, 2, 3, 4}, high[4] = {250, 251, 252, 253};
        unsigned short lo[4] = {0}, hi[4] = {0};
        ROW(Orvikcam_put_LevelRange, (h, low, high));
        /* Prints both ends of each array and then hi[1]. If the values come back as they were put,
           the row reads 1 4 250 253 251, so swapped channels would show. */
        ROWD(Orvikcam_get_LevelRange, (h, lo, hi), "%hu %hu %hu %hu %hu", lo[0], lo[3], hi[0], hi[3], hi[1]);
        ROW(Orvikcam_put_LevelRangeV2, (h, 0u, &rect, low, high));
        ROWD(Orvikcam_get_LevelRangeV2, (h, &s, &back, lo, hi), "%hu %hu %hu", s, lo[0], hi[0]);
    }
    ROW(Orvikcam_LevelRangeAuto, (h));
    ROW(Orvikcam_GetHistogram, (h, onHistogram, NULL));
    {
        static unsigned char t8[256];
        /* 65536 entries of two bytes take 128 KiB, so the table is static and not on the stack. */
        static unsigned short t16[65536];
        for (int i = 0; i < 256; ++i)
            t8[i] = (unsigned char)i;
        /* Entry i holds i, so the table maps each value to itself. The counter has to be an int,
           as a 16-bit one would wrap from 65535 to 0 and the loop would not end. */
        for (int i = 0; i < 65536; ++i)
            t16[i] = (unsigned short)i;
        ROW(Orvikcam_put_Linear, (h, t8, t16));
        ROW(Orvikcam_put_Curve, (h, t8, t16));
        ROW(Orvikcam_put_Linear, (h, NULL, NULL));
        ROW(Orvikcam_put_Curve, (h, NULL, NULL));
    }
    ROW(Orvikcam_put_ColorMatrix, (h, NULL));
    {
        const unsigned short init[3] = {256, 256, 256};
        ROW(Orvikcam_put_InitWBGain, (h, init));
    }
    ROW(Orvikcam_put_Demosaic, (h, onDemosaic, NULL));
    ROW(Orvikcam_put_Demosaic, (h, NULL, NULL));
    ROW(Orvikcam_AwbOnePush, (h, onTempTint, NULL));
    /* These one-shot requests are made with no stream running. streamRows repeats some of them
       after the start, so the output holds both answers. */
    ROW(Orvikcam_AwbOnce, (h, onTempTint, NULL));
    ROW(Orvikcam_put_TempTintInit, (h, onTempTint, NULL));
    ROW(Orvikcam_AwbInit, (h, onGains, NULL));
    ROW(Orvikcam_AbbOnePush, (h, onBlack, NULL));
    ROW(Orvikcam_AbbOnce, (h, onBlack, NULL));
    ROW(Orvikcam_FfcOnePush, (h));
    ROW(Orvikcam_FfcOnce, (h));
    ROW(Orvikcam_DfcOnePush, (h));
    ROW(Orvikcam_DfcOnce, (h));
    {
        char file[400];
        char16_t path[512];
        snprintf(file, sizeof file, "%s/none.ffc", dir ? dir : ".");
        ocToWide(file, path, 512);
        /* Export comes before import on the same path. If the export writes a file, the import
           reads that one; otherwise it meets a missing file or one left in the folder by an
           earlier run. */
        ROW(Orvikcam_FfcExport, (h, path));
        ROW(Orvikcam_FfcImport, (h, path));
        snprintf(file, sizeof file, "%s/none.dfc", dir ? dir : ".");
        ocToWide(file, path, 512);
        ROW(Orvikcam_DfcExport, (h, path));
        ROW(Orvikcam_DfcImport, (h, path));
    }
    ROW(Orvikcam_put_VignetEnable, (h, 1));
    ROWD(Orvikcam_get_VignetEnable, (h, &a), "%d", a);
    ROW(Orvikcam_put_VignetAmountInt, (h, 50));
    ROWD(Orvikcam_get_VignetAmountInt, (h, &a), "%d", a);
    ROW(Orvikcam_put_VignetMidPointInt, (h, 40));
    ROWD(Orvikcam_get_VignetMidPointInt, (h, &a), "%d", a);
    ROW(Orvikcam_put_VignetEnable, (h, 0));

    /* Device control. */
    ROW(Orvikcam_put_VFlip, (h, 1));
    ROWD(Orvikcam_get_VFlip, (h, &a), "%d", a);
    ROW(Orvikcam_put_VFlip, (h, 0));
    ROW(Orvikcam_put_HFlip, (h, 1));
    ROWD(Orvikcam_get_HFlip, (h, &a), "%d", a);
    ROW(Orvikcam_put_HFlip, (h, 0));
    ROW(Orvikcam_get_MaxSpeed, (h));
    ROW(Orvikcam_put_Speed, (h, 1u));
    ROWD(Orvikcam_get_Speed, (h, &s), "%hu", s);
    ROW(Orvikcam_get_FanMaxSpeed, (h));
    ROW(Orvikcam_put_HZ, (h, 1));
    ROWD(Orvikcam_get_HZ, (h, &a), "%d", a);
    ROW(Orvikcam_put_Mode, (h, 1));
    ROWD(Orvikcam_get_Mode, (h, &a), "%d", a);
    ROW(Orvikcam_put_Mode, (h, 0));
    ROW(Orvikcam_put_RealTime, (h, 1));
    ROWD(Orvikcam_get_RealTime, (h, &a), "%d", a);
    ROW(Orvikcam_put_RealTime, (h, 0));
    /* A measured value that drifts between runs, so temp is filled but only the result is printed. */
    ROW(Orvikcam_get_Temperature, (h, &temp));
    ROW(Orvikcam_put_Temperature, (h, (short)-100));
    ROW(Orvikcam_put_LEDState, (h, 0, 2, 100));
    ROW(Orvikcam_put_LEDState, (h, 0, 1, 100));
    {
        const unsigned char pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        unsigned char back8[8] = {0};
        /* Replaces the first eight bytes of the EEPROM, and nothing below puts the old ones back.
           The write must come before the read, which compares against the same pattern. */
        ROW(Orvikcam_write_EEPROM, (h, 0, pattern, 8));
        ROWD(Orvikcam_read_EEPROM, (h, 0, back8, 8), "%s", memcmp(back8, pattern, 8) == 0 ? "same" : "differs");
        unsigned char flash[16] = {0};
        ROW(Orvikcam_rwc_Flash, (h, 0x1000000, 0, 16, flash));
        ROW(DllRwcFlash, (h, 0x1000000, 0, 16, flash));
        ROW(Orvikcam_rwc_Flash, (h, 7, 0, 16, flash));
        ROW(Orvikcam_write_Pipe, (h, 0, pattern, 8));
        ROW(Orvikcam_read_Pipe, (h, 0, back8, 8));
        ROW(Orvikcam_feed_Pipe, (h, 0));
        ROW(Orvikcam_write_UART, (h, pattern, 8));
        ROW(Orvikcam_read_UART, (h, back8, 8));
        unsigned char af[28];
        ROW(Orvikcam_get_AfParam, (h, af));
        ROW(Orvikcam_AAF, (h, 1, 0, &a));
        /* Shared by the request, defect and GigE rows. Its 64 bytes cover the longest length
           passed, which is the sizeof in DllReadDefect; the others pass 8, 0 and 49. */
        unsigned char setup[64] = {0};
        ROW(DllVenReq, (h, 0, 0x17, 0xC0, 0, 0, setup, 8, &u));
        ROW(DllResetDefect, (h));
        ROW(DllReadDefect, (h, sizeof setup, setup));
        ROW(DllWriteDefect, (h, 0, setup));
        ROW(DllIspEnable, (h, 1));
        ROW(DllGigeWrite, (h, 'I', 49, setup));
        ROW(DllGigeRead, (h, 'I', 49, setup));
    }
    ROW(Orvikcam_put_Option, (h, ORVIKCAM_OPTION_SHARPENING, 100));
    ROWD(Orvikcam_get_Option, (h, ORVIKCAM_OPTION_SHARPENING, &a), "%d", a);
    ROW(Orvikcam_IoControl, (h, 0, 12, 20001, NULL));
    /* The three numbers depend on timing, so they are taken but not printed. */
    ROW(Orvikcam_get_FrameRate, (h, &u, &v, &w));
    ROW(Orvikcam_ST4PlusGuide, (h, 4, 0));
    ROW(HandleST4PlusGuide, (h, 5, 100));
    ROW(Orvikcam_ST4PlusGuideState, (h));
    ROW(HandleST4PlusGuideState, (h));

    /* Identity. */
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_get_SerialNumber, (h, text), "%s", text);
    /* text is shared by the identity rows. Clearing it each time keeps one getter's string out of
       the next row and leaves a terminator behind a short answer. */
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_get_FwVersion, (h, text), "%s", text);
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_get_HwVersion, (h, text), "%s", text);
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_get_ProductionDate, (h, text), "%s", text);
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_get_FpgaVersion, (h, text), "%s", text);
    ROWD(Orvikcam_get_Revision, (h, &s), "%hu", s);
    PROW(Orvikcam_query_Model, (h));
    ROW(Orvikcam_set_Name, (h, "bench"));
    memset(text, 0, sizeof text);
    ROWD(Orvikcam_query_Name, (h, text), "%s", text);
    ROW(Orvikcam_put_ProcessMode, (h, 0));
    ROWD(Orvikcam_get_ProcessMode, (h, &u), "%u", u);
    (void)r;
}

/* Rows that need frames: pull mode on a started camera. */
static void streamRows(void)
{
    HOrvikcam h = g_h;
    int width = 0, height = 0;
    Orvikcam_get_Size(h, &width, &height);
    /* Allows eight bytes a pixel, where the 24-bit pulls need three, so padded rows fit too. A 100
       by 50 image gets 40000 bytes. The casts come before the multiplication so that it is done in
       size_t and not in int, and a size that was not filled in counts as 1. */
    const size_t bytes = (size_t)(width > 0 ? width : 1) * (size_t)(height > 0 ? height : 1) * 8u;
    /* With a null handle no buffer is made, so the pull rows of the null run pass null for both.
       The free at the end accepts that. */
    unsigned char *buffer = h ? malloc(bytes) : NULL;
    unsigned u = 0, v = 0;
    OrvikcamFrameInfoV2 info2;
    OrvikcamFrameInfo info3;

    ROW(Orvikcam_StartPullModeWithCallback, (h, onEvent, NULL));
/* The wait is skipped for a null handle; otherwise each pull row of the null run would sit out the
   full 60 s. ROW sets its own log mark after the wait, so the polling calls don't supply the log=
   name. The break leaves only this do block, and the next row goes on. */
#define PULL(fn, args)                                                                                      \
    do {                                                                                                           \
        if (h && !waitFrame()) {                                                                              \
            textRow(#fn, "no frame");                                                                              \
            break;                                                                                                 \
        }                                                                                                          \
        ROW(fn, args);                                                                                             \
    } while (0)
    PULL(Orvikcam_PullImage, (h, buffer, 24, &u, &v));
    PULL(Orvikcam_PullImageWithRowPitch, (h, buffer, 24, -1, &u, &v));
    PULL(Orvikcam_PullImageV2, (h, buffer, 24, &info2));
    PULL(Orvikcam_PullImageWithRowPitchV2, (h, buffer, 24, 0, &info2));
    PULL(DllPullImageWithRowPitchV2, (h, buffer, 24, 0, &info2));
    PULL(Orvikcam_PullImageV3, (h, buffer, 0, 24, 0, &info3));
    /* Before any snap the still queue is empty: each still pull reaches the queue. */
    ROW(Orvikcam_PullStillImage, (h, buffer, 24, &u, &v));
    ROW(Orvikcam_PullStillImageWithRowPitch, (h, buffer, 24, 0, &u, &v));
    ROW(Orvikcam_PullStillImageV2, (h, buffer, 24, &info2));
    ROW(Orvikcam_PullStillImageWithRowPitchV2, (h, buffer, 24, 0, &info2));
    /* The third argument picks the queue: 0 in the video pull further up, 1 here for stills. */
    ROW(Orvikcam_PullImageV3, (h, buffer, 1, 24, 0, &info3));
    /* Stills taken from the stream, one pull form each. */
#define STILL(fn, args, n)                                                                                         \
    do {                                                                                                           \
        if (h && !waitStills(n, buffer)) {                                                                         \
            textRow(#fn, "no still");                                                                              \
            break;                                                                                                 \
        }                                                                                                          \
        ROW(fn, args);                                                                                             \
    } while (0)
    ROW(Orvikcam_Snap, (h, 0));
    /* A still arrives some time after Snap returns, so the pull waits for its event. The 1 is the
       total so far, and this row takes that still out of the queue. */
    STILL(Orvikcam_PullStillImage, (h, buffer, 24, &u, &v), 1);
    ROW(Orvikcam_SnapN, (h, 0, 2));
    /* One still came from Snap and two come from SnapN, so the total to wait for is 3. Waiting for
       both means the next row has one left to pull. */
    STILL(Orvikcam_PullStillImageWithRowPitch, (h, buffer, 24, 0, &u, &v), 3);
    /* The total stays at 3 because no new snap was made. The wait returns at once and this form
       takes the second of the two stills. */
    STILL(Orvikcam_PullStillImageV2, (h, buffer, 24, &info2), 3);
    ROW(Orvikcam_SnapR, (h, 0, 1));
    STILL(Orvikcam_PullStillImageWithRowPitchV2, (h, buffer, 24, 0, &info2), 4);
    ROW(Orvikcam_Snap, (h, 0xFFFFFFFFu));
    STILL(Orvikcam_PullImageV3, (h, buffer, 1, 24, 0, &info3), 5);
    ROW(Orvikcam_GetHistogram, (h, onHistogram, NULL));
    ROW(Orvikcam_GetHistogramV2, (h, onHistogramV2, NULL));
    ROW(Orvikcam_GetHistogramV2, (h, NULL, NULL));
    ROW(Orvikcam_LevelRangeAuto, (h));
    /* One-push operations while started: accepted; their results come with later frames. */
    ROW(Orvikcam_AwbOnePush, (h, onTempTint, NULL));
    ROW(Orvikcam_AwbInit, (h, onGains, NULL));
    ROW(Orvikcam_AbbOnePush, (h, onBlack, NULL));
    ROW(Orvikcam_FfcOnePush, (h));
    ROW(Orvikcam_DfcOnePush, (h));
    /* ORVIKCAM_OPTION_TRIGGER has not been set yet, so this row and the next show how the trigger
       calls answer on a stream that runs by itself. */
    ROW(Orvikcam_Trigger, (h, 1u));
    ROW(Orvikcam_TriggerSync, (h, 0, buffer, 24, 0, &info3));
    ROW(Orvikcam_Pause, (h, 7));
    ROW(Orvikcam_Pause, (h, 0));
    {
        /* The count of frames dropped depends on timing. */
        logMark();
        /* Success may carry a count of dropped frames, so every result from 0 up is printed as 0.
           If 3 frames were dropped, the row still reads 0x00000000, while a failure keeps its
           code. */
        const HRESULT flushed = Orvikcam_Flush(h);
        row("Orvikcam_Flush", flushed >= 0 ? 0u : (unsigned)flushed, flushed >= 0 ? "frames dropped" : NULL);
    }
    /* There has been no Stop since the pull mode start, so this row shows the answer to a second
       start on a running camera. The Stop after it ends the stream whichever way that went. */
    ROW(Orvikcam_StartPushModeV4, (h, onData, NULL, onEvent, NULL));
    ROW(Orvikcam_Stop, (h));
    ROW(Orvikcam_put_eSize, (h, 0));

    /* Software trigger: one frame by Trigger, one by TriggerSync. */
    ROW(Orvikcam_put_Option, (h, ORVIKCAM_OPTION_TRIGGER, 1));
    ROW(Orvikcam_StartPullModeWithCallback, (h, onEvent, NULL));
    /* The trigger must come before the pull. In this mode the stream is not expected to deliver by
       itself, and PULL would otherwise wait its 60 s for nothing. */
    ROW(Orvikcam_Trigger, (h, 1));
    PULL(Orvikcam_PullImageV2, (h, buffer, 24, &info2));
    /* Triggers and collects in one call, with the frame going straight into buffer, so it needs no
       wait through PULL. */
    ROW(Orvikcam_TriggerSync, (h, 60000, buffer, 24, 0, &info3));
    ROW(Orvikcam_Stop, (h));
    /* Switched off once the stream has stopped, so the start forms below run without the trigger
       option. */
    ROW(Orvikcam_put_Option, (h, ORVIKCAM_OPTION_TRIGGER, 0));

    /* Each start form once, each followed by a stop. */
    ROW(Orvikcam_StartPushMode, (h, onData, NULL));
    ROW(Orvikcam_Stop, (h));
    ROW(Orvikcam_StartPushModeV2, (h, onData, NULL));
    ROW(Orvikcam_Stop, (h));
    ROW(Orvikcam_StartPushModeV3, (h, onData, NULL, onEvent, NULL));
    ROW(Orvikcam_Stop, (h));
    ROW(Orvikcam_StartPushModeV4, (h, onData, NULL, onEvent, NULL));
    ROW(Orvikcam_Stop, (h));
    /* Its value is not used here; only its address is passed as the window argument. Being static,
       it stays valid for as long as the library might hold on to it. */
    static int window;
    ROW(Orvikcam_StartPullModeWithWndMsg, (h, &window, 0x0400));
    ROW(Orvikcam_Stop, (h));
    ROW(DllStartPullModeWithCallback, (h, onEvent, NULL));
    ROW(Orvikcam_Stop, (h));
    /* Freed only after the last Stop, when no pull into it is left to come. */
    free(buffer);
}

/* Returns 0 when the rows were run, whatever their results, 1 when the camera "0-3723" does not
   open and 2 for wrong arguments. A failing export does not change the exit code; it shows only in
   its row. */
int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "null") == 0) {
        libraryRows(1, NULL);
        g_h = NULL;
        VROW(Orvikcam_Close, (NULL));
        OROW(Orvikcam_Open, (NULL));
        stoppedRows(NULL);
        streamRows();
        return 0;
    }
    if (argc < 4 || strcmp(argv[1], "handle") != 0) {
        fprintf(stderr, "usage: ocall null | ocall handle LOG DIR\n");
        return 2;
    }
    /* Logging is set up before the file is opened, because fopen with "rb" does not create one. If
       there is still no file, the rows run on without log names. */
    ocLogTo(argv[2]);
    g_log = fopen(argv[2], "rb");
    /* Has to come before the open below: its DllOpen row opens this same id and closes it again,
       which could fail while main held the camera. */
    libraryRows(0, argv[3]);
    char16_t id[64];
    ocToWide("0-3723", id, 64);
    /* Done by hand and not with OROW, which would close the handle that the following rows need. */
    logMark();
    g_h = Orvikcam_Open(id);
    textRow("Orvikcam_Open", g_h ? "handle" : "null");
    if (!g_h)
        return 1;
    stoppedRows(argv[3]);
    streamRows();
    logMark();
    Orvikcam_Close(g_h);
    textRow("Orvikcam_Close", "void");

    /* The monochrome model, by its listed id. */
    static OrvikcamDevice list[128];
    const int n = Orvikcam_EnumV2(list);
    /* g_h still holds the handle just closed. The loop below takes a null g_h to mean that nothing
       is open yet, so without this line it would not run and the mono rows would use a closed
       handle. */
    g_h = NULL;
    /* A negative n from a failed listing gives no rounds, and 128 is the size of list. If an open
       fails, g_h stays null and the search goes on to the next entry. */
    for (int i = 0; i < n && i < 128 && !g_h; ++i) {
        char listed[64];
        narrow(list[i].id, listed, sizeof listed);
        const size_t len = strlen(listed);
        /* Compares only the last four characters, so the part in front may vary: "1-8142" has
           length 6 and matches from offset 2. The length test comes first because a shorter id
           would put the pointer ahead of the array. */
        if (len >= 4 && strcmp(listed + len - 4, "8142") == 0)
            g_h = Orvikcam_Open(list[i].id);
    }
    printf("mono %s\n", g_h ? "opened" : "not opened");
    /* The last two rows of this block put colour settings, so they show what a monochrome camera
       answers to them. If none was opened, the block is skipped and the exit code stays 0. */
    if (g_h) {
        ROW(Orvikcam_get_MonoMode, (g_h));
        ROW(Orvikcam_get_MaxBitDepth, (g_h));
        ROW(Orvikcam_put_Hue, (g_h, 10));
        ROW(Orvikcam_put_TempTint, (g_h, 5000, 1000));
        Orvikcam_Close(g_h);
    }
    if (g_log)
        fclose(g_log);
    return 0;
}
