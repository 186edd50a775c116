#pragma once

// A GigE camera's self-description, the discovery reply from byte 4 on.
// Fields follow one another without gaps, little-endian. A text field is
// u8 capacity c, u8 length n (n <= c), c bytes; a list is u16 byte length N,
// u8 item count k, N bytes. Read from untrusted datagrams: every length is
// checked against the bytes left.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gige {

struct GigeIpConfig {
    std::uint8_t mode = 0;
    std::array<std::uint8_t, 16> address{};
    std::array<std::uint8_t, 16> mask{};
    std::array<std::uint8_t, 16> gateway{};
};

// 39 + M bytes on the wire; the first 20 bytes are a registry ResolutionEntry.
struct GigeResolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameRate = 0;
    std::uint32_t ratioNumerator = 0;
    std::uint32_t ratioDenominator = 0;
    std::uint32_t lineTime8 = 0;
    std::uint32_t lineTimeHigh = 0;
    std::uint32_t heightOverride = 0;
    std::uint32_t lineLength = 0;
    std::vector<std::uint32_t> speedFactors;
};

struct GigeTrailerField {
    std::uint16_t id = 0;
    std::int16_t offset = 0; // counted back from the end of the frame
};

struct GigeParameter {
    std::uint32_t id = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t defaultValue = 0;
};

class GigeCameraInfo
{
public:
    static constexpr std::size_t kMaxResolutions = 16;
    static constexpr std::size_t kIpConfigSize = 49;

    // Reads every field from data (the reply after its 4-byte header). family
    // (AF_INET or AF_INET6) turns the mask and gateway into text. Answers the
    // bytes used, or -1 when a field does not fit. Bytes after the magic are ignored.
    int parse(const std::uint8_t *data, std::size_t length, int family);
    // Fields 1 to 6 only (kind, key, serial, name, date, MAC); -1 on failure.
    int parseHead(const std::uint8_t *data, std::size_t length);

    // The first parameter with this id, or null.
    const GigeParameter *parameter(std::uint32_t id) const;
    // Not empty and every character in 33..126.
    static bool isPrintable(const std::string &text);

    std::uint8_t kind = 0;
    std::string key;
    std::string serial;
    std::string name;
    std::string productionDate;
    std::array<std::uint8_t, 6> mac{};
    GigeIpConfig ipConfig;
    std::uint64_t flags = 0;
    std::uint32_t features = 0; // bit 0: tone curve
    float pixelWidth = 0;       // micrometres
    float pixelHeight = 0;
    std::uint8_t ioLines = 0;
    std::uint8_t bayer = 0; // 4: monochrome
    std::uint8_t headerKind = 0;
    std::uint8_t defaultResolution = 0;
    std::uint8_t preferHighDepth = 0;
    std::array<std::uint16_t, 3> wbGain{}; // 256 = unity
    std::array<double, 9> colorMatrix{};
    std::uint16_t commandPort = 0;
    std::uint16_t streamPort = 0;
    std::vector<std::uint32_t> flashRegions; // bytes
    std::uint32_t flashBlockSize = 0;
    std::uint32_t eepromSize = 0;
    std::string model;
    std::string oem;
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::string fpgaVersion;
    std::array<std::uint16_t, 4> roiFactors{};
    std::array<std::uint16_t, 2> roiMinimum{};
    std::vector<std::uint16_t> ispOffsets;
    std::uint32_t vminmargin = 0;
    std::uint32_t sensorclock = 0;
    std::uint32_t vminmax = 0;
    std::array<std::int32_t, 3> sensorValues{};
    std::uint32_t trailerLength = 0;
    std::uint32_t aePeriod = 0;
    double tickFrequency = 0;
    std::vector<GigeTrailerField> trailerFields;
    // At most kMaxResolutions kept; resolutionItems counts every item read.
    std::vector<GigeResolution> resolutions;
    std::size_t resolutionItems = 0;
    std::vector<GigeParameter> parameters;
    std::array<std::uint8_t, 2> magic{};

    // Added by the host.
    std::string ipText;
    std::string maskText;
    std::string gatewayText;
};

} // namespace gige
