// The decoded request log of the simulated orvikcam camera: runs a script of
// device operations through CUsb against the camera and prints every request
// the camera received, descrambled, one line each:
//   +<ms> OUT 0x0B val=0x0001 idx=0x0200 len=0
// The pairs of a bulk register write (0xDA) follow it as "  0xRRRR=0xVVVV".
// Command results are printed as "# <command> -> <result>".
//
// ocam_simtrace [--pid 0x3723] [--loglevel FLAGS] [--path kernel|winusb]
//               [--pcap FILE] --script "open; wreg 0x0200 1; rreg 0xFEFF; close"
// Script commands: open, close, wreg R V, rreg R, setname TEXT, getname, fw,
// pause 0|1, guide DIR MS, flush, grab W H BLOCK, ispen 0|1, isplevel N,
// matrix M1 .. M9, gamma BITS (identity table), aerect A B C D,
// levelrange MODE (no rectangle, no levels). The Sony CMOS models (the
// product id's registry row and class, opened at its first command):
// start res=R speed=S fmt=8bit|16bit, expo US, gain PERCENT, speed LEVEL,
// still RES [0: back], stop, roi L T R B (aligned, then written).
// A model behind the frame grabber plays its simulated personality
// (--fpga V, --isplevel N, --signature S change it; S 0: never ready); bridge writes (0x0B to 0x10BB) are
// followed by the decoded sensor write as "  sensor 0xBBRR=0xDD".
// With the pid of a 2630 bridge model (0x139B, 0x139C, 0x137B) the camera
// is a bridge camera and every script runs on that model: open, start
// res=R speed=S, run (the stream start, step 3), expo, gain, speed, still,
// roi L T R B, skip 0|1, close.

#include "eiggv4.h"
#include "implcfg.h"
#include "modelrecord.h"
#include "modelregistry.h"
#include "orvikcamgeometry.h"
#include "orvikcammodel.h"
#include "orvikcampersonality.h"
#include "sandav4.h"
#include "sonymodelobject.h"
#include "processstate.h"
#include "simusb.h"
#include "usb_device.h"
#include "wintext.h"
#include "winclock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Usb::OrvikcamSimCamera;

void usage()
{
    std::fprintf(stderr, "usage: ocam_simtrace [--pid PID] [--loglevel FLAGS] [--path kernel|winusb] [--pcap FILE] "
                         "--script \"open; wreg R V; rreg R; close\"\n");
}

std::vector<std::string> split(const std::string &s, char c)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, c))
        out.push_back(part);
    return out;
}

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

void printRequests(OrvikcamSimCamera &cam, size_t &printed, int64_t t0)
{
    const auto reqs = cam.requests();
    for (; printed < reqs.size(); ++printed) {
        const auto &r = reqs[printed];
        std::printf("+%lldms %s 0x%02X val=0x%04X idx=0x%04X len=%zu\n", static_cast<long long>(r.atMs - t0),
                    r.in ? "IN" : "OUT", r.code, r.value, r.index, r.length);
        if (r.code == 0xDA)
            for (size_t i = 0; i + 3 < r.data.size(); i += 4)
                std::printf("  0x%04X=0x%04X\n", unsigned(r.data[i] | r.data[i + 1] << 8),
                            unsigned(r.data[i + 2] | r.data[i + 3] << 8));
        if (r.code == 0x0B && !r.in && (r.index & 0xFF00) == 0x1000)
            std::printf("  sensor 0x%04X=0x%02X\n", unsigned((r.index & 0xFF) << 8 | r.value >> 8),
                        unsigned(r.value & 0xFF));
    }
}

// "start res=R speed=S fmt=8bit|16bit": speed and format set on the
// pipeline; the resolution.
uint8_t startArguments(const std::vector<std::string> &w, orvikcam::PlBase &pipeline)
{
    unsigned res = 0;
    for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (k == "res")
            res = unsigned(std::strtoul(v.c_str(), nullptr, 0));
        else if (k == "speed")
            pipeline.frameRateLevel = uint16_t(std::strtoul(v.c_str(), nullptr, 0));
        else if (k == "fmt")
            pipeline.pixelFormat = v == "16bit" ? 2 : 0;
    }
    return uint8_t(res);
}

bool isBridgePid(unsigned pid) { return pid == 0x139B || pid == 0x139C || pid == 0x137B; }

struct BridgeModel {
    std::unique_ptr<orvikcam::C2630Model> dev;
    orvikcam::PlBase *pipeline = nullptr;
};

BridgeModel makeBridgeModel(unsigned pid, const orvikcam::ModelRecord *row, Implcfg *store, const char16_t *path)
{
    BridgeModel b;
    if (pid == 0x137B) {
        auto m = std::make_unique<orvikcam::CSandaV4>(row, store, path);
        b.pipeline = m.get();
        b.dev = std::move(m);
    } else {
        auto m = std::make_unique<orvikcam::CEiggV4>(row, store, path);
        b.pipeline = m.get();
        b.dev = std::move(m);
    }
    return b;
}

// One bridge model command; false for a command that is not one.
bool runBridgeCommand(BridgeModel &b, const std::vector<std::string> &w, long &result)
{
    auto num = [&](size_t i) { return i < w.size() ? unsigned(std::strtoul(w[i].c_str(), nullptr, 0)) : 0u; };
    orvikcam::C2630Model &d = *b.dev;
    if (w[0] == "open") {
        result = b.pipeline->EnsureOpen(nullptr, nullptr);
    } else if (w[0] == "start") {
        result = d.StartCamera(startArguments(w, *b.pipeline));
    } else if (w[0] == "run") {
        result = d.bLegacyInit(3);
    } else if (w[0] == "expo") {
        result = d.SetExpoTime(num(1), 0);
    } else if (w[0] == "gain") {
        result = d.SetExpoGain(uint16_t(num(1)));
    } else if (w[0] == "speed") {
        result = d.SetFrameRate(num(1), 0);
    } else if (w[0] == "still") {
        d.SwitchStill(uint8_t(num(1)), w.size() < 3 || num(2) != 0);
    } else if (w[0] == "roi") {
        d.WriteRoi({int32_t(num(1)), int32_t(num(2)), int32_t(num(3)), int32_t(num(4))});
    } else if (w[0] == "skip") {
        b.pipeline->skip = num(1);
        d.SetSkip(num(1) != 0);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned pid = 0x3723;
    unsigned long flags = 0;
    std::string script, pcap, pathKind = "kernel";
    long fpga = -1, ispLevel = -1, signature = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        const char *v = argv[++i];
        if (a == "--pid")
            pid = unsigned(std::strtoul(v, nullptr, 0));
        else if (a == "--loglevel")
            flags = std::strtoul(v, nullptr, 0);
        else if (a == "--script")
            script = v;
        else if (a == "--pcap")
            pcap = v;
        else if (a == "--path")
            pathKind = v;
        else if (a == "--fpga")
            fpga = std::strtol(v, nullptr, 0);
        else if (a == "--isplevel")
            ispLevel = std::strtol(v, nullptr, 0);
        else if (a == "--signature")
            signature = std::strtol(v, nullptr, 0);
        else {
            usage();
            return 2;
        }
    }
    if (script.empty() || pid == 0 || pid > 0xFFFF || (pathKind != "kernel" && pathKind != "winusb")) {
        usage();
        return 2;
    }
    ::setenv("TV_SIMULATED_DEVICES", "1", 1);
    orvikcam::putFlags(uint32_t(flags), 0xFFFFFFFFu & ~(orvikcam::kFlagIppAllowed | orvikcam::kFlagSimdAllowed));
    orvikcam::setLogSink([](const char *) {});
    auto cam = std::make_shared<OrvikcamSimCamera>(uint16_t(pid), 1);
    if (const Usb::OrvikcamPersonality *p = Usb::findOrvikcamPersonality(uint16_t(pid)))
        Usb::applyOrvikcamPersonality(*cam, fpga >= 0 ? uint16_t(fpga) : p->fpgaVersion,
                                      ispLevel >= 0 ? uint8_t(ispLevel) : p->ispLevel,
                                      signature >= 0 ? uint16_t(signature) : p->signature);
    if (isBridgePid(pid)) {
        cam->setBridge2630(true);
        cam->setGeometryRule(pid == 0x137B ? Usb::sandaV4Geometry : Usb::eiggV4Geometry);
    }
    Usb::Sim::plug(cam);
    if (!pcap.empty() && !Usb::Sim::startCapture(pcap)) {
        std::fprintf(stderr, "ocam_simtrace: cannot write %s\n", pcap.c_str());
        return 1;
    }
    char pathText[64];
    if (pathKind == "kernel")
        std::snprintf(pathText, sizeof pathText, "0-%04x", pid);
    else
        std::snprintf(pathText, sizeof pathText, "\\\\?\\usb#vid_0547&pid_%04x#OC0001", pid);
    const std::u16string path = Win::toUtf16(pathText);
    orvikcam::ModelRecord record {};
    // A script with model commands runs every command on the model object
    // (its registry row), which "open" opens as the model does.
    Implcfg store;
    auto isModelCommand = [](const std::string &c) {
        return c == "start" || c == "expo" || c == "gain" || c == "speed" || c == "still" || c == "stop"
               || c == "roi";
    };
    SonyModelObject sony;
    const orvikcam::ModelRecord *row = orvikcam::FindModelByProductId(uint16_t(pid));
    BridgeModel bridge;
    if (row && isBridgePid(pid)) {
        bridge = makeBridgeModel(pid, row, &store, path.c_str());
    } else if (row) {
        for (const std::string &command : split(script, ';')) {
            const std::vector<std::string> w = words(command);
            if (!w.empty() && isModelCommand(w[0]))
                sony = makeSonyModelObject(uint16_t(pid), row, &store, path.c_str());
            if (sony)
                break;
        }
    }
    std::unique_ptr<orvikcam::CUsb> bare;
    if (!sony && !bridge.dev)
        bare = std::make_unique<orvikcam::CUsbBare>(path.c_str(), &record, 0x80000, 1, 4, 0);
    orvikcam::CUsb *dev = sony          ? static_cast<orvikcam::CUsb *>(sony.device)
                          : bridge.dev ? static_cast<orvikcam::CUsb *>(bridge.dev.get())
                                       : bare.get();
    orvikcam::PlBase *pl = sony.pipeline;
    const int64_t t0 = Win::Clock::nowMs();
    size_t printed = 0;
    int status = 0;
    for (const std::string &command : split(script, ';')) {
        const std::vector<std::string> w = words(command);
        if (w.empty())
            continue;
        auto num = [&](size_t i) { return i < w.size() ? unsigned(std::strtoul(w[i].c_str(), nullptr, 0)) : 0u; };
        long result = 0;
        std::string extra;
        if (bridge.dev && runBridgeCommand(bridge, w, result)) {
            // ran on the bridge model
        } else if (w[0] == "open" && sony) {
            result = sony.open();
        } else if (w[0] == "open") {
            result = dev->bOpenUSB(true, true);
            dev->m_hrOpen = HRESULT(result);
        } else if (w[0] == "close") {
            dev->CloseUSB();
        } else if (w[0] == "wreg") {
            result = dev->WriteReg(uint16_t(num(1)), uint16_t(num(2)));
        } else if (w[0] == "rreg") {
            uint16_t v = 0;
            result = dev->ReadReg(uint16_t(num(1)), &v);
            char b[16];
            std::snprintf(b, sizeof b, " = 0x%04X", v);
            extra = b;
        } else if (w[0] == "setname") {
            const size_t at = command.find("setname") + 8;
            result = dev->SetName(at <= command.size() ? command.substr(at).c_str() : "");
        } else if (w[0] == "getname") {
            char name[64] = {};
            result = dev->QueryName(name);
            extra = std::string(" \"") + name + "\"";
        } else if (w[0] == "fw") {
            char text[16] = {};
            result = dev->GetFwVersion(text);
            extra = std::string(" \"") + text + "\"";
        } else if (w[0] == "pause") {
            result = dev->Pause(num(1) != 0);
        } else if (w[0] == "guide") {
            result = dev->ST4PlusGuide(num(1), num(2));
        } else if (w[0] == "flush") {
            result = dev->DdrFlush();
        } else if (w[0] == "ispen") {
            result = dev->IspEn(num(1) != 0);
        } else if (w[0] == "isplevel") {
            dev->m_ispLevel = uint8_t(num(1));
        } else if (w[0] == "matrix") {
            double m[9] = {};
            for (size_t i = 0; i < 9; ++i)
                m[i] = i + 1 < w.size() ? std::strtod(w[i + 1].c_str(), nullptr) : 0.0;
            result = dev->IspSetMatrix(m);
        } else if (w[0] == "gamma") {
            const unsigned bits = num(1);
            std::vector<uint16_t> table(bits >= 1 && bits <= 16 ? size_t(1) << bits : 1);
            for (size_t i = 0; i < table.size(); ++i)
                table[i] = uint16_t(i);
            result = dev->IspSetGamma(table.data(), int32_t(bits));
        } else if (w[0] == "aerect") {
            result = dev->IspSetAERect(int32_t(num(1)), int32_t(num(2)), int32_t(num(3)), int32_t(num(4)));
        } else if (w[0] == "levelrange") {
            result = dev->writeLevelRange(uint16_t(num(1)), nullptr, nullptr, nullptr);
        } else if (w[0] == "grab") {
            const uint32_t width = num(1), height = num(2), block = num(3) ? num(3) : 0x80000;
            cam->setFrame(width, height, 1);
            cam->setBlockSize(block);
            std::vector<uint8_t> frame(size_t(width) * height + 4);
            result = dev->UsbGrabFrame(frame.data(), nullptr, block, uint32_t(frame.size()), 5000, 0, nullptr);
            extra = frame == cam->expectedFrame(cam->frameNumber()) ? " frame ok" : " frame differs";
        } else if (isModelCommand(w[0]) && !sony) {
            result = long(E_NOTIMPL);
        } else if (w[0] == "start") {
            result = sony.start(startArguments(w, *pl));
        } else if (w[0] == "expo") {
            pl->appliedExposure = num(1);
            result = sony.device->SetExpoTime(num(1), 0);
        } else if (w[0] == "gain") {
            result = sony.device->SetExpoGain(uint16_t(num(1)));
        } else if (w[0] == "speed") {
            result = sony.device->SetFrameRate(num(1), 0);
        } else if (w[0] == "still") {
            sony.switchStill(uint8_t(num(1)), w.size() < 3 || num(2) != 0);
        } else if (w[0] == "stop") {
            sony.stop();
        } else if (w[0] == "roi") {
            const orvikcam::RoiRect asked {int32_t(num(1)), int32_t(num(2)), int32_t(num(3)), int32_t(num(4))};
            const orvikcam::RoiRect r = sony.device->AlignRoi(asked);
            sony.device->WriteRoi(r);
            char b[64];
            std::snprintf(b, sizeof b, " (%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
            extra = b;
        } else {
            std::fprintf(stderr, "ocam_simtrace: unknown command \"%s\"\n", w[0].c_str());
            status = 2;
            break;
        }
        printRequests(*cam, printed, t0);
        std::printf("# %s -> 0x%lx%s\n", w[0].c_str(), static_cast<unsigned long>(result) & 0xFFFFFFFFul,
                    extra.c_str());
    }
    sony = SonyModelObject();
    bridge.dev.reset();
    bare.reset();
    printRequests(*cam, printed, t0);
    Usb::Sim::stopCapture();
    return status;
}
