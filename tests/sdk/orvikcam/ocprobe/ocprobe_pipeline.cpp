// process and grab: a raw PGM frame through the host pipeline into a PPM,
// once through the video path (PlBase::ProcessFrame8/16) and once through
// PlbGrabFrame on the fake device.

#include "ocprobe.h"

#include "pipelinefixtures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace PipelineTest;

namespace {

// Defaults stand for any option left out, so only the two file names are mandatory. parse keeps
// the numbers within ranges that survive the later casts to uint8_t.
struct Options {
    std::string in, out;
    int code = 1;
    int method = 0;
    int rgb = 0;
    int mirror = 0;
    int rotate = 0;
    bool negative = false;
};

// Takes strict name and value pairs: the inner ++i consumes the value, and a name at the end
// without one fails. The file names are matched before ocprobeNumber runs, so a path need not look
// like a number. A repeated option keeps its last value.
bool parse(int argc, char **argv, Options &o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        unsigned long n = 0;
        if (a == "--bayer")
            o.in = v;
        else if (a == "--out")
            o.out = v;
        else if (!ocprobeNumber(v, n))
            return false;
        else if (a == "--code" && n < 4)
            o.code = int(n);
        else if (a == "--method" && n < 256)
            o.method = int(n);
        else if (a == "--rgb" && (n == 0 || n == 1))
            o.rgb = int(n);
        else if (a == "--mirror" && n < 4)
            o.mirror = int(n);
        else if (a == "--rotate" && (n == 0 || n == 90 || n == 180 || n == 270))
            o.rotate = int(n);
        else if (a == "--negative" && n < 2)
            o.negative = n != 0;
        else
            return false;
    }
    return !o.in.empty() && !o.out.empty();
}

// P5 of maxval 255 (8-bit) or up to 65535 (16-bit, big-endian).
bool readPgm(const std::string &path, int &w, int &h, int &maxval, std::vector<std::uint8_t> &data)
{
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    if (!(f >> magic) || magic != "P5")
        return false;
    // Reads one header number after skipping white space and any run of # comment lines, which PGM
    // allows between the fields.
    auto next = [&](int &v) {
        f >> std::ws;
        while (f.peek() == '#') {
            std::string line;
            std::getline(f, line);
            f >> std::ws;
        }
        return bool(f >> v);
    };
    // The limit of 16384 per side bounds the buffer: 16384 x 16384 x 2 bytes is 512 MiB at most.
    if (!next(w) || !next(h) || !next(maxval) || w <= 0 || h <= 0 || w > 16384 || h > 16384 || maxval <= 0
        || maxval > 65535)
        return false;
    // Exactly one white-space byte separates maxval from the samples. Skipping more would swallow
    // leading samples that happen to be 0x0A or 0x20.
    f.get();
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * (maxval > 255 ? 2 : 1);
    data.resize(bytes);
    // A file with too few samples fails here; bytes after the image are ignored.
    return bool(f.read(reinterpret_cast<char *>(data.data()), std::streamsize(bytes)));
}

bool writePpm(const std::string &path, int w, int h, int maxval, const std::uint8_t *image, bool wide)
{
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << ' ' << h << '\n' << maxval << '\n';
    const std::size_t samples = std::size_t(w) * 3;
    // Rows in the image are padded to 4 bytes, while PPM rows are packed. For w = 5 there are 15
    // samples: the pitch is 16 bytes at 8 bits, and 16 samples or 32 bytes when wide.
    const std::size_t pitch = wide ? ((samples + 1) & ~std::size_t(1)) * 2 : (samples + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> row(samples * (wide ? 2 : 1));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *s = image + std::size_t(y) * pitch;
        if (wide) {
            for (std::size_t i = 0; i < samples; ++i) {
                std::uint16_t v;
                // Copies through memcpy because s is a byte pointer; the shifts then put the high
                // byte first, as PPM wants, whatever the host's byte order.
                std::memcpy(&v, s + 2 * i, 2);
                row[2 * i] = std::uint8_t(v >> 8);
                row[2 * i + 1] = std::uint8_t(v);
            }
        } else {
            std::memcpy(row.data(), s, samples);
        }
        f.write(reinterpret_cast<const char *>(row.data()), std::streamsize(row.size()));
    }
    return bool(f);
}

// Smallest b with 2^b - 1 >= maxval: 255 gives 8, 256 gives 9, 4095 gives 12.
int bitsOf(int maxval)
{
    int b = 1;
    while ((1 << b) - 1 < maxval)
        ++b;
    return b;
}

// Shared body of both commands. Returns 2 for bad arguments or an unreadable input, 1 when the
// pipeline or the output fails, 0 on success.
int run(int argc, char **argv, bool grab)
{
    Options o;
    int w = 0, h = 0, maxval = 0;
    std::vector<std::uint8_t> raw;
    if (!parse(argc, argv, o) || !readPgm(o.in, w, h, maxval, raw)) {
        std::fprintf(stderr, "%s: bad arguments or input\n", grab ? "grab" : "process");
        return 2;
    }
    const bool deep = maxval > 255;
    if (deep) // PGM samples are big-endian
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            std::swap(raw[i], raw[i + 1]);
    // A 16-bit file runs at 10 bits or more: maxval 511 needs only 9 bits but is processed as 10.
    const int bits = deep ? std::max(10, bitsOf(maxval)) : 8;
    FakeModel model(MF_RAW8 | (deep ? MF_RAW16 : 0), std::uint8_t(bits), {{w, h}});
    Implcfg store;
    FakeCamera cam(&model.record, &store, std::uint8_t(o.code));
    cam.upsideDown = false;
    cam.bgr = false;
    cam.pixelFormat = deep ? 4 : 0;
    // --rgb 1 has an effect only on 16-bit input; with an 8-bit file the output stays 24-bit.
    cam.rgbMode = std::uint32_t(o.rgb && deep ? 1 : 0);
    cam.PlbNew(nullptr);
    if (!cam.hasProcessor())
        return 1;
    // The rotation and negative bits are cleared first, so values already in flags cannot combine
    // with the requested ones. The other flag bits keep what they had.
    auto set = [&](PipelineSettings &s) {
        s.videoDemosaic = s.stillDemosaic = std::uint8_t(o.method);
        s.mirror = std::uint8_t(o.mirror);
        s.flags &= ~(kProcRotate90 | kProcRotate180 | kProcRotate270 | kProcNegative);
        s.flags |= o.rotate == 90 ? kProcRotate90 : o.rotate == 180 ? kProcRotate180 : o.rotate == 270 ? kProcRotate270 : 0;
        if (o.negative)
            s.flags |= kProcNegative;
    };
    set(cam.proc8 ? cam.proc8->settings : cam.proc16->settings);
    const bool wideOut = deep && cam.rgbMode == 1;
    const std::size_t side = std::size_t(std::max(w, h));
    // Sized as a square of the longer side, because a quarter turn swaps width and height. A 5 x 3
    // frame gets 16 x 5 + 16 = 96 bytes, enough for 3 rows of 5 pixels or 5 rows of 3.
    std::vector<std::uint8_t> image(((side * 3 + 3) & ~std::size_t(3)) * side * (wideOut ? 2 : 1) + 16);
    if (grab) {
        // The read has to be queued before PlbGrabFrame asks the fake device for data.
        cam.fake.reads.push_back(FakeDevice::Read{1, raw, {}});
        GrabResult r;
        cam.PlbGrabFrame(&r, image.data(), nullptr, wideOut ? 48 : 24, nullptr, 0, 4);
        if (r.status != 1)
            return 1;
    } else if (deep) {
        // Exactly one of the two output pointers is set: the 16-bit one for wide output, otherwise
        // the 8-bit one.
        cam.ProcessFrame16(reinterpret_cast<std::uint16_t *>(raw.data()), wideOut ? nullptr : image.data(),
                           wideOut ? reinterpret_cast<std::uint16_t *>(image.data()) : nullptr, nullptr, 1, 0);
    } else {
        cam.ProcessFrame8(raw.data(), image.data(), nullptr, 1, 0);
    }
    const bool quarter = o.rotate == 90 || o.rotate == 270;
    // Wide output states the full range of the processing depth, not the input's maxval: an input
    // of maxval 1000 is written with 1023.
    return writePpm(o.out, quarter ? h : w, quarter ? w : h, wideOut ? (1 << bits) - 1 : 255, image.data(), wideOut)
               ? 0
               : 1;
}

int process(int argc, char **argv) { return run(argc, argv, false); }
int grabCommand(int argc, char **argv) { return run(argc, argv, true); }

const char *kUsage = "--bayer IN.pgm --out OUT.ppm [--code 0..3] [--method N] [--rgb 0|1] [--mirror 0..3] "
                     "[--rotate 0|90|180|270] [--negative 0|1]";

const OcprobeCommands registered {{"process", kUsage, process}, {"grab", kUsage, grabCommand}};

} // namespace
