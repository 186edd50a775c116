/* Drives one scripted camera session through the C exports: open, set and refuse regions, change
   them while streaming, close, reopen, clear. Results are judged in three ways: by return codes,
   by counting phrases in the SDK's log file, and by reading keys from the settings JSON. The steps
   depend on each other, since each works on the region and resolution left by the ones before, so
   inserting or moving a call can change later expectations. The feature macro must precede every
   include, because setenv is declared by the C library only on request under strict C modes. */
#define _POSIX_C_SOURCE 200809L
/* roiexports: the region of interest through liborvikcam's exports on the
 * 640 x 480 test model (product id 0x7E01 of the library's test copy).
 *
 *   roiexports JSON LOG    the settings store's file, the SDK's log file
 *
 * Prints "FAIL <what>" for each check that fails, "done" at the end; exit
 * status 0 when every check held. */

#include "orvikcam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int g_failures;

/* A failed check is counted and the run goes on, so one run lists every broken expectation; only a
   failed open ends it early. */
static void check(int ok, const char *what)
{
    if (!ok) {
        printf("FAIL %s\n", what);
        ++g_failures;
    }
}

/* Returns the whole file as a heap string the caller frees, or NULL when it cannot be opened. An
   empty file gives an empty string. */
static char *readFile(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return NULL;
    char *text = NULL;
    size_t size = 0, used = 0;
    for (;;) {
        /* One byte beyond the next 4096-byte read is kept for the terminator: the buffer starts at
           8192 and grows to 24576 once 4096 bytes are used. */
        if (used + 4096 + 1 > size) {
            size = size * 2 + 8192;
            char *grown = realloc(text, size);
            if (!grown)
                break;
            text = grown;
        }
        const size_t n = fread(text + used, 1, 4096, f);
        used += n;
        if (n == 0)
            break;
    }
    fclose(f);
    if (text)
        text[used] = 0;
    return text;
}

/* Counts matches that do not overlap; a file that cannot be read counts as 0. The needle must not
   be empty, or the scan would never advance. */
static int countIn(const char *path, const char *needle)
{
    char *text = readFile(path);
    int n = 0;
    for (const char *p = text; p && (p = strstr(p, needle)); p += strlen(needle))
        ++n;
    free(text);
    return n;
}

/* The integer of "key" in a flat JSON object (quoted or not); -9999 when absent. */
static long jsonInt(const char *path, const char *key)
{
    char *text = readFile(path);
    char quoted[64];
    /* The quotes make the match cover a whole key, so "roi0" is not found inside a longer name. */
    snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char *p = text ? strstr(text, quoted) : NULL;
    long value = -9999;
    if (p) {
        p += strlen(quoted);
        while (*p == ' ' || *p == ':' || *p == '"' || *p == '\t')
            ++p;
        value = strtol(p, NULL, 10);
    }
    free(text);
    return value;
}

/* Widens byte by byte, which is right for ASCII only. Text longer than n - 1 characters is cut,
   and the result is terminated. */
static void toWide(const char *in, char16_t *out, size_t n)
{
    size_t i = 0;
    for (; in[i] && i + 1 < n; ++i)
        out[i] = (char16_t)(unsigned char)in[i];
    out[i] = 0;
}

static void onEvent(unsigned event, void *context)
{
    (void)event;
    (void)context;
}

static void expectRoi(HOrvikcam h, unsigned x, unsigned y, unsigned w, unsigned hh, const char *what)
{
    /* Starting at 1 keeps an output that was never written from passing as an expected 0. */
    unsigned gx = 1, gy = 1, gw = 1, gh = 1;
    check(Orvikcam_get_Roi(h, &gx, &gy, &gw, &gh) == S_OK, what);
    check(gx == x && gy == y && gw == w && gh == hh, what);
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    setenv("TV_SIMULATED_DEVICES", "1", 1);
    setenv("TV_SIM_ORVIKCAM", "7e01", 1);
    const char *json = argv[1], *log = argv[2];
    char16_t wide[512];
    toWide(log, wide, 512);
    check(Orvikcam_log_File(wide) == S_OK, "log file");
    Orvikcam_log_Level(2);
    char id[600];
    snprintf(id, sizeof id, "0-7e01;json=%s", json);
    toWide(id, wide, 512);

    HOrvikcam h = Orvikcam_Open(wide);
    if (!h) {
        printf("FAIL open\n");
        return 1;
    }
    check(Orvikcam_get_ResolutionNumber(NULL) == (int)E_INVALIDARG, "resolution count of a null handle");
    check(Orvikcam_put_Roi(NULL, 0, 0, 100, 50) == E_INVALIDARG, "put_Roi with a null handle");
    check(Orvikcam_get_ResolutionNumber(h) == 2 && Orvikcam_get_StillResolutionNumber(h) == 1, "resolution counts");
    int rw = 0, rh = 0;
    check(Orvikcam_get_Resolution(h, 1, &rw, &rh) == S_OK && rw == 1024 && rh == 770, "resolution 1");
    check(Orvikcam_get_Resolution(h, 2, &rw, &rh) == E_INVALIDARG, "resolution 2 refused");
    check(Orvikcam_get_MonoMode(h) == S_FALSE && Orvikcam_get_MaxBitDepth(h) == 12, "colour model of 12 bits");
    unsigned index = 9;
    /* A zero width leaves only the height to match, and 770 belongs to entry 1 alone. */
    check(Orvikcam_put_Size(h, 0, 770) == S_OK && Orvikcam_get_eSize(h, &index) == S_OK && index == 1,
          "put_Size(0, 770)");
    check(Orvikcam_put_eSize(h, 0) == S_OK && Orvikcam_get_eSize(h, NULL) == E_POINTER, "back to 640 x 480");
    check(Orvikcam_put_Roi(h, 0, 0, 100, 50) == S_OK, "put_Roi(0, 0, 100, 50)");
    /* The device counts rows from the bottom: top = 480 - 0 - 50 = 430, bottom = 480. */
    check(countIn(log, "SetRoi: [0, 430, 100, 480]") == 1, "device rectangle (0, 430, 100, 480)");
    expectRoi(h, 0, 0, 100, 50, "get_Roi after put_Roi");
    check(Orvikcam_put_Roi(h, 2, 2, 6, 8) == E_INVALIDARG, "put_Roi(2, 2, 6, 8) refused");
    check(Orvikcam_put_Roi(h, 1, 0, 8, 8) == E_INVALIDARG, "put_Roi(1, 0, 8, 8) refused");
    /* In 32 bits 0xFFFFFFF8 + 16 wraps to 8, which would look like a right edge inside the frame. */
    check(Orvikcam_put_Roi(h, 0xFFFFFFF8u, 0, 16, 8) == E_INVALIDARG, "put_Roi(0xFFFFFFF8, 0, 16, 8) refused");
    expectRoi(h, 0, 0, 100, 50, "get_Roi after the refusals");

    check(Orvikcam_StartPullModeWithCallback(h, onEvent, NULL) >= 0, "start");
    /* Later checks compare against this count, so stops logged before it do not matter. */
    const int stops = countIn(log, "stopStep: <--");
    check(Orvikcam_put_Roi(h, 0, 0, 100, 50) == S_FALSE, "the same region while started: S_FALSE");
    check(countIn(log, "stopStep: <--") == stops, "the same region while started: no restart");
    check(Orvikcam_put_Roi(h, 0, 0, 200, 100) == S_OK, "another region while started");
    check(countIn(log, "stopStep: <--") == stops + 1, "another region while started: one restart");
    check(Orvikcam_put_Roi(h, 0, 0, 100, 50) == S_OK && countIn(log, "stopStep: <--") == stops + 2,
          "the first region again: one more restart");
    check(Orvikcam_Stop(h) == S_OK, "stop");
    check(Orvikcam_put_Option(h, ORVIKCAM_OPTION_DUMP_CFG, -1) == S_OK, "DUMP_CFG -1");
    /* Read before the close, so a write made only at closing could not satisfy it. */
    check(jsonInt(json, "roi0") == 0 && jsonInt(json, "xWidth0") == 100 && jsonInt(json, "yHeight0") == 50,
          "DUMP_CFG -1 wrote the region at once");
    Orvikcam_Close(h);
    check(jsonInt(json, "roi0") == 0 && jsonInt(json, "xWidth0") == 100 && jsonInt(json, "yHeight0") == 50,
          "stored region 0, 100, 50");

    /* The buffer still holds the id with the JSON path, so the second object reads the same store. */
    h = Orvikcam_Open(wide);
    if (!h) {
        printf("FAIL reopen\n");
        return 1;
    }
    expectRoi(h, 0, 0, 100, 50, "region restored on reopen");
    int w = 0, hh = 0;
    check(Orvikcam_get_FinalSize(h, &w, &hh) == S_OK && w == 100 && hh == 50, "final size of the region");
    check(Orvikcam_put_Roi(h, 0, 0, 0, 0) == S_OK, "put_Roi(0, 0, 0, 0)");
    expectRoi(h, 0, 0, 640, 480, "get_Roi after clearing");
    check(Orvikcam_put_eSize(h, 1) == S_OK && Orvikcam_put_Option(h, ORVIKCAM_OPTION_BINNING, 2) == S_OK,
          "1024 x 770, BINNING 2");
    /* 770 / 2 = 385 is lowered to the even 384. */
    check(Orvikcam_get_FinalSize(h, &w, &hh) == S_OK && w == 512 && hh == 384, "binned final size 512 x 384");
    int binning = 0;
    check(Orvikcam_get_Option(h, ORVIKCAM_OPTION_BINNING, &binning) == S_OK && binning == 2, "BINNING reads 2");
    check(Orvikcam_put_Option(h, ORVIKCAM_OPTION_BINNING, 1) == S_OK && Orvikcam_put_eSize(h, 0) == S_OK,
          "back to 640 x 480 unbinned");
    check(Orvikcam_StartPullModeWithCallback(h, onEvent, NULL) >= 0, "second start");
    Orvikcam_Stop(h);
    Orvikcam_Close(h);
    check(jsonInt(json, "roi0") == -1, "cleared region stores -1");
    printf("done\n");
    return g_failures ? 1 : 0;
}
