#ifndef AECCTX_H
#define AECCTX_H

/* The context behind an auto-exposure handle and the core's internal steps. */

#include "aecore.h"

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kAecStateCreating = 1,
    kAecStateReady = 3,
    kAecGridCells = 1024,           /* 32 x 32 */
    kAecGridSide = 32,
    kAecMaxBins = 16,
    kAecMinBins = 2,
    kAecClmCapacity = 48,
    kAecRouteCapacity = 600,
    kAecMaxLoopPasses = 101
};

/* One allocation, 16-byte aligned and zero-filled. Times in ms, exposures
 * time x gain; f32 unless typed otherwise. */
typedef struct AecCtx {
    int32_t state;
    float currentExposure;          /* exposure that produced the metered frame */
    float minExposure;
    float maxExposure;
    float minGain;
    float maxGain;
    float minTime;
    float maxTime;
    int32_t meteringMode;           /* 1: SetPoint; 2, 3: secondTarget */
    float SetPoint;
    float secondTarget;
    int32_t dampingMode;            /* 1 or 2 */
    float MeanLuma;
    int32_t iOverExp;
    int32_t iOverExpContinuNum;
    float newTime;
    float newGain;
    float lastTime;
    float lastGain;
    int32_t centreWeights[kAecGridCells];
    float GridWeights[kAecGridCells];
    uint32_t ClmHistogram[kAecClmCapacity];
    float ClmHistogramX[kAecClmCapacity];
    uint32_t histogram[kAecMaxBins];
    uint32_t cellLumas[kAecGridCells];
    float cellOverExposure[kAecGridCells];
    float exposureTable[kAecRouteCapacity];
    float timeTable[kAecRouteCapacity];
    float gainTable[kAecRouteCapacity];
    float ClmTolerance;             /* percent */
    float LumaDeviation;
    uint32_t clmHistogramLength;
    uint32_t SumHistogram;
    float MeanHistogram;
    int32_t routeLength;
    int32_t convergedFlag;
    int32_t binCount;
    int32_t cellCount;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t iSkipFrameNum;
    int32_t clmCapacity;
    int32_t windowFlag;
    int32_t logEnable;              /* 1 = write the debug log */
    FILE *logFile;                  /* open only while one record is written */
    struct AecCtx *self;
} AecCtx;

/* 17 x 17 quarter of the centre weights; entry (r, c) of the full 32 x 32
 * table is quarter (m(r), m(c)) with m(x) = x for x <= 16, else 32 - x. */
extern const uint8_t kAeCenterWeightQuarter[17][17];
/* AeCenterWeights, indexed by cell 32 r + c: 243 at (16, 16), 16 at (0, 0). */
int32_t aecCenterWeight(int cell);
void aecExpandCenterWeights(int32_t *weights);

/* Exposure route: exposure, time and gain tables of capacity entries.
 * Returns the route length, or 0 when the route does not fit. */
int aecBuildRoute(float *exposure, float *time, float *gain, int capacity, float minExposure,
                  float maxExposure, float minTime, float minGain);

void OrvikAecInitial(AecCtx *ctx);
int AecNearestIndex(const float *table, int length, float value);
/* Colour phase code 0..3 of the quad whose top-left sample is (y, x). */
int AecBayerPhase(int pattern, int y, int x);

/* Process-wide, shared by every handle. */
extern int32_t frameCounter;
extern int32_t firstRunFlag;

void AecLoadStatistics(AecCtx *ctx, const AeStats *stats);
int OrvikAERun(AecCtx *ctx);
int AecSemExecute(AecCtx *ctx, const uint32_t *cellLumas);
float AecWeightedMean(const AecCtx *ctx, const uint32_t *cellLumas);
int AecClmExecute(AecCtx *ctx, const uint32_t *histogram);
int ClmExecute(AecCtx *ctx, float target, const uint32_t *histogram, float *newExposure);
void ClmExtrapolateHistogram(AecCtx *ctx, const uint32_t *histogram);
void ClmCalcMeanHistogram(AecCtx *ctx);
int ClmLoop(AecCtx *ctx, float target, float *newExposure, int *passes);
int ComputeGainExp(AecCtx *ctx, float exposure);
void AecSplitExposure(AecCtx *ctx, float exposure);

/* Writes one debug-log record when the context's log is on. */
void aecLog(AecCtx *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Fitted statistics window, edges in 64 bits. */
typedef struct AecWindow {
    int64_t x;
    int64_t y;
    int64_t width;
    int64_t height;
} AecWindow;
AecWindow aecFitWindow(int64_t x, int64_t y, int64_t width, int64_t height, int64_t frameWidth,
                       int64_t frameHeight);

#ifdef __cplusplus
}
#endif

#endif
