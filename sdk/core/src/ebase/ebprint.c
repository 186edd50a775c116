/*
 * Prints one message line and flushes it at once.
 */
#include "ebase.h"

void ebPrintMessage(const char *format, const char *function, int line)
{
    printf(format, function, line);
    fputc('\n', stdout);
    fflush(stdout);
}
