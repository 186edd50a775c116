/* Drives liborvikcam.so through its C header only, one command per run:
 *   flags              prints DllgetPrivateFlag() in hex
 *   put VALUE MASK     DllputPrivateFlag, then prints the result and the flag word
 *   appname null|empty|long|TEXT   DllAppName, prints its result */
#include "orvikcam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "flags") == 0) {
        printf("%x\n", DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "put") == 0) {
        HRESULT hr = DllputPrivateFlag((unsigned)strtoul(argv[2], NULL, 0),
                                       (unsigned)strtoul(argv[3], NULL, 0));
        printf("%x %x\n", (unsigned)hr, DllgetPrivateFlag());
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "appname") == 0) {
        HRESULT hr;
        if (strcmp(argv[2], "null") == 0) {
            hr = DllAppName(NULL);
        } else if (strcmp(argv[2], "empty") == 0) {
            hr = DllAppName("");
        } else if (strcmp(argv[2], "long") == 0) {
            char *text = malloc(301);
            if (!text)
                return 1;
            memset(text, 'a', 300);
            text[300] = '\0';
            hr = DllAppName(text);
            free(text);
        } else {
            hr = DllAppName(argv[2]);
        }
        printf("%x\n", (unsigned)hr);
        return 0;
    }
    fprintf(stderr, "usage: orvikcam-cli flags|put VALUE MASK|appname null|empty|long|TEXT\n");
    return 2;
}
