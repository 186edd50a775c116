// ocprobe defect: a camera defect block read as the pipeline reads it;
// ocprobe ae-sim: the auto-exposure search against a scene model.

#include "ocprobe.h"

#include "autoexposure.h"
#include "pipelinefixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace PipelineTest;

namespace {

// Stands in for a camera whose defect memory holds the bytes of a file.
class BlockDevice : public FakeDevice
{
public:
    std::vector<std::uint8_t> memory;
    std::uint32_t ReadDefect(void *buffer) override
    {
        // The copy stops at the size of the pipeline's buffer, while the value returned below is
        // the full size of the file.
        if (!memory.empty())
            std::memcpy(buffer, memory.data(), std::min<std::size_t>(memory.size(), PlBase::kDefectBufferBytes));
        // Capped before the cast, so that a huge size cannot wrap round to a small one.
        return std::uint32_t(std::min<std::size_t>(memory.size(), 0xFFFFFFFFu));
    }
};

// defect FILE [--lists N]: "listK: (x,y) ..." a list, then "serial: TEXT"
// when the block carries a valid one. Without --lists the count is found.
int defect(int argc, char **argv)
{
    unsigned long lists = 0;
    // Either the file alone or the file with --lists and a number from 1 to 65535 is accepted. Two
    // arguments are refused, as the option would have no value.
    if (argc < 1 || (argc == 3 && std::strcmp(argv[1], "--lists") != 0) || argc == 2 || argc > 3
        || (argc == 3 && (!ocprobeNumber(argv[2], lists) || lists == 0 || lists > 0xFFFF))) {
        std::fprintf(stderr, "defect: FILE [--lists N]\n");
        return 2;
    }
    std::ifstream in(argv[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "defect: cannot read \"%s\"\n", argv[0]);
        return 2;
    }
    BlockDevice dev;
    dev.memory.assign(std::istreambuf_iterator<char>(in), {});
    FakeModel m(MF_CMOS | MF_RAW8, 8, {{8192, 8192}});
    Implcfg store;
    // A given count is the only one tried; otherwise 1 to 256 are tried in turn and the first one
    // the pipeline accepts wins.
    const unsigned long first = lists ? lists : 1, last = lists ? lists : 256;
    for (unsigned long n = first; n <= last; ++n) {
        // A new camera for each attempt, so that lists from a refused count do not carry over. The
        // device must be attached before PlbInitDefect reads the block.
        FakeCamera cam(&m.record, &store, 1, std::uint32_t(n));
        cam.device = &dev;
        if (cam.PlbInitDefect() != S_OK)
            continue;
        for (std::size_t l = 0; l < cam.defectLists.size(); ++l) {
            std::string line = "list" + std::to_string(l) + ":";
            for (const DefectEntry &e : cam.defectLists[l].entries)
                line += " (" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
            std::printf("%s\n", line.c_str());
        }
        if (cam.GetSerial())
            std::printf("serial: %s\n", cam.GetSerial());
        return 0;
    }
    // Reached when no count was accepted; exit code 1 keeps this apart from the 2 for bad
    // arguments or an unreadable file.
    std::fprintf(stderr, "defect: no lists in \"%s\"\n", argv[0]);
    return 1;
}

struct AeSimOptions {
    unsigned long policy = 1, target = 120, threshold = 5, light = 2, frames = 50;
    // With the default, 10000 microseconds at gain 100 give 0.012 x 10000 = 120, which is the
    // default target.
    double scene = 0.012; // 8-bit level per microsecond at 100 %
    bool once = false, startAtMax = false, verbose = false;
};

bool parseAeSim(int argc, char **argv, AeSimOptions &o)
{
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        // Maps the options that take a whole number to their fields, so they share one parsing
        // branch; null means the option is handled below or is unknown.
        unsigned long *number = a == "--policy" ? &o.policy : a == "--target" ? &o.target
                                : a == "--threshold"            ? &o.threshold
                                : a == "--light"                ? &o.light
                                : a == "--frames"               ? &o.frames
                                                                : nullptr;
        if (number) {
            if (!hasValue || !ocprobeNumber(argv[++i], *number))
                return false;
        } else if (a == "--scene") {
            if (!hasValue)
                return false;
            char *end = nullptr;
            o.scene = std::strtod(argv[++i], &end);
            // strtod also accepts "inf" and "nan", which would spoil the level computation, hence
            // the finite check.
            if (!end || *end || !std::isfinite(o.scene) || o.scene < 0)
                return false;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--start-at-tmax") {
            o.startAtMax = true;
        } else if (a == "-v") {
            o.verbose = true;
        } else {
            return false;
        }
    }
    // Ranges are checked once at the end, so they also hold for the defaults and for an option
    // given twice, where the last value counts. These limits let policy and target fit the 8-bit
    // settings they are cast to.
    return o.policy <= 3 && o.target >= 16 && o.target <= 220 && o.threshold >= 2 && o.threshold <= 15
           && o.light <= 2 && o.frames >= 1 && o.frames <= 100000;
}

// ae-sim [--policy P] [--target T] [--threshold D] [--light 0|1|2] [--scene S]
// [--once] [--start-at-tmax] [--frames N] [-v]: frames of a flat scene whose
// level is S x time x gain / 100 (clamped to 255), taken with the time and
// gain last written to the fake device, until the search reports an event.
int aeSim(int argc, char **argv)
{
    AeSimOptions o;
    if (!parseAeSim(argc, argv, o)) {
        std::fprintf(stderr,
                     "ae-sim: [--policy 0..3] [--target 16..220] [--threshold 2..15] [--light 0..2] [--scene S] "
                     "[--once] [--start-at-tmax] [--frames N] [-v]\n");
        return 2;
    }
    const int w = 64, h = 48;
    FakeModel m(MF_CMOS | MF_RAW8, 8, {{w, h}});
    Implcfg store;
    FakeCamera cam(&m.record, &store, 1);
    // Has to run before proc8 is dereferenced. The settings then go in before the search is
    // switched on further down.
    cam.InitPipeLineStep1(0);
    PlProc8 &p = *cam.proc8;
    p.settings.aePolicy = std::uint8_t(o.policy);
    p.settings.aeTarget = std::uint8_t(o.target);
    p.settings.aeThreshold = std::uint32_t(o.threshold);
    cam.PL_SetLightFrquency(std::uint32_t(o.light));
    cam.PL_SetExpoGain(100);
    // The starting time goes through antiFlickerTime, so it already suits the light setting made
    // two calls above.
    cam.PL_SetExpoTime(cam.antiFlickerTime(o.startAtMax ? p.aeMaxTime : 10000));
    std::uint32_t event = 0;
    // The hook copies the code into event, which ends the frame loop; zero stands for no event
    // yet.
    cam.eventHook = [&](const std::uint32_t *code) { event = *code; };
    // Mode 2 is the single search of --once and mode 1 the continuous one.
    cam.PL_SetAutoExpoEnable(o.once ? 2 : 1);
    std::vector<std::uint8_t> frame(std::size_t(w) * h);
    int level = 0;
    unsigned long n = 0;
    while (n < o.frames && event == 0) {
        // Read afresh for each frame, which closes the loop: what the search wrote after the last
        // frame decides how bright this one is.
        const std::uint32_t t = cam.appliedExposure;
        const std::uint16_t g = cam.appliedGain;
        // The fraction is cut off and the level stops at 255: 20000 microseconds at gain 200 would
        // give 480 with the default scene and become 255.
        level = int(std::min(255.0, o.scene * double(t) * double(g) / 100.0));
        std::fill(frame.begin(), frame.end(), std::uint8_t(level));
        FrameRecord record;
        record.buffer = frame.data();
        record.received = std::uint32_t(frame.size());
        record.pixelFormat = 0;
        // The record carries the time and gain that produced this very level, so the search can
        // relate the two.
        record.info.exposureTime = t;
        record.info.gain = g;
        cam.AutoExposureStep(&record);
        ++n;
        if (o.verbose)
            std::printf("frame %lu: time %u, gain %u, nBri %d, event 0x%04X\n", n, t, unsigned(g), level, event);
    }
    // A search that ran out of frames prints event=0x0000 and still returns 0, so callers must
    // look at the event. The nBri value is the level of the scene model, not one measured by the
    // pipeline.
    std::printf("event=0x%04X frames=%lu nBri=%d time=%u gain=%u autoexpo=%u\n", event, n, level,
                cam.appliedExposure.load(), unsigned(cam.appliedGain.load()), p.settings.aeMode);
    return 0;
}

// Built before main runs, which is what puts both commands into the table; nothing refers to the
// object by name.
const OcprobeCommands registered{{"defect", "FILE [--lists N]", defect},
                                 {"ae-sim",
                                  "[--policy P] [--target T] [--threshold D] [--light L] [--scene S] [--once] "
                                  "[--start-at-tmax] [--frames N] [-v]",
                                  aeSim}};

} // namespace
