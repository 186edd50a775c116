#pragma once

// The two senders of the command endpoint and the FPGA version query.

#include <cstdint>

namespace Orvikcamera {

class OrvikcamDevice;

// One synchronous transfer with the endpoint's own time-out:
// 0 sent, 4 failed, 5 no device, no data or length <= 0.
int synchSendData(OrvikcamDevice *device, const uint8_t *data, int length);
// An overlapped transfer awaited at most 200 ms: 0 sent, 4 time-out or
// unfinished, 5 bad arguments, 0x80004005 when it could not start.
int asynchSendData(OrvikcamDevice *device, const uint8_t *data, int length);
// Reads the version reply on the statistics endpoint (five 200 ms rounds):
// 0 with the version bytes and the depurple flag, -1 on time-out.
int getFpga(OrvikcamDevice &device, uint16_t &versionBytes, bool &depurple);

} // namespace Orvikcamera
