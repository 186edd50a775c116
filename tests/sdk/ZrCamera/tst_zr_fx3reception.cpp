// The FX3 stream through the capture object's threads against the simulated
// camera: frames received, analysed and assembled, faults counted, answers
// found in the stream, and the threads' stop.
#include "fx3capture.h"
#include "fx3simfixture.h"
#include "testkit.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kWidth = 100, kHeight = 50; // 5000 bytes: five packets a frame
// One byte per pixel. This is also the size given to setFrameSize, against which a frame counts as
// complete.
constexpr uint32_t kFrameBytes = uint32_t(kWidth) * kHeight;

// Polls cond for at most ms of Win::Clock.
bool waitUntil(const std::function<bool()> &cond, int64_t ms = 200000)
{
    const int64_t end = Win::Clock::nowMs() + ms;
    // The condition is tested before the deadline, so one that already holds returns without a
    // sleep. The limit is in clock milliseconds, so the real time it allows depends on setScale.
    while (!cond()) {
        if (Win::Clock::nowMs() > end)
            return false;
        Win::Clock::sleepMs(5);
    }
    return true;
}

uint32_t completeFrames(Fx3::Capture &c)
{
    uint32_t complete = 0;
    c.frames().frameCounts(&complete, nullptr);
    return complete;
}

} // namespace

class TestZrFx3Reception : public QObject
{
    Q_OBJECT

    int m_id = 0;

    // Leaves the camera plugged in and the capture grabbing, but no stream running, so that a test
    // can set its fault knobs before startStream. A failure comes back as null, since QVERIFY in a
    // helper would only leave the helper.
    std::shared_ptr<Usb::ZrFx3Model> startGrab(Fx3::Capture &capture, uint64_t frames)
    {
        auto model = plugFx3Camera(&m_id);
        model->setFrameGeometry(kWidth, kHeight, 3);
        model->setFrameLimit(frames);
        if (capture.open(0) != 0)
            return nullptr;
        // 1048576 bytes are 1024 packets, far more than the five of one frame.
        capture.setRequestLength(1048576);
        if (capture.frames().setFrameSize(kFrameBytes) != 0)
            return nullptr;
        // Short frames are let through as well, which gives the incomplete flag checked in
        // frames() a meaning.
        capture.frames().setDeliverIncomplete(true);
        capture.setGrabbing(true);
        return model;
    }

    // The camera is set acquiring before the notify, so whatever the notify sets off finds it
    // already streaming. m_id must have been set by startGrab.
    void startStream(Usb::ZrFx3Model &model)
    {
        model.setAcquiring(true);
        Usb::Sim::notify(m_id);
    }

    // A paced stream until n complete frames were counted.
    bool streamUntil(Fx3::Capture &capture, Usb::ZrFx3Model &model, uint32_t n)
    {
        model.setFramePeriodMs(10);
        startStream(model);
        // The stream runs on while this polls, so the count may already be past n; callers can't
        // rely on an exact number.
        return waitUntil([&] { return completeFrames(capture) >= n; });
    }

private slots:
    void initTestCase() { startFx3Simulation(); }
    void cleanup()
    {
        Usb::Sim::unplugAll();
        // Puts back the fast clock after the tests that switch to real time, also when one of them
        // stopped at a failed check.
        Win::Clock::setScale(0.01);
    }

    void frames_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("shortPackets");
        QTest::addColumn<int>("tail");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("plain") << 1000 << 0 << 0 << 0;
        // The field claims 1200 bytes where a packet holds 1000 image bytes. The frames must still
        // come out byte for byte the same.
        QTest::newRow("payload-field-1200") << 1200 << 0 << 0 << 0;
        QTest::newRow("short-transfers") << 1000 << 3 << 100 << 0;  // a frame spans two slots
        QTest::newRow("one-packet-transfers") << 1000 << 1 << 0 << 0; // five slots a frame
        // 30 ms per transfer is slower than the 20 ms frame period but well below the receive
        // thread's 100 ms wait.
        QTest::newRow("slow-bulk-in") << 1000 << 0 << 0 << 30;
    }

    // Compares five delivered frames byte by byte, then waits for the count to show that all 20
    // frames arrived whole.
    void frames()
    {
        QFETCH(int, field);
        QFETCH(int, shortPackets);
        QFETCH(int, tail);
        QFETCH(int, delayMs);
        // Exact counts: real time, so that a loaded machine never stretches a
        // transfer past the receive thread's 100 ms wait.
        Win::Clock::setScale(1);
        Fx3::Capture capture;
        auto model = startGrab(capture, 20);
        QVERIFY(model);
        model->setPayloadField(uint16_t(field));
        model->setShortTransfers(shortPackets, tail);
        model->setBulkInDelayMs(delayMs);
        model->setFramePeriodMs(20); // paced, so that waits see frames
        startStream(*model);
        int checked = 0;
        while (checked < 5) {
            Fx3::DeliveredFrame frame;
            const int rc = capture.waitFrame(100000, &frame);
            QCOMPARE(rc, 0);
            QCOMPARE(frame.length, kFrameBytes);
            QVERIFY(!frame.incomplete);
            QCOMPARE(frame.width, uint32_t(kWidth));
            QCOMPARE(frame.height, uint32_t(kHeight));
            QCOMPARE(frame.pixelFormat, uint32_t(3));
            // Delivered frames are numbered from 1 and the model's from 0, so number 1 is compared
            // with model->frame(0). The check also keeps the subtraction from wrapping.
            QVERIFY(frame.number >= 1);
            const auto expected = model->frame(frame.number - 1);
            QVERIFY(std::equal(expected.begin(), expected.end(), frame.data));
            ++checked;
        }
        const bool all = waitUntil([&] { return completeFrames(capture) == 20; });
        // The counts are printed before the check fails, since QVERIFY alone would not say whether
        // frames were missing or incomplete.
        if (!all) {
            uint32_t c = 0, i = 0;
            capture.frames().frameCounts(&c, &i);
            qWarning("complete %u incomplete %u sent %llu", c, i, (unsigned long long)model->framesSent());
        }
        QVERIFY(all);
        // Starts at 1 so that a call which wrote nothing would fail the later comparison with 0.
        uint32_t incomplete = 1;
        capture.frames().frameCounts(nullptr, &incomplete);
        QCOMPARE(model->framesSent(), uint64_t(20));
        float fps = -1;
        // A result of 1 means that new rates were worked out. The next call comes too soon for
        // another set and gets 0.
        QVERIFY(waitUntil([&] { return capture.frameRates(&fps, nullptr, nullptr) == 1; }));
        QVERIFY(fps > 0);
        QCOMPARE(capture.frameRates(&fps, nullptr, nullptr), 0); // within 500 ms
        QCOMPARE(incomplete, uint32_t(0));
        QCOMPARE(capture.close(), 0);
        // After close the number of exited threads equals the number of threads, so none is left
        // running.
        QCOMPARE(capture.exitedThreads(), Fx3::Capture::kThreadCount);
    }

    void lostLeadersAndTrailers_data()
    {
        QTest::addColumn<int>("loseLeader");
        QTest::addColumn<int>("loseTrailer");
        QTest::addColumn<int>("complete");
        QTest::addColumn<int>("incomplete");
        // 12 frames; every third loses its leader (2, 5, 8, 11: too short) or
        // trailer (2, 5, 8 cut at the next leader; 11 still waits).
        QTest::newRow("lose-leader-every-3") << 3 << 0 << 8 << 4;
        QTest::newRow("lose-trailer-every-3") << 0 << 3 << 8 << 3;
    }

    void lostLeadersAndTrailers()
    {
        QFETCH(int, loseLeader);
        QFETCH(int, loseTrailer);
        QFETCH(int, complete);
        QFETCH(int, incomplete);
        Win::Clock::setScale(1);
        Fx3::Capture capture;
        auto model = startGrab(capture, 12);
        QVERIFY(model);
        model->setFramePeriodMs(5);
        model->setLoseLeaderEvery(loseLeader);
        model->setLoseTrailerEvery(loseTrailer);
        startStream(*model);
        uint32_t c = 0, i = 0;
        // Both counts have to match in the same poll; either one alone may pass through its
        // expected value while the other is still behind.
        QVERIFY(waitUntil([&] {
            capture.frames().frameCounts(&c, &i);
            return int(c) == complete && int(i) == incomplete;
        }));
        // The wait shows that the counts have settled. In the lost-trailer row the last frame must
        // stay uncounted and not turn up late as a fourth incomplete one.
        Win::Clock::sleepMs(200);
        capture.frames().frameCounts(&c, &i);
        QCOMPARE(int(c), complete);
        QCOMPARE(int(i), incomplete);
    }

    void answersInTheStream()
    {
        Fx3::Capture capture;
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        // The stream has to be running before the first command, so that the answers come in among
        // image packets.
        QVERIFY(streamUntil(capture, *model, 2));
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> answer(Fx3::kAnswerBytes, 0);
            // The block is passed on without a seal. The camera leaves a block with a wrong check
            // unanswered, so transactRetry has to see to the check itself.
            Fx3::Block block = Fx3::makeReadDsnBlock();
            QCOMPARE(capture.transactRetry(block.data(), answer.data(), 400, 3), 0);
            // The DSN 0x0000012300ABCDEF starts at answer byte 5, lowest byte first: EF, CD, AB,
            // 00, and then 0x23 at byte 9.
            QCOMPARE(int(answer[5]), 0xEF);
            QCOMPARE(int(answer[9]), 0x23);
        }
        // A flag left set would have the threads go on looking for an answer that was already
        // handed over.
        QVERIFY(!capture.responseExpected());
        // Frames keep arriving whole around the answers.
        const uint32_t before = completeFrames(capture);
        // Counts from the value just read, so three frames must have been completed after the last
        // answer.
        QVERIFY(waitUntil([&] { return completeFrames(capture) >= before + 3; }));
        uint32_t incomplete = 1;
        capture.frames().frameCounts(nullptr, &incomplete);
        QCOMPARE(incomplete, uint32_t(0));
    }

    void silenceRecovers()
    {
        // No stream while grabbing: every 100 ms the receive thread resets the port.
        Fx3::Capture capture;
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        // The count is taken after opening, so resets made up to then don't matter. Two more show
        // that the reset is repeated for as long as the silence lasts.
        const int resets = Usb::Sim::resetCount(m_id);
        QVERIFY(waitUntil([&] { return Usb::Sim::resetCount(m_id) >= resets + 2; }));
        // The resets must leave the capture usable: once the camera starts, frames arrive without
        // a new open.
        QVERIFY(streamUntil(capture, *model, 3));
    }

    void unplugMidStream()
    {
        Fx3::Capture capture;
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        QVERIFY(streamUntil(capture, *model, 2));
        Usb::Sim::unplug(m_id);
        Win::Clock::sleepMs(500);
        Fx3::DeliveredFrame frame;
        // The result is 1 when the time runs out while grabbing is still on; with grabbing off the
        // same call gives 8192.
        QCOMPARE(capture.waitFrame(300, &frame), 1);
        // With the device gone, close must still succeed and bring its threads to an end.
        QCOMPARE(capture.close(), 0);
        QCOMPARE(capture.exitedThreads(), Fx3::Capture::kThreadCount);
        QVERIFY(!capture.isOpen());
    }

    void grabbingOff()
    {
        Fx3::Capture capture;
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        QVERIFY(streamUntil(capture, *model, 2));
        capture.setGrabbing(false);
        // The frame count is back at 0 by the time setGrabbing returns, without any wait.
        QCOMPARE(completeFrames(capture), uint32_t(0));
        Fx3::DeliveredFrame frame;
        QCOMPARE(capture.waitFrame(100, &frame), 8192);
        // Idle: the receive thread stops asking, so the camera's frames stay unsent.
        Win::Clock::sleepMs(100);
        // The count is read after a pause, so that a request already under way can end. The one
        // extra frame allowed below covers one that was just being started.
        const uint64_t sent = model->framesStarted();
        Win::Clock::sleepMs(300);
        QVERIFY(model->framesStarted() <= sent + 1);
        QCOMPARE(completeFrames(capture), uint32_t(0));
        // And on again.
        capture.setGrabbing(true);
        // The count began again at 0, so these two frames must be new ones.
        QVERIFY(waitUntil([&] { return completeFrames(capture) >= 2; }));
    }

    void stopAndRestart()
    {
        Fx3::Capture capture;
        // Stopping without threads succeeds, while starting them without an open device is
        // refused.
        QCOMPARE(capture.stopThreads(), 0); // never started
        QCOMPARE(capture.startThreads(), int(Fx3::kNotOpen));
        QVERIFY(!Fx3::Capture::timeCriticalThreads()); // real-time threads only when asked
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        QVERIFY(streamUntil(capture, *model, 1));
        QCOMPARE(capture.open(0), 0); // a new open joins the old threads first
        capture.setGrabbing(true);
        QVERIFY(waitUntil([&] { return completeFrames(capture) >= 1; }));
        // A request longer than a slot is cut to the slot's size: 8 MiB asked for reads back as
        // kSlotBytes.
        capture.setRequestLength(8 * 1024 * 1024);
        QCOMPARE(capture.requestLength(), Fx3::Capture::kSlotBytes);
    }
    // A worker held past the stop request: the poll gives up after 1000 ms
    // of the clock, and close waits for it before freeing anything (the held
    // receive thread still gives its slots back and aborts its endpoint).
    void workerThatOutlivesTheStop()
    {
        // Order matters here: the lock, flags and closer are declared before the capture and so
        // outlive it, because its held thread still uses them through the hook.
        std::mutex m;
        std::condition_variable cv;
        bool held = false, released = false;
        std::atomic<bool> closed{false};
        std::thread closer;
        Fx3::Capture capture;
        // Declared after the capture and so destroyed before it. A failed check returns early, and
        // without this the held worker would never be let go and a joinable closer would end the
        // program.
        struct Release
        {
            std::function<void()> run;
            ~Release() { run(); }
        } release{[&] {
            {
                // The flag changes under the mutex, so a worker about to wait can't miss the
                // wake-up.
                std::lock_guard<std::mutex> l(m);
                released = true;
            }
            cv.notify_all();
            // The join is done without the mutex, which the worker needs to leave its wait; close
            // in turn waits for that worker. Once joined the thread is no longer joinable, so a
            // second run from the destructor does nothing.
            if (closer.joinable())
                closer.join();
        }};
        capture.setStopHookForTest([&] {
            std::unique_lock<std::mutex> l(m);
            held = true;
            cv.notify_all();
            // With the condition in the wait, a worker that gets here after the release passes
            // straight through.
            cv.wait(l, [&] { return released; });
        });
        auto model = startGrab(capture, 0);
        QVERIFY(model);
        QVERIFY(streamUntil(capture, *model, 2));

        const int64_t t0 = Win::Clock::nowMs();
        // The stop reports success even though one worker is still inside the hook.
        QCOMPARE(capture.stopThreads(), 0);
        QVERIFY(Win::Clock::nowMs() - t0 >= 1000);
        {
            std::unique_lock<std::mutex> l(m);
            // Waits in real time, not on the scaled clock, until a worker is known to be held.
            QVERIFY(cv.wait_for(l, std::chrono::seconds(30), [&] { return held; }));
        }
        // The other threads must leave on their own; only the held one is missing from the count.
        QVERIFY(waitUntil([&] { return capture.exitedThreads() == Fx3::Capture::kThreadCount - 1; }));

        // close blocks until the worker is let go, and it is this test's thread that lets it go,
        // so close needs a thread of its own.
        closer = std::thread([&] {
            capture.close();
            closed = true;
        });
        // Five times the 1000 ms after which stopThreads gave up, so close is seen to wait without
        // that limit.
        Win::Clock::sleepMs(5000);
        QVERIFY(!closed);
        QVERIFY(capture.isOpen());
        QCOMPARE(capture.exitedThreads(), Fx3::Capture::kThreadCount - 1);

        // Runs the release by hand. It joins the closer, so closed and the thread count are final
        // when they are checked.
        release.run();
        QVERIFY(closed);
        QVERIFY(!capture.isOpen());
        QCOMPARE(capture.exitedThreads(), Fx3::Capture::kThreadCount);
    }
};

TV_TEST_MAIN(TestZrFx3Reception)
#include "tst_zr_fx3reception.moc"
