#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs);

// The 2630 bridge models: the bridge window (0x2724..0x2727, low byte first),
// 8-bit samples, when the format request equals it, both crops (0x2720..
// 0x2723) are equal and the sensor's output size is the window plus a crop
// on each side; else no frame. The sensor's output size: 8-bit registers
// 0x034C..0x034F high byte first (the 10-megapixel model), 16-bit registers
// 0x034C and 0x034E (the 5.1-megapixel model).
USB_EXPORT OrvikcamSimCamera::Geometry eiggV4Geometry(const OrvikcamSimCamera::RegisterFile &sensor,
                                                      const OrvikcamSimCamera::Bridge2630State &bridge);
USB_EXPORT OrvikcamSimCamera::Geometry sandaV4Geometry(const OrvikcamSimCamera::RegisterFile &sensor,
                                                       const OrvikcamSimCamera::Bridge2630State &bridge);

} // namespace Usb
