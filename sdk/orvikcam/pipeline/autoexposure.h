#pragma once

// Host auto exposure of the frame processors: the light-frequency rounding
// every exposure-time setter uses.

#include "plproc.h"

#include <cstdint>

namespace orvikcam {

// Rounds a time (microseconds) to whole flicker periods: mode 0 to multiples
// of 25000/3, mode 1 of 10000, any other mode leaves it. At least one period;
// a multiple above maxTime drops one period.
std::uint32_t antiFlickerRound(std::uint32_t mode, std::uint32_t time, std::uint32_t maxTime);

// The same with the processor's light frequency and maximum exposure time;
// no processor: the time unchanged.
template <typename Sample>
std::uint32_t AntiFlickerRoundExpoTime(const PlProc<Sample> *proc, std::uint32_t time)
{
    return proc ? antiFlickerRound(proc->settings.lightFrequency, time, proc->exposureMax) : time;
}

// Metering rectangle in frame pixels, right and bottom exclusive.
struct AeRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Brightness statistics of a bottom-up frame (rectangle row y is buffer row
// height - 1 - y, pitch = width samples), each 0..255, or -1 when the
// rectangle clipped to the frame is empty. Deeper samples are scaled down
// to 8 bits.
int GetAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data);
int GetAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int bitDepth);
// The average of the brightest percent of the rectangle's samples (at
// least one sample). histogram: 256 counters, or 2^bitDepth for 16-bit
// samples (samples above the depth count in the top bin).
int PeakAverageIntensityByte(int width, int height, const AeRect &rc, const std::uint8_t *data, int percent,
                             std::uint32_t *histogram);
int PeakAverageIntensityUshort(int width, int height, const AeRect &rc, const std::uint16_t *data, int percent,
                               std::uint32_t *histogram, int bitDepth);

// Sums the device appends behind the image (three signed 64-bit colour
// sums at byte k x width x height x sampleBytes; k 2 for formats 5, 6, 7,
// 11, 3 for 8, else 1) as a luma average; -1 when received does not cover
// them (0: unknown counts as not covered).
int GetAverageIntensityIsp(int width, int height, const AeRect &rc, const void *data, int sampleBytes, int bitDepth,
                           std::uint8_t pixelFormat, std::uint32_t received);
// Luma of 4:2:2 frames of the output geometry (pitch 2 x width bytes):
// format 6 the bytes 2 x left + 2 + 4i and the next, format 11 the odd
// bytes; other formats -1 (no step).
int GetAverageIntensityYuv(int width, int height, const AeRect &rc, const std::uint8_t *data, std::uint8_t pixelFormat);
// Complementary-colour raw of the output geometry: 1.5 x the mean byte.
int GetAverageIntensityComplementary(int width, int height, const AeRect &rc, const std::uint8_t *data);

struct FrameInfo;

// Event codes of one auto-exposure step.
constexpr std::uint32_t kAeEventConverged = 0x000D;
constexpr std::uint32_t kAeEventOnceFailed = 0x000E;

// One auto-exposure step on a bottom-up frame of width x height samples:
// meters the AE rectangle (moved into roi, the frame's part of the sensor,
// when given) and moves the processor's time and gain one search step under
// its settings mutex. Answers 0, kAeEventConverged or kAeEventOnceFailed;
// a finished once search turns auto exposure off. received: the bytes the
// read delivered (device sums behind the image are read only when covered).
template <typename Sample>
std::uint32_t AutoExposure(PlProc<Sample> *proc, const Sample *frame, int width, int height, const AeRect *roi,
                           const FrameInfo &info, std::uint32_t received = 0);

} // namespace orvikcam
