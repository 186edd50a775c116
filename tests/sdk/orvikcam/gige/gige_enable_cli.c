/* Enables GigE through the library's C export twice and reports every
 * list-changed callback until the given number of milliseconds has passed:
 *   gige_enable_cli MS  ->  "first=XXXXXXXX second=XXXXXXXX", "changed N", "done N" */

#include "orvikcam.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void changed(void *context)
{
    atomic_int *count = context;
    const int n = atomic_fetch_add(count, 1) + 1;
    printf("changed %d\n", n);
    fflush(stdout);
}

int main(int argc, char **argv)
{
    static atomic_int count;
    const long ms = argc > 1 ? atol(argv[1]) : 1000;
    const HRESULT first = DllGigeEnable(changed, &count);
    const HRESULT second = DllGigeEnable(changed, &count);
    printf("first=%08x second=%08x\n", (unsigned)first, (unsigned)second);
    fflush(stdout);
    struct timespec step = {0, 10 * 1000 * 1000};
    for (long waited = 0; waited < ms; waited += 10)
        nanosleep(&step, NULL);
    printf("done %d\n", atomic_load(&count));
    return 0;
}
