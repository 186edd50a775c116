#pragma once

// The image settings block of a frame processor, the same layout in both
// sample widths; carried from an old processor to its replacement.

#include <cstdint>

namespace orvikcam {

// Processor flag bits inside PipelineSettings::flags.
constexpr std::uint32_t kProcNegative = 0x1;
constexpr std::uint32_t kProcRotate90 = 0x08;
constexpr std::uint32_t kProcRotate180 = 0x10;
constexpr std::uint32_t kProcRotate270 = 0x20;
constexpr std::uint32_t kProcConversionGain0 = 0x40;
constexpr std::uint32_t kProcToneCurve1 = 0x80;
constexpr std::uint32_t kProcToneCurve2 = 0x100;
constexpr std::uint32_t kProcConversionGain1 = 0x200;
constexpr std::uint32_t kProcDefectCorrection = 0x1000;
constexpr std::uint32_t kProcLowNoise = 0x4000;
constexpr int kProcSharpenShift = 20; // bits 20..28: strength 0..500
constexpr std::uint32_t kProcSharpenMask = 0x1FFu << kProcSharpenShift;

// Regions are in units of 1/10,000,000 of the frame width or height.
struct PipelineSettings {
    std::uint8_t switches = 0xFF; // bit 2: apply the user linearisation table
    std::uint8_t aeTarget = 120;  // 16..220
    std::uint16_t gain = 0;       // percent
    std::uint32_t aeMode = 0;     // 0 off, 1 continuous, 2 once
    std::uint32_t exposureTime = 0; // microseconds
    std::int32_t hue = 0;         // -180..180
    std::int32_t saturation = 128; // 0..255
    std::int32_t brightness = 0;  // -64..64
    std::int32_t contrast = 0;    // -100..100
    std::int32_t gamma = 100;     // 20..180, hundredths
    std::uint8_t monochrome = 0;
    std::uint8_t aePercent = 0;
    std::uint8_t videoDemosaic = 0; // 0..4
    std::uint8_t stillDemosaic = 0;
    std::uint8_t mirror = 0;      // "MirrorDirection": bit 0 left-right, bit 1 top-bottom
    std::uint8_t antiShutterEffect = 0;
    std::uint8_t defectT1 = 0;
    std::uint8_t defectT2 = 0;
    std::int32_t temperature = 6503; // or packed red and green gains in RGB-gain mode
    std::int32_t tint = 1000;        // or the blue gain
    std::uint8_t levelLow[4] = {0, 0, 0, 0};
    std::uint8_t levelHigh[4] = {255, 255, 255, 255};
    std::int32_t aeRect[4] = {4000000, 4000000, 6000000, 6000000};
    std::int32_t awbRect[4] = {4000000, 4000000, 6000000, 6000000};
    std::uint8_t vignetEnable = 0;
    double vignetAmount = 0.0;     // -100..100
    double vignetMidPoint = 0.125; // 0..0.25
    std::uint8_t lightFrequency = 2;
    std::uint32_t flags = kProcDefectCorrection | kProcToneCurve2;
    std::int32_t abbRect[4] = {4000000, 4000000, 6000000, 6000000};
    std::uint16_t blackLevel[3] = {0, 0, 0};
    std::uint8_t aePolicy = 1;
    std::uint32_t aeThreshold = 5;
};

} // namespace orvikcam
