#pragma once

// Colour block, gamma, denoise tables, balance regions and the small queries
// of the exports. FPGA records go out synchronously.

#include "orvikcamera.h"

#include <cstdint>

namespace Orvikcamera {

class OrvikcamDevice;
class OrvikcamInstance;

// hue, brightness and saturation: one behaviour.
int putColour(OrvikcamInstance &in, OrvikcamHandle h, const OrvikcamColourParam &p);
// key: "imageHue", "Brightness" or "imageSaturation" of [setting].
int getColourSetting(OrvikcamInstance &in, OrvikcamHandle h, const char *key, uint32_t *value);
int putGamma(OrvikcamInstance &in, OrvikcamHandle h, float gamma);
int getGamma(OrvikcamInstance &in, OrvikcamHandle h, float *gamma);
// Tables 1..20 of the two sets (else -1); the last batch's result.
int putDenoiseTables(OrvikcamDevice &device, int first, int second);
int getSerialNumber(OrvikcamInstance &in, OrvikcamHandle h, char *out);
int getDeviceName(OrvikcamInstance &in, OrvikcamHandle h, char *out);

// Balance regions, clamped to the current frame before the flip mirrors them.
int setWhiteBalancePart(OrvikcamInstance &in, OrvikcamHandle h, uint32_t width, uint32_t height, uint32_t x,
                        uint32_t y);
int setBbl(OrvikcamInstance &in, OrvikcamHandle h, uint32_t startX, uint32_t startY, uint32_t stopX, uint32_t stopY);

} // namespace Orvikcamera
