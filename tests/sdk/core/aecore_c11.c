/*
 * Drives the auto-exposure core from plain C and hands the return codes and values back for a
 * caller to compare; nothing is asserted here. A handle lives within one function, from its create
 * call to its destroy call. The build stops unless the compiler reports exactly C11, so the core's
 * header is parsed under that standard.
 */
#include "aecore_c11.h"

#include "aecore.h"

#include <string.h>

#if !defined(__STDC_VERSION__) || __STDC_VERSION__ != 201112L
#error "compiled as C11"
#endif

C11Weights c11Weights(void)
{
    C11Weights w = { 0, 0, 0, 0 };
    void *handle = NULL;
    AeInit init = { 1920, 1080, "./3Aparams.xml", NULL };
    w.rc = ISPAeCreateHandle(&handle, &init);
    if (w.rc != 0 || !init.centreWeights)
        return w;
    for (int i = 0; i < 1024; ++i)
        w.sum += init.centreWeights[i];
    /* The 1024 weights are indexed as 32 rows of 32, so (16, 16) is entry 16 * 32 + 16 = 528. */
    w.centre = init.centreWeights[16 * 32 + 16];
    w.corner = init.centreWeights[0];
    ISPAeDestroy(&handle);
    return w;
}

static void uniformStats(uint32_t luma, uint32_t *histogram, uint32_t *cells, float *over)
{
    memset(histogram, 0, 16 * sizeof *histogram);
    /* luma must stay below 256 to land in the 16 bins: 120 goes to bin 7, 30 to bin 1. */
    histogram[luma / 16] = 100000;
    for (int i = 0; i < 1024; ++i) {
        cells[i] = luma;
        over[i] = 0.0f;
    }
}

void c11SkipSequence(C11Call calls[6])
{
    static uint32_t histogram[16], cells[1024];
    static float over[1024];
    AeStatBuffers buffers = { histogram, cells, over, 16, 1024 };
    AeStats stats = { &buffers, 0, 0, 0, 0, 1 };
    void *handle = NULL;
    AeInit init = { 1920, 1080, "./3Aparams.xml", NULL };
    ISPAeCreateHandle(&handle, &init);
    for (int i = 0; i < 6; ++i) {
        uniformStats(i < 3 ? 120u : 30u, histogram, cells, over);
        /* Reset before each call, so a result the core did not write shows up as -1. */
        AeResult result = { -1.0, -1 };
        calls[i].rc = ISPAeProcess(&handle, &stats, &result);
        calls[i].time = result.exposureTime;
        calls[i].gain = result.gain;
    }
    ISPAeDestroy(&handle);
}

void c11DoubleDestroy(int codes[2])
{
    void *handle = NULL;
    AeInit init = { 640, 480, NULL, NULL };
    ISPAeCreateHandle(&handle, &init);
    codes[0] = ISPAeDestroy(&handle);
    codes[1] = ISPAeDestroy(&handle);
}
