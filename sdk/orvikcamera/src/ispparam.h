#pragma once

// The camera's 24-word ISP parameter block: defaults, and the framed load on
// the auxiliary endpoints (0x04 out, 0x84 in).

#include "orvikcamera.h"

namespace Orvikcamera {

class OrvikcamDevice;

OrvikISPParam defaultIspParam();
// 0 (block filled only when the reply was accepted: 104 bytes or more,
// B8 B8 A8 A8, status 0), -1 no device, 13 no 0x84, 14 no 0x04, 4 a transfer
// failed. accepted tells whether the block was read.
int loadIspParam(OrvikcamDevice *device, OrvikISPParam &block, bool &accepted);

// Saves the block in the camera: 0, -1 no device, 13 no 0x84, 14 no 0x04,
// 4 a transfer failed or the reply had no status, 8..12 the camera's status 1..5.
int saveIspParam(OrvikcamDevice *device, const OrvikISPParam &block);

} // namespace Orvikcamera
