/*
 * Guards the auto-exposure context's lifetime and value ranges: a registry of issued pointers
 * decides whether a handle may be read, and the configuration and metering calls go through
 * contextOf first. Configuration writes targets and limits straight into the context, where the
 * metering steps read them at the next metered call. ISPAeProcess checks its arguments, counts
 * skipped frames, copies the statistics in, runs the metering and hands out time and gain. The
 * mutex covers the registry alone; the frame counter and the contexts' contents rely on the caller
 * serialising its calls.
 */
#include "aecctx.h"
#include "../ebase/ebase.h"

#include <pthread.h>
#include <stdlib.h>

/* Calls skipped since the last metering. A failed run resets it too, while refused statistics
   leave it alone. */
int32_t frameCounter = 0;
/* Nonzero until the first OrvikAERun of the process, which picks a starting exposure from the
   measured luma and clears it. */
int32_t firstRunFlag = 1;

/* Contexts issued and not yet destroyed. A pointer is looked up here before it
 * is read, so foreign and stale handles are refused without touching them. */
static pthread_mutex_t g_issuedLock = PTHREAD_MUTEX_INITIALIZER;
static void **g_issued;
static size_t g_issuedCount;
static size_t g_issuedCapacity;

/* Appends to a list that grows to 8, 16, 32 entries and so on. When realloc fails the old list
   stays valid, and the 0 returned makes the creating call give its context back. */
static int issuedAdd(void *ctx)
{
    int ok = 1;
    pthread_mutex_lock(&g_issuedLock);
    if (g_issuedCount == g_issuedCapacity) {
        const size_t capacity = g_issuedCapacity ? g_issuedCapacity * 2 : 8;
        void **grown = realloc(g_issued, capacity * sizeof *grown);
        if (grown) {
            g_issued = grown;
            g_issuedCapacity = capacity;
        } else {
            ok = 0;
        }
    }
    if (ok)
        g_issued[g_issuedCount++] = ctx;
    pthread_mutex_unlock(&g_issuedLock);
    return ok;
}

/* Compares addresses without reading through ctx. Removal moves the last entry into the gap, so
   the order of the list means nothing. */
static int issuedFind(const void *ctx, int remove)
{
    int found = 0;
    pthread_mutex_lock(&g_issuedLock);
    for (size_t i = 0; i < g_issuedCount; ++i) {
        if (g_issued[i] == ctx) {
            found = 1;
            if (remove)
                g_issued[i] = g_issued[--g_issuedCount];
            break;
        }
    }
    pthread_mutex_unlock(&g_issuedLock);
    return found;
}

/* The context of a handle, or NULL when it was not issued or no longer holds
 * its own address. */
static AecCtx *contextOf(void *const *handle)
{
    if (!handle || !*handle || !issuedFind(*handle, 0))
        return NULL;
    AecCtx *ctx = (AecCtx *)*handle;
    return ctx->self == ctx ? ctx : NULL;
}

AE_CORE_EXPORT int ISPAeCreateHandle(void **handle, AeInit *init)
{
    if (!handle || !init)
        return -1;
    AecCtx *ctx = (AecCtx *)ebAllocZeroed(sizeof(AecCtx));
    /* The context is registered while still blank: self is NULL from the zero fill, so contextOf
       refuses it until set-up ends. */
    if (!ctx || !issuedAdd(ctx)) {
        ebFree(ctx);
        ebPrintMessage("[%s, %d, Err]: malloc memory error", "ISPAeCreateHandle", 321);
        return -1;
    }
    /* GridWeights keeps these ones until a call with a nonzero mode rewrites them in
       AecLoadStatistics; the centre weights are replaced just below. */
    for (int i = 0; i < kAecGridCells; ++i) {
        ctx->centreWeights[i] = 1;
        ctx->GridWeights[i] = 1.0f;
    }
    ctx->state = kAecStateCreating;
    ctx->frameWidth = init->width;
    ctx->frameHeight = init->height;
    OrvikAecInitial(ctx);
    aecExpandCenterWeights(ctx->centreWeights);
    init->centreWeights = ctx->centreWeights;
    ctx->state = kAecStateReady;
    ctx->self = ctx;
    *handle = ctx;
    return 0;
}

AE_CORE_EXPORT int ISPAeDestroy(void **handle)
{
    /* Lookup and removal are one locked step before the free, so a second destroy finds no entry
       and frees nothing, unless the address has been issued again. */
    if (handle && *handle && issuedFind(*handle, 1)) {
        AecCtx *ctx = (AecCtx *)*handle;
        ctx->self = NULL;
        ebFree(ctx);
    }
    return 0;
}

/* The low bound wins when the bounds cross: a frame width of 0 gives high = -1, and an offset of 5
   becomes -1, then 0. */
static int64_t clamp64(int64_t value, int64_t low, int64_t high)
{
    if (value > high)
        value = high;
    return value < low ? low : value;
}

/* Threshold minus value at most the slack, in single precision. */
static int reaches(float threshold, float value, float slack)
{
    return threshold - value <= slack;
}

AE_CORE_EXPORT int ISPAeSetConfig(void **handle, const AeConfig *cfg)
{
    AecCtx *ctx = contextOf(handle);
    if (!ctx) {
        ebPrintMessage("ISPAE:OrvikSetConfig fail %s %d", "ISPAeSetConfig", 449);
        return -8;
    }
    if (!cfg)
        return -1;
    const int64_t x = clamp64(cfg->iRoiX, 0, (int64_t)ctx->frameWidth - 1);
    const int64_t y = clamp64(cfg->iRoiY, 0, (int64_t)ctx->frameHeight - 1);

    switch (cfg->iType) {
    case 1: {
        if (cfg->iTargetLuma <= 0) {
            ebPrintMessage(kEbMsgTargetLuma, "ISPAeSetConfig", 496);
            return -13;
        }
        const float target = (float)cfg->iTargetLuma;
        ctx->SetPoint = target;
        ctx->secondTarget = target;
        /* Whole-number targets fall into bands: 50 and up get 8 percent, 20 to 49 get 12, 10 to 19
           get 16, 6 to 9 get 20. A target of 30 misses the first test (20 > 0.001) and passes the
           second (-10 <= 0.01). Below 6 the earlier tolerance stays. */
        if (reaches(50.0f, target, 0.001f))
            ctx->ClmTolerance = 8.0f;
        else if (reaches(20.0f, target, 0.01f))
            ctx->ClmTolerance = 12.0f;
        else if (reaches(10.0f, target, 0.01f))
            ctx->ClmTolerance = 16.0f;
        else if (reaches(6.0f, target, 0.01f))
            ctx->ClmTolerance = 20.0f;
        return 0;
    }
    case 2:
        if (cfg->iSkipFrameNum <= 0) {
            ebPrintMessage(kEbMsgSkipFrameNum, "ISPAeSetConfig", 522);
            return -13;
        }
        ctx->iSkipFrameNum = cfg->iSkipFrameNum;
        return 0;
    case 3:
        if (cfg->iMaxExpTime < 1 || cfg->iMaxExpTime > 100) {
            ebPrintMessage(kEbMsgMaxExpTime, "ISPAeSetConfig", 532);
            return -13;
        }
        /* The exposure limit is recomputed from both factors, so types 3 and 4 may come in either
           order. The working exposure restarts at a twentieth of the limits' sum: 100 ms with gain
           16 gives 1600, and 1600.012 / 20 = 80.0006. */
        ctx->maxTime = (float)cfg->iMaxExpTime;
        ctx->maxExposure = ctx->maxTime * ctx->maxGain;
        ctx->currentExposure = (ctx->maxExposure + ctx->minExposure) / 20.0f;
        return 0;
    case 4:
        if (cfg->iMaxGain < 1 || cfg->iMaxGain > 16) {
            ebPrintMessage(kEbMsgMaxGain, "ISPAeSetConfig", 546);
            return -13;
        }
        ctx->maxGain = (float)cfg->iMaxGain;
        ctx->maxExposure = ctx->maxGain * ctx->maxTime;
        ctx->currentExposure = (ctx->maxExposure + ctx->minExposure) / 20.0f;
        return 0;
    /* A 6 x 6 window counts as set, a 5 x 100 one at the origin does not, and a negative offset
       has been clamped to 0. The flag makes AecLoadStatistics use equal weights in nonzero modes. */
    case 5:
        /* The window itself is applied by the camera; only whether one is set
         * is kept. */
        ctx->windowFlag = ((cfg->iRoiWidth > 5 && cfg->iRoiHeight > 5) || x != 0 || y != 0) ? 1 : 0;
        return 0;
    case 6:
        ctx->logEnable = cfg->iLogEnable;
        return 0;
    default:
        return 0;
    }
}

AE_CORE_EXPORT int ISPAeGetConfig(void **handle, AeConfig *cfg)
{
    AecCtx *ctx = contextOf(handle);
    if (!ctx) {
        ebPrintMessage("OrvikSetConfig fail %s %d", "ISPAeGetConfig", 588);
        return -8;
    }
    if (!cfg)
        return -1;
    /* The stored values are tested before iType is looked at, so even a request for the target
       luma fails while the maximum gain is still the initial 35. */
    if (ctx->SetPoint <= 0.0f) {
        ebPrintMessage(kEbMsgTargetLuma, "ISPAeGetConfig", 596);
        return -13;
    }
    if (ctx->iSkipFrameNum <= 0) {
        ebPrintMessage(kEbMsgSkipFrameNum, "ISPAeGetConfig", 602);
        return -13;
    }
    if (ctx->maxTime <= 0.0f || ctx->maxTime > 100.0f) {
        ebPrintMessage(kEbMsgMaxIntegrationTime, "ISPAeGetConfig", 608);
        return -13;
    }
    if (ctx->maxGain < 1.0f || ctx->maxGain > 16.0f) {
        ebPrintMessage(kEbMsgMaxGain, "ISPAeGetConfig", 613);
        return -13;
    }
    switch (cfg->iType) {
    case 1:
        cfg->iTargetLuma = (int32_t)(ctx->SetPoint + 0.5f);
        break;
    case 2:
        cfg->iSkipFrameNum = ctx->iSkipFrameNum;
        break;
    case 3:
        cfg->iMaxExpTime = (int32_t)ctx->maxTime;
        break;
    case 4:
        cfg->iMaxGain = (int32_t)ctx->maxGain;
        break;
    case 6:
        cfg->iLogEnable = ctx->logEnable;
        break;
    /* Type 5 ends here too: success, with cfg as the caller filled it. */
    default:
        break;
    }
    return 0;
}

/* These bounds keep the copies in AecLoadStatistics inside the context's fixed arrays, keep its
   division by the cell count off zero, and give ClmExtrapolateHistogram the two bins it compares.
   The buffers' real sizes cannot be checked here. */
static int statsAcceptable(const AeStats *stats)
{
    if (!stats || !stats->buffers)
        return 0;
    const AeStatBuffers *b = stats->buffers;
    return b->histogram && b->cellValues && b->cellOverExposure && b->cellCount >= 1
           && b->cellCount <= kAecGridCells && b->binCount >= kAecMinBins
           && b->binCount <= kAecMaxBins;
}

static void returnExposure(AeResult *result, float time, float gain)
{
    result->exposureTime = (double)time;
    /* A gain of 3.7 is reported as 3; the context keeps the fraction. */
    result->gain = (int32_t)gain;
}

AE_CORE_EXPORT int ISPAeProcess(void **handle, const AeStats *stats, AeResult *result)
{
    if (!handle) {
        ebPrintMessage("handle is NULL %s %d", "ISPAeProcess", 647);
        return -1;
    }
    AecCtx *ctx = contextOf(handle);
    if (!ctx) {
        ebPrintMessage("pHandle address changed:%s %d", "ISPAeProcess", 653);
        return -8;
    }
    /* Tested before the statistics, because refusing those already writes to result. */
    if (!result)
        return -1;
    if (!statsAcceptable(stats)) {
        returnExposure(result, ctx->lastTime, ctx->lastGain);
        return -1;
    }
    aecLog(ctx, "%s", "****************************************************************"
                      "************************************************");

    /* Skips while below the skip count; a count lowered by configuration
     * meters at once instead of never again. */
    if (frameCounter < ctx->iSkipFrameNum) {
        ++frameCounter;
        returnExposure(result, ctx->lastTime, ctx->lastGain);
        return 0;
    }
    AecLoadStatistics(ctx, stats);
    /* MeanLuma is still the previous metering's value here; loading the statistics does not
       compute it. */
    aecLog(ctx, "TLV619:OldmeanLuma=%f,setPoint=%f,oldExpT=%f,OldGain=%f", (double)ctx->MeanLuma,
           (double)ctx->SetPoint, (double)ctx->lastTime, (double)ctx->lastGain);
    const int rc = OrvikAERun(ctx);
    aecLog(ctx, "TLV619:NewmeanLuma=%f,setPoint=%f,newExpT=%f,newGain=%f", (double)ctx->MeanLuma,
           (double)ctx->SetPoint, (double)ctx->newTime, (double)ctx->newGain);
    frameCounter = 0;
    /* A run that fails never reaches AecSplitExposure, the step that updates lastTime and
       lastGain, so these are still the last good pair. */
    if (rc != 0) {
        aecLog(ctx, "OrvikAERun fail %s %d", "ISPAeProcess", 687);
        returnExposure(result, ctx->lastTime, ctx->lastGain);
        return -1;
    }
    returnExposure(result, ctx->newTime, ctx->newGain);
    return 0;
}
