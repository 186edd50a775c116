#pragma once

// A GCam on the loopback test adapter in front of an in-process simulated
// camera, driven by the test as its manager with virtual ticks.

#include "testkit.h"

#include "gcam_transport.h"
#include "gige_checks.h"
#include "simgigecamera.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <QDeadlineTimer>

#include <functional>
#include <future>

using gige::Bytes;

namespace {

// The manager's part, driven by the test with virtual ticks.
class TestHost : public gige::GCamHost
{
public:
    void wake() override { ++wakes; }
    std::uint8_t nextSessionId() override { return ++session; }
    HRESULT enqueueBroadcast(const std::shared_ptr<gige::BCmd> &, const gige::GCam &, bool) override { return E_NOTIMPL; }
    std::uint32_t tick() override { return now; }

    std::atomic<int> wakes{0};
    std::uint8_t session = 0;
    std::atomic<std::uint32_t> now{1000};
};

struct Fixture {
    // The camera as the simulator describes it; streamPort, when given, replaces its stream port.
    explicit Fixture(simgige::SimDescription d = {}, std::uint32_t payload = 1408, std::uint16_t streamPort = 0)
        : sim(std::move(d), "127.0.0.1", 0)
    {
        adapter->local.sin_family = AF_INET;
        adapter->local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        adapter->broadcast = adapter->local;
        adapter->broadcast.sin_port = htons(sim.discoveryPort());
        adapter->bindToDevice = false;
        adapter->mtu = 1500;
        simgige::SimDescription described = sim.model().description();
        if (streamPort)
            described.streamPort = streamPort;
        const Bytes bytes = described.encode();
        info.parse(bytes.data(), bytes.size(), AF_INET);
        gige::fix_simple(info, "127.0.0.1");
        cam = std::make_unique<gige::GCam>(host, adapter, gige::headerSizeOfKind(info.headerKind), payload, info,
                                           nullptr);
    }

    // One manager turn at tick now: readable replies, then queued commands, then retries.
    void turn(std::uint32_t now, int waitMs = 20)
    {
        host.now = now;
        pollfd fd{cam->commandSocket(), POLLIN, 0};
        while (::poll(&fd, 1, waitMs) > 0) {
            cam->onread(now);
            waitMs = 5;
        }
        cam->triggerreq(now);
        cam->check(now);
    }

    // Waits until a caller has queued something: at once when it has, at
    // most 30 s of real time (a loaded machine may start its thread late).
    bool awaitWake(int before)
    {
        QDeadlineTimer deadline(30000);
        while (host.wakes.load() == before && !deadline.hasExpired())
            QTest::qWait(2);
        return host.wakes.load() != before;
    }

    // Events are collected, then handed to then when given.
    HRESULT openSession(gige::GCam::FrameFunction frame = nullptr, gige::GCam::EventFunction then = nullptr)
    {
        const int before = host.wakes.load();
        auto opened = std::async(std::launch::async, [&] { return cam->open(std::move(frame), [this, then](std::uint32_t c, std::int32_t v) {
            {
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.emplace_back(c, v);
            }
            if (then)
                then(c, v);
        }); });
        if (!awaitWake(before))
            return E_FAIL;
        for (std::uint32_t t = host.now; opened.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready; t += 10)
            turn(t);
        return opened.get();
    }

    // Datagrams the camera got on its command port of kind letter (and code, when given).
    std::vector<Bytes> got(char kind, std::int64_t code = -1, int settleMs = 50)
    {
        QTest::qWait(settleMs);
        std::vector<Bytes> out;
        for (const auto &r : sim.received())
            if (r.channel == 'C' && r.bytes.size() >= 4 && r.bytes[3] == kind
                && (code < 0 || (r.bytes.size() >= 12 && gige::readU32(&r.bytes[8]) == std::uint32_t(code))))
                out.push_back(r.bytes);
        return out;
    }

    TestHost host;
    simgige::SimGigeCamera sim;
    std::shared_ptr<gige::GigeAdapter> adapter = std::make_shared<gige::GigeAdapter>();
    gige::GigeCameraInfo info;
    std::unique_ptr<gige::GCam> cam;
    // Events arrive on the manager's or the stream engine's thread.
    std::mutex eventsMutex;
    std::vector<std::pair<std::uint32_t, std::int32_t>> events;
    std::vector<std::pair<std::uint32_t, std::int32_t>> eventsSeen()
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return events;
    }
};

// Until done holds, at most 30 s of real time.
inline bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QTest::qWait(2);
    }
    return done();
}

} // namespace
