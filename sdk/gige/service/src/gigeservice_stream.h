#pragma once

// The operations only the stream-capable build of the packet service has
// (ORVIK_GIGE_STREAM_BUILD; internal to the SDK that compiles it in, not
// exported). Addresses are 4 bytes a.b.c.d; statuses as the service's.

#include "OrvikGigeServiceCall.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVIK_GIGE_STREAM_BUILD)
/* As iOrvikGigeServiceSendData, leaving through the adapter of localAddress ("%d.%d.%d.%d"). */
int iOrvikGigeServiceSendDataByAdapter(const unsigned char *ip, unsigned short destinationPort,
                                       unsigned short sourcePort, int length, const unsigned char *data,
                                       const char *localAddress);
/* Stream buffer of every adapter: the larger of the current size and frameSize + 0x20000 (never
   shrinks); 15 when a stream handle refuses it. */
int iOrvikGigeServiceSetStreamBufferSize(unsigned int frameSize);
/* Drops the camera's open frames at the first adapter whose stream reader knows it; 0 in every case. */
int iOrvikGigeServiceResetStream(const unsigned char *ip);
/* One frame record of the camera (waits up to 100 ms per adapter): 0 with *size the bytes read,
   6 for none, an unknown camera or another camera's status record. */
int iOrvikGigeServiceReadStreamFrame(const unsigned char *ip, unsigned char *buffer, unsigned int *size);
/* Tests: the process's stream buffer size back to 0. */
void OrvikGigeServiceResetStreamBufferSize(void);
#endif

#ifdef __cplusplus
}
#endif
