/*
 * Checks the clock scale, the semaphore whose timed waits follow it, and the auto-reset event. The
 * scale is shared by all threads, so init puts it back to 1 before each test and cleanupTestCase
 * does so once more at the end. Tests with waiting threads join them before reading the results,
 * and their long timeouts are there to keep a lost wake-up from hanging the run.
 */
#include "autoresetevent.h"
#include "winclock.h"
#include "semaphore.h"
#include "testkit.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class TestWinSync : public QObject
{
    Q_OBJECT

private slots:
    void init() { Win::Clock::setScale(1); }
    void cleanupTestCase() { Win::Clock::setScale(1); }

    void scaleClamps_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("kept");
        QTest::newRow("below") << 0.0 << 0.001;
        QTest::newRow("negative") << -3.0 << 0.001;
        // NaN compares false with any number, so a clamp made of plain less-than checks could let
        // it through.
        QTest::newRow("nan") << double(NAN) << 0.001;
        QTest::newRow("above") << 4.0 << 1.0;
        QTest::newRow("inside") << 0.25 << 0.25;
    }
    void scaleClamps()
    {
        QFETCH(double, asked);
        QFETCH(double, kept);
        Win::Clock::setScale(asked);
        QCOMPARE(Win::Clock::scale(), kept);
    }

    // A scaled sleep of 3000 clock ms takes a few real ms; the clock advances by
    // at least the slept time and never goes back across scale changes.
    void scaledSleepAdvancesClock()
    {
        // At this scale 3000 clock ms last about 3 real ms.
        Win::Clock::setScale(0.001);
        const int64_t before = Win::Clock::nowMs();
        const auto realBefore = std::chrono::steady_clock::now();
        Win::Clock::sleepMs(3000);
        const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - realBefore)
                                .count();
        const int64_t after = Win::Clock::nowMs();
        QVERIFY(after - before >= 3000);
        // The bound leaves room for a busy machine and is still well below the 3000 ms of an
        // unscaled sleep.
        QVERIFY(realMs < 1000);
        Win::Clock::setScale(1);
        // The clock has to carry on from the value reached at the fast scale. Counting the few
        // real ms at scale 1 instead would put it back by almost 3000.
        QVERIFY(Win::Clock::nowMs() >= after);
    }

    // One shared scale: another thread's waits run scaled as well.
    void scaleAppliesToAllThreads()
    {
        Win::Clock::setScale(0.001);
        Win::Semaphore sem;
        std::atomic<bool> timedOut{false};
        const auto realBefore = std::chrono::steady_clock::now();
        // Nothing releases the semaphore, so the wait must time out: 5000 clock ms at 0.001 are
        // about 5 real ms, far under the 2 s checked below.
        std::thread t([&] { timedOut = !sem.wait(5000); });
        t.join();
        QVERIFY(timedOut);
        QVERIFY(std::chrono::steady_clock::now() - realBefore < std::chrono::seconds(2));
    }

    void semaphoreCounts()
    {
        // Starts at 1 with a maximum of 3. release(2) brings it to 3, the two refused releases
        // change nothing, tryWait leaves 2, and drain takes those and returns their number.
        Win::Semaphore sem(1, 3);
        QCOMPARE(sem.count(), 1);
        QVERIFY(sem.release(2));
        QVERIFY(!sem.release(1)); // would pass the maximum
        QVERIFY(!sem.release(0));
        QCOMPARE(sem.count(), 3);
        QVERIFY(sem.tryWait());
        QCOMPARE(sem.drain(), 2);
        QVERIFY(!sem.tryWait());
        QVERIFY(!sem.wait(0));
    }

    // Every release lets exactly one waiter through; none is lost or doubled.
    void semaphoreWakesEachWaiterOnce()
    {
        Win::Semaphore sem;
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (sem.wait(10000))
                    ++passed;
            });
        // A release may come before its waiter has reached wait. The count keeps it, so the order
        // in which the threads start does not matter.
        for (int i = 0; i < 8; ++i)
            QVERIFY(sem.release());
        for (auto &t : threads)
            t.join();
        QCOMPARE(passed.load(), 8);
        QCOMPARE(sem.count(), 0);
    }

    void autoResetLetsOneThrough()
    {
        Win::AutoResetEvent ev;
        QVERIFY(!ev.wait(0));
        ev.set();
        ev.set(); // not counted
        QVERIFY(ev.isSet());
        // A wait that succeeds also clears the event, so the second wait fails although set was
        // called twice.
        QVERIFY(ev.wait(0));
        QVERIFY(!ev.isSet());
        QVERIFY(!ev.wait(0));

        Win::AutoResetEvent initial(true);
        // The event was created set; without the reset the wait below would succeed.
        initial.reset();
        QVERIFY(!initial.wait(0));
    }

    void autoResetWakesWaiter()
    {
        Win::AutoResetEvent ev;
        std::atomic<bool> woke{false};
        std::thread t([&] { woke = ev.wait(10000); });
        // This may run before the thread waits. The event stays set until a wait takes it, so the
        // thread gets through in either order.
        ev.set();
        t.join();
        QVERIFY(woke);
        QVERIFY(!ev.isSet());
    }
};

TV_TEST_MAIN(TestWinSync)
#include "tst_winsync.moc"
