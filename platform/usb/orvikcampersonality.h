#pragma once
// Personalities of the simulated Sony CMOS cameras behind a frame grabber:
// what a camera of one model shows at open and how it frames, as data.

#include "orvikcamgeometry.h"

namespace Usb {

struct OrvikcamPersonality
{
    const char *model;
    uint16_t usb3Pid, usb2Pid;
    uint16_t signature;                 // register 0xFFFF once ready
    uint8_t ispLevel;                   // the 0x10 answer
    uint16_t fpgaVersion;               // register 0xFEFF
    uint16_t timedFirst, timedLast;     // FPGA versions of the 60-byte trailer
    double ticksLow, ticksHigh;         // trailer ticks per microsecond below / from FPGA 0x500
    OrvikcamSimCamera::Geometry (*geometry)(const OrvikcamSimCamera::RegisterView &view);
};

// The personality of a USB3 or USB2 product id; null for others.
USB_EXPORT const OrvikcamPersonality *findOrvikcamPersonality(uint16_t productId);

// Frames of the simulated cameras come every kPersonalityFrameUs of camera time.
constexpr uint32_t kPersonalityFrameUs = 10000;

// Trailer ticks of one frame interval at an FPGA version.
USB_EXPORT uint64_t personalityTicksPerFrame(const OrvikcamPersonality &p, uint16_t fpgaVersion);

// Gives cam the personality of its product id with the FPGA version, ISP
// level and signature given (signature 0: the camera never shows ready):
// registers 0xFFFF and 0xFEFF, the 0x10 answer, 524288-byte blocks, the
// model's geometry rule, a 60-byte timed trailer in the model's FPGA range
// (else 52 bytes, counting the same way) and a sensor temperature reading
// of raw 728 (about 25 degrees) at 0x121E/0x121F. false for a product id
// without a personality.
USB_EXPORT bool applyOrvikcamPersonality(OrvikcamSimCamera &cam, uint16_t fpgaVersion, uint8_t ispLevel,
                                         uint16_t signature);
// The same with the personality's own values.
USB_EXPORT bool applyOrvikcamPersonality(OrvikcamSimCamera &cam);

} // namespace Usb
