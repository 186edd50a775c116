#pragma once

// Device information, maintenance and small controls behind the exports:
// version bytes, temperature, USB and LED state, frame rates, the fixed
// geometry answers, denoise, purple fringe and the output format. Null output
// pointers answer -1 after the handle tests.

#include "orvikcamera.h"

#include <cstdint>
#include <string>

namespace Orvikcamera {

class OrvikcamInstance;

// Bits 0-10 of the two temperature bytes (low, high) as 11-bit two's
// complement, x 0.125 degrees.
float temperatureOf(uint16_t bytes);
// UTF-16 product text as UTF-8, or "" when it does not fit 32 bytes with its terminator.
std::string fx3VersionText(const std::u16string &product);
// Denoise strength of a level: level / 5, held to 1..20.
int32_t denoiseStrength(int32_t level);

int getFpgaVersion(OrvikcamInstance &instance, OrvikcamHandle h, uint8_t *out);
int getFx3Version(OrvikcamInstance &instance, OrvikcamHandle h, char *out);
int getUsbVersion(OrvikcamInstance &instance, uint32_t *out);
int getTemperature(OrvikcamInstance &instance, OrvikcamHandle h, float *out);
int getLedState(OrvikcamInstance &instance, OrvikcamHandle h, uint32_t *out);
int getCameraFps(OrvikcamInstance &instance, uint32_t *out);
int getRgbFps(OrvikcamInstance &instance, uint32_t *out);
int getPixelSize(float *x, float *y);
int getResolutionNumber(uint32_t *count);
int getResolution(uint32_t index, uint32_t *width, uint32_t *height);
int setDenoise(OrvikcamInstance &instance, OrvikcamHandle h, int32_t level);
int depurple(OrvikcamInstance &instance, OrvikcamHandle h, const OrvikcamDepurplePair &pair);
int setImageFormat(OrvikcamInstance &instance, uint32_t format);

} // namespace Orvikcamera
