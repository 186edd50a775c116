#pragma once

// Exposure, gain, scene and AE target controls of the exports, and the
// sensor timing they share with the AE sender. Sensor records go out
// asynchronously, FPGA records synchronously.

#include "orvikcamera.h"

#include <cstdint>

namespace Orvikcamera {

class OrvikcamInstance;

// Shutter and frame length (VMAX) for t microseconds on a USB 2 or 3 link at
// width (3840 or other); shutter starts as given (5), ends in 5..VMAX - 1.
// Another usbVersion computes nothing.
void exposureToShutterVmax(double timeUs, uint32_t usbVersion, uint32_t width, uint32_t &vmax, uint32_t &shutter);

int putExpoTime(OrvikcamInstance &in, OrvikcamHandle h, uint32_t shutter);
int putExpoVmax(OrvikcamInstance &in, OrvikcamHandle h, uint32_t vmax);
int putExpoAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t gain);
int getExpoAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *gain);
int getExpoAGainRange(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *min, uint16_t *max);
int getExpoTime(OrvikcamInstance &in, OrvikcamHandle h, float *ms);
int getExpTimeRange(OrvikcamInstance &in, OrvikcamHandle h, float *min, float *max);
int putAutoExpoEnable(OrvikcamInstance &in, OrvikcamHandle h, uint32_t on);
int getAutoExpoEnable(OrvikcamInstance &in, OrvikcamHandle h, uint32_t *on);
int putMaxAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h);
int getMaxAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h, uint16_t *time, uint16_t *gain);
int putMinAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h);
int getMinAutoExpoTimeAGain(OrvikcamInstance &in, OrvikcamHandle h, uint32_t *time, uint16_t *gain);
int setExptime(OrvikcamInstance &in, OrvikcamHandle h, float ms);
int setSceneMode(OrvikcamInstance &in, uint32_t mode, uint32_t target);
int getSceneMode(OrvikcamInstance &in, uint32_t *mode, uint32_t *target);
int setTargetPoint(OrvikcamInstance &in, OrvikcamHandle h, uint32_t target);
int logEnable(OrvikcamInstance &in, uint8_t on);

} // namespace Orvikcamera
