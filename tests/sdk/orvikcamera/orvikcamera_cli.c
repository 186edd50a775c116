/* Drives liborvikcamera.so through its C header only, one command per run:
 *   version   prints Orvikcam_Version()
 *   enum      prints the number of cameras and one line per entry
 *   open      opens the first 04B4:00F1 camera and closes it: "open ok close 0" */
#include "orvikcamera.h"

#include <stdio.h>
#include <string.h>

static OrvikcamDeviceEntry entries[128];

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: orvikcamera-cli version|enum|open\n");
        return 2;
    }
    if (strcmp(argv[1], "version") == 0) {
        printf("%s\n", Orvikcam_Version());
        return 0;
    }
    if (strcmp(argv[1], "enum") == 0) {
        int n = Orvikcam_Enum(entries);
        int i;
        printf("%d\n", n);
        for (i = 0; i < n && i < 128; ++i)
            printf("%04X:%04X %d\n", entries[i].vendorId, entries[i].productId, (int)entries[i].usbKind);
        return 0;
    }
    if (strcmp(argv[1], "open") == 0) {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        printf("open %s close %d\n", h ? "ok" : "null", h ? Orvikcam_Close(h) : -1);
        return 0;
    }
    fprintf(stderr, "orvikcamera-cli: unknown command %s\n", argv[1]);
    return 2;
}
