// Suspended threads (nothing runs before resume, a never-resumed thread ends
// unrun, ids unique and seen inside) and the per-window message queues.

#include "winclock.h"
#include "winthread.h"

#include <QtTest>

#include <atomic>

class TestWinThread : public QObject
{
    Q_OBJECT

private slots:
    void runsOnlyAfterResume()
    {
        std::atomic<int> ran{0};
        std::atomic<std::uint32_t> inside{0};
        auto t = Win::Thread::createSuspended([&] {
            // Stored from inside the thread, so that it can be compared with t->id() after the
            // join.
            inside = Win::GetCurrentThreadId();
            ++ran;
        });
        QVERIFY(t);
        QVERIFY(t->id() != 0);
        // Gives a thread that wrongly started at once 20 ms to show itself before the counter is
        // read.
        QTest::qWait(20);
        QCOMPARE(ran.load(), 0);
        QVERIFY(!t->finished());
        t->resume();
        QVERIFY(t->join(60000));
        QCOMPARE(ran.load(), 1);
        QCOMPARE(inside.load(), t->id());
        QVERIFY(Win::GetCurrentThreadId() != t->id());
        t->setPriority(Win::ThreadPriority::AboveNormal); // best effort, after the end too
    }

    void neverResumedEndsUnrun()
    {
        std::atomic<int> ran{0};
        {
            auto t = Win::Thread::createSuspended([&] { ++ran; });
            // Joining a thread that is still suspended succeeds and ends it without running the
            // body.
            QVERIFY(t->join(60000));
        }
        {
            auto t = Win::Thread::createSuspended([&] { ++ran; });
        } // destroyed suspended
        QCOMPARE(ran.load(), 0);
    }

    void joinIsBounded()
    {
        // Declared before the thread object because the body reads it by reference until it ends.
        std::atomic<bool> release{false};
        auto t = Win::Thread::createSuspended([&] {
            while (!release)
                QThread::msleep(1);
        });
        t->resume();
        // The body loops until release is set, so a join with no waiting time must report false.
        // It leaves the thread running and able to be joined again.
        QVERIFY(!t->join(0));
        release = true;
        QVERIFY(t->join(60000));
        QVERIFY(t->finished());
    }

    void postedMessages()
    {
        // The addresses of two locals serve as window handles; the queues need them to be distinct
        // and not null.
        int a = 0, b = 0;
        QVERIFY(!Win::PostMessageW(nullptr, 0x400, 4, 0));
        QVERIFY(Win::PostMessageW(&a, 0x400, 4, 0));
        QVERIFY(Win::PostMessageW(&b, 0x401, 5, 0));
        QVERIFY(Win::PostMessageW(&a, 0x400, 0x81, 0));
        // Takes the messages for a in the order they were posted and removes them. The one for b,
        // posted between the two, stays until b is drained.
        const auto first = Win::drainPostedMessages(&a);
        QCOMPARE(int(first.size()), 2);
        QCOMPARE(first[0].wParam, std::uintptr_t(4));
        QCOMPARE(first[1].wParam, std::uintptr_t(0x81));
        QCOMPARE(first[1].window, static_cast<Win::HWND>(&a));
        QVERIFY(Win::drainPostedMessages(&a).empty());
        QCOMPARE(int(Win::drainPostedMessages(&b).size()), 1);
    }
};

QTEST_GUILESS_MAIN(TestWinThread)
#include "tst_winthread.moc"
