// Frame skipping from a fresh process: the counter is process-wide.
#include "testkit.h"

#include "aecore_c11.h"

class TestAeCoreSkip : public QObject
{
    Q_OBJECT

private slots:
    void skipsTwoCallsAroundEachMetering()
    {
        C11Call calls[6] = {};
        c11SkipSequence(calls);
        for (const C11Call &c : calls)
            QCOMPARE(c.rc, 0);
        QCOMPARE(float(calls[0].time), 0.012f);
        QCOMPARE(calls[0].gain, 1);
        QCOMPARE(float(calls[1].time), 0.012f);
        QCOMPARE(calls[1].gain, 1);
        // Call 3 meters: the first run puts mean luma 120 at exposure 100,
        // within tolerance, split on the route as about 20 ms in whole line
        // periods at gain 5.
        QVERIFY(calls[2].time > 19.0 && calls[2].time < 20.01);
        const double periods = calls[2].time / 0.012688;
        QVERIFY(qAbs(periods - qRound(periods)) < 1e-3);
        QCOMPARE(calls[2].gain, 5);
        // Calls 4 and 5 skip (their darker frames are not metered)...
        QCOMPARE(calls[3].time, calls[2].time);
        QCOMPARE(calls[3].gain, calls[2].gain);
        QCOMPARE(calls[4].time, calls[2].time);
        QCOMPARE(calls[4].gain, calls[2].gain);
        // ...and call 6 meters the darker frame to a longer exposure.
        QVERIFY(calls[5].time * calls[5].gain > calls[2].time * calls[2].gain);
    }
};

TV_TEST_MAIN(TestAeCoreSkip)
#include "tst_aecore_skip.moc"
