#pragma once

// One-shot white and black balance on a balance frame through the balance
// library, the colour-temperature preset, and the balance getters. The
// library's results (AwbResult, the matrix last sent, the colour temperature)
// are shared by the balance thread and the callers' threads under one lock,
// held over each library call and the reading of its result.

#include "chromafix.h"
#include "orvikcamera.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvikcamera {

class OrvikcamDevice;
class OrvikcamInstance;

// Samples rawFrame16 holds: the largest frame a balance runs on.
constexpr size_t kRawFrame16Samples = size_t(3840) * 2160;

// 8-bit samples to 10-bit ones in 16-bit words (x 4).
inline void widenFrame(const uint8_t *frame, uint16_t *out, size_t samples)
{
    for (size_t k = 0; k < samples; ++k)
        out[k] = uint16_t(frame[k] << 2);
}

// The balance worker's body on the copied balance frame (length bytes): the
// frame widened x 4, the optional "%d.raw" dump, the library's record, the
// pending balance, then disarmed. A current size whose samples exceed the
// frame or rawFrame16 is logged and nothing is sent.
void runBalanceWorker(OrvikcamInstance &instance, OrvikcamDevice &device, const uint8_t *frame, size_t length,
                      std::vector<uint8_t> &rawFrame16);
// 0 or the library's answer; nothing is sent unless it is 0.
int handleWblGain(OrvikcamInstance &instance, OrvikcamDevice &device, const BalanceStats &stats);
int handleBblGain(OrvikcamInstance &instance, OrvikcamDevice &device, const BalanceStats &stats);

int awbInit(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t on);
int abbOnce(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t on);
int getWhiteBalanceGain(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *gains);
int getBlackBalance(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *values);
int setColourTemperature(OrvikcamInstance &instance, OrvikcamHandle h, int32_t kelvin);

} // namespace Orvikcamera
