#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs);

} // namespace Usb
