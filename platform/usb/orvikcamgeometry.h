#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs);

// The exposure the model's sensor writes set: frame length 0x3018..0x301A,
// shutter 0x3020..0x3022, line length 0x301B..0x301C, gain code 0x3014
// (percent = 100 x 10^(code / 66.67)); two-byte samples of 12 bits.
USB_EXPORT OrvikcamSimCamera::Exposure islayExposure(const OrvikcamSimCamera::RegisterFile &regs);

} // namespace Usb
