#pragma once

// The stored preset list as one binary value: a version identifier (16 bytes,
// Windows GUID order), the preset name (UTF-16, zero-filled), the 480-byte
// records and a CRC-32 (zlib's) of everything before it. All integers
// little-endian. Thirteen earlier versions with shorter records and a 64-byte
// name are read and converted; writing always uses the current version.
//
// Current: 16 id + 128 name + 480 x n records + 4 CRC (0 when n is 0, which
// the reader then refuses). Earlier: 16 id + 64 name + size x n + 4 CRC.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvikcam {

constexpr std::size_t kPresetRecordBytes = 480;
constexpr std::size_t kPresetNameBytes = 128;
constexpr std::size_t kPresetHeaderBytes = 16 + kPresetNameBytes;
constexpr std::size_t kOlderPresetHeaderBytes = 16 + 64;

// Record fields that a converted older record is given when its layout ends
// before them.
constexpr std::size_t kPresetAeThresholdOffset = 256 + 156; // u32, last field of the settings block
constexpr std::size_t kPresetAeMaxTimeOffset = 436;         // u32
constexpr std::size_t kPresetAeMaxGainOffset = 440;         // u32

using PresetRecord = std::array<std::uint8_t, kPresetRecordBytes>;
using PresetNameBlock = std::array<std::uint8_t, kPresetNameBytes>;

// Results of the reader and the converters.
constexpr int kPresetShort = -1;
constexpr int kPresetUnknownVersion = -2;
constexpr int kPresetBadLength = -5; // length or CRC
constexpr int kPresetOtherName = -6;
constexpr int kPresetOtherBus = -7;     // equal but for "(USB2.0)" / "(USB3.0)"
constexpr int kPresetOtherWbMode = -8;  // equal but for "@WBRGB"

// The name as UTF-16, at most 63 units, zero-filled.
PresetNameBlock presetNameBlock(const std::u16string &name);

// The current container, or nothing when it cannot be allocated.
std::optional<std::vector<std::uint8_t>> BuildPresetContainer(const PresetNameBlock &name,
                                                              const std::vector<PresetRecord> &records);

// 0 when equal; otherwise kPresetOtherWbMode, kPresetOtherBus or kPresetOtherName.
int ComparePresetName(const std::u16string &stored, const std::u16string &expected);

// Reads a container of any known version written for the expected name: 0 and
// the records, or a negative result with out unchanged.
int ReadPresetContainer(const std::uint8_t *data, std::size_t length, const std::u16string &expected,
                        std::vector<PresetRecord> &out);

// The earlier versions: identifier text and record size.
struct OlderPresetLayout {
    const char *id;
    std::size_t recordBytes;
};
const std::vector<OlderPresetLayout> &olderPresetLayouts();
// The current version's identifier.
extern const char kPresetContainerId[];

} // namespace orvikcam
