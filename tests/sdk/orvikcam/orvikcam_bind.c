/* Which definitions the library's exports reach: "version" prints
 * Orvikcam_Version, "debayer" the first pixel of a grey 8-bit 1 x 1 image
 * converted by Orvikcam_deBayer, which calls Orvikcam_deBayerV2 inside the library. */
#include "orvikcam.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "version") == 0) {
        const char16_t *v = Orvikcam_Version();
        for (; v && *v; ++v)
            putchar(*v < 0x80 ? (char)*v : '?');
        putchar('\n');
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "debayer") == 0) {
        const unsigned char in[1] = {0x40};
        unsigned char out[4] = {0, 0, 0, 0};
        Orvikcam_deBayer(0x4f4e4f4du /* "MONO" */, 1, 1, in, out, 8);
        printf("%02x %02x %02x\n", out[0], out[1], out[2]);
        return 0;
    }
    return 2;
}
