/*
 * Appends debug records to a log file. ebLogRecord opens and closes the file itself, while the
 * other writers take a handle from ebLogOpen that the caller must pass to ebLogClose. They accept
 * a null handle, so a failed open needs no check by the caller.
 */
#include "ebase.h"

#include <stdarg.h>

FILE *ebLogOpen(void)
{
    return fopen(EB_LOG_FILE_NAME, "ab+");
}

void ebLogClose(FILE *file)
{
    if (file)
        fclose(file);
}

void ebLogPrintf(FILE *file, const char *format, ...)
{
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
}

void ebLogRecord(const char *format, ...)
{
    FILE *file = ebLogOpen();
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputc('\n', file);
    fclose(file);
}

void ebLogListU32(FILE *file, const uint32_t *values, int count)
{
    if (!file)
        return;
    for (int i = 0; i < count; ++i) {
        fprintf(file, "%u, ", values[i]);
        /* Index 32 is the 33rd value, so the first line holds 33 values and later ones 32. */
        if (i != 0 && i % 32 == 0)
            fputc('\n', file);
    }
    fputc('\n', file);
}

void ebLogListF32(FILE *file, const float *values, int count)
{
    if (!file)
        return;
    for (int i = 0; i < count; ++i) {
        fprintf(file, "%f, ", (double)values[i]);
        if (i != 0 && i % 32 == 0)
            fputc('\n', file);
    }
    fputc('\n', file);
}

void ebLogLineU32(FILE *file, const uint32_t *values, int count)
{
    if (!file)
        return;
    for (int i = 0; i < count; ++i)
        fprintf(file, "%u, ", values[i]);
    fputc('\n', file);
}
