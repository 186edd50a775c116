// fpga-image: writes an FPGA update image to standard output.
//   --sig SIGN  --chunks N[,N...] (per component)  --security 0|1
//   --wrong-crc  --zero-length  --cut BYTES  --no-data

#include "fpgaimage.h"
#include "ocprobe.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

int fpgaImageCommand(int argc, char **argv)
{
    // Options that are not given leave this layout's own defaults in place.
    FpgaImageLayout layout;
    unsigned long cut = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long n = 0;
        if (a == "--sig" && hasValue) {
            layout.signature = argv[++i];
        } else if (a == "--chunks" && hasValue) {
            // The list replaces the default components instead of adding to them: "3,5" gives two
            // components, of 3 and 5 chunks.
            layout.chunks.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                // Failing here leaves standard output empty, since the image is written only after
                // all options have been accepted.
                if (!ocprobeNumber(item, n) || n > 0x3FFFFF) {
                    std::fprintf(stderr, "fpga-image: bad chunk count '%s'\n", item.c_str());
                    return 2;
                }
                layout.chunks.push_back(uint32_t(n));
            }
        } else if (a == "--security" && hasValue && ocprobeNumber(argv[i + 1], n)) {
            // Any non-zero number switches it on. The condition has parsed the value already, so
            // only the index moves.
            layout.security = n != 0;
            ++i;
        } else if (a == "--cut" && hasValue && ocprobeNumber(argv[i + 1], n)) {
            cut = n;
            ++i;
        } else if (a == "--wrong-crc") {
            layout.wrongCrc = true;
        } else if (a == "--zero-length") {
            layout.zeroLength = true;
        } else if (a == "--no-data") {
            layout.dataBlock = false;
        } else {
            std::fprintf(stderr, "fpga-image: unknown argument '%s'\n", a.c_str());
            return 2;
        }
    }
    std::vector<uint8_t> img = fpgaImage(layout);
    // Cuts from the end: 100 bytes with --cut 30 leave 70. The comparison keeps the unsigned
    // subtraction from wrapping, so a cut of the full size or more gives an empty image.
    img.resize(cut < img.size() ? img.size() - cut : 0);
    // A short write ends with 1, apart from the 2 of a usage error.
    return std::fwrite(img.data(), 1, img.size(), stdout) == img.size() ? 0 : 1;
}

const OcprobeCommands registered {
    {"fpga-image", "[--sig S] [--chunks N,...] [--security 0|1] [--wrong-crc] [--zero-length] [--cut B] [--no-data]",
     fpgaImageCommand}};

} // namespace
