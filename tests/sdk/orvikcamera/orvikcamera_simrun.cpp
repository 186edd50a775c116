// Runs a script through liborvikcamera.so's exports against simulated Avocet
// cameras (TV_SIMULATED_DEVICES=1), printing one "key=value" line per result.
//   --script name                      what to do (below)
//   --usb 2|3                          USB kind of the cameras (default 3)
//   --devices vid:pid[,vid:pid...]     cameras plugged in order (default 04B4:00F1)
//   --dump-cmds file.pcap              usbmon capture of every transfer
//   --fail-cmd n                       the first n transfers on 0x02 fail
//   --fail-open n                      the last camera's next n opens fail
//   --silent-versions n                the first n version requests stay unanswered
//   --no-ep 0x88                       the endpoint is removed from every camera
//   --clock-scale s                    Win::Clock scale (default 0.25: the SDK's
//                                      worker and reply bounds stay longer than
//                                      a loaded machine's scheduling delays)
//   --isp programmed|erased|silent|short|ffmatrix   the cameras' ISP block
//   --window x,y,w,h                   the AE window of the window script
//   --buffer-cap n                     large allocations get at most n bytes
//   --refuse-alloc n                   the n-th large allocation is refused
//   --save-status n                    byte 7 of the cameras' ISP save reply
//   --frames n                         frames the camera streams (stream script)
//   --expect n                         the stream script waits (60 s at most) until
//                                      n frames, captures or losses came through
//   --pattern const:v|ramp|seeded      the frames' samples
//   --dump-frame file                  the last delivered frame's picture bytes
//   --size 3840|1920                   output width set before the start
//   --trigger n                        Trigger after n delivered frames
//   --fault kind[:packet]              midgroup, overrange, short, duplicate,
//                                      missing, silence, unplug
//   --balance 1                        the first frame is a balance frame
// Scripts: open-close; enum; handles (null, foreign, maintenance, closed);
// many (129 opens, then close all); state (the state table); start (open,
// start, close); restart (open, start, stop, start, close); window (open, one
// AE window, close); alloc (two opens, close); flash-isp (flash pages and an
// ISP save, then what the camera got); setters (LSC, sharpen, contrast, size
// and contrast reads); stream (open, start, frames until the camera's last
// one is through, stop, close); stats, exptime, aewindow, colour, gamma
// (simrun_exposure.cpp); fx3up, fpgaup, awb, abb, info (simrunscripts.cpp).
#include "orvikcamera.h"

#include "avocetmodel.h"
#include "allocationhook.h"
#include "simrunscripts.h"
#include "winclock.h"
#include "simusb.h"
#include "simrun_scripts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using SimRunScripts::waitUntil;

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
    int failOpen = 0;
    int silentVersions = 0;
    int removedEp = 0;
    double scale = 0.25;
    std::string isp = "programmed";
    uint32_t window[4] = {0, 0, 0, 0};
    int saveStatus = 0;
    size_t bufferCap = 0;
    int refuseAlloc = 0;
    int frames = 4;
    int expect = 0;
    std::string pattern = "seeded";
    std::string dumpFrame;
    int size = 3840;
    int triggerAfter = -1;
    std::string fault;      // kind[:packet] as given
    std::string faultKind;  // the kind alone
    int faultPacket = 0;
    int balance = 0;
};

// What the stream script's callbacks saw.
struct StreamLog
{
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> frames{0};
    std::atomic<int> captures{0};
    std::atomic<int> lost{0};
    std::vector<unsigned char> last;
    bool keepLast = false;
    bool stopping = false; // frames from now on are not recorded
};
StreamLog g_stream;

void onStreamFrame(const unsigned char *rgb, int bytes, int w, int h, void *)
{
    std::lock_guard<std::mutex> lock(g_stream.mutex);
    if (g_stream.stopping)
        return;
    if (!rgb) {
        ++g_stream.lost;
        g_stream.lines.push_back("lost=" + std::to_string(bytes) + "," + std::to_string(w) + "," + std::to_string(h));
        return;
    }
    g_stream.lines.push_back("frame=" + std::to_string(bytes) + "," + std::to_string(w) + "," + std::to_string(h));
    if (g_stream.keepLast)
        g_stream.last.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
    ++g_stream.frames;
}

void onStreamCapture(const unsigned char *rgb, int bytes, int w, int h, void *)
{
    std::lock_guard<std::mutex> lock(g_stream.mutex);
    g_stream.lines.push_back("capture=" + std::to_string(bytes) + "," + std::to_string(w) + "," + std::to_string(h)
                             + (rgb ? "" : ",null"));
    ++g_stream.captures;
}

// The programmed test block: gains 2000/1024/1800, black 5/6/7, matrix 1..9.
std::vector<uint32_t> testBlock(bool ffMatrix)
{
    std::vector<uint32_t> w(24, 0);
    w[7] = 2000;
    w[8] = 1024;
    w[9] = 1800;
    w[10] = 5;
    w[11] = 6;
    w[12] = 7;
    for (int k = 0; k < 9; ++k)
        w[size_t(15 + k)] = uint32_t(k + 1);
    if (ffMatrix)
        w[15] = w[16] = w[17] = 0xFFFFFFFFu;
    return w;
}

void noteFrame(const unsigned char *, int, int, int, void *) {}

const char *g_last = "";
void say(const char *what, int value)
{
    std::printf("%s=%d\n", what, value);
    g_last = what;
}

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
        } else if (k == "--fail-open") {
            o.failOpen = std::atoi(v);
        } else if (k == "--silent-versions") {
            o.silentVersions = std::atoi(v);
        } else if (k == "--no-ep") {
            o.removedEp = int(std::strtol(v, nullptr, 0));
        } else if (k == "--window") {
            if (std::sscanf(v, "%u,%u,%u,%u", &o.window[0], &o.window[1], &o.window[2], &o.window[3]) != 4)
                return false;
        } else if (k == "--save-status") {
            o.saveStatus = std::atoi(v);
        } else if (k == "--buffer-cap") {
            o.bufferCap = size_t(std::strtoull(v, nullptr, 0));
        } else if (k == "--refuse-alloc") {
            o.refuseAlloc = std::atoi(v);
        } else if (k == "--frames") {
            o.frames = std::atoi(v);
        } else if (k == "--expect") {
            o.expect = std::atoi(v);
        } else if (k == "--pattern") {
            o.pattern = v;
        } else if (k == "--dump-frame") {
            o.dumpFrame = v;
        } else if (k == "--size") {
            o.size = std::atoi(v);
        } else if (k == "--trigger") {
            o.triggerAfter = std::atoi(v);
        } else if (k == "--fault") {
            o.fault = v;
            const size_t colon = o.fault.find(':');
            o.faultKind = o.fault.substr(0, colon);
            o.faultPacket = colon == std::string::npos ? 0 : std::atoi(o.fault.c_str() + colon + 1);
        } else if (k == "--balance") {
            o.balance = std::atoi(v);
        } else if (k == "--isp") {
            o.isp = v;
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
        } else if (!SimRunScripts::isExposureOption(k) && !SimRunScripts::option(k, v)) {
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
    if (o.bufferCap || o.refuseAlloc)
        TestAlloc::install(o.bufferCap, o.refuseAlloc);
    std::vector<int> ids;
    std::vector<std::shared_ptr<Usb::AvocetModel>> models;
    for (const auto &d : o.devices) {
        auto model = std::make_shared<Usb::AvocetModel>();
        model->setIds(d.first, d.second);
        model->setUsbKind(o.usb);
        model->setSilentVersionReplies(o.silentVersions);
        model->setSaveStatus(uint8_t(o.saveStatus));
        models.push_back(model);
        if (o.isp == "erased")
            model->setIspBlock(Usb::AvocetModel::IspBlock::Erased);
        else if (o.isp == "silent")
            model->setIspBlock(Usb::AvocetModel::IspBlock::Silent);
        else
            model->setIspBlock(Usb::AvocetModel::IspBlock::Programmed, testBlock(o.isp == "ffmatrix"));
        if (o.isp == "short")
            model->setIspReplyLength(103);
        if (o.removedEp)
            model->removeEndpoint(uint8_t(o.removedEp));
        if (o.script == "stream") {
            auto source = Usb::SimFrameSource::fromPattern(o.pattern);
            if (!source) {
                std::fprintf(stderr, "orvikcamera-simrun: unknown pattern %s\n", o.pattern.c_str());
                return 2;
            }
            model->setFrameSource(source);
            model->setSilent(true); // until the stream script has started
            if (o.balance)
                model->requestBalanceFrame();
            const std::string &kind = o.faultKind;
            const int packet = o.faultPacket;
            using F = Usb::AvocetModel::StreamFault;
            if (kind == "midgroup")
                model->injectStreamFault(F::MidGroupStart, packet);
            else if (kind == "overrange")
                model->injectStreamFault(F::OverRange);
            else if (kind == "short")
                model->injectStreamFault(F::ShortTransfer);
            // A duplicated or missing packet is put into a frame after the
            // first delivered one (see the stream script): the first frame
            // after Start may be dropped before it is put together.
    
        }
        SimRunScripts::prepare(o.script, *model);
        const int id = Usb::Sim::plug(model);
        if (o.failCmd > 0)
            Usb::Sim::setFault(id, 0x02, {o.failCmd, false, 0});
        ids.push_back(id);
    }
    if (o.failOpen > 0 && !ids.empty())
        Usb::Sim::setOpenFailures(ids.back(), o.failOpen);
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
        for (int i = 0; i < n && i < 128; ++i)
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
    } else if (o.script == "window") {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        say("window", Orvikcam_AreaExposure(h, o.window[0], o.window[1], o.window[2], o.window[3]));
        say("window-null", Orvikcam_AreaExposure(nullptr, 0, 0, 0, 0));
        say("close", Orvikcam_Close(h));
    } else if (o.script == "alloc") {
        OrvikcamHandle first = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("first=%s\n", first ? "ok" : "null");
        OrvikcamHandle second = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("second=%s\n", second ? "ok" : "null");
        say("close", Orvikcam_Close(second));
        say("close-first", Orvikcam_Close(first));
    } else if (o.script == "flash-isp") {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        unsigned char page[300];
        for (int i = 0; i < 300; ++i)
            page[i] = uint8_t(i % 251 + 1);
        say("start-flash", Orvikcam_start_flash(h));
        say("put-long", Orvikcam_put_flash(h, page, 300));
        say("put-short", Orvikcam_put_flash(h, page, 3));
        say("put-null-data", Orvikcam_put_flash(h, nullptr, 5));
        say("put-negative", Orvikcam_put_flash(h, page, -1));
        say("put-null", Orvikcam_put_flash(nullptr, page, 3));
        say("stop-flash", Orvikcam_stop_flash(h));
        OrvikISPParam p;
        for (int i = 0; i < 24; ++i)
            p.words[i] = uint32_t(i * 1000 + 7);
        say("save", Orvikcam_SaveISPParam(h, p));
        say("save-null", Orvikcam_SaveISPParam(nullptr, p));
        say("close", Orvikcam_Close(h));
        say("save-closed", Orvikcam_SaveISPParam(h, p));
        say("flash-closed", Orvikcam_put_flash(h, page, 3));
        const std::vector<uint32_t> saved = models.front()->savedIspWords();
        std::printf("saved-words=%zu\n", saved.size());
        if (saved.size() == 24)
            std::printf("saved-word23=%u\n", saved[23]);
        // Flash messages on 0x02: the 4-byte and 260-byte ones, as hex heads.
        int pages = 0;
        for (const auto &m : models.front()->messages()) {
            if (m.ep == 0x02 && m.bytes.size() >= 4 && m.bytes[0] == 0xB9 && m.bytes[1] == 0xB9
                && (m.bytes[2] == 0xA7 || m.bytes[2] == 0xA8 || m.bytes[2] == 0xA9) && m.bytes[2] == m.bytes[3]) {
                std::printf("flash%d=%02X len %zu", pages++, m.bytes[2], m.bytes.size());
                if (m.bytes.size() == 260)
                    std::printf(" first %u last %u byte7 %u", m.bytes[4], m.bytes[259], m.bytes[7]);
                std::printf("\n");
            }
            if (m.ep == 0x04 && m.bytes.size() == 105)
                std::printf("save-frame=%02X%02X %02X%02X\n", m.bytes[4], m.bytes[6], m.bytes[103], m.bytes[104]);
        }
    } else if (o.script == "setters") {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        say("lsc-on", Orvikcam_put_LSCEnable(h, 7));
        say("lsc-off", Orvikcam_put_LSCEnable(h, 0));
        OrvikcamSharpenParam sp;
        std::memset(&sp, 0, sizeof sp);
        sp.enable = 1;
        sp.strength = 50;
        say("sharpen", Orvikcam_put_Sharpen(h, sp));
        sp.enable = 0;
        sp.strength = -100;
        say("sharpen-negative", Orvikcam_put_Sharpen(h, sp));
        sp.strength = 2147483647;
        say("sharpen-max", Orvikcam_put_Sharpen(h, sp));
        say("contrast", Orvikcam_put_Contrast(h, 50, 9));
        say("contrast-negative", Orvikcam_put_Contrast(h, -100, 0));
        say("contrast-max", Orvikcam_put_Contrast(h, 2147483647, 1));
        say("contrast-null", Orvikcam_put_Contrast(nullptr, 50, 9));
        uint32_t w = 7, hgt = 7;
        say("get-size", Orvikcam_get_Size(h, &w, &hgt));
        std::printf("size=%ux%u\n", w, hgt);
        say("get-size-null", Orvikcam_get_Size(h, nullptr, &hgt));
        int value = 42;
        say("get-contrast", Orvikcam_get_Contrast(h, &value));
        say("get-lsc", Orvikcam_get_LSCEnable(h, &value));
        std::printf("contrast-value=%d\n", value);
        say("lsc-null", Orvikcam_put_LSCEnable(nullptr, 1));
        say("sharpen-null", Orvikcam_put_Sharpen(nullptr, sp));
        say("close", Orvikcam_Close(h));
        say("lsc-closed", Orvikcam_put_LSCEnable(h, 1));
        say("size-closed", Orvikcam_get_Size(h, &w, &hgt));
        say("contrast-closed", Orvikcam_get_Contrast(h, &value));
    } else if (o.script == "many") {
        // Camera i is opened by its own ids (an open takes the first camera
        // of the ids, whose readers would answer every later open's queries).
        auto ids = [&](size_t i) { return o.devices[std::min(i, o.devices.size() - 1)]; };
        std::vector<OrvikcamHandle> handles;
        for (size_t i = 0; i < 128; ++i)
            if (OrvikcamHandle h = Orvikcam_Open(ids(i).first, ids(i).second))
                handles.push_back(h);
        std::printf("opened=%zu\n", handles.size());
        OrvikcamHandle extra = Orvikcam_Open(ids(128).first, ids(128).second);
        std::printf("open-129=%s\n", extra ? "ok" : "null");
        int closed = 0;
        for (OrvikcamHandle h : handles)
            closed += Orvikcam_Close(h) == 0 ? 1 : 0;
        std::printf("closed=%d\n", closed);
        OrvikcamHandle again = Orvikcam_Open(ids(0).first, ids(0).second);
        std::printf("reopen=%s\n", again ? "ok" : "null");
        Orvikcam_Close(again);
    } else if (o.script == "state") {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        int a = 1, b = 2;
        say("stop-before-start", Orvikcam_Stop(h));
        say("trigger-opened", Orvikcam_Trigger(h));
        say("callback-null", Orvikcam_SetCallback(h, nullptr, &a));
        say("callback", Orvikcam_SetCallback(h, noteFrame, &a));
        say("mode-bad", Orvikcam_Set_TriggerMode(h, 2));
        say("mode-0", Orvikcam_Set_TriggerMode(h, 0));
        say("start", Orvikcam_Start(h));
        say("callback-streaming", Orvikcam_SetCallback(h, noteFrame, &b));
        say("mode-streaming", Orvikcam_Set_TriggerMode(h, 1));
        say("capture-callback", Orvikcam_SetCatureCallback(h, noteFrame, &b));
        say("trigger", Orvikcam_Trigger(h));
        say("stop", Orvikcam_Stop(h));
        say("stop-again", Orvikcam_Stop(h));
        say("trigger-stopped", Orvikcam_Trigger(h));
        say("start-null", Orvikcam_Start(nullptr));
        say("close", Orvikcam_Close(h));
        say("start-closed", Orvikcam_Start(h));
        say("stop-closed", Orvikcam_Stop(h));
        say("callback-closed", Orvikcam_SetCallback(h, noteFrame, &a));
    } else if (o.script == "stream") {
        g_stream.keepLast = !o.dumpFrame.empty();
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        say("set-callback", Orvikcam_SetCallback(h, onStreamFrame, nullptr));
        say("set-capture", Orvikcam_SetCatureCallback(h, onStreamCapture, nullptr));
        if (o.size == 1920)
            say("size", Orvikcam_set_Size(h, 1920, 1080));
        say("start", Orvikcam_Start(h));
        auto model = models.front();
        const uint64_t before = model->framesStreamed();
        // A triggered run streams until a frame has followed the capture: on a
        // loaded machine the capture may otherwise take the run's last frame.
        const bool triggered = o.triggerAfter >= 0;
        model->setFrameLimit(triggered ? 0 : uint64_t(o.frames));
        model->setSilent(o.fault == "silence");
        Usb::Sim::notify(ids.front());
        if (o.fault == "unplug") {
            waitUntil([] { return g_stream.frames >= 1; }, 20000);
            Usb::Sim::unplugAll();
        }
        if (o.faultKind == "duplicate" || o.faultKind == "missing") {
            waitUntil([] { return g_stream.frames >= 1; }, 20000);
            using F = Usb::AvocetModel::StreamFault;
            model->injectStreamFault(o.faultKind == "duplicate" ? F::DuplicatePacket : F::MissingPacket,
                                     o.faultPacket);
            model->setFrameLimit(uint64_t(o.frames)); // the run's frames from here on
        }
        if (triggered) {
            waitUntil([&] { return g_stream.frames >= o.triggerAfter; }, 20000);
            say("trigger", Orvikcam_Trigger(h));
        }
        const bool silent = o.fault == "silence" || o.fault == "unplug";
        if (triggered) {
            waitUntil(
                [] {
                    std::lock_guard<std::mutex> lock(g_stream.mutex);
                    auto at = std::find_if(g_stream.lines.begin(), g_stream.lines.end(),
                                           [](const std::string &l) { return l.rfind("capture=", 0) == 0; });
                    return at != g_stream.lines.end()
                           && std::any_of(at, g_stream.lines.end(),
                                          [](const std::string &l) { return l.rfind("frame=", 0) == 0; });
                },
                60000);
            model->setFrameLimit(1);
        } else if (silent)
            waitUntil([] { return g_stream.lost > 0; }, 60000);
        else
            waitUntil([&] { return model->framesStreamed() >= before + uint64_t(o.frames); }, 60000);
        // The host's pipeline (reassembly, demosaic) may trail the camera by
        // seconds on a loaded machine: wait for what the test expects, then
        // let any further frame through, done once nothing new arrives for a second.
        if (o.expect > 0)
            waitUntil([&] { return g_stream.frames + g_stream.captures + g_stream.lost >= o.expect; }, 60000);
        for (int seen = -1; seen != g_stream.frames + g_stream.captures;) {
            seen = g_stream.frames + g_stream.captures;
            std::this_thread::sleep_for(Win::Clock::realDuration(400) + std::chrono::milliseconds(1000));
        }
        {
            // The camera streams on while Stop waits for its readers.
            std::lock_guard<std::mutex> lock(g_stream.mutex);
            g_stream.stopping = true;
        }
        const uint64_t streamed = model->framesStreamed() - before;
        if (!silent) {
            model->setFrameLimit(0);
            Usb::Sim::notify(ids.front());
        }
        say("stop", Orvikcam_Stop(h));
        say("close", Orvikcam_Close(h));
        std::lock_guard<std::mutex> lock(g_stream.mutex);
        for (const std::string &line : g_stream.lines)
            std::printf("%s\n", line.c_str());
        std::printf("frames=%d\ncaptures=%d\nlost-count=%d\nstreamed=%llu\n", g_stream.frames.load(),
                    g_stream.captures.load(), g_stream.lost.load(), (unsigned long long)streamed);
        if (!o.dumpFrame.empty()) {
            std::ofstream out(o.dumpFrame, std::ios::binary);
            out.write(reinterpret_cast<const char *>(g_stream.last.data()), std::streamsize(g_stream.last.size()));
        }
    } else if (o.script == "start" || o.script == "restart") {
        OrvikcamHandle h = Orvikcam_Open(0x04B4, 0x00F1);
        std::printf("open=%s\n", h ? "ok" : "null");
        say("start", Orvikcam_Start(h));
        if (o.script == "restart") {
            say("stop", Orvikcam_Stop(h));
            say("start-again", Orvikcam_Start(h));
        }
        OrvikISPParam p;
        std::memset(&p, 0xAB, sizeof p);
        say("get-isp", Orvikcam_GetISPParam(h, &p));
        std::printf("isp-word7=%u\n", p.words[7]);
        say("close", Orvikcam_Close(h));
    } else if (SimRunScripts::Context context{argc, argv, models, ids};
               !SimRunScripts::runExposureScript(o.script, context)
               && !SimRunScripts::run(o.script, models, ids)) {
        std::fprintf(stderr, "orvikcamera-simrun: unknown script %s\n", o.script.c_str());
        return 2;
    }
    std::printf("exceptions=%d code=%u\n", g_exceptions, g_lastCode);
    Usb::Sim::stopCapture();
    Usb::Sim::unplugAll();
    return 0;
}
