// kernelrun demosaic: one frame through a processor's demosaic step.
//   kernelrun demosaic --method M [--ipp 0|1] [--order bgr|rgb] [--code 0..3] [--p 3|4]
//       [--bits 8..16] [--topdown 0|1] --w W --h H [--rand] [--seed S]
//       writes the output image (rows padded as the processor's) to standard output;
//       --bits 8 runs the 8-bit processor, 10..16 the 16-bit one. Without --rand the
//       raw frame (W x H samples, 16-bit little-endian above 8 bits) is read from
//       standard input. Every output component starts as 0xA5, below M at every depth, so
//       the library path's clamp of the fourth component leaves it as the own kernels do.
//   kernelrun demosaic --method 2 --ht L1,L2,L3,V1,V3
//       prints the hue transit of the PPG kernels

#include "kernelrun_demosaic.h"

#include "kernels.h"
#include "plproc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

int fail(const char *message)
{
    std::fprintf(stderr, "kernelrun: %s\n", message);
    return 2;
}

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

struct Options {
    std::map<std::string, std::string> values;
    bool rand = false;

    bool number(const char *name, long long lo, long long hi, long long &out, long long fallback,
                bool required = false) const
    {
        const auto it = values.find(name);
        if (it == values.end()) {
            out = fallback;
            return !required;
        }
        return toInt(it->second, lo, hi, out);
    }
};

template <typename S>
int runFrame(const Options &o, int method, bool ipp, bool bgr, int code, int P, int bits, bool topDown, int w, int h,
             unsigned seed)
{
    const std::size_t samples = std::size_t(w) * std::size_t(h);
    std::vector<S> raw(samples);
    if (o.rand) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<std::uint32_t> dist(0, orvikcam::maxSample<S>(bits));
        for (S &v : raw)
            v = S(dist(gen));
    } else if (std::fread(raw.data(), sizeof(S), samples, stdin) != samples) {
        return fail("standard input holds fewer than W x H samples");
    }
    auto proc = std::make_unique<orvikcam::PlProc<S>>();
    orvikcam::PL_SetByteOrder(proc.get(), bgr);
    proc->samplesPerPixel = std::uint8_t(P);
    proc->bitDepth = std::uint8_t(bits);
    proc->topDown = topDown;
    proc->ippAllowed = ipp;
    proc->bayerCode = std::uint8_t(code);
    proc->modelMaxWidth = w;
    proc->modelMaxHeight = h;
    if (ipp && (!proc->ippOutputScratch.allocate(std::size_t(w + 4) * h * 4 * sizeof(S))
                || !proc->ippAhdScratch.allocate(std::size_t(w + 32) * 128 * sizeof(S))))
        return fail("no memory for the library's scratch");
    std::vector<S> out(orvikcam::rowStride<S>(std::size_t(w), std::size_t(P)) * std::size_t(h), S(0xA5));
    orvikcam::RunDemosaicKernel(proc.get(), 4, std::uint8_t(method), w, h, raw.data(), out.data());
    if (std::fwrite(out.data(), sizeof(S), out.size(), stdout) != out.size())
        return fail("cannot write the output");
    return 0;
}

} // namespace

int demosaicCommand(int argc, char **argv)
{
    Options o;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rand") {
            o.rand = true;
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            o.values[arg] = argv[++i];
        } else {
            return fail("demosaic: unknown or incomplete option");
        }
    }
    long long method;
    if (!o.number("--method", 0, 255, method, 0, true))
        return fail("demosaic needs --method 0..255");
    if (const auto ht = o.values.find("--ht"); ht != o.values.end()) {
        long long v[5];
        std::string rest = ht->second;
        for (int i = 0; i < 5; ++i) {
            const std::size_t comma = rest.find(',');
            if ((comma == std::string::npos) != (i == 4) || !toInt(rest.substr(0, comma), 0, 65535, v[i]))
                return fail("--ht needs five samples L1,L2,L3,V1,V3 of 0..65535");
            rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        }
        std::printf("%d\n", int(orvikcam::PpgHueTransit(std::int32_t(v[0]), std::int32_t(v[1]), std::int32_t(v[2]),
                                                         std::int32_t(v[3]), std::int32_t(v[4]))));
        return 0;
    }
    long long ipp, code, P, bits, topDown, w, h, seed;
    if (!o.number("--ipp", 0, 1, ipp, 0) || !o.number("--code", 0, 3, code, 1) || !o.number("--p", 3, 4, P, 3)
        || !o.number("--bits", 8, 16, bits, 8) || (bits > 8 && bits < 10) || !o.number("--topdown", 0, 1, topDown, 1)
        || !o.number("--w", 1, 16384, w, 0, true) || !o.number("--h", 1, 16384, h, 0, true)
        || !o.number("--seed", 0, 0xFFFFFFFFLL, seed, 1))
        return fail("demosaic: --ipp 0|1, --code 0..3, --p 3|4, --bits 8 or 10..16, --topdown 0|1, --w and --h "
                    "1..16384");
    const auto order = o.values.find("--order");
    if (order != o.values.end() && order->second != "bgr" && order->second != "rgb")
        return fail("demosaic: --order bgr or rgb");
    const bool bgr = order == o.values.end() || order->second == "bgr";
    if (bits == 8)
        return runFrame<std::uint8_t>(o, int(method), ipp, bgr, int(code), int(P), 8, topDown, int(w), int(h),
                                      unsigned(seed));
    return runFrame<std::uint16_t>(o, int(method), ipp, bgr, int(code), int(P), int(bits), topDown, int(w), int(h),
                                   unsigned(seed));
}
