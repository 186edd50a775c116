#pragma once
// Frame geometry rules of the simulated orvikcam models, one function a
// model (or family), for OrvikcamSimCamera::setGeometryRule.

#include "orvikcammodel.h"

namespace Usb {

// 1920 x 1200: register 0x2000 = 1 the 960 x 600 binned mode, 0x0200 = 1
// two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry islayGeometry(const OrvikcamSimCamera::RegisterView &view);

// 1.4-megapixel CCD models: 1360 x 1024, FPGA register 12 = 1 two bytes a
// sample.
USB_EXPORT OrvikcamSimCamera::Geometry stromaGeometry(const OrvikcamSimCamera::RegisterView &view);
// 5.2-megapixel CCD model: the new-protocol binned table (CCD register 0x90 = 5) sends
// 875 lines of 2448 bytes, the full one 2448 x 2040.
USB_EXPORT OrvikcamSimCamera::Geometry fetlarGeometry(const OrvikcamSimCamera::RegisterView &view);
// 6-megapixel Sony CCD models: width and height from 32-bit registers 0x1300
// and 0x1400 (2748 x 2200 until written), 0x5000 = 1 two bytes a sample.
USB_EXPORT OrvikcamSimCamera::Geometry sonyCcdGeometry(const OrvikcamSimCamera::RegisterView &view);
// The CMOS family (each: no frames while the sensor does not stream, no
// trailer unless said, reads cut into the blocks the model's host uses).
// 16-bit registers: streaming while 0x0100 = 0x0100 (the camera keeps it
// with the stream bit of 0x301A and clears it on a 0x0103 reset), 0x034C x 0x034E;
// extraByte: the byte revision-3 cameras add.
USB_EXPORT OrvikcamSimCamera::Geometry eiggGeometry(const OrvikcamSimCamera::RegisterView &view, bool extraByte);
// As eiggGeometry, less the four columns the FPGA variant's FPGA removes
// (FPGA register 0x0000 set), with a 52-byte trailer once its window is set
// (0xA200).
USB_EXPORT OrvikcamSimCamera::Geometry cannaGeometry(const OrvikcamSimCamera::RegisterView &view);
// 8-bit registers: streaming while 0x0D = 0 (after a reset), rows 0x03 + 1
// and columns 0x04 + 1 over the address modes 0x22 / 0x23.
USB_EXPORT OrvikcamSimCamera::Geometry raasayGeometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry lismoreGeometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry sandaGeometry(const OrvikcamSimCamera::RegisterView &view);

// The 2630 bridge models: the bridge window (0x2724..0x2727, low byte first),
// 8-bit samples, when the format request equals it, both crops (0x2720..
// 0x2723) are equal and the sensor's output size is the window plus a crop
// on each side; else no frame. The sensor's output size: 8-bit registers
// 0x034C..0x034F high byte first (the 10-megapixel model), 16-bit registers
// 0x034C and 0x034E (the 5.1-megapixel model).
USB_EXPORT OrvikcamSimCamera::Geometry eiggV4Geometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry sandaV4Geometry(const OrvikcamSimCamera::RegisterView &view);

// The Sony CMOS models behind the frame grabber: frames only while the
// streaming gate 0x0A00 is 0xFFFF, two bytes a sample while 0x0200 = 1.
// The window models size them by the grabber window: 0xA200 words of 4
// (2048 x 1536 and the second 2448 x 2048 model) or 8 pixels (2448 x 2048,
// 3072 x 2048), 0xA400 lines.
USB_EXPORT OrvikcamSimCamera::Geometry juraGeometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry tireeGeometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry tireeV2Geometry(const OrvikcamSimCamera::RegisterView &view);
USB_EXPORT OrvikcamSimCamera::Geometry colonsayGeometry(const OrvikcamSimCamera::RegisterView &view);
// By the readout mode 0x2000: 4000 x 3000, else 2048 x 1080.
USB_EXPORT OrvikcamSimCamera::Geometry whimbrelGeometry(const OrvikcamSimCamera::RegisterView &view);
// By the readout mode 0x2000: 5440 x 3648, 2736 x 1824, 1824 x 1216.
USB_EXPORT OrvikcamSimCamera::Geometry kerreraGeometry(const OrvikcamSimCamera::RegisterView &view);

// The exposure the model's sensor writes set: frame length 0x3018..0x301A,
// shutter 0x3020..0x3022, line length 0x301B..0x301C, gain code 0x3014
// (percent = 100 x 10^(code / 66.67)); two-byte samples of 12 bits.
USB_EXPORT OrvikcamSimCamera::Exposure islayExposure(const OrvikcamSimCamera::RegisterView &view);

// The exposure rule of a product id's family: the time and gain its host
// writes, read from those registers (orvikcamexposure.cpp); empty for an id
// of no family. Every rule but the Islay's is lit for kOrvikcamReferenceExposure.
USB_EXPORT OrvikcamSimCamera::ExposureRule orvikcamExposureRule(uint16_t productId);

} // namespace Usb

namespace Usb {

// 3.1-megapixel CMOS models behind the FPGA window: streaming while 0x0A00
// = 0xFFFF; width 4 x 0x8200 by 0x8400 rows (the second revision's window
// 0xA200 / 0xA400 once written); reads of 0x20000.
USB_EXPORT OrvikcamSimCamera::Geometry galenaGeometry(const OrvikcamSimCamera::RegisterView &view);
// 6.3-megapixel CMOS models: streaming while 0x0A00 = 0xFFFF; 4 x 0xA200 by
// 0xA400, 0x0200 = 1 two bytes a sample, a 68-byte trailer, reads of 0x80000.
USB_EXPORT OrvikcamSimCamera::Geometry epidoteGeometry(const OrvikcamSimCamera::RegisterView &view);
// The 3- and 5-megapixel CCD pairs: CCD register 144 = 6 the interlaced
// resolution 0 (2048 x 1536 or 2560 x 1920), else the progressive one (240
// rows of 2048 or 960 of 2560 bytes). First revisions send each field as
// a skip, its rows and the rows past the image, the second field one byte
// longer, cut field by field; second revisions the odd rows, then the even
// ones, then a zero-length read; progressive frames (first revisions with
// one extra byte) cut by block.
USB_EXPORT OrvikcamSimCamera::Geometry ccdPairGeometry(const OrvikcamSimCamera::RegisterView &view, bool cinnabar,
                                                       bool secondRevision);
// The Sony-sensor models: the FPGA window, width register x 4 by height
// (0xA200 / 0xA400, with v4Registers 0x0800 / 0x0900; mode word 3 in 0x2000 /
// 0x0400: width register x 2 by half the height register), 0x0200 = 1 two
// bytes a sample, the 68-byte trailer; no frames until the window is set.
USB_EXPORT OrvikcamSimCamera::Geometry sonySensorGeometry(const OrvikcamSimCamera::RegisterView &view,
                                                          bool v4Registers);
// A camera of a Sony-sensor model's product id (Feldspar 0x1332/0x1333,
// FeldsparV2 0x138A/0x138B, Hematite 0x1353/0x1354, HematiteV4
// 0x1493/0x1494) gets its Sony script (ready word, FPGA version 0x0321,
// sensor type 990, trailer ticks at the model's clock, temperature registers
// reading 57.0 degrees on the Feldspar models, 29.1 on the Hematite models)
// and sonySensorGeometry; false for any other id. fpga: the version it answers.
USB_EXPORT bool applySonySensorModel(OrvikcamSimCamera &camera, uint16_t fpga = 0x0321);

} // namespace Usb
