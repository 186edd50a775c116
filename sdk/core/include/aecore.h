#ifndef AECORE_H
#define AECORE_H

/*
 * Auto-exposure core: turns one frame's luma statistics into the exposure
 * time and gain for the next frames, behind an opaque handle.
 *
 * Return codes: 0 success; -1 allocation failure, null pointer argument or
 * failed run; -8 a handle that this library did not issue, has destroyed, or
 * whose context no longer holds its own address; -13 a value out of range.
 * Messages go to standard output; range messages are GBK-encoded.
 *
 * Threads: the core takes no locks around its work. The caller serialises all
 * calls on all handles of a process: the frame counter, the first-run flag
 * and the metering's logged values are shared by every handle.
 *
 * Units: exposure time in milliseconds, gain as a factor (1.0 = unity),
 * exposure = time x gain. Luma on a 0..255 scale.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AE_CORE_VERSION "ORVIK_AEC_TLV619_ALG_v0.2.5.20231027_beta"

#if defined(AE_CORE_BUILD)
#define AE_CORE_EXPORT __attribute__((visibility("default")))
#else
#define AE_CORE_EXPORT
#endif

/* Given to ISPAeCreateHandle. */
typedef struct AeInit {
    int32_t width;                /* frame width in pixels */
    int32_t height;               /* frame height in pixels */
    const char *paramFile;        /* not read */
    int32_t *centreWeights;       /* out: the context's 32 x 32 centre weights,
                                     valid until the handle is destroyed */
} AeInit;

/* Given to ISPAeSetConfig / ISPAeGetConfig; only the fields of iType are used:
 * 1 iTargetLuma, 2 iSkipFrameNum, 3 iMaxExpTime (ms), 4 iMaxGain,
 * 5 iRoiX..iRoiHeight (window flag only), 6 iLogEnable (1 = write
 * "TLV619Log.txt" in the working folder). */
typedef struct AeConfig {
    int32_t iType;
    int32_t iTargetLuma;
    int32_t iSkipFrameNum;
    int32_t iMaxExpTime;
    int32_t iMaxGain;
    int32_t iRoiX;
    int32_t iRoiY;
    int32_t iRoiWidth;
    int32_t iRoiHeight;
    int32_t iLogEnable;
} AeConfig;

/* Statistics buffers, provided by the caller. ISPAeProcess accepts 1..1024
 * cells and 2..16 bins; the raw-statistics exports fill 1..1024 cells of a
 * 32 x 32 grid and put bin indices past the bin count into the top bin. */
typedef struct AeStatBuffers {
    uint32_t *histogram;          /* binCount bin counts */
    uint32_t *cellValues;         /* cellCount values (sums or means) */
    float *cellOverExposure;      /* cellCount over-exposure counts */
    int32_t binCount;
    int32_t cellCount;
} AeStatBuffers;

/* Given to ISPAeProcess. mode 0: cell values are window sums; any other
 * value: cell values are cell means. */
typedef struct AeStats {
    AeStatBuffers *buffers;
    int32_t windowX;
    int32_t windowY;
    int32_t windowWidth;
    int32_t windowHeight;
    int32_t mode;
} AeStats;

/* Filled by ISPAeProcess. */
typedef struct AeResult {
    double exposureTime;          /* milliseconds */
    int32_t gain;                 /* gain factor truncated toward zero */
} AeResult;

/* A raw Bayer frame; the row stride equals the width. */
typedef struct AeRawImage {
    uint16_t *samples;
    int32_t bayerPattern;         /* 0..3 */
    int32_t width;                /* at least 64 */
    int32_t height;               /* at least 64 */
    int32_t reserved;             /* not read */
    int32_t bitDepth;             /* 8..16 */
} AeRawImage;

/* A window in sample coordinates, origin at the top-left sample. */
typedef struct AeRoi {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} AeRoi;

#if defined(__x86_64__) || defined(_M_X64)
#ifdef __cplusplus
static_assert(sizeof(AeInit) == 24, "AeInit");
static_assert(sizeof(AeConfig) == 40, "AeConfig");
static_assert(sizeof(AeStats) == 32, "AeStats");
static_assert(sizeof(AeStatBuffers) == 32, "AeStatBuffers");
static_assert(sizeof(AeResult) == 16, "AeResult");
static_assert(sizeof(AeRawImage) == 32, "AeRawImage");
static_assert(sizeof(AeRoi) == 16, "AeRoi");
#else
_Static_assert(sizeof(AeInit) == 24, "AeInit");
_Static_assert(sizeof(AeConfig) == 40, "AeConfig");
_Static_assert(sizeof(AeStats) == 32, "AeStats");
_Static_assert(sizeof(AeStatBuffers) == 32, "AeStatBuffers");
_Static_assert(sizeof(AeResult) == 16, "AeResult");
_Static_assert(sizeof(AeRawImage) == 32, "AeRawImage");
_Static_assert(sizeof(AeRoi) == 16, "AeRoi");
#endif
#endif

/* Creates a context; stores it in *handle and the centre-weight table's
 * address in init->centreWeights. -1 for a null handle pointer or init. */
AE_CORE_EXPORT int ISPAeCreateHandle(void **handle, AeInit *init);
/* Applies the one value of cfg->iType; -13 leaves everything unchanged. */
AE_CORE_EXPORT int ISPAeSetConfig(void **handle, const AeConfig *cfg);
/* Reads the one value of cfg->iType; -13 while the stored limits are out of
 * range (a fresh context has max time 300: set types 3 and 4 first). */
AE_CORE_EXPORT int ISPAeGetConfig(void **handle, AeConfig *cfg);
/* Takes one frame's statistics. Meters on every (iSkipFrameNum + 1)-th call
 * of the process and returns the new time and gain; skipped calls and
 * failures return the last applied time and gain. */
AE_CORE_EXPORT int ISPAeProcess(void **handle, const AeStats *stats, AeResult *result);
/* Frees a context issued by ISPAeCreateHandle; *handle is left as it is.
 * Always 0. */
AE_CORE_EXPORT int ISPAeDestroy(void **handle);

/* Per-cell mean luma, per-cell over-exposure counts and a centre-weighted
 * histogram. -1, outputs untouched, for null pointers, images below 64 x 64,
 * bit depths outside 8..16 or cell counts outside 1..1024. */
AE_CORE_EXPORT int orvikAeStatistic(const AeRawImage *image, AeStatBuffers *out);
/* Histogram of 2 x 2 maxima over the window and their sum (scaled to 8 bits)
 * in every cell value. The over-exposure buffer is not touched. Same limits
 * as orvikAeStatistic. */
AE_CORE_EXPORT int orvikAeStatisticOp(const AeRawImage *image, AeStatBuffers *out,
                                      const AeRoi *window);

#ifdef __cplusplus
}
#endif

#endif
