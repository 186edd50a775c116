#pragma once

// The 480-byte preset record as fields, and the pipeline's operations on it:
// the default record, a capture of the current state, the check that clamps
// a stored record before use, and applying one.

#include "pipelinesettings.h"
#include "presetcontainer.h"

#include <cstddef>
#include <cstdint>

namespace orvikcam {

class PlBase;

struct PresetFields {
    char16_t name[128]; // zero-terminated; empty: an unusable record
    PipelineSettings settings;
    std::uint8_t settingsTail[160 - sizeof(PipelineSettings)]; // the block is 160 bytes
    std::uint8_t frameRateLevel;
    std::uint8_t skip;
    std::uint8_t lightFrequency;
    std::uint8_t fan;
    std::uint8_t coolerOn;
    std::uint8_t binning; // bit 7: averaging, factor in bits 0..3
    std::uint16_t blackLevel;
    std::int32_t coolerTarget; // 0.1 degrees Celsius
    std::uint32_t triggerModeTime;
    std::uint32_t videoModeTime;
    std::uint32_t aeMaxTime; // 0: 350000
    std::uint32_t aeMaxGain; // 0: 500
    std::uint32_t precise;
    std::uint8_t bandwidth;
    std::uint8_t denoise;
    std::uint8_t heater;
    std::uint8_t globalReset; // bit 0
    std::uint16_t usmStrength;
    std::uint8_t usmRadius;
    std::uint8_t usmThreshold;
    std::uint8_t levelRangeMode;
    std::uint8_t lightSource;
    std::uint8_t highFullwell;
    std::uint8_t reserved0;
    std::uint16_t hdrK;
    std::uint16_t hdrB;
    std::uint16_t hdrThreshold;
    std::uint8_t overclock;
    std::uint8_t reserved1[13];
};
static_assert(sizeof(PipelineSettings) <= 160);
static_assert(offsetof(PresetFields, settings) == 256);
static_assert(offsetof(PresetFields, frameRateLevel) == 416);
static_assert(offsetof(PresetFields, blackLevel) == 422);
static_assert(offsetof(PresetFields, coolerTarget) == 424);
static_assert(offsetof(PresetFields, bandwidth) == 448);
static_assert(offsetof(PresetFields, usmStrength) == 452);
static_assert(offsetof(PresetFields, hdrK) == 460);
static_assert(offsetof(PresetFields, overclock) == 466);
static_assert(sizeof(PresetFields) == kPresetRecordBytes);

PresetFields presetFields(const PresetRecord &record);
PresetRecord presetRecord(const PresetFields &fields);

// The raw pixel format a record names (bits 16..19 of the block's flags).
std::uint8_t presetPixelFormat(const PresetFields &fields);
void setPresetPixelFormat(PresetFields &fields, std::uint8_t format);

// The black-level maximum of a model's flags: 124, 496, 1984, 7936 or 31 by
// raw depth (0x1000; 0x200002000, 12 bits; 0x4000; 0x8000; none), 0 without
// a black level.
std::uint16_t presetBlackLevelMax(std::uint64_t modelFlags);

void DefaultPreset(PlBase &pipeline, PresetRecord &out);
void CapturePreset(PlBase &pipeline, PresetRecord &out);
void CheckPreset(const PlBase &pipeline, PresetFields &fields);
// -1 without a processor or for a record without a name; index -1: the
// default record; past the end: a zero record.
int ApplyPreset(PlBase &pipeline, int index);

} // namespace orvikcam
