// ocprobe antiflicker: light-frequency rounding of exposure times.

#include "ocprobe.h"

#include "autoexposure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// antiflicker MODE TIME... [--max MICROSECONDS]: the rounded times on one line.
int antiflicker(int argc, char **argv)
{
    // max holds the limit in microseconds that applies when --max is absent.
    unsigned long mode = 0, max = 5000000, value = 0;
    if (argc < 2 || !ocprobeNumber(argv[0], mode)) {
        std::fprintf(stderr, "antiflicker: MODE TIME... [--max MICROSECONDS]\n");
        return 2;
    }
    std::string line;
    // A first pass looks only for --max, so the limit also covers times written before it. With "1
    // 10000 --max 20000 30000" both times use 20000; if it is repeated, the last one counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max") == 0) {
            if (i + 1 >= argc || !ocprobeNumber(argv[i + 1], max) || max > 0xFFFFFFFFul) {
                std::fprintf(stderr, "antiflicker: bad --max\n");
                return 2;
            }
            ++i;
        }
    }
    for (int i = 1; i < argc; ++i) {
        // The first pass has already checked that a value follows, so skipping two arguments
        // cannot run past the end.
        if (std::strcmp(argv[i], "--max") == 0) {
            ++i;
            continue;
        }
        if (!ocprobeNumber(argv[i], value) || value > 0xFFFFFFFFul) {
            std::fprintf(stderr, "antiflicker: bad time \"%s\"\n", argv[i]);
            return 2;
        }
        if (!line.empty())
            line += ' ';
        // The mode is capped at 255 before the cast, so a huge number cannot wrap round to a
        // small, valid-looking mode.
        line += std::to_string(orvikcam::antiFlickerRound(std::uint32_t(std::min(mode, 0xFFul)), std::uint32_t(value),
                                                          std::uint32_t(max)));
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

const OcprobeCommands registered{{"antiflicker", "MODE TIME... [--max MICROSECONDS]", antiflicker}};

} // namespace
