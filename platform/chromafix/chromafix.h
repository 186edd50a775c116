#ifndef CHROMAFIX_H
#define CHROMAFIX_H

/* The balance library: one-shot white balance, black balance and
 * colour-temperature gains measured on a raw 16-bit frame. Plain C, linked by
 * import (libchromafix.so beside the program). Every entry answers 0 on
 * success, 10 when the region is over-exposed (white) or not dark (black), and
 * 1 for a null pointer, a bad size or a region outside the frame; it never
 * reads outside the frame it is given. */

#include <stdint.h>

#if defined(CHROMAFIX_BUILD)
#define CHROMAFIX_EXPORT __attribute__((visibility("default")))
#else
#define CHROMAFIX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#define CHROMAFIX_ASSERT(cond, text) static_assert(cond, text)
#else
#define CHROMAFIX_ASSERT(cond, text) _Static_assert(cond, text)
#endif

enum { CHROMAFIX_OK = 0, CHROMAFIX_BAD_INPUT = 1, CHROMAFIX_EXPOSURE = 10 };

/* One balance frame. The frame holds width x height samples of bitDepth bits
 * in 16-bit words, each row split: the samples of its even columns first, then
 * those of its odd columns. Mosaic: even row even column green, even row odd
 * column blue, odd row even column red, odd row odd column green. region is
 * {x, y, width, height} in pixels. */
typedef struct BalanceStats {
    int32_t bitDepth;
    int32_t width;
    int32_t height;
    int32_t channels;   /* 3 */
    int32_t reserved16; /* 0 */
    int32_t sceneMode;
    uint32_t *histogramWork; /* 2304 zeroed bytes: four arrays of 144 u32 */
    uint16_t *frameWork;     /* width x height zeroed 16-bit words */
    const uint16_t *frame;
    float exposureMs;
    float gain;
    const uint32_t *region;
    int32_t blackLevels[4];
} BalanceStats;

/* Gains with 1024 as unity; ccm holds signed coefficients, 128 = 1.0, each row
 * summing to 128. */
typedef struct AwbResult {
    int32_t iBgain;
    int32_t iRgain;
    int32_t colourTemperature; /* kelvin */
    int32_t ccm[9];
    int32_t reserved[4];
} AwbResult;

typedef struct BbResult {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint16_t reserved[9];
} BbResult;

CHROMAFIX_ASSERT(sizeof(BalanceStats) == 80, "BalanceStats is 80 bytes");
CHROMAFIX_ASSERT(sizeof(AwbResult) == 64, "AwbResult is 64 bytes");
CHROMAFIX_ASSERT(sizeof(BbResult) == 24, "BbResult is 24 bytes");

/* Grey world over the region: gains, the colour temperature from the red/blue
 * ratio and the matrix for it. ccmFile may be null; it is not read (the
 * matrices are built in). 10 when over half the region's samples are at
 * 1000/1023 of full scale or above. */
CHROMAFIX_EXPORT int orvikWhiteBalance(const BalanceStats *stats, AwbResult *out, const char *ccmFile);
/* The region's red, green and blue means; 10 when the region's mean is above
 * 256/1023 of full scale. */
CHROMAFIX_EXPORT int orvikBlackBalance(const BalanceStats *stats, BbResult *out);
/* iRgain and iBgain (1023 = unity) that move the picture to kelvin,
 * 2000..15000 (1 outside); the rest of out is left alone. */
CHROMAFIX_EXPORT int orvikColorTempratureAdjsut(int32_t kelvin, AwbResult *out);

#ifdef __cplusplus
}
#endif

#undef CHROMAFIX_ASSERT

#endif
