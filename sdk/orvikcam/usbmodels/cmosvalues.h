#pragma once

// Constructor values of the CMOS family's seven models: the five whose
// sensor sits behind the USB controller and the two on the 2630 bridge.
// Header only, so every model of the family reads the one table.

#include <cstdint>

namespace orvikcam {

enum class CmosModel : std::uint8_t { Eigg, Canna, Raasay, Lismore, Sanda, EiggV4, SandaV4 };

struct CmosModelValues {
    const char *name;
    std::uint32_t eSize;         // frame-buffer bytes: W * (H + 1) + 512 of the largest resolution
    std::uint32_t bulkSize;      // the USB base's block size
    std::uint8_t endpoint;
    std::uint8_t blockCount;     // concurrent bulk transfers
    std::uint8_t framing2630;
    std::uint8_t bayer;          // 0 GBRG, 1 RGGB
    std::uint8_t readoutEntries; // frame-geometry entries: one a resolution, one more a reduced one with bin/skip
    std::uint32_t expoMin, expoMax, expoDefault; // microseconds
};

// Trigger-mode exposure every model of the family ends with.
constexpr std::uint32_t kCmosTriggerExpoUs = 2000000;

constexpr CmosModelValues kCmosModels[7] = {
    {"CEigg", 9845760, 0x70000, 1, 4, 0, 0, 5, 100, 2000000, 150000},
    {"CCanna", 13464064, 0x80000, 1, 4, 0, 0, 5, 100, 2000000, 85000},
    {"CRaasay", 1922112, 0x32000, 2, 4, 0, 0, 2, 128, 2000000, 1280},
    {"CLismore", 3148288, 0x40000, 2, 4, 0, 0, 3, 244, 2000000, 94000},
    {"CSanda", 5041952, 0x51000, 2, 4, 0, 0, 5, 294, 2000000, 70000},
    {"CEiggV4", 10072848, 0x80000, 1, 14, 1, 1, 3, 200, 2000000, 70000},
    {"CSandaV4", 5041952, 0x80000, 1, 14, 1, 1, 5, 50, 2000000, 70000},
};

// The registry rows of the five models on the family base itself.
struct CmosRegistryRow {
    std::uint16_t slot;
    std::uint16_t productIds[2]; // 0: none
    CmosModel model;
    bool superSpeed; // MF_SUPERSPEED; else MF_USB2_LINK where the model has both rows
};
constexpr CmosRegistryRow kCmosRows[7] = {
    {29, {0x3010, 0}, CmosModel::Eigg, true},
    {30, {0x4010, 0}, CmosModel::Eigg, false},
    {33, {0x3014, 0x3B14}, CmosModel::Canna, true},
    {34, {0x4014, 0x4B14}, CmosModel::Canna, false},
    {35, {0x6201, 0}, CmosModel::Raasay, false},
    {36, {0x6310, 0}, CmosModel::Lismore, false},
    {37, {0x6510, 0x6512}, CmosModel::Sanda, false},
};

constexpr const CmosModelValues &CmosValues(CmosModel m) { return kCmosModels[static_cast<int>(m)]; }

// eSize of a largest resolution.
constexpr std::uint32_t CmosFrameBufferSize(std::uint32_t width, std::uint32_t height)
{
    return width * (height + 1) + 512;
}

static_assert(CmosFrameBufferSize(3584, 2746) == 9845760);
static_assert(CmosFrameBufferSize(4096, 3286) == 13464064);
static_assert(CmosFrameBufferSize(1600, 1200) == 1922112);
static_assert(CmosFrameBufferSize(2048, 1536) == 3148288);
static_assert(CmosFrameBufferSize(2592, 1944) == 5041952);

} // namespace orvikcam
