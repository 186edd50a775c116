/* Reads and writes a GigE camera's IP configuration and MAC through the
 * library's C exports:
 *   gige_id_cli ID            ->  one "name=result [bytes]" line per call
 *   gige_id_cli ID SILENT_MS  ->  waits SILENT_MS after finding it, then "silent=XXXXXXXX" */

#include "orvikcam.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Each byte becomes one 16-bit unit, and the cast to unsigned char keeps bytes above 127 from
   being sign-extended. At most size - 1 units are copied and the zero goes after them, so size
   must be at least 1. */
static void widen(const char *text, char16_t *out, size_t size)
{
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i)
        out[i] = (unsigned char)text[i];
    out[i] = 0;
}

static void sleep_ms(long ms)
{
    /* The nanosecond part has to stay below 10^9, hence the split: 1500 ms gives 1 s and 500000000
       ns. */
    struct timespec step = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&step, NULL);
}

/* Prints count bytes whatever result says, so after a failed call the line shows what the buffer
   held before. */
static void hex_line(const char *name, int result, const unsigned char *bytes, int count)
{
    printf("%s=%d ", name, result);
    for (int i = 0; i < count; ++i)
        printf("%02x", bytes[i]);
    printf("\n");
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char16_t id[300], prefixed[300], unknown[] = u"~nobody";
    char text[300];
    widen(argv[1], id, 300);
    snprintf(text, sizeof text, "@%s;json=x", argv[1]);
    widen(text, prefixed, 300);
    DllGigeEnable(NULL, NULL);
    unsigned char mac[6] = {0};
    int found = 0;
    /* The camera need not be listed as soon as GigE is enabled, so the read is repeated up to 250
       times, 20 ms apart. Success is the byte count, 6. */
    for (int waited = 0; waited < 5000 && found != 6; waited += 20) {
        found = DllGigeReadId(id, 'M', 6, mac);
        if (found != 6)
            sleep_ms(20);
    }
    printf("found=%d\n", found);
    if (found != 6)
        return 1;
    if (argc > 2) {
        sleep_ms(atol(argv[2]));
        /* Writes back the MAC just read, so the address itself stays the same if the write is
           accepted. */
        printf("silent=%08x\n", (unsigned)DllGigeWriteId(id, 'M', 6, mac));
        return 0;
    }
    unsigned char record[64];
    /* The fill makes bytes that the reads leave untouched show up as ab in the hex line. */
    memset(record, 0xAB, sizeof record);
    printf("readI48=%08x\n", (unsigned)DllGigeReadId(id, 'I', 48, record));
    const int n = DllGigeReadId(id, 'I', 64, record);
    hex_line("readI64", n, record, 50);
    unsigned char mac8[8] = {0};
    hex_line("readM8", DllGigeReadId(id, 'M', 8, mac8), mac8, 6);
    printf("writeM7=%08x\n", (unsigned)DllGigeWriteId(id, 'M', 7, mac8));
    printf("writeM6=%08x\n", (unsigned)DllGigeWriteId(id, 'M', 6, mac));
    /* Mode 0 with addresses filled in: none of them go out. */
    unsigned char config[49] = {0};
    const unsigned char ip[4] = {192, 0, 2, 9}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 0, 2, 1};
    memcpy(config + 1, ip, 4);
    memcpy(config + 17, mask, 4);
    memcpy(config + 33, gateway, 4);
    printf("writeI0=%08x\n", (unsigned)DllGigeWriteId(id, 'I', 49, config));
    config[0] = 2;
    printf("writeI2=%08x\n", (unsigned)DllGigeWriteId(id, 'I', 49, config));
    printf("writeI48=%08x\n", (unsigned)DllGigeWriteId(id, 'I', 48, config));
    /* Printed in decimal like found, because success is a byte count here. */
    printf("prefixed=%d\n", DllGigeReadId(prefixed, 'M', 6, mac8));
    printf("unknown=%08x\n", (unsigned)DllGigeReadId(unknown, 'M', 6, mac8));
    printf("empty=%08x\n", (unsigned)DllGigeReadId(u"", 'M', 6, mac8));
    printf("null=%08x\n", (unsigned)DllGigeWriteId(NULL, 'M', 6, mac));
    printf("kind=%08x\n", (unsigned)DllGigeReadId(id, 'X', 64, record));
    printf("nullout=%08x\n", (unsigned)DllGigeReadId(id, 'M', 6, NULL));
    return 0;
}
