/*
 * Meters one frame: AecLoadStatistics brings the caller's statistics into the context,
 * AecSemExecute reduces the cells to a weighted mean luma, and ClmExecute proposes an exposure
 * that would bring the luma to the target. AecClmExecute damps the step from the current exposure
 * to the proposed one, and ComputeGainExp stores the outcome after splitting it into time and
 * gain. The steps pass their values through the context, so their order matters: the mean luma
 * must exist before the histogram loop, and the loop needs the histogram sum and mean computed
 * just before it.
 */
#include "aecctx.h"
#include "../ebase/ebase.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>

/* Smallest positive level of the loop's black-level-free values: 2^-23. */
static const float kClmFloor = 0x1p-23f;
/* One sensor line period in ms; times are whole multiples of it. */
static const double kLinePeriod = 0.012688;

/* Opens, writes and closes for each record, so no file stays open between calls. The newline is
   added here; formats need none. A log that cannot be opened drops the record and metering goes
   on. */
void aecLog(AecCtx *ctx, const char *format, ...)
{
    if (ctx->logEnable != 1)
        return;
    ctx->logFile = ebLogOpen();
    if (!ctx->logFile)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(ctx->logFile, format, args);
    va_end(args);
    fputc('\n', ctx->logFile);
    ebLogClose(ctx->logFile);
    ctx->logFile = NULL;
}

static float floatFromBits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static int64_t clamp64(int64_t value, int64_t low, int64_t high)
{
    if (value > high)
        value = high;
    return value < low ? low : value;
}

/* Moves an odd origin up to the next even sample and keeps the window two samples short of the
   frame's far edges. With a frame width of 1920, x = 101 and width 2000 give x = 102, a right edge
   of 1918 instead of 2102, and width 1816. An origin clamped to 1918 leaves width 0, which callers
   must expect. */
AecWindow aecFitWindow(int64_t x, int64_t y, int64_t width, int64_t height, int64_t frameWidth,
                       int64_t frameHeight)
{
    AecWindow w;
    x += x % 2;
    y += y % 2;
    w.x = clamp64(x, 0, frameWidth - 2);
    w.y = clamp64(y, 0, frameHeight - 2);
    int64_t right = w.x + width;
    if (right > frameWidth - 2)
        right = frameWidth - 2;
    if (right < 4)
        right = 4;
    int64_t bottom = w.y + height;
    if (bottom > frameHeight - 2)
        bottom = frameHeight - 2;
    if (bottom < 4)
        bottom = 4;
    w.width = right - w.x;
    w.height = bottom - w.y;
    return w;
}

void AecLoadStatistics(AecCtx *ctx, const AeStats *stats)
{
    const AeStatBuffers *b = stats->buffers;
    const int cells = b->cellCount;
    const int bins = b->binCount;
    ctx->cellCount = cells;
    ctx->binCount = bins;
    const int64_t pixelsPerCell = (int64_t)ctx->frameWidth * ctx->frameHeight / cells;
    const AecWindow window = aecFitWindow(stats->windowX, stats->windowY, stats->windowWidth,
                                          stats->windowHeight, ctx->frameWidth, ctx->frameHeight);
    memcpy(ctx->histogram, b->histogram, (size_t)bins * sizeof ctx->histogram[0]);

    if (stats->mode == 0) {
        aecLog(ctx, "%s", kEbMsgSimplifiedMode);
        /* In mode 0 the values are sums with one term per 2 x 2 quad, so dividing by the number of
           quads gives a mean: a 1816 x 1000 window has 454000 quads, and a sum of 45400000 becomes
           luma 100. An empty window divides by 1. */
        int64_t quads = window.width * window.height / 4;
        const uint64_t divisor = quads < 1 ? 1u : (uint64_t)quads;
        for (int i = 0; i < cells; ++i) {
            ctx->cellLumas[i] = (uint32_t)(b->cellValues[i] / divisor);
            ctx->cellOverExposure[i] = 0.0f;
        }
    } else {
        aecLog(ctx, "%s", kEbMsgComplexMode);
        const float perCell = (float)(pixelsPerCell + 1);
        for (int i = 0; i < cells; ++i) {
            ctx->cellLumas[i] = b->cellValues[i];
            if (perCell != 0.0f)
                ctx->cellOverExposure[i] /= perCell;
            /* The centre weights are scaled by 1/16, so a corner weight of 16 becomes 1.0 and the
               peak of 243 becomes 15.1875. With a window set, every cell counts the same. */
            ctx->GridWeights[i] = ctx->windowFlag == 0 ? (float)ctx->centreWeights[i] * 0.0625f : 1.0f;
        }
    }

    /* Starting at 1 keeps the division below off zero for an empty histogram. Each count loses its
       low four bits before it is added, so bins under 16 counts vanish. */
    long sumHist = 1;
    long sumPre = 0;
    for (int i = 0; i < bins; ++i) {
        sumHist += (long)(ctx->histogram[i] >> 4);
        if (i < bins - 3)
            sumPre += (long)(ctx->histogram[i] >> 4);
    }
    /* The share of counts below the top three bins. With sumHist = 1001, a sumPre of 90 gives 0.09
       and sets iOverExp, while 200 gives 0.2 and clears it. An empty histogram also sets it, but
       the damping acts on it only when the mean luma is high as well. */
    const float percent = (float)sumPre / (float)sumHist;
    ctx->iOverExp = percent <= 0.1f ? 1 : 0;

    if (ctx->logEnable == 1) {
        FILE *f = ebLogOpen();
        ctx->logFile = f;
        ebLogPrintf(f, "stROI:x:%d,y:%d,width:%d,height:%d\n", (int)window.x, (int)window.y,
                    (int)window.width, (int)window.height);
        ebLogPrintf(f, "sumHist=%ld, sumPre=%ld, fPercent=%f\n", sumHist, sumPre, (double)percent);
        ebLogPrintf(f, "pAecCtx->iOverExp=%d\n", ctx->iOverExp);
        ebLogPrintf(f, "HIST:\n");
        ebLogLineU32(f, ctx->histogram, kAecMaxBins);
        ebLogPrintf(f, "meanLuma\n");
        ebLogListU32(f, ctx->cellLumas, kAecGridCells);
        ebLogPrintf(f, "overExpNum:\n");
        ebLogListF32(f, ctx->cellOverExposure, kAecGridCells);
        ebLogPrintf(f, "GridWeights:\n");
        ebLogListF32(f, ctx->GridWeights, kAecGridCells);
        ebLogClose(f);
        ctx->logFile = NULL;
    }
}

float AecWeightedMean(const AecCtx *ctx, const uint32_t *cellLumas)
{
    float weighted = 0.0f;
    float weights = 0.0f;
    for (int i = 0; i < ctx->cellCount; ++i) {
        weighted += ctx->GridWeights[i] * (float)cellLumas[i];
        weights += ctx->GridWeights[i];
    }
    /* Weights that sum to zero give 0, which AecSemExecute then replaces. */
    return weights != 0.0f ? weighted / weights : 0.0f;
}

int AecSemExecute(AecCtx *ctx, const uint32_t *cellLumas)
{
    if (ctx->state != kAecStateReady)
        return 0;
    if (ctx->meteringMode < 1 || ctx->meteringMode > 3)
        return 2;
    float mean = AecWeightedMean(ctx, cellLumas);
    /* A fully black frame is taken as luma 10; otherwise the mean ratio in ClmLoop would rest on
       the tiny floor value. */
    if (mean == 0.0f)
        mean = 10.0f;
    ctx->MeanLuma = mean;
    return 0;
}

/* Maps brighter first frames to lower starting exposures: a mean of 120 gives 100, a mean of 30
   gives 400. The bounds 190 and 150 belong to the brighter step, the bounds 100, 50 and 15 to the
   darker one. */
static float firstRunExposure(float meanLuma)
{
    if (meanLuma >= 190.0f)
        return 40.0f;
    if (meanLuma >= 150.0f)
        return 50.0f;
    if (meanLuma > 100.0f)
        return 100.0f;
    if (meanLuma > 50.0f)
        return 240.0f;
    if (meanLuma > 15.0f)
        return 400.0f;
    return 2500.0f;
}

int OrvikAERun(AecCtx *ctx)
{
    const int sem = AecSemExecute(ctx, ctx->cellLumas);
    /* Has to come after the mean luma is known and before AecClmExecute, which takes
       currentExposure as the exposure behind this frame. The flag is process-wide, so a second
       handle starts from its own stored value. */
    if (firstRunFlag) {
        ctx->currentExposure = firstRunExposure(ctx->MeanLuma);
        firstRunFlag = 0;
    }
    if (sem != 0) {
        aecLog(ctx, "TLV619:AecSemExecute fail %s %d", "OrvikAERun", 1681);
        return -1;
    }
    if (AecClmExecute(ctx, ctx->histogram) != 0) {
        aecLog(ctx, "TLV619:AecClmExecute fail %s %d", "OrvikAERun", 1693);
        return -1;
    }
    return 0;
}

/* The over-exposure rule of the damping step: a hot frame damps hard and
 * counts, any other frame lets the count fall back. */
static float overExposureRule(AecCtx *ctx, float d, int hot)
{
    /* 0.01 is the share of the old exposure that is kept, so a hot frame jumps almost fully to the
       proposal. The count drops by one for each other frame that gets here, and ClmExecute clears
       it on convergence. */
    if (hot && ctx->iOverExp == 1) {
        ++ctx->iOverExpContinuNum;
        return 0.01f;
    }
    if (ctx->iOverExpContinuNum > 0)
        --ctx->iOverExpContinuNum;
    return d;
}

int AecClmExecute(AecCtx *ctx, const uint32_t *histogram)
{
    if (ctx->state != kAecStateReady)
        return 0;
    float target;
    int site;
    if (ctx->meteringMode == 1) {
        target = ctx->SetPoint;
        site = 1737;
    } else if (ctx->meteringMode == 2 || ctx->meteringMode == 3) {
        target = ctx->secondTarget;
        site = 1721;
    } else {
        return 2;
    }
    float proposed = 0.0f;
    const int rc = ClmExecute(ctx, target, histogram, &proposed);
    /* A result of 1 means within tolerance and is no failure: the proposal then equals the current
       exposure, and the blend below leaves it practically unchanged. */
    if (rc > 1) {
        aecLog(ctx, "ClmExecute failed:%s,%d", "AecClmExecute", site);
        return rc;
    }
    if (ctx->dampingMode != 1 && ctx->dampingMode != 2)
        return 2;

    /* The ratio is turned so that a move in the expected direction, down when too bright and up
       when too dark, comes out above 1. */
    const float old = ctx->currentExposure;
    const int overBranch = ctx->MeanLuma > ctx->secondTarget;
    const float ratio = overBranch ? old / proposed : proposed / old;
    const float larger = overBranch ? old : proposed;
    float d;
    /* Moderate steps go half way: old 100 and proposed 80 on a bright frame give ratio 1.25 and a
       result of 90. Close to the minimum exposure, or with a target of 6 or less, 0.9999 nearly
       holds the old value. */
    if (ratio > 1.0f && ratio <= 1.5f) {
        d = ((larger <= 2.0f * ctx->minExposure || ctx->SetPoint <= 6.0f) && ctx->minGain < 2.0f)
                ? 0.9999f
                : 0.5f;
        const int hot = overBranch ? ctx->MeanLuma >= 200.0f
                                   : (ctx->MeanLuma > 200.0f && ctx->SetPoint < 200.0f);
        d = overExposureRule(ctx, d, hot);
    } else if (ratio > 1.5f) {
        /* Large steps keep a fifth of the old exposure: 100 towards 40 has ratio 2.5 and gives 20
           + 32 = 52. Up to three times the minimum exposure the move is slowed to about a ninth. */
        d = larger <= 3.0f * ctx->minExposure ? 0.8888f : 0.2f;
        const int hot = overBranch ? ctx->MeanLuma >= 200.0f
                                   : (ctx->MeanLuma >= 200.0f && ctx->SetPoint < 200.0f);
        d = overExposureRule(ctx, d, hot);
    } else {
        /* A ratio of 1 or less lands here, for a converged frame or a proposal against the
           expected direction; d runs from 0.45 at ratio 1 towards 0.7 near 0. */
        d = 0.7f - 0.25f * ratio;
    }
    const float dampOver = overBranch ? d : 0.0f;
    const float dampUnder = overBranch ? 0.0f : d;
    float exposure = old * d + proposed * (1.0f - d);

    aecLog(ctx, "TLV619:iOverExpContinuNum=%d", ctx->iOverExpContinuNum);
    /* The second hot frame in a row abandons the blend and drops almost to the minimum: the
       factors are about 0.9999 and 0.0001, so an old exposure of 100 becomes about 0.022. Leaving
       the count at 1 lets the very next hot frame trigger this again. */
    if (ctx->iOverExpContinuNum >= 2 && ctx->SetPoint < 200.0f) {
        aecLog(ctx, "TLV619:Continous overExposure");
        exposure = ctx->minExposure * floatFromBits(0x3F7FF972u) + old * floatFromBits(0x38D1C000u);
        ctx->iOverExpContinuNum = 1;
    }
    aecLog(ctx, "TLV619:OldExp=%f newExp=%f DampUnder=%f DampOver=%f, ratio=%f", (double)old,
           (double)exposure, (double)dampUnder, (double)dampOver, (double)ratio);
    return ComputeGainExp(ctx, exposure);
}

int ClmExecute(AecCtx *ctx, float target, const uint32_t *histogram, float *newExposure)
{
    ctx->LumaDeviation = fabsf(target - ctx->MeanLuma) / target;
    aecLog(ctx, "LumaDeviation =%f,MeanLuma=%f,pAecCtx->ClmTolerance:%f", (double)ctx->LumaDeviation,
           (double)ctx->MeanLuma, (double)ctx->ClmTolerance);
    /* Written as a negation so that NaN is refused along with negative values. */
    if (!(ctx->LumaDeviation >= 0.0f))
        return 6;
    /* trunc(deviation x 100 + 0.5) <= trunc(tolerance), without converting a
     * possibly huge deviation to an integer. */
    const float percent = ctx->LumaDeviation * 100.0f + 0.5f;
    /* The half percent of rounding widens the band: with tolerance 8, a deviation of 8.4 percent
       gives 8.9 < 9 and counts as converged, while 8.6 gives 9.1 and does not. */
    const int tolerance = (int)ctx->ClmTolerance;
    if (percent < (float)(tolerance + 1)) {
        *newExposure = ctx->currentExposure;
        ctx->iOverExpContinuNum = 0;
        ctx->convergedFlag = 1;
        return 1;
    }
    aecLog(ctx, "%s", kEbMsgOutsideTolerance);
    ctx->convergedFlag = 0;
    /* The order is fixed: the first call sets the extended bins and their length, the second
       derives the sum and mean from them, and ClmLoop reads all of these. */
    ClmExtrapolateHistogram(ctx, histogram);
    ClmCalcMeanHistogram(ctx);
    if (ClmLoop(ctx, target, newExposure, NULL) != 0) {
        aecLog(ctx, "TLV619: ClmLoop fail:%s %d", "ClmExecute", 412);
        return 6;
    }
    return 0;
}

/* A top bin larger than its neighbour is spread over a falling ramp of extra bins, as if the scale
   went on past its upper end. For 16 bins with below = 100 and top = 300, k = 7, step = 85 and m =
   6 give 85, 71, 57, 43, 29, 15, which again add up to 300, and the length becomes 21. An empty
   neighbour cannot be divided by, so the histogram is then copied unchanged. */
void ClmExtrapolateHistogram(AecCtx *ctx, const uint32_t *histogram)
{
    const int n = ctx->binCount;
    for (int i = 0; i < n - 1; ++i)
        ctx->ClmHistogram[i] = histogram[i];
    /* Unsigned arithmetic as for 32 bits, carried in 64 so that large counts
     * do not wrap. */
    const uint64_t top = histogram[n - 1];
    const uint64_t below = histogram[n - 2];
    if (top > below && below != 0) {
        uint64_t k = 2 * top / below + 1;
        /* With the capacity of 48, k stays at 34 or less, so 15 kept bins plus at most 33 new ones
           just fill the array. Since top exceeds below, k is at least 3 and m at least 2, so
           neither division meets zero. */
        const uint64_t limit = (uint64_t)(ctx->clmCapacity - 14);
        if (k > limit)
            k = limit;
        const uint64_t step = 2 * top / k;
        const uint64_t m = k - 1;
        for (uint64_t j = 0; j < m; ++j)
            ctx->ClmHistogram[(uint64_t)(n - 1) + j] = (uint32_t)(step - (j * step) / m);
        ctx->clmHistogramLength = (uint32_t)((uint64_t)(n - 1) + m);
    } else {
        ctx->ClmHistogram[n - 1] = histogram[n - 1];
        ctx->clmHistogramLength = (uint32_t)n;
    }
}

static double normalisedCount(uint32_t bin, uint32_t sum)
{
    /* The factor 16 puts position times share on the luma scale: all counts in bin 7 of 16 give
       7.5 x 16 = 120. */
    return (double)bin * 16.0 / (double)sum;
}

void ClmCalcMeanHistogram(AecCtx *ctx)
{
    const int length = (int)ctx->clmHistogramLength;
    uint32_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum += ctx->ClmHistogram[i];
    if (ctx->logEnable == 1) {
        ctx->logFile = ebLogOpen();
        ebLogLineU32(ctx->logFile, ctx->ClmHistogram, length);
        ebLogClose(ctx->logFile);
        ctx->logFile = NULL;
    }
    /* SumHistogram is a divisor here and again in ClmLoop, so it must not stay 0. */
    if (sum == 0) {
        aecLog(ctx, "TLV619:SumHistogram == 0, avoid division by zero, correcting to 1");
        sum = 1;
    }
    ctx->SumHistogram = sum;
    float mean = 0.0f;
    for (int i = 0; i < length; ++i) {
        float position = (float)i + 0.5f;
        /* Bins added by the extrapolation count as the centre of bin 15, which limits the mean to
           248. */
        if (position > 15.5f)
            position = 15.5f;
        mean += position * (float)normalisedCount(ctx->ClmHistogram[i], sum);
    }
    aecLog(ctx, "TLV619:MeanHist= %f,", (double)mean);
    if (mean <= 0.0f) {
        aecLog(ctx, "TLV619:MeanHistogram == 0, avoid division by zero, correcting to 1");
        mean = 1.0f;
    }
    ctx->MeanHistogram = mean;
}

static float atLeastFloor(float value)
{
    return (double)value > (double)kClmFloor ? value : kClmFloor;
}

/* Predicts the histogram mean at a trial exposure by scaling the bin positions, then corrects the
   exposure by target over mean. Without capped bins two passes are enough: current 10, all counts
   in bin 4, luma 72 and target 120 give 16.67 in the first pass, and the second predicts 120 and
   stops. Capping at 15.5 makes the response nonlinear, hence the repetition. The context's
   currentExposure stays fixed as the reference throughout. */
int ClmLoop(AecCtx *ctx, float target, float *newExposure, int *passes)
{
    float exposure = ctx->currentExposure;
    const float setPointMinusBL = atLeastFloor(target);
    const float meanLumaMinusBL = atLeastFloor(ctx->MeanLuma);
    float meanHistogramMinusBL = atLeastFloor(ctx->MeanHistogram);
    const float meanRatio = meanLumaMinusBL / meanHistogramMinusBL;
    float loopValue = fabsf(setPointMinusBL - meanHistogramMinusBL) / setPointMinusBL;
    const int length = (int)ctx->clmHistogramLength;
    int pass = 0;

    while (loopValue > 0.001f) {
        const float current = exposure;
        const float correctedRatio = current * meanRatio / ctx->currentExposure;
        float meanHistogram = 0.0f;
        for (int j = 0; j < length; ++j) {
            float position = ((float)j + 0.5f) * correctedRatio;
            if (position > 15.5f)
                position = 15.5f;
            ctx->ClmHistogramX[j] = position;
            /* Also catches NaN, which fails every comparison. */
            if (!(position > 0.0f)) {
                aecLog(ctx, "TLV619:Error%s: ClmHistogramX[%d] == 0 (%f), avoid division by zero",
                       "ClmLoop", j, (double)position);
                if (passes)
                    *passes = pass;
                return 6;
            }
            meanHistogram = (float)((double)meanHistogram
                                    + (double)position
                                              * normalisedCount(ctx->ClmHistogram[j], ctx->SumHistogram));
        }
        ctx->MeanHistogram = meanHistogram;
        meanHistogramMinusBL = atLeastFloor(meanHistogram);
        exposure = setPointMinusBL / meanHistogramMinusBL * current;
        aecLog(ctx, "MeanRatio=%f,CorrectedExposureRatio=%f,MeanHistogram=%f,SetPointMinusBL=%f,"
                    "MeanHistogramMinusBL=%f",
               (double)meanRatio, (double)correctedRatio, (double)meanHistogram,
               (double)setPointMinusBL, (double)meanHistogramMinusBL);
        ++pass;
        /* Reaching a limit ends the search with that limit as a valid result. */
        if (exposure < ctx->minExposure) {
            exposure = ctx->minExposure;
            break;
        }
        if (exposure > ctx->maxExposure) {
            exposure = ctx->maxExposure;
            break;
        }
        /* A search that does not settle within 101 passes still succeeds with its latest exposure. */
        if (pass >= kAecMaxLoopPasses)
            break;
        loopValue = fabsf(setPointMinusBL - meanHistogramMinusBL) / setPointMinusBL;
    }
    aecLog(ctx, "TLV619:MeanLumaMinusBL = %f,meanHistogramMinusBL= %f,newExposuerVal=%f,LoopValue=%f",
           (double)meanLumaMinusBL, (double)meanHistogramMinusBL, (double)exposure, (double)loopValue);
    if (passes)
        *passes = pass;
    *newExposure = exposure;
    return 0;
}

int ComputeGainExp(AecCtx *ctx, float exposure)
{
    /* NaN, negative and infinite exposures are refused before anything is written, so the previous
       time, gain and exposure survive. */
    if (!(exposure >= 0.0f) || isinf(exposure))
        return -6;
    AecSplitExposure(ctx, exposure);
    aecLog(ctx, "TLV619:ComputeGainExp:OldExp=%f newExp=%f", (double)ctx->currentExposure,
           (double)exposure);
    ctx->currentExposure = exposure;
    return 0;
}

void AecSplitExposure(AecCtx *ctx, float exposure)
{
    const int idx = AecNearestIndex(ctx->exposureTable, ctx->routeLength, exposure);
    /* Truncates the route's time to whole line periods: 10 ms holds 788 periods, or 9.998144 ms.
       The gain makes up the difference: an exposure of 20 then needs 2.0004 instead of 2. */
    const int periods = (int)((double)ctx->timeTable[idx] / kLinePeriod);
    float quantised = (float)((double)periods * kLinePeriod);
    /* At least one period, clamped, and the gain from the clamped time, so
     * that time x gain stays the exposure wherever the limits allow. */
    if (quantised < (float)kLinePeriod)
        quantised = (float)kLinePeriod;
    float time = quantised;
    if (time > ctx->maxTime)
        time = ctx->maxTime;
    if (time < ctx->minTime)
        time = ctx->minTime;
    float gain = exposure / time;
    if (gain > ctx->maxGain)
        gain = ctx->maxGain;
    /* When a gain limit applies, time x gain no longer equals the requested exposure. */
    if (!(gain >= ctx->minGain))
        gain = ctx->minGain;
    aecLog(ctx, "TLV619:ExpiIndex=%d, newExposure=%f", idx, (double)exposure);
    aecLog(ctx, kEbMsgNewExposure, (double)quantised, (double)time, (double)gain);
    ctx->newTime = time;
    ctx->newGain = gain;
    /* Written together with the new values, since skipped and failed calls answer from this pair. */
    ctx->lastTime = time;
    ctx->lastGain = gain;
}
