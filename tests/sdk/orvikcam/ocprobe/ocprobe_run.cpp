// ocprobe run: a camera object in this process on a simulated camera.
//   --mode pull|push   delivery (default pull)
//   --realtime N       real-time mode (-1, 0, 1)
//   --produce P        the camera sends P frames (pull: waits until they went through)
//   --pull Q           Q pulls after the frames came: "S_OK seq=N" or the result
//   --framerate F      the frame-rate limiter's target
//   --fps F            the camera's pace
//   --seconds S        push: frames delivered within S seconds and those the
//                      grab thread got ("delivered N grabbed G")

#include "ocprobe.h"

#include "camerahandles.h"
#include "implcfg.h"
#include "implusb.h"
#include "islay.h"
#include "orvikcamgeometry.h"
#include "orvikcammodel.h"
#include "simusb.h"
#include "winclock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_delivered{0};

void onEvent(unsigned, void *) {}

void onFrame(const void *image, const void *, int, void *)
{
    if (image)
        ++g_delivered;
}

int run(int argc, char **argv)
{
    std::string mode = "pull";
    long realtime = 0;
    unsigned long produce = 0, pulls = 0, framerate = 0, fps = 0, seconds = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "run: %s needs a value\n", a.c_str());
            return 2;
        }
        const std::string v = argv[++i];
        unsigned long n = 0;
        if (a == "--mode" && (v == "pull" || v == "push"))
            mode = v;
        else if (a == "--realtime" && (v == "-1" || v == "0" || v == "1" || v == "2"))
            realtime = std::stol(v);
        else if (a == "--produce" && ocprobeNumber(v, n))
            produce = n;
        else if (a == "--pull" && ocprobeNumber(v, n))
            pulls = n;
        else if (a == "--framerate" && ocprobeNumber(v, n) && n <= 63)
            framerate = n;
        else if (a == "--fps" && ocprobeNumber(v, n) && n <= 1000)
            fps = n;
        else if (a == "--seconds" && ocprobeNumber(v, n) && n <= 60)
            seconds = n;
        else {
            std::fprintf(stderr, "run: bad option %s %s\n", a.c_str(), v.c_str());
            return 2;
        }
    }
    auto cam = std::make_shared<Usb::OrvikcamSimCamera>(0x3723, 7);
    cam->setIslayGeometry(true);
    cam->setBlockSize(orvikcam::kSonyCmosModels[0].bulkSize);
    cam->setSensorI2c(0, 8);
    if (fps)
        cam->setFramePace(double(fps));
    if (produce)
        cam->setFrameLimit(produce);
    const int id = Usb::Sim::plug(cam);
    orvikcam::BaseImpl *c = orvikcam::OpenInternal(u"0-3723");
    if (!c) {
        std::printf("open failed\n");
        Usb::Sim::unplug(id);
        return 1;
    }
    c->m_realTime = std::int32_t(realtime);
    c->putFrameRate(std::uint32_t(framerate));
    const bool push = mode == "push";
    const HRESULT hr = push ? c->start(nullptr, nullptr, onFrame, nullptr, nullptr, nullptr, onEvent, nullptr, nullptr, 0)
                            : c->start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, onEvent, nullptr, nullptr, 0);
    if (hr < 0) {
        std::printf("start 0x%08X\n", unsigned(hr));
    } else if (push) {
        const auto until = std::chrono::steady_clock::now() + Win::Clock::realDuration(std::int64_t(seconds) * 1000);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        c->stop();
        std::uint32_t grabbed = 0;
        {
            std::lock_guard<std::mutex> lock(c->m_statsMutex);
            grabbed = c->m_stats.grabbed;
        }
        std::printf("delivered %d grabbed %u\n", g_delivered.load(), grabbed);
    } else {
        // Every frame the camera sends was grabbed and has left the front
        // buffer (delivered, or dropped by the real-time rule); bounded wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto settled = [&] {
            if (c->m_grabOk < produce)
                return false;
            std::lock_guard<std::mutex> lock(c->m_frontMutex);
            return c->m_readyNodes.empty() && c->m_freeNodes.size() + 1 >= c->m_frontCount;
        };
        while (!settled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::vector<std::uint8_t> buffer(1920 * 1200 * 4);
        for (unsigned long i = 0; i < pulls; ++i) {
            OrvikcamFrameInfo info{};
            const HRESULT r = c->PullImageV3(buffer.data(), 24, 0, &info);
            if (r == S_OK)
                std::printf("S_OK seq=%u\n", info.seq);
            else
                std::printf("0x%08X\n", unsigned(r));
        }
        c->stop();
    }
    orvikcam::takeHandle(c->handle());
    c->close();
    Usb::Sim::unplug(id);
    return 0;
}

const OcprobeCommands registered{
    {"run", "[--mode pull|push] [--realtime N] [--produce P] [--pull Q] [--framerate F] [--fps F] [--seconds S]", run}};

} // namespace
