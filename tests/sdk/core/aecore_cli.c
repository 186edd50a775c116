/* aecore-cli: command-line checks of the auto-exposure core.
 *   route                               route length, knot entries, weight sum
 *   config <type> <value>               one ISPAeSetConfig call, prints rc
 *   rawstats --uniform V --bits B --size WxH [--pattern P]
 */
#include "aecore.h"
#include "aecctx.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void)
{
    fprintf(stderr, "usage: aecore-cli route | config <type> <value> | "
                    "rawstats --uniform V --bits B --size WxH [--pattern P]\n");
    return 2;
}

/* Prints three lines: the route's length with its last exposure, the index of each knot, and the
   sum of the centre weights. Returns 1 if the route is empty or no handle can be created. */
static int route(void)
{
    static float exposure[kAecRouteCapacity], time[kAecRouteCapacity], gain[kAecRouteCapacity];
    const int length = aecBuildRoute(exposure, time, gain, kAecRouteCapacity, 0.012f, 10500.0f,
                                     0.012f, 1.0f);
    if (length <= 0)
        return 1;
    printf("len=%d last=%f\n", length, (double)exposure[length - 1]);
    static const float knots[][2] = { { 5, 3 },    { 20, 5 },   { 30, 9 },   { 40, 12 },  { 50, 15 },
                                      { 100, 18 }, { 150, 21 }, { 200, 25 }, { 250, 30 }, { 300, 35 } };
    printf("knots=");
    for (size_t k = 0; k < sizeof knots / sizeof knots[0]; ++k) {
        /* Stays -1 when no entry matches, so a missing knot is printed as -1. The at < 0 condition
           stops the scan at the first match. The comparison is exact: the knots are small whole
           numbers that a float holds without rounding, so a route entry that is merely close does
           not count. */
        int at = -1;
        for (int e = 0; e < length && at < 0; ++e)
            if (time[e] == knots[k][0] && gain[e] == knots[k][1])
                at = e;
        printf(k ? ",%d" : "%d", at);
    }
    printf("\n");

    void *handle = NULL;
    /* The weights pointer starts as NULL and is filled in by the create call; the sum below is
       taken before the handle is destroyed. */
    AeInit init = { 1920, 1080, "./3Aparams.xml", NULL };
    if (ISPAeCreateHandle(&handle, &init) != 0)
        return 1;
    long sum = 0;
    for (int i = 0; i < 1024; ++i)
        sum += init.centreWeights[i];
    printf("weights_sum=%ld\n", sum);
    ISPAeDestroy(&handle);
    return 0;
}

static int config(int type, int value)
{
    void *handle = NULL;
    AeInit init = { 1920, 1080, "./3Aparams.xml", NULL };
    if (ISPAeCreateHandle(&handle, &init) != 0)
        return 1;
    AeConfig cfg;
    /* Clears the fields that the chosen type does not set, so the core never sees indeterminate
       values. */
    memset(&cfg, 0, sizeof cfg);
    cfg.iType = type;
    switch (type) {
    case 1: cfg.iTargetLuma = value; break;
    case 2: cfg.iSkipFrameNum = value; break;
    case 3: cfg.iMaxExpTime = value; break;
    case 4: cfg.iMaxGain = value; break;
    case 6: cfg.iLogEnable = value; break;
    /* Type 5 and unknown types land here, with the value placed in iRoiX. */
    default: cfg.iRoiX = value; break;
    }
    const int rc = ISPAeSetConfig(&handle, &cfg);
    /* A refused setting is reported only in this line. The exit code is still 0, so a caller has
       to read the output to learn of it. */
    printf("rc=%d\n", rc);
    ISPAeDestroy(&handle);
    return 0;
}

static int rawstats(int argc, char **argv)
{
    /* The -1 defaults make a missing --uniform or --size fail the range check below. bits is not
       checked here and reaches the library as given, while pattern falls back to 0. */
    long value = -1, bits = -1, pattern = 0, width = -1, height = -1;
    for (int i = 0; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--uniform"))
            value = strtol(argv[i + 1], NULL, 10);
        else if (!strcmp(argv[i], "--bits"))
            bits = strtol(argv[i + 1], NULL, 10);
        else if (!strcmp(argv[i], "--pattern"))
            pattern = strtol(argv[i + 1], NULL, 10);
        else if (!strcmp(argv[i], "--size") && sscanf(argv[i + 1], "%ldx%ld", &width, &height) == 2)
            ;
        else
            return usage();
    }
    /* 65535 is the largest value a 16-bit sample holds. The size limit keeps width * height at or
       below 16384 * 16384 = 268435456, which fits even a 32-bit long. */
    if (value < 0 || value > 65535 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return usage();
    uint16_t *samples = malloc((size_t)width * (size_t)height * sizeof *samples);
    if (!samples)
        return 1;
    for (long i = 0; i < width * height; ++i)
        samples[i] = (uint16_t)value;
    static uint32_t histogram[16], cells[1024];
    static float over[1024];
    AeStatBuffers out = { histogram, cells, over, 16, 1024 };
    AeRawImage image = { samples, (int32_t)pattern, (int32_t)width, (int32_t)height, 0, (int32_t)bits };
    const int rc = orvikAeStatistic(&image, &out);
    /* Released before rc is examined, so the failure path needs no free of its own. */
    free(samples);
    if (rc != 0) {
        printf("rc=%d\n", rc);
        return 1;
    }
    printf("cell=%u over=%.0f bin8=%u\n", cells[0], (double)over[0], histogram[8]);
    return 0;
}

/* Exit codes: 2 for a usage error, 1 when a subcommand fails, 0 otherwise. rawstats gets its
   arguments with the program and subcommand names removed, so its option pairs start at index 0. */
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    if (!strcmp(argv[1], "route"))
        return route();
    if (!strcmp(argv[1], "config") && argc == 4)
        return config(atoi(argv[2]), atoi(argv[3]));
    if (!strcmp(argv[1], "rawstats"))
        return rawstats(argc - 2, argv + 2);
    return usage();
}
