#pragma once
/* Checks of the core's interface compiled as C11 and linked to libcore.so. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct C11Weights {
    long sum;
    int centre;  /* (16, 16) */
    int corner;  /* (0, 0) */
    int rc;
} C11Weights;
C11Weights c11Weights(void);

typedef struct C11Call {
    int rc;
    double time;
    int gain;
} C11Call;
/* Six process calls on a fresh process: calls 1-3 with mean luma 120, calls
 * 4-6 with mean luma 30. */
void c11SkipSequence(C11Call calls[6]);

/* Destroys one handle twice; both codes. */
void c11DoubleDestroy(int codes[2]);

#ifdef __cplusplus
}
#endif
