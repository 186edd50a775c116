#ifndef EBASE_H
#define EBASE_H

/* Base services of the auto-exposure core: memory, messages, debug log. */

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* 16-byte-aligned, zero-filled block; NULL on failure or size 0. */
void *ebAllocZeroed(size_t size);
void ebFree(void *block);

/* One message line on stdout: format with a function name for %s and a
 * call-site number for %d, then a line feed. */
void ebPrintMessage(const char *format, const char *function, int line);

/* Debug log "TLV619Log.txt" in the working folder, opened in append mode for
 * one record and closed again. A failed open skips the record. */
#define EB_LOG_FILE_NAME "TLV619Log.txt"

/* Opens the log for one record (several lines); NULL when it cannot be
 * opened. */
FILE *ebLogOpen(void);
void ebLogClose(FILE *file);
void ebLogPrintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Opens, writes one line (a line feed is added) and closes. */
void ebLogRecord(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Lists of values, each followed by ", "; a line feed follows each value
 * whose index is a non-zero multiple of 32, and the list ends with one. */
void ebLogListU32(FILE *file, const uint32_t *values, int count);
void ebLogListF32(FILE *file, const float *values, int count);
/* The same without the breaks, for short lists. */
void ebLogLineU32(FILE *file, const uint32_t *values, int count);

/* GBK-encoded message texts. */
extern const char kEbMsgTargetLuma[];
extern const char kEbMsgSkipFrameNum[];
extern const char kEbMsgMaxExpTime[];
extern const char kEbMsgMaxGain[];
extern const char kEbMsgMaxIntegrationTime[];
extern const char kEbMsgSimplifiedMode[];
extern const char kEbMsgComplexMode[];
extern const char kEbMsgOutsideTolerance[];
extern const char kEbMsgNewExposure[];

#endif
