/* The packet service through its library only, as a customer's program
 * calls it. Run inside the test kit's namespace harness.
 *
 *   gige_service_cli uninit      every export before Init, one "name status" line each
 *   gige_service_cli wire        the GVCP exchanges with the cameras at 192.0.2.2
 */

#define _POSIX_C_SOURCE 200809L

#include "OrvikGigeServiceCall.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

/* Exercises the packet service in one of two modes and prints each status for comparison by a
   caller. The uninit mode calls the exports without starting the service. The wire mode starts it,
   sends requests from chosen local ports and polls the queue for the answers, first before and
   then after admitting the camera's address. Its steps build on each other: the same register read
   is sent on both sides of the admission, and the final count relies on the earlier packets having
   been taken out. */
static const unsigned char kCamera[4] = {192, 0, 2, 2};

static void pause10ms(void)
{
    struct timespec t = {0, 10 * 1000 * 1000};
    nanosleep(&t, NULL);
}

/* Does nothing; it only gives SetCallBack a valid function to register. */
static void packetSeen(unsigned char *frame, int index)
{
    (void)frame;
    (void)index;
}

/* Returns 0 whatever the exports answer, so the outcome is in the printed lines alone. */
static int uninitialised(void)
{
    unsigned char frame[ORVIK_GIGE_FRAME_MAX];
    /* Serves both as the one-byte payload and as the one-byte pattern. */
    unsigned char one = 0;
    int count = 0;
    unsigned int size = 0;
    unsigned char *data = NULL;
    printf("UnInit %d\n", iOrvikGigeServiceUnInit());
    printf("AddFiterIp %d\n", iOrvikGigeServiceAddFiterIp(kCamera));
    printf("SendData %d\n", iOrvikGigeServiceSendData(kCamera, 3956, 55910, 1, &one));
    printf("ReceiveData %d\n", iOrvikGigeServiceReceiveData(frame));
    printf("ReceiveDataByIP %d\n", iOrvikGigeServiceReceiveDataByIP(kCamera, frame));
    printf("ReceiveDataByIPPort %d\n", iOrvikGigeServiceReceiveDataByIPPort(kCamera, 55910, frame));
    printf("ReceiveSpecialDataByIPPort %d\n",
           iOrvikGigeServiceReceiveSpecialDataByIPPort(kCamera, 55910, frame, 0, &one, 1));
    printf("RemoveAllPacket %d\n", iOrvikGigeServiceRemoveAllPacket());
    printf("RemovePacketByIP %d\n", iOrvikGigeServiceRemovePacketByIP(kCamera));
    printf("RemovePacketByIPPort %d\n", iOrvikGigeServiceRemovePacketByIPPort(kCamera, 55910));
    printf("GetPacketNumByIP %d\n", iOrvikGigeServiceGetPacketNumByIP(kCamera, &count));
    printf("SetQueueNumMax %d\n", iOrvikGigeServiceSetQueueNumMax(64));
    printf("GetAllPackSizeByIPPort %d\n", iOrvikGigeServiceGetAllPackSizeByIPPort(kCamera, 55910, &size, &data));
    printf("FreeData %d\n", iOrvikGigeServiceFreeData(&data));
    printf("SetCallBack %d\n", iOrvikGigeServiceSetCallBack(50000, packetSeen));
    return 0;
}

/* Polls the queue of (camera, port) for up to 3 s. */
static int receive(const unsigned char *ip, unsigned short port, unsigned char *frame)
{
    int i;
    /* 300 rounds of 10 ms make the 3 s. The call after the loop catches a packet that arrived
       during the last pause. */
    for (i = 0; i < 300; ++i) {
        if (iOrvikGigeServiceReceiveDataByIPPort(ip, port, frame) == 0)
            return 0;
        pause10ms();
    }
    return iOrvikGigeServiceReceiveDataByIPPort(ip, port, frame);
}

static int wire(void)
{
    char names[1024] = {0};
    unsigned char frame[ORVIK_GIGE_FRAME_MAX];
    const unsigned char readreg[12] = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x09, 0x38};
    const unsigned char discovery[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02};
    /* C sets the remaining 26 bytes to zero. */
    unsigned char xw[30] = {0x58, 0x57, 0x00, 0x42};
    const unsigned char subnet[4] = {192, 0, 2, 255};
    int status, i, count = 0;

    status = iOrvikGigeServiceInit(names, sizeof names);
    printf("init %d %s\n", status, names);
    /* The steps below need a running service, so a failed start ends the run with status 1. */
    if (status != 0)
        return 1;
    printf("queue bound %d\n", iOrvikGigeServiceSetQueueNumMax(50000));

    /* Unadmitted: the register reply is not passed, the discovery acknowledgement is. */
    printf("send readreg %d\n", iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof readreg, readreg));
    printf("send discovery %d\n", iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof discovery, discovery));
    status = receive(kCamera, 55910, frame);
    /* The frame starts with its Ethernet (14 bytes), IP (20) and UDP (8) headers, so the payload
       begins at 42, and 44 and 45 hold the acknowledgement's command code. */
    printf("unadmitted first %d answer %02x%02x\n", status, frame[44], frame[45]);
    /* One poll without waiting is enough: the register read was sent before the discovery, whose
       answer has already come in. */
    printf("unadmitted second %d\n", iOrvikGigeServiceReceiveDataByIPPort(kCamera, 55910, frame));

    printf("filter %d\n", iOrvikGigeServiceAddFiterIp(kCamera));
    printf("send readreg %d\n", iOrvikGigeServiceSendData(kCamera, 3956, 55910, sizeof readreg, readreg));
    status = receive(kCamera, 55910, frame);
    /* The source port is joined low byte first, so the wire bytes 0F 74 of port 3956 print as
       29711. The register value follows the 8-byte acknowledgement header, at 42 + 8 = 50. */
    printf("admitted %d sport %d value %02x %02x %02x %02x\n", status, frame[34] | frame[35] << 8, frame[50],
           frame[51], frame[52], frame[53]);

    printf("send xw %d\n", iOrvikGigeServiceSendData(subnet, 59018, 56000, sizeof xw, xw));
    status = receive(kCamera, 56000, frame);
    printf("xw reply %d %c%c\n", status, frame[42], frame[43]);

    /* Spreads four requests over ports 55910 and 55911, two each, so the count by address below
       has to cover both queues. */
    for (i = 0; i < 4; ++i)
        iOrvikGigeServiceSendData(kCamera, 3956, (unsigned short)(55910 + i % 2), sizeof readreg, readreg);
    /* Waits one second for the replies, since the count is taken once and does not wait. */
    for (i = 0; i < 100; ++i)
        pause10ms();
    iOrvikGigeServiceGetPacketNumByIP(kCamera, &count);
    printf("queued %d\n", count);
    printf("uninit %d\n", iOrvikGigeServiceUnInit());
    return 0;
}

int main(int argc, char **argv)
{
    /* Without buffering, each line is out before the next call, so a crash or hang still shows how
       far the run got. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc > 1 && strcmp(argv[1], "uninit") == 0)
        return uninitialised();
    if (argc > 1 && strcmp(argv[1], "wire") == 0)
        return wire();
    fprintf(stderr, "usage: gige_service_cli uninit|wire\n");
    return 2;
}
