/* Device access through the exports on the first camera: one line a row,
 * "<row> <result as 0x%08x> [detail]". */

#include "orvikcam.h"

#include <stdio.h>
#include <string.h>

static void row(const char *name, HRESULT hr, const char *detail)
{
    /* The space before detail is printed whenever detail is not NULL, so a call that succeeds but
       leaves text empty ends its row in a bare space. */
    printf("%s 0x%08x%s%s\n", name, (unsigned)hr, detail ? " " : "", detail ? detail : "");
}

int main(void)
{
    HOrvikcam h = Orvikcam_OpenByIndex(0);
    if (!h) {
        printf("no camera\n");
        return 1;
    }
    unsigned char b[8] = {0};
    const unsigned char pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    row("write0", Orvikcam_write_EEPROM(h, 0, pattern, 8), NULL);
    HRESULT hr = Orvikcam_read_EEPROM(h, 0, b, 8);
    /* The comparison runs whatever hr says. Since b starts as zeros, a read that leaves it alone
       gives "differs". */
    row("read0", hr, memcmp(b, pattern, 8) == 0 ? "same" : "differs");
    row("length0", Orvikcam_read_EEPROM(h, 0, b, 0), NULL);
    row("negative", Orvikcam_read_EEPROM(h, 0x80000000u, b, 8), NULL);
    row("null", Orvikcam_read_EEPROM(h, 0, NULL, 8), NULL);
    row("nullhandle", Orvikcam_read_EEPROM(NULL, 0, b, 8), NULL);
    row("flash7", Orvikcam_rwc_Flash(h, 7, 0, 16, b), NULL);
    row("flash1000000", Orvikcam_rwc_Flash(h, 0x1000000, 0, 16, b), NULL);
    /* Any result other than E_INVALIDARG is folded into S_OK, so this row tells only whether 4
       with 0 was refused as an invalid argument. */
    row("st4_4_0", Orvikcam_ST4PlusGuide(h, 4, 0) == E_INVALIDARG ? E_INVALIDARG : S_OK, NULL);
    row("st4_2_0", Orvikcam_ST4PlusGuide(h, 2, 0), NULL);
    row("st4_5_100", HandleST4PlusGuide(h, 5, 100), NULL);
    char text[32] = {0};
    hr = Orvikcam_get_FpgaVersion(h, text);
    row("fpga", hr, text);
    row("fpganull", Orvikcam_get_FpgaVersion(h, NULL), NULL);
    memset(text, 0, sizeof text);
    hr = Orvikcam_get_HwVersion(h, text);
    row("hw", hr, text);
    row("io12_20001", Orvikcam_IoControl(h, 0, 12, 20001, NULL), NULL);
    int a = -1, c = -2;
    HRESULT r0 = Orvikcam_IoControl(h, 0, 9, 0, &a);
    HRESULT r1 = Orvikcam_IoControl(h, 1, 9, 0, &c);
    /* a and c start at -1 and -2, so two calls that succeed without writing anything still print
       "differs". r0 has no row of its own, and a failure there shows up only as "differs". */
    row("io9_line1", r1, r0 >= 0 && r1 >= 0 && a == c ? "as line 0" : "differs");
    row("io_line4", Orvikcam_IoControl(h, 4, 4, 1, NULL), NULL);
    unsigned short revision = 0;
    row("revision", Orvikcam_get_Revision(h, &revision), NULL);
    unsigned char af[28];
    row("afparam", Orvikcam_get_AfParam(h, af), NULL);
    row("aaf", Orvikcam_AAF(h, 1, 0, &a), NULL);
    Orvikcam_Close(h);
    return 0;
}
