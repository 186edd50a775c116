/* zrcall: every export of libZrCamera once, in C through ZrCamera.h only.
 *   zrcall FIRMWARE_FILE TOO_LARGE_FILE
 * Prints one line per call: "<export> <status in hex> [outputs]". Without a
 * discovery the library's GVCP client is not started, so calls that would
 * send answer 0x100001; argument and file checks come first. */

#include "ZrCamera.h"

#include <stdio.h>

static void line(const char *name, uint32_t status)
{
    printf("%s 0x%X\n", name, (unsigned)status);
}

int main(int argc, char **argv)
{
    const uint8_t ip[4] = {127, 0, 0, 10};
    const uint8_t mac[6] = {0x02, 0x54, 0x56, 0x47, 0x56, 0x0A};
    const uint8_t moved[4] = {127, 0, 0, 21};
    uint32_t state = 7, total = 7, done = 7;
    if (argc != 3) {
        fprintf(stderr, "usage: zrcall FIRMWARE_FILE TOO_LARGE_FILE\n");
        return 2;
    }
    static ZrDeviceList list;
    line("ZR_CC_EnumDevices(null list)", ZR_CC_EnumDevices(1, NULL));
    line("ZR_CC_EnumDevices(mask 4)", ZR_CC_EnumDevices(4, &list));
    printf("devices %u\n", (unsigned)list.count);
    line("ZR_CC_EnumDevices(usb, none attached)", ZR_CC_EnumDevices(1, &list));
    printf("devices %u record %u\n", (unsigned)list.count, (unsigned)sizeof(ZrDeviceInfo));
    line("ZR_CC_GetFirmwarePercentage", ZR_CC_GetFirmwarePercentage(ip, &state, &total, &done));
    printf("progress %u %u %u\n", (unsigned)state, (unsigned)total, (unsigned)done);
    line("ZR_CC_GetFirmwarePercentage(null ip)", ZR_CC_GetFirmwarePercentage(NULL, &state, &total, &done));
    line("ZR_CC_GetFirmwarePercentage(null out)", ZR_CC_GetFirmwarePercentage(ip, &state, NULL, &done));
    line("ZR_CC_GIGEUpdateFirmware(null ip)", ZR_CC_GIGEUpdateFirmware(NULL, argv[1]));
    line("ZR_CC_GIGEUpdateFirmware(null path)", ZR_CC_GIGEUpdateFirmware(ip, NULL));
    line("ZR_CC_GIGEUpdateFirmware(empty path)", ZR_CC_GIGEUpdateFirmware(ip, ""));
    line("ZR_CC_GIGEUpdateFirmware(too large)", ZR_CC_GIGEUpdateFirmware(ip, argv[2]));
    ZR_CC_GetFirmwarePercentage(ip, &state, &total, &done);
    printf("progress 0x%X %u %u\n", (unsigned)state, (unsigned)total, (unsigned)done);
    line("ZR_CC_GIGEUpdateFirmware", ZR_CC_GIGEUpdateFirmware(ip, argv[1]));
    line("ZR_CC_ClearGIGEFirmware", ZR_CC_ClearGIGEFirmware(ip));
    line("ZR_CC_ClearGIGEFirmware(null ip)", ZR_CC_ClearGIGEFirmware(NULL));
    line("ZR_CC_ForceIP", ZR_CC_ForceIP(mac, moved));
    line("ZR_CC_ForceIP(null mac)", ZR_CC_ForceIP(NULL, moved));
    line("ZR_CC_ForceIP(null ip)", ZR_CC_ForceIP(mac, NULL));
    return 0;
}
