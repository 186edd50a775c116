#ifndef ORVIK_GIGE_SERVICE_CALL_H
#define ORVIK_GIGE_SERVICE_CALL_H

/*
 * OrvikGigeServiceCall: the UDP transport of GigE camera libraries. Packets
 * are received through the ORVIKGIGE packet driver, one reader per bound
 * adapter, and kept in bounded queues per camera address (oldest dropped);
 * datagrams are sent through UDP sockets. A camera is named by its IPv4
 * address, 4 bytes a, b, c, d of a.b.c.d (network order), and UDP ports in
 * host order. There is no handle.
 *
 * Frames handed out are Ethernet II | IPv4 (20 bytes) | UDP | payload, with
 * EtherType, IPv4 total length, identification, flags and fragment offset,
 * header checksum and the four UDP header fields in host byte order
 * (little-endian); addresses stay in network order. A frame buffer receives
 * the UDP length (capped at 1480) + 34 bytes and must hold 1514.
 *
 * Threads: every export may be called from any thread, except
 * iOrvikGigeServiceInit and iOrvikGigeServiceUnInit, which must not overlap
 * any other call. Packet callbacks run on the service's callback threads, in
 * any order; the frame is valid during the call.
 */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVIK_GIGE_SERVICE_BUILD)
#define ORVIK_GIGE_SERVICE_API __attribute__((visibility("default")))
#else
#define ORVIK_GIGE_SERVICE_API
#endif

/* Statuses. */
#define ORVIK_GIGE_OK 0
#define ORVIK_GIGE_INIT_FAILED 1        /* no instance, enumeration failed, or no 1-10 Gbit/s adapter */
#define ORVIK_GIGE_DRIVER_FAILED 2      /* driver install failed, or no adapter opened */
#define ORVIK_GIGE_NOT_FOUND 6          /* no matching source or packet; bad buffer or pattern */
#define ORVIK_GIGE_SEND_FAILED 7        /* socket, bind or send failed twice; bad data */
#define ORVIK_GIGE_FILTER_REFUSED 9     /* the driver refused the source address */
#define ORVIK_GIGE_BOUND_TOO_SMALL 11   /* queue bound below 2 */
#define ORVIK_GIGE_NO_MEMORY 12         /* collection buffer not allocated (reader level) */
#define ORVIK_GIGE_PORT_REGISTERED 13   /* callback port already registered */
#define ORVIK_GIGE_PORT_LIST_FULL 14    /* 1024 callback ports registered */
#define ORVIK_GIGE_NOT_INITIALISED 15   /* also: a null callback */

/* Frame offsets. */
#define ORVIK_GIGE_FRAME_ETHERTYPE 12
#define ORVIK_GIGE_FRAME_SOURCE_IP 26
#define ORVIK_GIGE_FRAME_DESTINATION_IP 30
#define ORVIK_GIGE_FRAME_SOURCE_PORT 34
#define ORVIK_GIGE_FRAME_DESTINATION_PORT 36
#define ORVIK_GIGE_FRAME_UDP_LENGTH 38
#define ORVIK_GIGE_FRAME_PAYLOAD 42
#define ORVIK_GIGE_UDP_LENGTH_MAX 1480
#define ORVIK_GIGE_FRAME_MAX 1514

#ifdef __cplusplus
static_assert(ORVIK_GIGE_FRAME_MAX == ORVIK_GIGE_UDP_LENGTH_MAX + ORVIK_GIGE_FRAME_SOURCE_PORT, "frame size");
static_assert(ORVIK_GIGE_FRAME_PAYLOAD == ORVIK_GIGE_FRAME_SOURCE_PORT + 8, "UDP header");
static_assert(ORVIK_GIGE_FRAME_SOURCE_PORT == 14 + 20, "Ethernet and IPv4 headers");
#else
_Static_assert(ORVIK_GIGE_FRAME_MAX == ORVIK_GIGE_UDP_LENGTH_MAX + ORVIK_GIGE_FRAME_SOURCE_PORT, "frame size");
_Static_assert(ORVIK_GIGE_FRAME_PAYLOAD == ORVIK_GIGE_FRAME_SOURCE_PORT + 8, "UDP header");
_Static_assert(ORVIK_GIGE_FRAME_SOURCE_PORT == 14 + 20, "Ethernet and IPv4 headers");
#endif

/* A packet for a registered port: its frame (length from the UDP length at
 * offset 38) and the port's position in registration order. */
typedef void (*OrvikGigePacketCallback)(unsigned char *frame, int portIndex);

/* Binds the adapters; on success writes their friendly names, each followed
 * by ';', into adapters as a terminated text cut to size bytes. 0, 1 or 2. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceInit(char *adapters, int size);
/* Tears the service down; 0 also when it was not initialised. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceUnInit(void);
/* Lets packets from the address reach the queues, on every bound adapter; 9 at the first refusal. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceAddFiterIp(const unsigned char *ip);
/* One datagram of length bytes (0..65507) from sourcePort; one retry after 10 ms. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceSendData(const unsigned char *ip, unsigned short destinationPort,
                                                     unsigned short sourcePort, int length,
                                                     const unsigned char *data);
/* The oldest packet of the first source holding one. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceReceiveData(unsigned char *frame);
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceReceiveDataByIP(const unsigned char *ip, unsigned char *frame);
/* The oldest packet of the source to the port; then packets older than 10 s are dropped from that queue. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceReceiveDataByIPPort(const unsigned char *ip, unsigned short port,
                                                                unsigned char *frame);
/* As by port, and payload bytes start .. start + patternLength - 1 equal the pattern. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceReceiveSpecialDataByIPPort(const unsigned char *ip, unsigned short port,
                                                                       unsigned char *frame, int start,
                                                                       const unsigned char *pattern,
                                                                       int patternLength);
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceRemoveAllPacket(void);
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceRemovePacketByIP(const unsigned char *ip);
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceRemovePacketByIPPort(const unsigned char *ip, unsigned short port);
/* count: packets queued for the address (0 when no reader knows it); 0. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceGetPacketNumByIP(const unsigned char *ip, int *count);
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceSetQueueNumMax(int bound);
/* Every queued payload of the source to the port, concatenated, into a buffer
 * that iOrvikGigeServiceFreeData frees; the packets are removed. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceGetAllPackSizeByIPPort(const unsigned char *ip, unsigned short port,
                                                                   unsigned int *size, unsigned char **data);
/* Frees a buffer handed out and sets *data to null; 0. Needs no initialisation. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceFreeData(unsigned char **data);
/* Packets to the port go to the callback instead of the queues; 0, 13, 14 or 15. */
ORVIK_GIGE_SERVICE_API int iOrvikGigeServiceSetCallBack(unsigned int port, OrvikGigePacketCallback callback);

#ifdef __cplusplus
}
#endif

#endif
