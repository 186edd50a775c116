// st4: the guide port with the camera list filled, against a simulated
// camera whose record carries MF_ST4 and a simulated HID adapter.
//   st4 [--pid PID] [--absent] OP...   OP: c1, c0, g:DIR:MS, s
// Prints the results, then "listings N" (adapter listings) and every guide
// request the camera saw as "req CODE VALUE INDEX" (hex code).

#include "ocprobe.h"

#include "orvikcammodel.h"
#include "simhid.h"
#include "simusb.h"
#include "st4port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

orvikcam::ModelRecord g_record {};
char16_t g_id[64] = {};

int oneCamera(orvikcam::DeviceEntry *entries, int max)
{
    if (max < 1)
        return 0;
    std::memset(&entries[0], 0, sizeof entries[0]);
    std::copy(g_id, g_id + 64, entries[0].id);
    entries[0].model = &g_record;
    return 1;
}

int st4(int argc, char **argv)
{
    const char *sim = std::getenv("TV_SIMULATED_DEVICES");
    if (!sim || std::strcmp(sim, "1") != 0) {
        std::fprintf(stderr, "st4: needs TV_SIMULATED_DEVICES=1\n");
        return 2;
    }
    unsigned long pid = 0x3723;
    bool absent = false;
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--pid") == 0 && i + 1 < argc && ocprobeNumber(argv[i + 1], pid) && pid &&
            pid <= 0xFFFF) {
            ++i;
        } else if (std::strcmp(argv[i], "--absent") == 0) {
            absent = true;
        } else {
            std::fprintf(stderr, "st4: bad option '%s'\n", argv[i]);
            return 2;
        }
    }
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(uint16_t(pid), 1);
    Usb::Sim::plug(cam);
    Hid::Sim::plug(std::make_shared<Hid::SimSt4Adapter>());
    g_record.flags = orvikcam::MF_ST4;
    char id[16];
    std::snprintf(id, sizeof id, "%d-%04lx", absent ? 9 : 0, pid);
    for (size_t k = 0; id[k]; ++k)
        g_id[k] = char16_t(id[k]);
    orvikcam::SetSt4CameraList(oneCamera);
    const int listed = Hid::Sim::listings();
    cam->clearRequests();
    std::string out;
    for (; i < argc; ++i) {
        unsigned dir = 0, ms = 0;
        int r = 0;
        if (std::strcmp(argv[i], "c1") == 0 || std::strcmp(argv[i], "c0") == 0)
            r = orvikcam::St4Connect(argv[i][1] == '1');
        else if (std::strcmp(argv[i], "s") == 0)
            r = orvikcam::St4PlusGuideState();
        else if (std::sscanf(argv[i], "g:%u:%u", &dir, &ms) == 2)
            r = orvikcam::St4PlusGuide(dir, ms);
        else {
            std::fprintf(stderr, "st4: bad operation '%s'\n", argv[i]);
            return 2;
        }
        out += (out.empty() ? "" : " ") + std::to_string(r);
    }
    std::printf("%s\nlistings %d\n", out.c_str(), Hid::Sim::listings() - listed);
    for (const auto &r : cam->requests())
        if (r.code >= 0x81 && r.code <= 0x86)
            std::printf("req %02x %u %u\n", r.code, r.value, r.index);
    orvikcam::St4Connect(0);
    return 0;
}

const OcprobeCommands registered {{"st4", "[--pid PID] [--absent] c1|c0|g:DIR:MS|s ...", st4}};

} // namespace
