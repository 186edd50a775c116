#ifndef ORVIKMFCIMAGESHOW_H
#define ORVIKMFCIMAGESHOW_H

/* The maker's frame display library, as the camera SDK calls it. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVIK_IMAGESHOW_BUILD)
#define ORVIK_IMAGESHOW_API __attribute__((visibility("default")))
#else
#define ORVIK_IMAGESHOW_API
#endif

#define ORVIK_IMAGESHOW_MONO8 0 /* one byte per pixel */
#define ORVIK_IMAGESHOW_RGB8 5  /* three bytes per pixel */

/* Shows one frame of width x height pixels (rows top first, unpadded) in
 * the window named by the first argument. Returns 0; 1 for a missing frame,
 * a size below 1 or an unknown mode. */
ORVIK_IMAGESHOW_API int iOrvikMfcImageShow(uint64_t window, void *data, int width, int height, int mode);

/* One recorded call. */
typedef struct OrvikImageShowCall {
    uint64_t window;
    const void *data;
    int width;
    int height;
    int mode;
    int result;
} OrvikImageShowCall;

/* The number of calls since load (or the last clear), and call i of them
 * (0 when there is no such call). */
ORVIK_IMAGESHOW_API int iOrvikMfcImageShowCallCount(void);
ORVIK_IMAGESHOW_API int iOrvikMfcImageShowCall(int i, OrvikImageShowCall *out);
ORVIK_IMAGESHOW_API void iOrvikMfcImageShowClear(void);

#ifdef __cplusplus
}
#endif

#endif
