#pragma once

// What the simulated GigE camera says about itself in its discovery reply,
// and its encoding (the camera's side of the description; written apart from
// the SDK's reader so each checks the other). Little-endian, fields without gaps.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simgige {

using Bytes = std::vector<std::uint8_t>;

struct SimResolution {
    SimResolution(std::uint32_t w = 0, std::uint32_t h = 0, std::uint32_t fps = 0, std::uint32_t num = 1,
                  std::uint32_t den = 1)
        : width(w), height(h), frameRate(fps), ratioNumerator(num), ratioDenominator(den)
    {
    }
    std::uint32_t width, height, frameRate, ratioNumerator, ratioDenominator;
    std::uint32_t lineTime8 = 0, lineTimeHigh = 0, heightOverride = 0, lineLength = 0;
    std::vector<std::uint32_t> speedFactors;
};

struct SimParameter {
    std::uint32_t id = 0;
    std::int32_t minimum = 0, maximum = 0, defaultValue = 0;
};

struct SimDescription {
    std::uint8_t kind = 1;
    std::string key, serial, name, productionDate = "20230702";
    std::array<std::uint8_t, 6> mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    std::uint8_t ipMode = 0;
    std::array<std::uint8_t, 16> address{}, mask{}, gateway{};
    std::uint64_t flags = 0x1 | 0x80000 | 0x100000; // CMOS, software and external trigger
    std::uint32_t features = 1;
    float pixelWidth = 2.4f, pixelHeight = 2.4f;
    std::uint8_t ioLines = 2, bayer = 0, headerKind = 0, defaultResolution = 0, preferHighDepth = 0;
    std::array<std::uint16_t, 3> wbGain{{300, 256, 420}};
    std::array<double, 9> colorMatrix{{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6}};
    // 0: any free port, chosen when a camera binds it.
    std::uint16_t commandPort = 0, streamPort = 0;
    std::vector<std::uint32_t> flashRegions{65536, 16384, 8192};
    std::uint32_t flashBlockSize = 4096, eepromSize = 2048;
    std::string model = "GX-2000", oem, firmwareVersion = "1.2.3", hardwareVersion = "2", fpgaVersion = "7";
    std::array<std::uint16_t, 4> roiFactors{{2, 2, 2, 2}};
    std::array<std::uint16_t, 2> roiMinimum{{16, 16}};
    std::vector<std::uint16_t> ispOffsets;
    std::uint32_t vminmargin = 0, sensorclock = 0, vminmax = 0;
    std::array<std::int32_t, 3> sensorValues{};
    std::uint32_t trailerLength = 32, aePeriod = 3;
    double tickFrequency = 1e6;
    std::vector<std::pair<std::uint16_t, std::int16_t>> trailerFields{{1, 8}};
    std::vector<SimResolution> resolutions{{1920, 1080, 30, 1, 1}, {960, 540, 60, 2, 1}};
    std::vector<SimParameter> parameters{{12, 100, 5000, 100}, {15, 0, 3, 2}};
    std::array<std::uint8_t, 2> magic{{0x58, 0x57}};
    // Defect pixels {x, y}: the factory's table in flash bank 1, the same
    // list for every defect list (one per resolution; with flag 0x20 two
    // per resolution less one). Empty: no table.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> defects;
    // Extra capacity of every text field beyond its length.
    std::uint8_t textSlack = 0;

    // The description bytes (the discovery reply from byte 4 on).
    Bytes encode() const;
    // The whole discovery reply: "XW", 0, 'B', description.
    Bytes discoveryReply() const;
    // Fields given in a JSON object replace the defaults; unknown keys are
    // ignored. Answers false (with the reason) for text that is not a JSON object.
    bool loadJson(const std::string &json, std::string *error = nullptr);
};

} // namespace simgige
