#ifndef ORVIKCAM_H
#define ORVIKCAM_H

/* Multi-model camera SDK (liborvikcam.so): plain C exports. Process-wide
 * state: the flag word (log levels, trace, date-and-time lines, SIMD and IPP
 * use) and the application name of the settings store. */

#include "hresult.h"

#if defined(ORVIKCAM_BUILD)
#define ORVIKCAM_EXPORT __attribute__((visibility("default")))
#else
#define ORVIKCAM_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Flag word bits. */
#define ORVIKCAM_FLAG_LOG_ERROR 0x100u
#define ORVIKCAM_FLAG_LOG_DEBUG 0x200u
#define ORVIKCAM_FLAG_IPP 0x2000u
#define ORVIKCAM_FLAG_SIMD 0x4000u
#define ORVIKCAM_FLAG_LOG_VERBOSE 0x8000u
#define ORVIKCAM_FLAG_TRACE 0x10000u
#define ORVIKCAM_FLAG_LOG_DATETIME 0x20000u
#define ORVIKCAM_FLAG_LOG_DETAIL 0x40000u
/* The four level bits; at most one is set. */
#define ORVIKCAM_FLAG_LOG_LEVELS 0x48300u

/* flag word = value | (flag word & ~mask), atomically; S_OK. */
ORVIKCAM_EXPORT HRESULT DllputPrivateFlag(unsigned value, unsigned mask);
/* The flag word. */
ORVIKCAM_EXPORT unsigned DllgetPrivateFlag(void);
/* Keeps a copy of the application name (null or empty clears it); the
 * settings store's registry path uses it, "divu" when none is set. S_OK. */
ORVIKCAM_EXPORT HRESULT DllAppName(const char *name);

#ifdef __cplusplus
}
#endif

#endif
