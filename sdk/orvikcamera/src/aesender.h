#pragma once

// The AE sender's step: one packet of the statistics queue. A register reply
// completes the black-level read-back; a statistics block (only while auto
// exposure is 1) goes to the core under the core mutex, and the exposure it
// returns is written as shutter, frame length (USB 3) and gain.

#include "stats_packet.h"

#include <cstdint>

namespace Orvikcamera {

class OrvikcamDevice;
class OrvikcamInstance;

void processStatsPacket(OrvikcamInstance &in, OrvikcamDevice &device, const uint8_t *packet, uint32_t length,
                        StatsPiece piece = {});

} // namespace Orvikcamera
