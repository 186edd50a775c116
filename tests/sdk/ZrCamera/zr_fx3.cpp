// zr-fx3: the control SDK's FX3 side from the command line, against the
// simulated camera (TV_SIMULATED_DEVICES=1 is set here; the camera is plugged
// in-process with the --sim knobs).
//
//   zr-fx3 cmdblock CODE [HEX]   the sealed 1023-byte block on standard output
//   zr-fx3 enum [--sim KNOBS]    one line per camera: serial key, texts, USB3 flag
//   zr-fx3 transact CODE [HEX] [--sim KNOBS]   the answer's 1016 bytes in hex
//   zr-fx3 grab [--sim KNOBS]    streams; prints counts and frame CRC-32s
//
// KNOBS: comma-separated size=WxH, frames=N, period=MS (default 20),
// lose-trailer-every=N, lose-leader-every=N, payload-field=V, short=PACKETS,
// delay=MS, seed=S; for enum and transact also cameras=N, silent, user=TEXT.
// grab prints "complete=C incomplete=I", then one line
// "frame N crc=XXXXXXXX" per delivered complete frame (N counts the frames
// that ended with a trailer), and "mismatch=M": delivered frames whose CRC is
// none of the simulator's frames' CRCs.
// Exit status 0, or 1 on a failure or a mismatch.

#include "ZrCamera.h"
#include "fx3capture.h"
#include "fx3command.h"
#include "fx3device.h"
#include "simusb.h"
#include "winclock.h"
#include "zrfx3model.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zr-fx3 cmdblock CODE [HEX] | enum [--sim cameras=N,user=TEXT] |\n"
                         "       transact CODE [HEX] [--sim silent] | grab [--sim size=WxH,frames=N,...]\n");
    return 2;
}

std::uint32_t crc32(const std::uint8_t *data, std::size_t n)
{
    static std::uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        made = true;
    }
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// An unsealed block of a hex code and hex payload; false when either is bad.
bool makeCommand(const std::string &codeText, const std::string &hex, Fx3::Block &block)
{
    char *end = nullptr;
    const unsigned long code = std::strtoul(codeText.c_str(), &end, 16);
    if (codeText.empty() || *end || code > 0xFF || hex.size() % 2 || hex.size() / 2 > Fx3::kMaxPayloadBytes)
        return false;
    std::vector<std::uint8_t> payload;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        payload.push_back(std::uint8_t(std::strtoul(pair.c_str(), nullptr, 16)));
    }
    block = Fx3::makeBlock(std::uint8_t(code), payload.data(), payload.size());
    return true;
}

int cmdblock(int argc, char **argv)
{
    Fx3::Block block;
    if (argc < 3 || argc > 4 || !makeCommand(argv[2], argc > 3 ? argv[3] : "", block))
        return usage();
    Fx3::sealBlock(block.data());
    return std::fwrite(block.data(), 1, block.size(), stdout) == block.size() ? 0 : 1;
}

std::map<std::string, std::string> parseKnobs(const std::string &text)
{
    std::map<std::string, std::string> knobs;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto eq = item.find('=');
        knobs[item.substr(0, eq)] = eq == std::string::npos ? "1" : item.substr(eq + 1);
    }
    return knobs;
}

// Arguments from first on: --sim KNOBS and up to two positional ones.
bool parseArgs(int argc, char **argv, int first, std::map<std::string, std::string> &knobs,
               std::vector<std::string> &positional)
{
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc)
            knobs = parseKnobs(argv[++i]);
        else if (positional.size() < 2)
            positional.push_back(argv[i]);
        else
            return false;
    }
    return true;
}

std::vector<int> plugCameras(std::map<std::string, std::string> &knobs)
{
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    const long count = knobs.count("cameras") ? std::strtol(knobs["cameras"].c_str(), nullptr, 10) : 1;
    std::vector<int> ids;
    for (long i = 0; i < count && i < 16; ++i) {
        auto model = std::make_shared<Usb::ZrFx3Model>();
        model->setSilent(knobs.count("silent") != 0);
        if (knobs.count("user"))
            model->setUserId(knobs["user"]);
        ids.push_back(Usb::Sim::plug(model));
    }
    return ids;
}

int enumerate(int argc, char **argv)
{
    std::map<std::string, std::string> knobs;
    std::vector<std::string> positional;
    if (!parseArgs(argc, argv, 2, knobs, positional) || !positional.empty())
        return usage();
    plugCameras(knobs);
    ZrDeviceList list{};
    Fx3::enumerateDevices(&list);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const ZrDeviceInfo *d = list.devices[i];
        std::printf("%u serial=%s vendor=%s model=%s usb3=%u address=%u\n", d->deviceNumber, d->serialKey,
                    d->vendorName, d->modelName, d->usable, d->usbAddress);
        delete d;
    }
    std::printf("count=%u\n", list.count);
    return 0;
}

int transact(int argc, char **argv)
{
    std::map<std::string, std::string> knobs;
    std::vector<std::string> positional;
    if (!parseArgs(argc, argv, 2, knobs, positional) || positional.empty())
        return usage();
    Fx3::Block block;
    if (!makeCommand(positional[0], positional.size() > 1 ? positional[1] : "", block))
        return usage();
    plugCameras(knobs);
    Fx3::Capture capture;
    if (capture.open(0) != 0) {
        std::fprintf(stderr, "zr-fx3: open failed\n");
        return 1;
    }
    std::vector<std::uint8_t> answer(Fx3::kAnswerBytes, 0);
    const int rc = capture.transactRetry(block.data(), answer.data(), 400, 3);
    std::printf("status=%d\n", rc);
    if (rc == 0) {
        for (std::uint8_t b : answer)
            std::printf("%02x", b);
        std::printf("\n");
    }
    return rc == 0 ? 0 : 1;
}

int grab(int argc, char **argv)
{
    std::map<std::string, std::string> knobs;
    std::vector<std::string> positional;
    if (!parseArgs(argc, argv, 2, knobs, positional) || !positional.empty())
        return usage();
    const auto knob = [&](const char *name, long fallback) {
        auto it = knobs.find(name);
        return it == knobs.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
    };
    unsigned width = 64, height = 16;
    if (knobs.count("size") && std::sscanf(knobs["size"].c_str(), "%ux%u", &width, &height) != 2)
        return usage();
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        return usage();
    const long frames = knob("frames", 10);

    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    auto model = std::make_shared<Usb::ZrFx3Model>();
    model->setFrameGeometry(std::uint16_t(width), std::uint16_t(height));
    model->setFramePattern("seeded", std::uint64_t(knob("seed", 1)));
    model->setFrameLimit(std::uint64_t(frames));
    model->setFramePeriodMs(knob("period", 20));
    model->setLoseTrailerEvery(int(knob("lose-trailer-every", 0)));
    model->setLoseLeaderEvery(int(knob("lose-leader-every", 0)));
    model->setPayloadField(std::uint16_t(knob("payload-field", 1000)));
    model->setShortTransfers(int(knob("short", 0)), 0);
    model->setBulkInDelayMs(knob("delay", 0));
    const int id = Usb::Sim::plug(model);

    Fx3::Capture capture;
    if (capture.open(0) != 0) {
        std::fprintf(stderr, "zr-fx3: open failed\n");
        return 1;
    }
    const std::uint32_t bytes = std::uint32_t(width) * height;
    capture.setRequestLength(1048576);
    if (capture.frames().setFrameSize(bytes) != 0) {
        std::fprintf(stderr, "zr-fx3: no memory for frames of %u bytes\n", bytes);
        return 1;
    }
    capture.frames().setDeliverIncomplete(true);
    capture.setGrabbing(true);
    model->setAcquiring(true);
    Usb::Sim::notify(id);

    std::vector<std::string> lines;
    std::vector<std::uint32_t> delivered;
    // Pull every frame: the camera is paced, so each wait sees the next one.
    const std::int64_t idleMs = 2000 + 10 * knob("period", 20) + knob("delay", 0);
    // Port resets up to the last frame handed over: those after it are the
    // receive thread's silence recovery once the camera has stopped.
    int recoveries = 0;
    for (long seen = 0; seen < frames;) {
        Fx3::DeliveredFrame f;
        if (capture.waitFrame(idleMs, &f) != 0)
            break;
        ++seen;
        recoveries = capture.streamRecoveries();
        if (f.incomplete)
            continue;
        delivered.push_back(crc32(f.data, f.length));
        char line[64];
        std::snprintf(line, sizeof line, "frame %llu crc=%08X", (unsigned long long)f.number, delivered.back());
        lines.push_back(line);
    }
    std::set<std::uint32_t> sim;
    for (long n = 0; n < frames; ++n) {
        const auto bytes = model->frame(std::uint64_t(n));
        sim.insert(crc32(bytes.data(), bytes.size()));
    }
    int mismatch = 0;
    for (std::uint32_t crc : delivered)
        mismatch += sim.count(crc) ? 0 : 1;
    std::uint32_t complete = 0, incomplete = 0;
    capture.frames().frameCounts(&complete, &incomplete);
    capture.close();
    Usb::Sim::unplug(id);
    std::printf("complete=%u incomplete=%u\n", complete, incomplete);
    std::printf("recoveries=%d\n", recoveries);
    for (const auto &l : lines)
        std::printf("%s\n", l.c_str());
    std::printf("mismatch=%d\n", mismatch);
    return mismatch ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    Win::Clock::setScale(1);
    if (std::strcmp(argv[1], "cmdblock") == 0)
        return cmdblock(argc, argv);
    if (std::strcmp(argv[1], "grab") == 0)
        return grab(argc, argv);
    if (std::strcmp(argv[1], "enum") == 0)
        return enumerate(argc, argv);
    if (std::strcmp(argv[1], "transact") == 0)
        return transact(argc, argv);
    return usage();
}
