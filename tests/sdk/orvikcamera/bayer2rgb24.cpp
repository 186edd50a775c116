// Converts a raw split-row mosaic file with the SDK's host demosaic.
//   bayer2rgb24 --w W --h H --in raw --out rgb [--vector 0|1] [--order n] [--flipped 0|1]
#include "bayerrgb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads the options as name and value pairs, loads the whole raw file, converts it in one call and
// writes packed pixels of three bytes without a header. The exit code is 2 for bad usage, 1 for
// short input or a failed write, and 0 on success.
int main(int argc, char **argv)
{
    long w = 0, h = 0, vector = 1, order = 0, flipped = 0;
    std::string in, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char *v = argv[i + 1];
        if (k == "--w") w = std::strtol(v, nullptr, 10);
        else if (k == "--h") h = std::strtol(v, nullptr, 10);
        else if (k == "--in") in = v;
        else if (k == "--out") out = v;
        else if (k == "--vector") vector = std::strtol(v, nullptr, 10);
        else if (k == "--order") order = std::strtol(v, nullptr, 10);
        else if (k == "--flipped") flipped = std::strtol(v, nullptr, 10);
        else {
            std::fprintf(stderr, "bayer2rgb24: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    // strtol gives 0 for text that is not a number, so a mistyped width or height ends here too.
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: bayer2rgb24 --w W --h H --in raw --out rgb [--vector 0|1] [--order n] "
                             "[--flipped 0|1]\n");
        return 2;
    }
    std::ifstream f(in, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // One byte per pixel is needed, and bytes beyond that are ignored. A file that cannot be
    // opened reads as empty and fails here.
    if (raw.size() < size_t(w) * size_t(h)) {
        std::fprintf(stderr, "bayer2rgb24: %s holds %zu bytes, %ld needed\n", in.c_str(), raw.size(), w * h);
        return 1;
    }
    // A 4 x 2 picture takes 8 raw bytes and gives 24 here.
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0);
    auto convert = flipped ? Orvikcamera::BayerToRgb24Flipped : Orvikcamera::BayerToRgb24;
    convert(raw.data(), rgb.data(), uint32_t(w), uint32_t(h), uint8_t(vector != 0), int32_t(order));
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers it.
    return o ? 0 : 1;
}
