/*
 * Checks the Win layer's waits, scaled clock, per-thread last error and module table. One clock
 * scale, set before the first case, is shared by the waits and sleeps, so long timeouts pass
 * quickly. The wait cases build local events, set some of them and compare the index or error code
 * that waitForMultiple answers. The module case works on a shared table, so it undoes each hiding
 * before it goes on to the next check.
 */
#include "manualresetevent.h"
#include "winapi.h"
#include "winclock.h"
#include "winlibrary.h"

#include <QtTest>

#include <thread>

using Win::ManualResetEvent;

namespace {
int answer42()
{
    return 42;
}
} // namespace

class TestWinWaits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Win::Clock::setScale(0.01); }

    // A manual-reset event stays set for every waiter until reset.
    void manualResetStaysSet()
    {
        ManualResetEvent e;
        QVERIFY(!e.wait(10));
        e.set();
        QVERIFY(e.wait(0));
        QVERIFY(e.wait(0));
        e.reset();
        QVERIFY(!e.isSet());
    }

    void waitAnyAll_data()
    {
        QTest::addColumn<int>("setMask");
        QTest::addColumn<bool>("all");
        QTest::addColumn<int>("expected");
        QTest::newRow("any, none set") << 0 << false << Win::kWaitTimeout;
        // Bits are list indexes: 0b110 sets b and c, and the lower index, 1, is the answer.
        QTest::newRow("any, lowest of two") << 0b110 << false << 1;
        QTest::newRow("all, two of three") << 0b011 << true << Win::kWaitTimeout;
        QTest::newRow("all, every one") << 0b111 << true << 0;
    }
    void waitAnyAll()
    {
        QFETCH(int, setMask);
        QFETCH(bool, all);
        QFETCH(int, expected);
        ManualResetEvent a, b, c;
        ManualResetEvent *list[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i)
            if (setMask & (1 << i))
                list[i]->set();
        // Timed on the same scaled clock as the wait, so the 500 ms bound holds whatever the
        // scale.
        const int64_t t0 = Win::Clock::nowMs();
        QCOMPARE(Win::waitForMultiple(list, 3, all, 500), expected);
        if (expected == Win::kWaitTimeout)
            QVERIFY(Win::Clock::nowMs() - t0 >= 500);
    }

    void waitWakesOnSetFromAnotherThread()
    {
        ManualResetEvent a, b;
        ManualResetEvent *list[] = {&a, &b};
        std::thread t([&] {
            Win::Clock::sleepMs(50);
            b.set();
        });
        // Nobody sets a, so the answer must be 1, the index of b.
        QCOMPARE(Win::waitForMultiple(list, 2, false, -1), 1);
        t.join();
    }

    void badWaitsFail()
    {
        ManualResetEvent a;
        ManualResetEvent *list[] = {&a, nullptr};
        QCOMPARE(Win::waitForMultiple(list, 2, false, 0), Win::kWaitFailed);
        QCOMPARE(Win::waitForMultiple(list, 0, false, 0), Win::kWaitFailed);
    }

    void tickAndSleepOnClock()
    {
        const uint32_t t0 = Win::GetTickCount();
        Win::Sleep(1000); // 10 ms of real time at this scale
        QVERIFY(Win::GetTickCount() - t0 >= 1000);
        Win::SetLastError(121);
        uint32_t other = 0;
        // The thread is joined before other is read, so its write has finished. It must see 0
        // while this thread keeps 121, as the error belongs to the thread that set it.
        std::thread([&] { other = Win::GetLastError(); }).join();
        QCOMPARE(Win::GetLastError(), 121u);
        QCOMPARE(other, 0u);
    }

    // LoadLibraryW / GetProcAddress by name, with the hiding knobs.
    void moduleTable()
    {
        Win::registerModule("Test.dll", {{"Answer", reinterpret_cast<Win::ProcAddress>(answer42)}});
        Win::ModuleHandle m = Win::loadLibrary(u"TEST.DLL");
        QVERIFY(m);
        // Registered as Answer and asked for as answer: the lookup ignores case, as it does for
        // the module name above.
        auto f = reinterpret_cast<int (*)()>(Win::getProcAddress(m, "answer"));
        QVERIFY(f);
        QCOMPARE(f(), 42);
        QVERIFY(!Win::getProcAddress(m, "Missing"));
        Win::hideEntry("Test.dll", "Answer", true);
        QVERIFY(!Win::getProcAddress(m, "Answer"));
        Win::hideEntry("Test.dll", "Answer", false);
        Win::hideEntry("test.dll", "", true);
        QVERIFY(!Win::loadLibrary(u"Test.dll"));
        Win::hideEntry("test.dll", "", false);
        QVERIFY(Win::loadLibrary(u"Test.dll"));
        QVERIFY(!Win::loadLibrary(u"Other.dll"));
    }
};

QTEST_GUILESS_MAIN(TestWinWaits)
#include "tst_winwaits.moc"
