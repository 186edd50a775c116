/* Drives liborvikcamera.so through its C header only, one command per run:
 *   version   prints Orvikcam_Version() */
#include "orvikcamera.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: orvikcamera-cli version\n");
        return 2;
    }
    if (strcmp(argv[1], "version") == 0) {
        printf("%s\n", Orvikcam_Version());
        return 0;
    }
    fprintf(stderr, "orvikcamera-cli: unknown command %s\n", argv[1]);
    return 2;
}
