// Colour stage: tone curves, temperature and tint, level tables and histograms.

#include "ocprobe.h"

#include "colourstage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Appends to out and stops at the first word that is not a number, leaving the earlier ones in
// place; the callers then return 2 without using them. The sign is taken off first because
// ocprobeNumber fills an unsigned value: "-12" is read as 12 and stored as -12.
bool numbers(int argc, char **argv, std::vector<long> &out)
{
    for (int i = 0; i < argc; ++i) {
        const std::string t = argv[i];
        const bool negative = !t.empty() && t[0] == '-';
        unsigned long v = 0;
        if (!ocprobeNumber(negative ? t.substr(1) : t, v))
            return false;
        out.push_back(negative ? -long(v) : long(v));
    }
    return true;
}

void printList(const std::vector<long> &values)
{
    // The format string carries the separator, so the first value has no space before it and the
    // line has none at its end.
    for (std::size_t i = 0; i < values.size(); ++i)
        std::printf(i ? " %ld" : "%ld", values[i]);
    std::printf("\n");
}

// tonecurve computed|fixed <bits> [index ...]: the entries (all without indices).
int tonecurve(int argc, char **argv)
{
    std::vector<long> args;
    // argv[0] is the kind, so the numbers start one word later. The argc test comes first and
    // guarantees that args[0] exists when the depth is checked.
    if (argc < 2 || !numbers(argc - 1, argv + 1, args) || args[0] < 8 || args[0] > 16)
        return 2;
    const bool computed = std::strcmp(argv[0], "computed") == 0;
    if (!computed && std::strcmp(argv[0], "fixed") != 0)
        return 2;
    const int bits = int(args[0]);
    const std::size_t n = std::size_t(1) << bits;
    // Both sample widths are widened into this one table, so the index handling below needs no
    // second version.
    std::vector<long> table(n);
    if (bits == 8) {
        std::uint8_t t[256];
        if (computed)
            orvikcam::BuildToneCurve8(t);
        else
            std::memcpy(t, orvikcam::fixedToneCurve8(), 256);
        for (std::size_t i = 0; i < n; ++i)
            table[i] = t[i];
    } else {
        // Depths 9 to 16 have 2^bits entries of two bytes, hence the n * 2 in the memcpy below.
        std::vector<std::uint16_t> t(n);
        if (computed)
            orvikcam::BuildToneCurve16(bits, t.data());
        else
            std::memcpy(t.data(), orvikcam::fixedToneCurve16(bits), n * 2);
        for (std::size_t i = 0; i < n; ++i)
            table[i] = t[i];
    }
    std::vector<long> out;
    if (args.size() == 1)
        out = table;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Index n is already past the end, 256 at 8 bits for example. Printing waits until all
        // indices have passed, so a bad one leaves no partial output.
        if (args[i] < 0 || std::size_t(args[i]) >= n)
            return 2;
        out.push_back(table[std::size_t(args[i])]);
    }
    printList(out);
    return 0;
}

// temptint <temperature> <tint>: the three gains.
int temptint(int argc, char **argv)
{
    std::vector<long> a;
    if (argc != 2 || !numbers(argc, argv, a))
        return 2;
    int g[3];
    orvikcam::TempTint2Gain(int(a[0]), int(a[1]), g);
    std::printf("%d %d %d\n", g[0], g[1], g[2]);
    return 0;
}

// gain2tt <red> <green> <blue>: temperature, tint, ok or out, evaluations.
int gain2tt(int argc, char **argv)
{
    std::vector<long> a;
    if (argc != 3 || !numbers(argc, argv, a))
        return 2;
    const int g[3] = {int(a[0]), int(a[1]), int(a[2])};
    // Start at 0 because the values are printed even when the function returns false and the line
    // says "out".
    int T = 0, tint = 0, evals = 0;
    const bool ok = orvikcam::Gain2TempTint(g, &T, &tint, &evals);
    std::printf("%d %d %s evals=%d\n", T, tint, ok ? "ok" : "out", evals);
    return 0;
}

// levels <bits> <low> <high> <value ...>: the level table of channel 0 at the values.
int levels(int argc, char **argv)
{
    std::vector<long> a;
    if (argc < 4 || !numbers(argc, argv, a) || a[0] < 8 || a[0] > 16)
        return 2;
    std::vector<long> out;
    // A generic lambda, since PlProc8 and PlProc16 are separate types. The depth and limits must
    // be set before BuildLevelTables, which works from the processor object alone.
    auto run = [&](auto proc) {
        proc->bitDepth = std::uint8_t(a[0]);
        proc->settings.levelLow[0] = std::uint8_t(a[1]);
        proc->settings.levelHigh[0] = std::uint8_t(a[2]);
        orvikcam::BuildLevelTables(proc.get());
        // The remainder keeps any value inside the table: with 256 entries, 300 would read entry
        // 44.
        for (std::size_t i = 3; i < a.size(); ++i)
            out.push_back(proc->levelTables[0][std::size_t(a[i]) % proc->levelTables[0].size()]);
    };
    if (a[0] == 8)
        run(std::make_unique<orvikcam::PlProc8>());
    else
        run(std::make_unique<orvikcam::PlProc16>());
    printList(out);
    return 0;
}

// hist <bits> <value ...>: the published fractions (bin:fraction) of a one-row grey image.
int hist(int argc, char **argv)
{
    std::vector<long> a;
    if (argc < 2 || !numbers(argc, argv, a) || a[0] < 8 || a[0] > 16)
        return 2;
    const int w = int(a.size() - 1);
    std::int32_t counts[4][256];
    // The second argument is there only for its type, which selects the sample width S; its value
    // is not used.
    auto run = [&](auto proc, auto sample) {
        using S = decltype(sample);
        proc->bitDepth = std::uint8_t(a[0]);
        proc->samplesPerPixel = 1;
        proc->procWidth = w;
        proc->procHeight = 1;
        // The buffer has the length of a padded row, which may exceed w samples; the vector zeroes
        // the rest.
        std::vector<S> image(orvikcam::rowStride<S>(std::size_t(w), 1));
        for (int i = 0; i < w; ++i)
            image[std::size_t(i)] = S(a[std::size_t(i) + 1]);
        // if constexpr is needed here: the branch not taken is never instantiated, so the image
        // pointer only has to suit the function for its own width.
        if constexpr (sizeof(S) == 1)
            orvikcam::HistogramTables8(proc.get(), true, image.data(), w, 1, true, counts);
        else
            orvikcam::HistogramTables16(proc.get(), true, image.data(), w, 1, true, counts);
        // Prints only bins that are not zero, and only of channel 0, which holds the single grey
        // channel.
        for (int i = 0; i < 256; ++i)
            if (proc->histogramTables[0][i] != 0.0f)
                std::printf("%d:%g\n", i, double(proc->histogramTables[0][i]));
    };
    if (a[0] == 8)
        run(std::make_unique<orvikcam::PlProc8>(), std::uint8_t(0));
    else
        run(std::make_unique<orvikcam::PlProc16>(), std::uint16_t(0));
    return 0;
}

const OcprobeCommands registered {{"tonecurve", "computed|fixed <bits> [index ...]", tonecurve},
                                  {"temptint", "<temperature> <tint>", temptint},
                                  {"gain2tt", "<red> <green> <blue>", gain2tt},
                                  {"levels", "<bits> <low> <high> <value ...>", levels},
                                  {"hist", "<bits> <value ...>", hist}};

} // namespace
