/*
 * Gives a fresh context its default limits, targets and damping state, then builds the exposure
 * route from them.
 */
#include "aecctx.h"

#include <string.h>

static float floatFromBits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

void OrvikAecInitial(AecCtx *ctx)
{
    /* Equals (maxExposure + minExposure) / 100 in single precision, with the limits set below. */
    ctx->currentExposure = floatFromBits(0x42D2000Fu); /* 105.0001 */
    ctx->minExposure = 0.012f;
    /* The product of the 300 ms and gain 35 limits below. */
    ctx->maxExposure = 10500.0f;
    ctx->minGain = 1.0f;
    ctx->maxGain = 35.0f;
    ctx->minTime = 0.012f;
    ctx->maxTime = 300.0f;
    ctx->meteringMode = 1;
    ctx->SetPoint = 120.0f;
    ctx->secondTarget = 120.0f;
    ctx->dampingMode = 1;
    ctx->MeanLuma = 0.0f;
    ctx->iOverExp = 0;
    ctx->iOverExpContinuNum = 0;
    ctx->newTime = 0.012f;
    ctx->newGain = 1.0f;
    ctx->lastTime = 0.012f;
    ctx->lastGain = 1.0f;
    ctx->ClmTolerance = 5.0f;
    ctx->convergedFlag = 0;
    ctx->binCount = kAecMaxBins;
    ctx->cellCount = kAecGridCells;
    ctx->iSkipFrameNum = 2;
    ctx->clmCapacity = kAecClmCapacity;
    ctx->windowFlag = 0;
    ctx->logEnable = 0;
    for (int i = 0; i < kAecGridCells; ++i)
        ctx->cellOverExposure[i] = 0.0f;
    /* Must follow the limits, which it reads. A routeLength of 0 means the route did not fit the
       tables. */
    ctx->routeLength = aecBuildRoute(ctx->exposureTable, ctx->timeTable, ctx->gainTable,
                                     kAecRouteCapacity, ctx->minExposure, ctx->maxExposure,
                                     ctx->minTime, ctx->minGain);
}
