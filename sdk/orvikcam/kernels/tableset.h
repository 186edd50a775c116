#pragma once

// The derived tables a frame reads, with the settings they were built from.
// The setters build a new set aside and publish it with one atomic pointer
// store; a frame takes the pointer once and so sees one whole set. A set is
// freed when the last frame holding it lets go.

#include "samples.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace orvikcam {

template <typename Sample>
struct TableSet {
    static constexpr std::size_t kSize = std::size_t(1) << kSampleBits<Sample>;
    using Table = std::array<Sample, kSize>;
    using ProductEntry = std::conditional_t<sizeof(Sample) == 1, std::int32_t, std::int64_t>;

    std::array<Table, 3> wb{}; // red, green, blue
    bool softwareWb = false;
    Table tone{};
    std::array<Table, 4> level{}; // sample positions 0, 1, 2, then grey
    bool levelsActive = false;
    std::array<std::array<ProductEntry, kSize>, 9> products{};
    double hueSat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool matrixActive = false;
    std::int32_t hue = 0;
    std::int32_t saturation = 128;
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t gamma = 100;
    bool monochrome = false;
    std::uint32_t flags = 0;
    // Copies of the caller's tables as of the last put (empty: none); frames
    // read these, never the caller's memory or the processor's own copies.
    std::vector<Sample> userCurve;
    std::vector<Sample> userLinear;
};

} // namespace orvikcam
