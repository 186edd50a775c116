// tables: entries of the colour lookup tables and the 4:2:2 conversions of
// two fixed groups.

#include "ocprobe.h"

#include "colourtables.h"
#include "pixelconversions.h"

#include <cstdint>
#include <cstdio>

namespace {

// Converts a 2 x 1 image: one 4-byte group holds two pixels and yields two 24-bit pixels, 6 bytes.
// Taking the group as a reference to an array of 4 makes the compiler refuse a shorter one.
void printConversion(const char *name, void (*convert)(const std::uint8_t *, std::uint8_t *, std::int32_t, std::int32_t),
                     const std::uint8_t (&group)[4])
{
    std::uint8_t out[6] = {};
    convert(group, out, 2, 1);
    std::printf("%s %u %u %u %u:", name, group[0], group[1], group[2], group[3]);
    for (std::uint8_t b : out)
        std::printf(" %u", b);
    std::printf("\n");
}

int tables(int, char **)
{
    using orvikcam::kLumaTables;
    using orvikcam::kYuvToRgbTables;
    const auto &t = kYuvToRgbTables;
    // Indices 0 and 255 show the extremes, which lie outside 0..255, so a conversion has to clamp
    // the sums it builds from these tables.
    std::printf("luma 0 16 255: %d %d %d\n", t.luma[0], t.luma[16], t.luma[255]);
    std::printf("chroma 2.018 0 128 255: %d %d %d\n", t.c2018[0], t.c2018[128], t.c2018[255]);
    std::printf("chroma 0.391 0 255: %d %d\n", t.c0391[0], t.c0391[255]);
    std::printf("chroma 0.813 0 255: %d %d\n", t.c0813[0], t.c0813[255]);
    std::printf("chroma 1.596 0 255: %d %d\n", t.c1596[0], t.c1596[255]);
    std::printf("luma tables 255: %u %u %u\n", kLumaTables.r0299[255], kLumaTables.g0587[255],
                kLumaTables.b0114[255]);
    printConversion("YuvToBgr24", orvikcam::YuvToBgr24, {255, 128, 128, 128});
    // Both chroma bytes are the neutral 128, so each pixel comes out grey and shows which luma
    // byte it used.
    printConversion("YuvToBgr24Alt", orvikcam::YuvToBgr24Alt, {128, 128, 16, 235});
    return 0;
}

const OcprobeCommands registered {{"tables", "", tables}};

} // namespace
