#pragma once

// A GCam on the loopback test adapter in front of an in-process simulated
// camera, driven by the test as its manager with virtual ticks.

#include "testkit.h"

#include "gcam_transport.h"
#include "gige_checks.h"
#include "simgigecamera.h"
#include "winclock.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <functional>
#include <future>
#include <thread>

using gige::Bytes;

namespace {

// The manager's part, driven by the test with virtual ticks.
class TestHost : public gige::GCamHost
{
public:
    TestHost() = default;
    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;
    ~TestHost() override
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    void wake() override
    {
        ++wakes;
        const std::uint64_t one = 1;
        if (wakeFd >= 0)
            (void)!::write(wakeFd, &one, sizeof one);
    }
    // Readable while a wake has not been taken.
    void takeWakes()
    {
        std::uint64_t count = 0;
        if (wakeFd >= 0)
            (void)!::read(wakeFd, &count, sizeof count);
    }
    std::uint8_t nextSessionId() override { return ++session; }
    HRESULT enqueueBroadcast(const std::shared_ptr<gige::BCmd> &, const gige::GCam &, bool) override { return E_NOTIMPL; }
    std::uint32_t tick() override { return now; }

    std::atomic<int> wakes{0};
    std::uint8_t session = 0;
    std::atomic<std::uint32_t> now{1000};
    int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
};

struct Fixture {
    // The camera as the simulator describes it; streamPort, when given, replaces its stream port.
    explicit Fixture(simgige::SimDescription d = {}, std::uint32_t payload = 1408, std::uint16_t streamPort = 0)
        : sim(std::move(d), "127.0.0.1", 0)
    {
        // The SDK waits 90 ms for a reply: the camera must be serving first.
        sim.waitServing(30000);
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

    // One manager turn at tick now: readable replies, then queued commands,
    // then retries. Time moves on only after the camera has taken (and
    // answered) what went out before, however late a loaded machine runs its
    // thread, so retries come from ticks alone.
    void turn(std::uint32_t now, int waitMs = 20)
    {
        awaitCamera();
        host.now = now;
        pollfd fd{cam->commandSocket(), POLLIN, 0};
        while (::poll(&fd, 1, waitMs) > 0) {
            cam->onread(now);
            waitMs = 5;
        }
        cam->triggerreq(now);
        cam->check(now);
    }

    // Until the camera has handled every datagram sent to it, at most 30 s of real time.
    void awaitCamera()
    {
        QDeadlineTimer deadline(30000);
        while (!sim.commandsTaken() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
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

    // Runs call on a thread of its own while this thread serves as the
    // manager without pause, as the real one does: a queued command goes out
    // when its caller wakes the manager, a reply is read as soon as it lands,
    // and ticks follow Win::Clock, the clock the caller's wait is bounded by;
    // a command the camera has not yet handled is not sent again.
    // Returns what call returned.
    template <typename Call>
    auto serve(Call call)
    {
        auto done = std::async(std::launch::async, std::move(call));
        const std::uint32_t base = host.now;
        const std::int64_t started = Win::Clock::nowMs();
        pollfd fds[2] = {{cam->commandSocket(), POLLIN, 0}, {host.wakeFd, POLLIN, 0}};
        while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            const std::uint32_t now = base + std::uint32_t(Win::Clock::nowMs() - started);
            host.now = now;
            host.takeWakes();
            cam->triggerreq(now);
            if (::poll(fds, 2, 2) > 0 && (fds[0].revents & POLLIN)) {
                pollfd readable{cam->commandSocket(), POLLIN, 0};
                do
                    cam->onread(now);
                while (::poll(&readable, 1, 0) > 0);
            }
            // No retry while the camera still has the command to answer.
            if (sim.commandsTaken())
                cam->check(now);
        }
        return done.get();
    }

    // Events are collected, then handed to then when given.
    HRESULT openSession(gige::GCam::FrameFunction frame = nullptr, gige::GCam::EventFunction then = nullptr)
    {
        return serve([&] {
            return cam->open(std::move(frame), [this, then](std::uint32_t c, std::int32_t v) {
                {
                    std::lock_guard<std::mutex> lock(eventsMutex);
                    events.emplace_back(c, v);
                }
                if (then)
                    then(c, v);
            });
        });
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
