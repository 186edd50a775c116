// The first metering run of a process; the flag is process-wide.
#include "testkit.h"

#include "aecctx.h"
#include "aestatsdata.h"
#include "ebase.h"

#include <QFile>

// Kept in a program of its own, with a single test: the first metering run clears the flag for the
// rest of the process.
class TestAeMeterFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void firstRunStartsFromTheTableOnlyOnce()
    {
        QCOMPARE(firstRunFlag, 1);
        void *first = nullptr;
        AeInit init{1920, 1080, nullptr, nullptr};
        QCOMPARE(ISPAeCreateHandle(&first, &init), 0);
        AecCtx *ctx = static_cast<AecCtx *>(first);
        AeConfig log{};
        log.iType = 6;
        log.iLogEnable = 1;
        QCOMPARE(ISPAeSetConfig(&first, &log), 0);
        AeStatsData d;
        d.setUniform(160);
        AecLoadStatistics(ctx, &d.stats);
        QCOMPARE(OrvikAERun(ctx), 0);
        QCOMPARE(firstRunFlag, 0);
        QFile f(QStringLiteral(EB_LOG_FILE_NAME));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The starting exposure of 50 shows only in the log, because the run has replaced it in
        // the context by the time it returns.
        QVERIFY(text.contains("TLV619:OldExp=50.000000 "));
        QVERIFY(text.contains("TLV619:ComputeGainExp:OldExp=50.000000 "));
        QVERIFY(ctx->currentExposure < 50.0f); // metered darker toward 120
        ISPAeDestroy(&first);

        // A second handle in the same process starts from the default.
        void *second = nullptr;
        QCOMPARE(ISPAeCreateHandle(&second, &init), 0);
        ctx = static_cast<AecCtx *>(second);
        // Luma 120 is on target, so the run keeps the exposure it started from. Finding the
        // default of about 105 there proves that the second handle did not start from 50.
        d.setUniform(120);
        AecLoadStatistics(ctx, &d.stats);
        QCOMPARE(OrvikAERun(ctx), 0);
        QCOMPARE(ctx->convergedFlag, 1);
        QCOMPARE(ctx->currentExposure, 105.0001f);
        ISPAeDestroy(&second);
    }
};

TV_TEST_MAIN(TestAeMeterFirstRun)
#include "tst_aemeter_firstrun.moc"
