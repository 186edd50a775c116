/*
 * Checks the band pool that splits an image's rows and runs a job once per band. One pool is
 * driven through setBands and then either through runBands, with a callback that records what ran,
 * or through split, whose row boundaries are inspected. setBands comes first in each test, since
 * the band count it leaves bounds the later results.
 */
#include "testkit.h"

#include "bandpool.h"

#include <atomic>
#include <thread>
#include <vector>

using orvikcam::BandPool;

class TstBandPool : public QObject
{
    Q_OBJECT

private slots:
    void everyBandRunsOnce_data();
    void everyBandRunsOnce();
    void splitCoversRowsOnEvenStarts_data();
    void splitCoversRowsOnEvenStarts();
    void noThreadsWithOneBand();
};

void TstBandPool::everyBandRunsOnce_data()
{
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("count");
    for (int bands : {0, 1, 2, 4})
        for (int count : {1, 3, 4, 9})
            QTest::newRow(qPrintable(QStringLiteral("bands%1-jobs%2").arg(bands).arg(count))) << bands << count;
}

// Also the count above the pool's threads: the extra bands are shared out, not lost.
void TstBandPool::everyBandRunsOnce()
{
    QFETCH(int, bands);
    QFETCH(int, count);
    BandPool pool;
    pool.setBands(bands);
    QVERIFY(pool.bands() >= 1 && pool.bands() <= BandPool::kMaxBands);
    for (int frame = 0; frame < 50; ++frame) {
        const std::size_t jobs = std::size_t(count);
        // The counters start at zero for each frame while the pool is reused 50 times. They are
        // atomic because bands may run on different threads, and comparing with exactly 1 catches
        // both a lost band and a repeated one.
        std::vector<std::atomic<int>> runs(jobs);
        auto job = [&](int band) { runs[std::size_t(band)].fetch_add(1); };
        orvikcam::runBands(pool, count, job);
        for (int b = 0; b < count; ++b)
            QCOMPARE(runs[std::size_t(b)].load(), 1);
    }
}

void TstBandPool::splitCoversRowsOnEvenStarts_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("minRows");
    QTest::newRow("one-row") << 1 << 2;
    // 63 rows halved give 31, under the minimum of 32, so only a single band passes the check.
    QTest::newRow("below-two-bands") << 63 << 32;
    QTest::newRow("odd-height") << 1081 << 2;
    QTest::newRow("tall") << 4000 << 32;
    QTest::newRow("few-rows-per-band") << 9 << 2;
}

void TstBandPool::splitCoversRowsOnEvenStarts()
{
    QFETCH(int, height);
    QFETCH(int, minRows);
    BandPool pool;
    pool.setBands(BandPool::kMaxBands);
    int starts[BandPool::kMaxBands + 1];
    const int count = pool.split(height, minRows, starts);
    QVERIFY(count >= 1 && count <= pool.bands());
    QVERIFY(count == 1 || height / count >= minRows);
    QCOMPARE(starts[0], 0);
    QCOMPARE(starts[count], height);
    // The last boundary is left out because it equals the height, which may be odd, as with 1081.
    for (int b = 1; b < count; ++b) {
        QCOMPARE(starts[b] % 2, 0);
        QVERIFY(starts[b] > starts[b - 1]);
    }
}

void TstBandPool::noThreadsWithOneBand()
{
    BandPool pool;
    pool.setBands(0);
    QCOMPARE(pool.bands(), 1);
    // Default ids match no running thread, so a band that never ran fails too.
    std::vector<std::thread::id> ids(3);
    auto job = [&](int band) { ids[std::size_t(band)] = std::this_thread::get_id(); };
    orvikcam::runBands(pool, 3, job);
    for (const auto &id : ids)
        QCOMPARE(id, std::this_thread::get_id());
}

TV_TEST_MAIN(TstBandPool)
#include "tst_bandpool.moc"
