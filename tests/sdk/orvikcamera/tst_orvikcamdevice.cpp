#include "orvikcamdevice.h"
#include "testkit.h"
#include "winclock.h"

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using Orvikcamera::OrvikcamDevice;
using Orvikcamera::Worker;

namespace {

void frameA(const unsigned char *, int, int, int, void *) {}
void frameB(const unsigned char *, int, int, int, void *) {}
void bbl(int *, int *, int *, void *) {}

std::shared_ptr<OrvikcamDevice> makeDevice()
{
    auto d = std::make_shared<OrvikcamDevice>();
    d->self = d;
    return d;
}

// A worker body that blocks until released.
struct Latch
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> entered{false};
    void block()
    {
        entered = true;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

class TestOrvikcamDevice : public QObject
{
    Q_OBJECT

private slots:
    void init() { Win::Clock::setScale(0.01); }
    void cleanup() { Win::Clock::setScale(1); }

    // A reader never sees one setter's function with another's context.
    void callbackAndContextReadAsPair()
    {
        auto d = makeDevice();
        int ctxA = 0, ctxB = 0;
        std::atomic<bool> done{false};
        std::atomic<int> reads{0};
        // The writer goes on until the reader has read a while: on a loaded
        // machine the reader may start only after 20000 writes.
        std::thread writer([&] {
            for (int i = 0; i < 20000 || reads.load() < 1000; ++i) {
                const bool a = i % 2 == 0;
                d->setCallback([a](OrvikcamDevice::Callbacks &c) { c.frame = a ? frameA : frameB; },
                               a ? &ctxA : &ctxB);
            }
            done = true;
        });
        int torn = 0;
        while (!done) {
            const OrvikcamDevice::Callbacks c = d->callbacks();
            ++reads;
            if (c.frame && (c.frame == frameA) != (c.context == &ctxA))
                ++torn;
        }
        writer.join();
        QCOMPARE(torn, 0);
        QVERIFY(reads > 0);
    }

    // The context of the last setter serves every callback of the device.
    void lastContextWins()
    {
        auto d = makeDevice();
        int first = 0, second = 0;
        d->setCallback([](OrvikcamDevice::Callbacks &c) { c.frame = frameA; }, &first);
        d->setCallback([](OrvikcamDevice::Callbacks &c) { c.bbl = bbl; }, &second);
        const OrvikcamDevice::Callbacks c = d->callbacks();
        QVERIFY(c.frame == &frameA);
        QVERIFY(c.bbl == &bbl);
        QCOMPARE(c.context, static_cast<void *>(&second));
    }

    // A worker stuck past the exit bound: ending reports the overrun within the
    // bound, the device lives on for that worker and goes when it ends.
    void overrunWorkerKeepsDevice()
    {
        Latch latch;
        std::weak_ptr<OrvikcamDevice> weak;
        {
            auto d = makeDevice();
            weak = d;
            d->setWorkerBody(Worker::Frame, [&latch] { latch.block(); });
            QVERIFY(d->startWorkers());
            d->runWorker(Worker::Frame);
            QVERIFY(waitUntil([&] { return latch.entered.load(); }));
            QElapsedTimer t;
            t.start();
            QVERIFY(!d->endWorkers());
            QVERIFY(t.elapsed() < 5000); // bounded: 3 s of the clock at 0.01
            QVERIFY(d->isRunning(Worker::Frame));
            QVERIFY(!d->isRunning(Worker::ImageReader));
            QVERIFY(!d->isRunning(Worker::AeSender));
        }
        QVERIFY(!weak.expired());
        latch.release();
        QVERIFY(waitUntil([&] { return weak.expired(); }));
    }

    // Without an overrun every worker ends and nothing else holds the device.
    void endedWorkersReleaseDevice()
    {
        std::weak_ptr<OrvikcamDevice> weak;
        {
            auto d = makeDevice();
            weak = d;
            QVERIFY(d->startWorkers());
            for (Worker w : {Worker::ImageReader, Worker::StatsReader, Worker::AeSender, Worker::Reassembly,
                             Worker::Frame})
                QVERIFY(d->isRunning(w));
            QVERIFY(d->endWorkers());
            QVERIFY(!d->isRunning(Worker::Frame));
        }
        QVERIFY(weak.expired());
    }
};

TV_TEST_MAIN(TestOrvikcamDevice)
#include "tst_orvikcamdevice.moc"
