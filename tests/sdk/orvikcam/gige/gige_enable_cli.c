/* Enables GigE through the library's C export twice and reports every
 * list-changed callback until the given number of milliseconds has passed:
 *   gige_enable_cli MS  ->  "first=XXXXXXXX second=XXXXXXXX", "changed N", "done N"
 * The second call goes through Orvikcam_GigeEnable. With an ID, Orvikcam_get_Name
 * of it is also printed before the first call and at the end:
 *   "before=XXXXXXXX", "name=XXXXXXXX TEXT" */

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
    char16_t id[128];
    char name[64];
    int i;
    for (i = 0; argc > 2 && argv[2][i] && i < 127; ++i)
        id[i] = (char16_t)(unsigned char)argv[2][i];
    id[i] = 0;
    if (argc > 2)
        printf("before=%08x\n", (unsigned)Orvikcam_get_Name(id, name));
    const HRESULT first = DllGigeEnable(changed, &count);
    const HRESULT second = Orvikcam_GigeEnable(changed, &count);
    printf("first=%08x second=%08x\n", (unsigned)first, (unsigned)second);
    fflush(stdout);
    struct timespec step = {0, 10 * 1000 * 1000};
    for (long waited = 0; waited < ms; waited += 10)
        nanosleep(&step, NULL);
    printf("done %d\n", atomic_load(&count));
    if (argc > 2) {
        name[0] = 0;
        const HRESULT hr = Orvikcam_get_Name(id, name);
        printf("name=%08x %s\n", (unsigned)hr, name);
    }
    return 0;
}
