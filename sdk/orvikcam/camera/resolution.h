#pragma once

// Helpers of the resolution, region and small-property operations
// (resolution.cpp) that tests reach without a camera.

#include "hresult.h"
#include "icam.h"

#include <cstdint>
#include <vector>

namespace orvikcam {

// Temperatures outside -1000..1000 (0.1 degrees) are no reading; 1001 means
// no good value yet.
constexpr std::int16_t kNoTemperature = 1001;
// How long a good reading covers failed ones, in ms of the clock.
constexpr std::uint32_t kTemperatureBridgeMs = 1000;

// The bridge rule of one temperature read (result hr, value read) at tick
// now: a good value is kept with its tick and answered with hr; a failed
// read or a value out of range answers the last good value with S_OK while
// it is less than kTemperatureBridgeMs old, else hr (E_FAIL when hr did not
// fail). *out is written only with a value.
HRESULT BridgeTemperature(HRESULT hr, std::int16_t value, std::uint32_t now, std::int16_t &last,
                          std::uint32_t &lastTick, std::int16_t *out);

// Gives the device a rectangle: nothing when it equals the stored one, else
// the rectangle, its readout window and the changed mark. True when it
// changed anything.
bool GiveRoi(ICam &device, const RoiRect &rect);
// Gives the device a region list (the single rectangle and the readout
// window become the bounding window). True when it changed anything.
bool GiveRoiList(ICam &device, const std::vector<RoiRect> &list);

} // namespace orvikcam
