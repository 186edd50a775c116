#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterFile &regs);

// The Sony CMOS models behind the frame grabber: frames only while the
// streaming gate 0x0A00 is 0xFFFF, two bytes a sample while 0x0200 = 1.
// The window models size them by the grabber window: 0xA200 words of 4
// (2048 x 1536 and the second 2448 x 2048 model) or 8 pixels (2448 x 2048,
// 3072 x 2048), 0xA400 lines.
USB_EXPORT OrvikcamSimCamera::Geometry juraGeometry(const OrvikcamSimCamera::RegisterFile &regs);
USB_EXPORT OrvikcamSimCamera::Geometry tireeGeometry(const OrvikcamSimCamera::RegisterFile &regs);
USB_EXPORT OrvikcamSimCamera::Geometry tireeV2Geometry(const OrvikcamSimCamera::RegisterFile &regs);
USB_EXPORT OrvikcamSimCamera::Geometry colonsayGeometry(const OrvikcamSimCamera::RegisterFile &regs);
// By the readout mode 0x2000: 4000 x 3000, else 2048 x 1080.
USB_EXPORT OrvikcamSimCamera::Geometry whimbrelGeometry(const OrvikcamSimCamera::RegisterFile &regs);
// By the readout mode 0x2000: 5440 x 3648, 2736 x 1824, 1824 x 1216.
USB_EXPORT OrvikcamSimCamera::Geometry kerreraGeometry(const OrvikcamSimCamera::RegisterFile &regs);

} // namespace Usb
