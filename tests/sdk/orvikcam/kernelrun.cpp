// kernelrun: runs one pixel kernel from the command line, for scripted checks.
//   kernelrun tone --bits N [--contrast C] [--brightness B] [--gamma G]
//       prints the tone table, one entry a line
//   kernelrun rect --w W --h H LEFT TOP RIGHT BOTTOM
//       prints the pixel rectangle of a stored region
//   kernelrun rotate --w W --h H --p P (--quarter | --half | --three-quarters) [--stride]
//       turns an 8-bit test image; prints the new row stride in bytes, or the image
//   kernelrun demosaic ... (kernelrun_demosaic.cpp)
//   kernelrun flatfield | usm | blurcol ... (kernelrun_sharpen.h)
// Exit status 2 with a message on standard error for bad arguments.

#include "kernelrun_demosaic.h"
#include "kernelrun_sharpen.h"
#include "kernels.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Filled by main for tone, rect and rotate. A repeated valued option keeps its last value, because
// main overwrites the map entry. Flags are stored without a check against known names, so a
// misspelt one shows up only when a command misses the flag it needs.
struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
};

int fail(const char *message)
{
    std::fprintf(stderr, "kernelrun: %s\n", message);
    return 2;
}

// Accepts a whole decimal number in lo..hi and leaves out untouched on failure. Empty text is
// refused first, since strtoll would return 0 with end at the terminator and pass for a real 0.
// errno has to be cleared because strtoll sets it on overflow but does not reset it; the test on
// *end refuses trailing text, as in "12x".
bool toInt(const std::string &text, long long lo, long long hi, long long &out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// An absent option stores the fallback, which is not held to lo..hi, and succeeds unless the
// option is required. A present but malformed one fails either way, so a typing error is not
// silently replaced by the fallback.
bool option(const Args &a, const char *name, long long lo, long long hi, long long &out, bool required,
            long long fallback = 0)
{
    const auto it = a.options.find(name);
    if (it == a.options.end()) {
        out = fallback;
        return !required;
    }
    return toInt(it->second, lo, hi, out);
}

bool hasFlag(const Args &a, const char *name)
{
    for (const auto &f : a.flags)
        if (f == name)
            return true;
    return false;
}

int tone(const Args &a)
{
    long long bits, contrast, brightness, gamma;
    if (!option(a, "--bits", 1, 16, bits, true))
        return fail("tone needs --bits 1..16");
    if (!option(a, "--contrast", -100, 100, contrast, false) || !option(a, "--brightness", -64, 64, brightness, false)
        || !option(a, "--gamma", 20, 180, gamma, false, 100))
        return fail("contrast -100..100, brightness -64..64, gamma 20..180");
    // One entry for each sample value: 8 bits give 256 entries, 16 bits give 65536.
    std::vector<std::uint16_t> lut(std::size_t(1) << bits);
    orvikcam::CalcToneCurveLut(lut.data(), std::uint8_t(bits), int(contrast), int(brightness), int(gamma), nullptr);
    for (std::uint16_t v : lut)
        std::printf("%u\n", unsigned(v));
    return 0;
}

int rect(const Args &a)
{
    long long w, h;
    if (!option(a, "--w", 0, INT32_MAX, w, true) || !option(a, "--h", 0, INT32_MAX, h, true))
        return fail("rect needs --w and --h");
    if (a.positional.size() != 4)
        return fail("rect needs LEFT TOP RIGHT BOTTOM");
    std::int32_t stored[4];
    // The edges are held to 32 bits before the cast, so the cast cannot change a value. Negative
    // edges are allowed here and reach the clamp as given.
    for (int i = 0; i < 4; ++i) {
        long long v;
        if (!toInt(a.positional[i], INT32_MIN, INT32_MAX, v))
            return fail("region values are 32-bit integers");
        stored[i] = std::int32_t(v);
    }
    orvikcam::PixelRect r{};
    orvikcam::clampStoredRegion(&r, stored, std::int32_t(w), std::int32_t(h));
    std::printf("%d %d %d %d\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

int rotate(const Args &a)
{
    long long w, h, p;
    if (!option(a, "--w", 1, 65536, w, true) || !option(a, "--h", 1, 65536, h, true)
        || !option(a, "--p", 1, 4, p, true) || p == 2)
        return fail("rotate needs --w, --h (1..65536) and --p 1, 3 or 4");
    // With several turn flags the first in this order counts: quarter, half, three-quarters. 0
    // stands for no flag.
    const int turns = hasFlag(a, "--quarter") ? 1 : hasFlag(a, "--half") ? 2 : hasFlag(a, "--three-quarters") ? 3 : 0;
    if (!turns)
        return fail("rotate needs --quarter, --half or --three-quarters");
    const int W = int(w), H = int(h), P = int(p);
    // The turned image is read back from the same vector, and padded rows can make H x W need a
    // different byte count than W x H, so the larger of the two is allocated. The buffer is sized
    // for the unturned layout.
    const std::size_t size = std::max(orvikcam::rowStride<std::uint8_t>(W, P) * H, orvikcam::rowStride<std::uint8_t>(H, P) * W);
    std::vector<std::uint8_t> image(size), buffer(orvikcam::rowStride<std::uint8_t>(W, P) * H);
    // Byte i holds i modulo 256, row padding included, so equal values recur after 256 bytes.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i);
    int outW = W, outH = H;
    if (turns == 2) {
        orvikcam::Rotate180_8(image.data(), W, H, P);
    } else {
        (turns == 1 ? orvikcam::Rotate90_8 : orvikcam::Rotate270_8)(image.data(), buffer.data(), W, H, P);
        // A quarter turn either way exchanges the sides: 4 x 2 comes out as 2 x 4. The stride
        // below must come from the new width.
        std::swap(outW, outH);
    }
    const std::size_t stride = orvikcam::rowStride<std::uint8_t>(outW, P);
    if (hasFlag(a, "--stride")) {
        std::printf("%zu\n", stride);
        return 0;
    }
    for (int y = 0; y < outH; ++y) {
        // Stops at the last sample of the row, so padding bytes are not printed.
        for (int i = 0; i < outW * P; ++i)
            std::printf(i ? " %u" : "%u", unsigned(image[y * stride + i]));
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return fail("usage: kernelrun tone|rect|rotate|demosaic|flatfield|usm|blurcol [options]");
    // These four commands parse their own arguments, so they branch off before the loop below,
    // which would sort their options by the names known to tone, rect and rotate.
    if (std::strcmp(argv[1], "demosaic") == 0)
        return demosaicCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "flatfield") == 0)
        return flatFieldCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "usm") == 0)
        return usmCommand(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "blurcol") == 0)
        return blurColumnCommand(argc - 2, argv + 2);
    Args a;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--bits" || arg == "--contrast" || arg == "--brightness" || arg == "--gamma"
                            || arg == "--w" || arg == "--h" || arg == "--p";
        if (valued) {
            if (i + 1 >= argc)
                return fail("option without value");
            // The next argument is taken whatever it looks like, which lets "--contrast -20"
            // through.
            a.options[arg] = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            // Two leading dashes make a flag; a single dash does not, so "-5" stays positional and
            // can be an edge of rect.
            a.flags.push_back(arg);
        } else {
            a.positional.push_back(arg);
        }
    }
    const std::string command = argv[1];
    if (command == "tone")
        return tone(a);
    if (command == "rect")
        return rect(a);
    if (command == "rotate")
        return rotate(a);
    return fail("unknown command");
}
