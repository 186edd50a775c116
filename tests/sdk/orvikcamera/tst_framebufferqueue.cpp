#include "framebufferqueue.h"
#include "testkit.h"
#include "winclock.h"

#include <thread>

// The bounded queues between a device's workers, on the test clock.
using Orvikcamera::BufferRecord;
using Orvikcamera::FrameBufferQueue;

namespace {

std::vector<uint8_t> bytes(uint8_t v, size_t n)
{
    return std::vector<uint8_t>(n, v);
}

void push(FrameBufferQueue &q, uint8_t v, size_t n = 16)
{
    const auto b = bytes(v, n);
    QVERIFY(q.push(b.data(), uint32_t(n)));
}

} // namespace

class TestFrameBufferQueue : public QObject
{
    Q_OBJECT

private slots:
    void init() { Win::Clock::setScale(0.05); }
    void cleanup() { Win::Clock::setScale(1); }

    // A full queue drops its oldest record: capacity 2 keeps the two newest.
    void fullQueueKeepsTheNewest()
    {
        FrameBufferQueue q;
        q.setCapacity(2);
        for (uint8_t v : {1, 2, 3})
            push(q, v);
        QCOMPARE(q.size(), size_t(2));
        for (uint8_t want : {2, 3}) {
            auto r = q.pop();
            QVERIFY(r);
            QCOMPARE(int(r->data[0]), int(want));
            q.release(std::move(r));
        }
        QCOMPARE(q.size(), size_t(0));
    }

    // An empty pop gives null after 500 ms of the clock; a push during the
    // wait wakes it at once.
    void popWaitsAndWakes()
    {
        FrameBufferQueue q;
        q.setCapacity(5);
        int64_t t0 = Win::Clock::nowMs();
        QVERIFY(!q.pop());
        QVERIFY(Win::Clock::nowMs() - t0 >= FrameBufferQueue::kPopWaitMs - 5);

        Win::Clock::setScale(1);
        std::thread pusher([&] {
            Win::Clock::sleepMs(30);
            push(q, 9);
        });
        t0 = Win::Clock::nowMs();
        auto r = q.pop();
        pusher.join();
        QVERIFY(r);
        QCOMPARE(int(r->data[0]), 9);
        QVERIFY(Win::Clock::nowMs() - t0 < FrameBufferQueue::kPopWaitMs);
    }

    // A record given back and used for another length gets that length;
    // clear leaves nothing queued and no idle record; at most six stay idle.
    void recordsAndPool()
    {
        FrameBufferQueue q;
        q.setCapacity(160);
        push(q, 1, 100);
        auto r = q.pop();
        QCOMPARE(r->size, 100u);
        q.release(std::move(r));
        push(q, 2, 300);
        r = q.pop();
        QCOMPARE(r->size, 300u);
        QCOMPARE(int(r->data[299]), 2);
        q.release(std::move(r));

        for (int i = 0; i < 20; ++i)
            push(q, uint8_t(i));
        std::vector<std::unique_ptr<BufferRecord>> popped;
        while (auto p = q.pop())
            popped.push_back(std::move(p));
        for (auto &p : popped)
            q.release(std::move(p));
        QCOMPARE(q.idleRecords(), size_t(6));
        push(q, 3);
        q.clear();
        QCOMPARE(q.size(), size_t(0));
        QCOMPARE(q.idleRecords(), size_t(0));
        q.release(nullptr);
    }

    // Steady traffic of one length allocates nothing after the warm-up.
    void steadyTrafficAllocatesNothing()
    {
        FrameBufferQueue q;
        q.setCapacity(160);
        auto round = [&] {
            for (int i = 0; i < 4; ++i)
                push(q, uint8_t(i), 262144);
            for (int i = 0; i < 4; ++i)
                q.release(q.pop());
        };
        // Warm-up: the pool's five empty records get their buffers.
        round();
        round();
        const uint64_t warm = q.allocations();
        QVERIFY(warm <= 5);
        for (int i = 0; i < 50; ++i)
            round();
        QCOMPARE(q.allocations(), warm);
    }
};

TV_TEST_MAIN(TestFrameBufferQueue)
#include "tst_framebufferqueue.moc"
