/* Pieces shared by the C programs that drive liborvikcam.so in tests. */
#ifndef OCTEST_H
#define OCTEST_H

#include "orvikcam.h"

#include <stddef.h>
#include <time.h>

/* An ASCII text as a wide id or path of at most n units with the NUL. */
static inline void ocToWide(const char *in, char16_t *out, size_t n)
{
    size_t i = 0;
    for (; in[i] && i + 1 < n; ++i)
        out[i] = (char16_t)(unsigned char)in[i];
    out[i] = 0;
}

/* The wall-clock time seconds from now, for pthread_cond_timedwait. */
static inline struct timespec ocDeadline(int seconds)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    return until;
}

/* The SDK's log at debug level into path; nothing for a null path. */
static inline void ocLogTo(const char *path)
{
    if (!path)
        return;
    char16_t wide[512];
    ocToWide(path, wide, 512);
    Orvikcam_log_Level(2);
    Orvikcam_log_File(wide);
}

#endif
