/*
 * Runs three small kernel checks, each of which prints a single number. A command looks up its
 * arguments straight in argv with value and flag, refuses bad ones before it calls a kernel, then
 * builds a tiny fixed or synthetic input. Arguments that match no name looked up are ignored. The
 * commands share no state.
 */
#include "kernelrun_sharpen.h"

#include "kernels.h"
#include "plproc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int fail(const char *message)
{
    std::fprintf(stderr, "kernelrun: %s\n", message);
    return 2;
}

// The value after `name`, as an integer in lo..hi.
bool value(int argc, char **argv, const char *name, long lo, long hi, long &out)
{
    // Stops one short of the end, so a name in last place counts as absent. The first match
    // decides, even when its value is bad. The comparison of end with the start refuses text
    // without digits, including an empty argument.
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) {
            errno = 0;
            char *end = nullptr;
            const long v = std::strtol(argv[i + 1], &end, 10);
            if (errno || end == argv[i + 1] || *end || v < lo || v > hi)
                return false;
            out = v;
            return true;
        }
    return false;
}

bool flag(int argc, char **argv, const char *name)
{
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace

int flatFieldCommand(int argc, char **argv)
{
    long bits = 0;
    if (!value(argc, argv, "--bits", 8, 16, bits) || !flag(argc, argv, "--cap"))
        return fail("flatfield needs --bits 8..16 and --cap");
    // A bright pixel beside one that summed to 0: the dark pixel's gain is the cap.
    auto proc = std::make_unique<orvikcam::PlProc16>();
    proc->bitDepth = std::uint8_t(bits);
    // Three sums a pixel for a frame of 2 x 1, hence six values.
    const std::uint32_t sums[6] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0};
    orvikcam::BuildFlatFieldGainRgb(proc.get(), 2, 1, sums);
    if (!proc->flatFieldReady)
        return fail("no gain table");
    std::printf("%u\n", unsigned(proc->flatGains.as<std::uint32_t>()[1]));
    return 0;
}

int usmCommand(int argc, char **argv)
{
    long level = 0;
    if (!value(argc, argv, "--level", 0, 511, level) || !flag(argc, argv, "--k"))
        return fail("usm needs --level 0..511 and --k");
    std::printf("%d\n", orvikcam::sharpenStrength(int(level)));
    return 0;
}

int blurColumnCommand(int argc, char **argv)
{
    long n = 0, o0 = 0, o1 = 0;
    // The upper limit keeps n / 2 within kMaxSharpenRadius. For example, n = 5 gives radius 2 and
    // the row A B A B A, whose column 0 has no left neighbours, so the printed value also depends
    // on how the blur treats the edge.
    if (!value(argc, argv, "--n", 1, 2 * orvikcam::kMaxSharpenRadius + 1, n) || n % 2 == 0
        || !value(argc, argv, "--o0", 0, 255, o0) || !value(argc, argv, "--o1", 0, 255, o1))
        return fail("blurcol needs an odd --n and --o0, --o1 0..255");
    const int width = int(n);
    std::vector<std::uint8_t> row(orvikcam::rowStride<std::uint8_t>(width, 1));
    for (int x = 0; x < width; ++x)
        row[x] = std::uint8_t(x % 2 ? o1 : o0);
    std::vector<std::uint8_t> intermediate(row.size()), blur(row.size());
    orvikcam::SeparableBlur8(row.data(), intermediate.data(), blur.data(), width, 1, int(n / 2));
    std::printf("%u\n", unsigned(blur[0]));
    return 0;
}
