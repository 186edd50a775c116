#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs);

// 1.4-megapixel CCD models: 1360 x 1024, FPGA register 12 = 1 two bytes a
// sample.
USB_EXPORT OrvikcamSimCamera::Geometry stromaGeometry(const OrvikcamSimCamera::RegisterView &view);
// 5.2-megapixel CCD model: the new-protocol binned table (CCD register 0x90 = 5) sends
// 875 lines of 2448 bytes, the full one 2448 x 2040.
USB_EXPORT OrvikcamSimCamera::Geometry fetlarGeometry(const OrvikcamSimCamera::RegisterView &view);
// 6-megapixel Sony CCD models: width and height from 32-bit registers 0x1300
// and 0x1400 (2748 x 2200 until written), 0x5000 = 1 two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry sonyCcdGeometry(const OrvikcamSimCamera::RegisterView &view);

} // namespace Usb
