// Runs a script through liborvikcamera.so's exports against simulated Avocet
// cameras (TV_SIMULATED_DEVICES=1), printing one "key=value" line per result.
//   --script open-close|enum|handles   what to do
//   --usb 2|3                          USB kind of the cameras (default 3)
//   --devices vid:pid[,vid:pid...]     cameras plugged in order (default 04B4:00F1)
//   --dump-cmds file.pcap              usbmon capture of every transfer
//   --fail-cmd n                       the first n transfers on 0x02 fail
//   --silent-versions n                the first n version requests stay unanswered
//   --no-ep 0x88                       the endpoint is removed from every camera
//   --clock-scale s                    Win::Clock scale (default 0.01)
#include "orvikcamera.h"

#include "avocetmodel.h"
#include "clock.h"
#include "simusb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int g_exceptions = 0;
unsigned g_lastCode = 0;

void onUsbException(unsigned int *code, void *)
{
    ++g_exceptions;
    g_lastCode = code ? *code : 0;
}

struct Options
{
    std::string script = "open-close";
    int usb = 3;
    std::vector<std::pair<uint16_t, uint16_t>> devices{{0x04B4, 0x00F1}};
    std::string pcap;
    int failCmd = 0;
    int silentVersions = 0;
    int removedEp = 0;
    double scale = 0.01;
};

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char *v = argv[i + 1];
        if (k == "--script") {
            o.script = v;
        } else if (k == "--usb") {
            o.usb = std::atoi(v);
        } else if (k == "--dump-cmds") {
            o.pcap = v;
        } else if (k == "--fail-cmd") {
            o.failCmd = std::atoi(v);
        } else if (k == "--silent-versions") {
            o.silentVersions = std::atoi(v);
        } else if (k == "--no-ep") {
            o.removedEp = int(std::strtol(v, nullptr, 0));
        } else if (k == "--clock-scale") {
            o.scale = std::atof(v);
        } else if (k == "--devices") {
            o.devices.clear();
            for (const char *p = v; *p;) {
                unsigned vid = 0, pid = 0;
                int n = 0;
                if (std::sscanf(p, "%x:%x%n", &vid, &pid, &n) != 2)
                    return false;
                o.devices.emplace_back(uint16_t(vid), uint16_t(pid));
                p += n;
                if (*p == ',')
                    ++p;
            }
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if ((argc - 1) % 2 != 0 || !parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: orvikcamera-simrun [--script s] [--usb k] [--devices v:p,...] "
                             "[--dump-cmds f] [--fail-cmd n] [--silent-versions n] [--no-ep a] [--clock-scale s]\n");
        return 2;
    }
    Win::Clock::setScale(o.scale);
    std::vector<int> ids;
    for (const auto &d : o.devices) {
        auto model = std::make_shared<Usb::AvocetModel>();
        model->setIds(d.first, d.second);
        model->setUsbKind(o.usb);
        model->setSilentVersionReplies(o.silentVersions);
        if (o.removedEp)
            model->removeEndpoint(uint8_t(o.removedEp));
        const int id = Usb::Sim::plug(model);
        if (o.failCmd > 0)
            Usb::Sim::setFault(id, 0x02, {o.failCmd, false, 0});
        ids.push_back(id);
    }
    if (!o.pcap.empty() && !Usb::Sim::startCapture(o.pcap)) {
        std::fprintf(stderr, "orvikcamera-simrun: cannot write %s\n", o.pcap.c_str());
        return 1;
    }
    Orvikcam_SetUSBExcetionCallback(onUsbException, nullptr);

    if (o.script == "enum") {
        std::vector<OrvikcamDeviceEntry> entries(128);
        for (auto &e : entries) {
            std::memset(&e, 0, sizeof e);
            e.usbKind = -7; // untouched marker
        }
        const int n = Orvikcam_Enum(entries.data());
        std::printf("enum=%d\n", n);
        for (int i = 0; i < n; ++i)
            std::printf("entry%d=%04X:%04X kind %d name %s\n", i, entries[size_t(i)].vendorId,
                        entries[size_t(i)].productId, entries[size_t(i)].usbKind, entries[size_t(i)].deviceName);
        std::printf("enum-null=%d\n", Orvikcam_Enum(nullptr));
    } else if (o.script == "open-close") {
        const int64_t before = Win::Clock::nowMs();
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        if (h) {
            const int64_t closeStart = Win::Clock::nowMs();
            std::printf("close=%d\n", Orvikcam_Close(h));
            const int64_t reset = Usb::Sim::lastResetMs(ids.front());
            std::printf("reset-after-close-ms=%lld\n", (long long)(reset - closeStart));
        }
        std::printf("elapsed-ms=%lld\n", (long long)(Win::Clock::nowMs() - before));
    } else if (o.script == "handles") {
        int32_t foreign = 0;
        std::printf("close-null=%d\n", Orvikcam_Close(nullptr));
        std::printf("close-foreign=%d\n", Orvikcam_Close(&foreign));
        OrvikcamHandle m = Orvikcam_Open_withoutData(0x04B4, 0x00F1);
        std::printf("without-data=%s\n", m ? "ok" : "null");
        std::printf("close-without-data=%d\n", Orvikcam_Close(m));
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        std::printf("close=%d\n", Orvikcam_Close(h));
        std::printf("close-again=%d\n", Orvikcam_Close(h));
        std::printf("size-closed=%d\n", Orvikcam_set_Size(h, 1920, 1080));
    } else {
        std::fprintf(stderr, "orvikcamera-simrun: unknown script %s\n", o.script.c_str());
        return 2;
    }
    std::printf("exceptions=%d code=%u\n", g_exceptions, g_lastCode);
    Usb::Sim::stopCapture();
    Usb::Sim::unplugAll();
    return 0;
}
