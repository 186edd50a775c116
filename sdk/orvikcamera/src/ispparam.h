#pragma once

// The camera's 24-word ISP parameter block: defaults, and the framed load on
// the auxiliary endpoints (0x04 out, 0x84 in).

#include "orvikcamera.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvikcamera {

class OrvikcamDevice;

OrvikISPParam defaultIspParam();
// B8 B8 A7 A7, command, u16 big-endian length, payload, u16 big-endian byte sum.
std::vector<uint8_t> ispFrame(uint8_t command, const uint8_t *payload, size_t length);
// A camera status 1..5 as 8..12; anything else 0.
int mappedStatus(uint8_t status);
// -1 no device, 13 no auxiliary in, 14 no auxiliary out, else 0.
int missingEndpoint(const OrvikcamDevice *device);
// 0 (block filled only when the reply was accepted: 104 bytes or more,
// B8 B8 A8 A8, status 0), -1 no device, 13 no 0x84, 14 no 0x04, 4 a transfer
// failed. accepted tells whether the block was read.
int loadIspParam(OrvikcamDevice *device, OrvikISPParam &block, bool &accepted);

// Saves the block in the camera: 0, -1 no device, 13 no 0x84, 14 no 0x04,
// 4 a transfer failed or the reply had no status, 8..12 the camera's status 1..5.
int saveIspParam(OrvikcamDevice *device, const OrvikISPParam &block);

} // namespace Orvikcamera
