// The core's steps: route, configuration, metering, split, intake, debug log.
#include "testkit.h"

#include "aecctx.h"
#include "aestatsdata.h"
#include "ebase.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// Owns one core handle for the length of a test. The handle is the context itself, so ctx is the
// same pointer after a cast, and it stays null when creation fails. Copying is disabled because
// two copies would each destroy the same handle.
struct Handle
{
    void *handle = nullptr;
    AecCtx *ctx = nullptr;
    Handle(int width = 1920, int height = 1080)
    {
        AeInit init{width, height, "./3Aparams.xml", nullptr};
        if (ISPAeCreateHandle(&handle, &init) == 0)
            ctx = static_cast<AecCtx *>(handle);
    }
    ~Handle() { ISPAeDestroy(&handle); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    // Puts one value into each scalar field and lets iType decide which of them counts, so the one
    // helper serves types 1 to 4 and 6. The window fields of type 5 stay zero here; windowFlag()
    // builds its own configuration.
    int set(int type, int value)
    {
        AeConfig cfg{};
        cfg.iType = type;
        cfg.iTargetLuma = cfg.iSkipFrameNum = cfg.iMaxExpTime = cfg.iMaxGain = cfg.iLogEnable = value;
        return ISPAeSetConfig(&handle, &cfg);
    }
    // Skips as many calls as the process-wide counter asks, then meters.
    int meter(const AeStats *stats, AeResult *result)
    {
        // The counter belongs to the process, not to the handle, so its value on entry depends on
        // the tests that ran before. Pass usable statistics: a refused call leaves the counter as
        // it is (see badStatisticsChangeNothing), and this loop would then not end.
        while (frameCounter < ctx->iSkipFrameNum)
            ISPAeProcess(&handle, stats, result);
        return ISPAeProcess(&handle, stats, result);
    }
    // Bypasses ISPAeProcess and with it the frame counter, so no call is skipped. Loading has to
    // come first, because OrvikAERun takes its cell lumas and histogram from the context.
    int run(const AeStats &stats)
    {
        AecLoadStatistics(ctx, &stats);
        return OrvikAERun(ctx);
    }
};

// An absent log and an empty one both give an empty array, so a caller that looks for a record
// fails in either case.
QByteArray readLog()
{
    QFile f(QStringLiteral(EB_LOG_FILE_NAME));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts the entries of the Linux per-process descriptor directory. The listing may include the
// descriptor opened to read that directory, so compare two results with each other and do not rely
// on the absolute number.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
}

} // namespace

// The tests share one process and therefore firstRunFlag, frameCounter and the log file, while
// each builds its own Handle and so starts from a fresh context. A new test must not assume a
// counter value or a log left by another one.
class TestAeMeter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots. The run clears firstRunFlag, so the later tests
    // meter from the exposure in their own context.
    void initTestCase()
    {
        // The first run of the process has its own scenario; consume it.
        Handle h;
        // The other tests use ctx without checking it. A failure here makes Qt Test leave them
        // out, instead of letting them go through a null pointer.
        QVERIFY(h.ctx);
        AeStatsData d;
        d.setUniform(120);
        QCOMPARE(h.run(d.stats), 0);
        QCOMPARE(firstRunFlag, 0);
    }

    // Runs after each test and each data row. Log tests search the file from its start, so records
    // left by an earlier row would satisfy or upset them.
    void cleanup() { QFile::remove(QStringLiteral(EB_LOG_FILE_NAME)); }

    void routeHasItsKnots_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("time");
        QTest::addColumn<float>("gain");
        // Pairs of time in ms and gain. Their products grow from 5 * 3 = 15 through 20 * 5 = 100
        // to 300 * 35 = 10500, which is the largest exposure of the route.
        const float knots[][2] = {{5, 3},    {20, 5},   {30, 9},   {40, 12},  {50, 15},
                                  {100, 18}, {150, 21}, {200, 25}, {250, 30}, {300, 35}};
        // Index of each pair in the 464-entry route; 463 is the last entry.
        const int at[] = {242, 306, 340, 359, 374, 404, 423, 438, 452, 463};
        for (int k = 0; k < 10; ++k)
            QTest::addRow("knot-%d", at[k]) << at[k] << knots[k][0] << knots[k][1];
    }

    void routeHasItsKnots()
    {
        QFETCH(int, index);
        QFETCH(float, time);
        QFETCH(float, gain);
        Handle h;
        QCOMPARE(h.ctx->routeLength, 464);
        QCOMPARE(h.ctx->exposureTable[463], 10500.0f);
        // The maximum must appear once. If the entry before it were also 10500, a nearest-entry
        // search could stop one index short of the end.
        QVERIFY(h.ctx->exposureTable[462] < 10500.0f);
        QCOMPARE(h.ctx->timeTable[index], time);
        QCOMPARE(h.ctx->gainTable[index], gain);
        // The knot is the first entry with that pair.
        QVERIFY(h.ctx->timeTable[index - 1] != time || h.ctx->gainTable[index - 1] != gain);
    }

    void routeReachesShortExposuresByTimeAlone()
    {
        Handle h;
        // Entries 0 to 204 stay at gain 1 and below 5 ms, so short exposures are reached without
        // gain. Entry 205 is the corner (5 ms, gain 1), and by knot 242 the time is still 5 ms
        // while the gain has become 3.
        for (int i = 0; i < 205; ++i) {
            QCOMPARE(h.ctx->gainTable[i], 1.0f);
            QVERIFY(h.ctx->timeTable[i] < 5.0f);
        }
        QCOMPARE(h.ctx->timeTable[205], 5.0f);
        QCOMPARE(h.ctx->gainTable[205], 1.0f);
    }

    void centreWeightsAndDefaults()
    {
        Handle h;
        long sum = 0;
        for (int w : h.ctx->centreWeights)
            sum += w;
        // This sum is the divisor of the centre-weighted mean in complexIntakeWeightsTheCentre,
        // and the raw statistics tests expect histogram counts in multiples of it. Changing one
        // weight changes those results too.
        QCOMPARE(sum, 116103L);
        QCOMPARE(h.ctx->centreWeights[16 * 32 + 16], 243);
        QCOMPARE(h.ctx->centreWeights[0], 16);
        QCOMPARE(h.ctx->centreWeights[31 * 32 + 31], 22); // m(31) = 1
        QCOMPARE(h.ctx->centreWeights[17 * 32 + 3], 98);  // m(17) = 15
        // Compared by bits because QCOMPARE on floats is fuzzy. 0x42D2000F is about 105.000114,
        // two float steps above the literal 105.0001f used elsewhere, and a fuzzy comparison would
        // accept either.
        uint32_t bits;
        std::memcpy(&bits, &h.ctx->currentExposure, 4);
        QCOMPARE(bits, 0x42D2000Fu);
        QCOMPARE(h.ctx->state, 3);
        QCOMPARE(reinterpret_cast<uintptr_t>(h.ctx) % 16, uintptr_t(0));
    }

    void nearestIndex_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("index");
        QTest::newRow("below-first") << 0.5f << 0;
        QTest::newRow("first") << 1.0f << 0;
        QTest::newRow("entry") << 4.0f << 2;
        // 3 lies exactly 1 away from both 2 and 4; the tie goes to the lower index, 1. Between 4
        // and 8 the tie would be at 6, so 5.999 still gives index 2.
        QTest::newRow("half-way-takes-lower") << 3.0f << 1;
        QTest::newRow("past-half-way") << 3.001f << 2;
        QTest::newRow("before-half-way") << 5.999f << 2;
        QTest::newRow("last") << 8.0f << 3;
        QTest::newRow("above-last") << 1e9f << 3;
    }

    void nearestIndex()
    {
        QFETCH(float, value);
        QFETCH(int, index);
        const float table[] = {1, 2, 4, 8};
        QCOMPARE(AecNearestIndex(table, 4, value), index);
    }

    void nearestIndexOnTheRoute()
    {
        Handle h;
        const float *t = h.ctx->exposureTable;
        // An entry must find itself, which also proves that the table holds no equal neighbours:
        // with duplicates one of the two indices could not be returned.
        for (int i = 0; i < 464; ++i)
            QCOMPARE(AecNearestIndex(t, 464, t[i]), i);
        int halfWays = 0;
        for (int i = 0; i + 1 < 464; ++i) {
            const double mid = (double(t[i]) + t[i + 1]) / 2;
            const float m = float(mid);
            // Keeps real ties only. The midpoint is worked out in double; if float cannot hold it,
            // or the two float distances differ, one neighbour is truly nearer and the lower-index
            // rule does not apply.
            if (double(m) != mid || m - t[i] != t[i + 1] - m)
                continue;
            ++halfWays;
            QCOMPARE(AecNearestIndex(t, 464, m), i);
        }
        // Guards against a loop that skipped nearly everything and so proved nothing.
        QVERIFY(halfWays > 10);
    }

    // Accepted targets choose the tolerance in steps: 8 from 50 up, 12 for 20 to 49, 16 for 10 to
    // 19, 20 for 6 to 9, while 5 keeps the default 5. Values out of range give -13. Unknown types
    // give 0, yet change nothing.
    void setConfig_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("rc");
        QTest::addColumn<float>("tolerance"); // < 0: the context is unchanged
        QTest::addColumn<float>("maxExposure");
        QTest::addColumn<float>("currentExposure");
        QTest::newRow("target-0") << 1 << 0 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("target-negative") << 1 << -7 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("target-255") << 1 << 255 << 0 << 8.f << 10500.f << 105.0001f;
        QTest::newRow("target-50") << 1 << 50 << 0 << 8.f << 10500.f << 105.0001f;
        QTest::newRow("target-49") << 1 << 49 << 0 << 12.f << 10500.f << 105.0001f;
        QTest::newRow("target-20") << 1 << 20 << 0 << 12.f << 10500.f << 105.0001f;
        QTest::newRow("target-19") << 1 << 19 << 0 << 16.f << 10500.f << 105.0001f;
        QTest::newRow("target-10") << 1 << 10 << 0 << 16.f << 10500.f << 105.0001f;
        QTest::newRow("target-9") << 1 << 9 << 0 << 20.f << 10500.f << 105.0001f;
        QTest::newRow("target-6") << 1 << 6 << 0 << 20.f << 10500.f << 105.0001f;
        QTest::newRow("target-5-keeps-tolerance") << 1 << 5 << 0 << 5.f << 10500.f << 105.0001f;
        QTest::newRow("skip-0") << 2 << 0 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("maxtime-101") << 3 << 101 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("maxtime-0") << 3 << 0 << -13 << -1.f << 0.f << 0.f;
        // A new limit rebuilds the largest exposure as time * gain, here 100 * 35 = 3500, and
        // restarts the current exposure at about a twentieth of it, 175. In the same way a gain
        // limit of 16 gives 300 * 16 = 4800 and 240.
        QTest::newRow("maxtime-100") << 3 << 100 << 0 << 5.f << 3500.f << 175.0006f;
        QTest::newRow("maxtime-1") << 3 << 1 << 0 << 5.f << 35.f << 1.7506f;
        QTest::newRow("maxgain-17") << 4 << 17 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("maxgain-0") << 4 << 0 << -13 << -1.f << 0.f << 0.f;
        QTest::newRow("maxgain-16") << 4 << 16 << 0 << 5.f << 4800.f << 240.0006f;
        QTest::newRow("type-0") << 0 << 1 << 0 << -1.f << 0.f << 0.f;
        QTest::newRow("type-7") << 7 << 1 << 0 << -1.f << 0.f << 0.f;
        QTest::newRow("type-negative") << -1 << 1 << 0 << -1.f << 0.f << 0.f;
    }

    void setConfig()
    {
        QFETCH(int, type);
        QFETCH(int, value);
        QFETCH(int, rc);
        QFETCH(float, tolerance);
        QFETCH(float, maxExposure);
        QFETCH(float, currentExposure);
        Handle h;
        auto before = std::make_unique<AecCtx>();
        // A byte copy takes the padding along, so the later memcmp can cover the whole context and
        // differs only if the call wrote something. Copying member by member would not promise
        // equal padding.
        std::memcpy(before.get(), h.ctx, sizeof(AecCtx));
        QCOMPARE(h.set(type, value), rc);
        if (tolerance < 0) {
            QVERIFY(std::memcmp(before.get(), h.ctx, sizeof(AecCtx)) == 0);
            return;
        }
        QCOMPARE(h.ctx->ClmTolerance, tolerance);
        QCOMPARE(h.ctx->maxExposure, maxExposure);
        QCOMPARE(h.ctx->currentExposure, currentExposure);
        // Both targets have to move together when type 1 is set. For the other types they are not
        // compared here.
        if (type == 1) {
            QCOMPARE(h.ctx->SetPoint, float(value));
            QCOMPARE(h.ctx->secondTarget, float(value));
        }
    }

    // In these rows the flag is 0 only for a window at the origin that is narrower or lower than
    // 6. Coordinates are clamped before the test: (-5, -9) becomes the origin and gives 0, while
    // INT_MAX lands inside the frame, off the origin, and gives 1.
    void windowFlag_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("flag");
        QTest::newRow("narrow-at-origin") << 0 << 0 << 4 << 100 << 0;
        QTest::newRow("narrow-at-x2") << 2 << 0 << 4 << 100 << 1;
        QTest::newRow("narrow-at-y1") << 0 << 1 << 4 << 100 << 1;
        QTest::newRow("6x6-at-origin") << 0 << 0 << 6 << 6 << 1;
        QTest::newRow("6x5-at-origin") << 0 << 0 << 6 << 5 << 0;
        QTest::newRow("negative-x-clamps-to-0") << -5 << -9 << 0 << 0 << 0;
        QTest::newRow("huge-x-clamps-inside") << INT_MAX << 0 << 0 << 0 << 1;
        QTest::newRow("all-min") << INT_MIN << INT_MIN << INT_MIN << INT_MIN << 0;
    }

    void windowFlag()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, flag);
        Handle h;
        // Starts from the opposite value, so a call that leaves the flag alone fails in both kinds
        // of row.
        h.ctx->windowFlag = !flag;
        AeConfig cfg{};
        cfg.iType = 5;
        cfg.iRoiX = x;
        cfg.iRoiY = y;
        cfg.iRoiWidth = width;
        cfg.iRoiHeight = height;
        QCOMPARE(ISPAeSetConfig(&h.handle, &cfg), 0);
        QCOMPARE(h.ctx->windowFlag, flag);
    }

    void getConfig()
    {
        Handle h;
        AeConfig cfg{};
        cfg.iType = 1;
        // The getter applies the setter's ranges to the stored values. A fresh context holds 300
        // ms and gain 35, beyond the limits of 100 and 16, so even a request for the target is
        // refused and the output stays as it was.
        QCOMPARE(ISPAeGetConfig(&h.handle, &cfg), -13); // max time 300 out of range
        QCOMPARE(cfg.iTargetLuma, 0);
        QCOMPARE(h.set(3, 100), 0);
        QCOMPARE(ISPAeGetConfig(&h.handle, &cfg), -13); // max gain 35 out of range
        QCOMPARE(h.set(4, 16), 0);
        QCOMPARE(h.set(1, 97), 0);
        QCOMPARE(h.set(2, 4), 0);
        QCOMPARE(h.set(6, 1), 0);
        // Indexed by type. Slot 0 is a filler, and type 5 has no scalar to compare, so for it only
        // the return code counts.
        const int expected[] = {0, 97, 4, 100, 16, 0, 1};
        for (int type = 1; type <= 6; ++type) {
            AeConfig out{};
            out.iType = type;
            QCOMPARE(ISPAeGetConfig(&h.handle, &out), 0);
            const int got[] = {0, out.iTargetLuma, out.iSkipFrameNum, out.iMaxExpTime, out.iMaxGain, 0,
                               out.iLogEnable};
            QCOMPARE(got[type], expected[type]);
        }
        // Spoils a value that belongs to type 1, then asks for type 4, which is valid by itself.
        h.ctx->SetPoint = 0; // the checks run in order, whatever the type
        cfg.iType = 4;
        QCOMPARE(ISPAeGetConfig(&h.handle, &cfg), -13);
    }

    // The rows sit close on either side of 120 - 10.2 and 120 + 10.2. That distance is 8.5 % of
    // the target, half a percent beyond the tolerance of 8, so a change in the rounding of the
    // deviation moves these limits.
    void toleranceKeepsTheExposure_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("extra"); // cells of 1024 one luma brighter
        QTest::addColumn<bool>("keeps");
        QTest::newRow("109.799") << 109 << 819 << false;
        QTest::newRow("109.801") << 109 << 820 << true;
        QTest::newRow("120") << 120 << 0 << true;
        QTest::newRow("130.198") << 130 << 203 << true;
        QTest::newRow("130.201") << 130 << 206 << false;
    }

    void toleranceKeepsTheExposure()
    {
        QFETCH(int, base);
        QFETCH(int, extra);
        QFETCH(bool, keeps);
        Handle h;
        QCOMPARE(h.set(1, 120), 0);
        QCOMPARE(h.ctx->ClmTolerance, 8.0f);
        h.ctx->windowFlag = 1; // plain mean over the cells
        // Moves the context to exposure 60, away from the default of about 105, so that a kept
        // exposure can be told from a reset one.
        QCOMPARE(ComputeGainExp(h.ctx, 60.0f), 0);
        const float time = h.ctx->lastTime;
        const float gain = h.ctx->lastGain;
        // A value other than 0, so that the reset in the converged case can be seen.
        h.ctx->iOverExpContinuNum = 1;
        AeStatsData d;
        d.setUniform(uint32_t(base));
        // Adds a fraction to the mean: with base 109 and 820 of the 1024 cells raised by one, it
        // becomes 109 + 820 / 1024 = 109.801.
        for (int i = 0; i < extra; ++i)
            d.cells[i] += 1;
        QCOMPARE(h.run(d.stats), 0);
        QCOMPARE(h.ctx->convergedFlag, keeps ? 1 : 0);
        if (keeps) {
            QCOMPARE(h.ctx->iOverExpContinuNum, 0);
            QCOMPARE(h.ctx->currentExposure, 60.0f);
            QCOMPARE(h.ctx->newTime, time);
            QCOMPARE(h.ctx->newGain, gain);
        } else {
            QVERIFY(h.ctx->currentExposure != 60.0f);
        }
    }

    void extrapolation_data()
    {
        QTest::addColumn<uint32_t>("below");
        QTest::addColumn<uint32_t>("top");
        QTest::addColumn<QList<uint32_t>>("tail"); // ClmHistogram from bin 15 on
        // The clipped top bin is spread over a falling ramp holding about the same number of
        // pixels. The ratio 3 gives k = 2 * 3 + 1 = 7, hence 6 bins; the first is 2 * 3000 / 7 =
        // 857 and bin j loses j * 857 / 6, truncated. The sum is 3002.
        QTest::newRow("3000-over-1000") << 1000u << 3000u << QList<uint32_t>{857, 715, 572, 429, 286, 143};
        QTest::newRow("top-not-larger") << 1000u << 1000u << QList<uint32_t>{1000};
        // With an empty bin below there is no ratio to form, so the top bin is kept as it is.
        QTest::newRow("below-empty") << 0u << 5000u << QList<uint32_t>{5000};
        QTest::newRow("slightly-larger") << 1000u << 1001u << QList<uint32_t>{667, 334};
        // k limited to 34: 33 ramp bins, length 48.
        QList<uint32_t> ramp;
        // Here k = 34 gives a first bin of 2 * 100000000 / 34 = 5882352, and the 33 bins fall in
        // equal steps. The division comes last, as truncating the step first would give other
        // counts.
        for (uint32_t j = 0; j < 33; ++j)
            ramp << 5882352u - (j * 5882352u) / 33u;
        QTest::newRow("k-limited") << 1u << 100000000u << ramp;
        // Counts whose doubles exceed 32 bits do not wrap.
        QList<uint32_t> big{1717986918u, 1288490189u, 858993459u, 429496730u};
        QTest::newRow("huge-counts") << 2000000000u << 4294967295u << big;
    }

    void extrapolation()
    {
        QFETCH(uint32_t, below);
        QFETCH(uint32_t, top);
        QFETCH(QList<uint32_t>, tail);
        Handle h;
        uint32_t hist[16];
        for (int i = 0; i < 16; ++i)
            hist[i] = uint32_t(i * 10);
        hist[14] = below;
        hist[15] = top;
        // Set by hand because no statistics are loaded here; the last two of these bins decide the
        // ramp.
        h.ctx->binCount = 16;
        ClmExtrapolateHistogram(h.ctx, hist);
        // Bins 0 to 14 are copied and the ramp replaces bin 15, so the length is 15 plus the ramp,
        // for instance 21 for six bins.
        QCOMPARE(int(h.ctx->clmHistogramLength), 15 + tail.size());
        for (int i = 0; i < 15; ++i)
            QCOMPARE(h.ctx->ClmHistogram[i], hist[i]);
        QList<uint32_t> got;
        for (int j = 0; j < tail.size(); ++j)
            got << h.ctx->ClmHistogram[15 + j];
        QCOMPARE(got, tail);
    }

    void meanHistogramCountsExtrapolatedBinsAtTheTop()
    {
        Handle h;
        uint32_t hist[16] = {};
        hist[14] = 1000;
        hist[15] = 3000;
        h.ctx->binCount = 16;
        ClmExtrapolateHistogram(h.ctx, hist);
        ClmCalcMeanHistogram(h.ctx);
        const uint32_t sum = 1000 + 857 + 715 + 572 + 429 + 286 + 143;
        QCOMPARE(h.ctx->SumHistogram, sum);
        // A bin counts at its centre, times 16 lumas per bin. The six ramp bins hold 3002 pixels
        // and count together at 15.5, not at their own positions, which gives a mean of about 244.
        const float expected = 14.5f * float(1000.0 * 16 / sum) + 15.5f * float(3002.0 * 16 / sum);
        QVERIFY(qAbs(h.ctx->MeanHistogram - expected) < 1e-3f);
        uint32_t empty[16] = {};
        ClmExtrapolateHistogram(h.ctx, empty);
        ClmCalcMeanHistogram(h.ctx);
        // An empty histogram gives 1 for both the sum and the mean, so a later division by either
        // is defined.
        QCOMPARE(h.ctx->SumHistogram, 1u);
        QCOMPARE(h.ctx->MeanHistogram, 1.0f);
    }

    void loopPasses_data()
    {
        QTest::addColumn<float>("target");
        QTest::addColumn<bool>("allPasses");
        // Even with everything in the top bin the mean is at most 15.5 * 16 = 248. Against 250
        // that leaves 0.8 %, more than the 0.1 % at which the loop stops, so the pass limit has to
        // end it.
        QTest::newRow("unreachable-target-stops-after-101") << 250.0f << true;
        QTest::newRow("reachable-target-converges") << 120.0f << false;
    }

    void loopPasses()
    {
        QFETCH(float, target);
        QFETCH(bool, allPasses);
        Handle h;
        h.ctx->currentExposure = 1.0f;
        h.ctx->MeanLuma = 100.0f;
        uint32_t hist[16] = {};
        hist[15] = 1000; // saturated: the histogram mean cannot pass 248
        // Moves the pixels to bin 3, whose mean is 3.5 * 16 = 56. The loop can then reach 120 by
        // raising the exposure.
        if (!allPasses)
            hist[3] = 1000, hist[15] = 0;
        h.ctx->binCount = 16;
        ClmExtrapolateHistogram(h.ctx, hist);
        ClmCalcMeanHistogram(h.ctx);
        float exposure = 0;
        int passes = 0;
        // Running out of passes is not an error: the return code is 0 in both rows, and the number
        // of passes tells them apart.
        QCOMPARE(ClmLoop(h.ctx, target, &exposure, &passes), 0);
        if (allPasses) {
            QCOMPARE(passes, 101);
            QVERIFY(exposure > 1.0f && exposure < h.ctx->maxExposure);
        } else {
            QVERIFY(passes < 101);
            QVERIFY(qAbs(h.ctx->MeanHistogram - target) / target <= 0.001f);
        }
    }

    void twoOverExposedRunsReachTheMinimum()
    {
        Handle h;
        QCOMPARE(h.set(1, 120), 0);
        h.ctx->currentExposure = 100.0f;
        AeStatsData d;
        d.setUniform(230); // all pixels in the top three bins
        QCOMPARE(h.run(d.stats), 0);
        QCOMPARE(h.ctx->iOverExp, 1);
        QCOMPARE(h.ctx->iOverExpContinuNum, 1);
        const float afterFirst = h.ctx->currentExposure;
        // The first over-exposed run must darken the picture without jumping to the bottom.
        // Otherwise the second run's jump could not be told from it.
        QVERIFY(afterFirst < 100.0f && afterFirst > 2 * h.ctx->minExposure);
        QCOMPARE(h.run(d.stats), 0);
        // Still 1 after a second over-exposed run: the jump to the minimum starts the count afresh
        // instead of letting it reach 2.
        QCOMPARE(h.ctx->iOverExpContinuNum, 1);
        // The jump mixes 0.9999 of the minimum 0.012 with 0.0001 of the previous exposure. As that
        // was below 100, the result is below 0.022 and so under twice the minimum.
        QVERIFY(qAbs(h.ctx->currentExposure - (0.012f * 0.9999f + afterFirst * 0.0001f)) < 1e-5f);
        QVERIFY(h.ctx->currentExposure < 2 * h.ctx->minExposure);
        QCOMPARE(h.ctx->newTime, 0.012688f); // one period, the gain makes up the rest
        QVERIFY(qAbs(h.ctx->newTime * h.ctx->newGain - h.ctx->currentExposure) < 1e-6f);
    }

    void gainIsTruncated()
    {
        Handle h;
        // Last route entry: 300 ms in whole periods, gain 34.99.
        const float time = float(int(300.0 / 0.012688) * 0.012688);
        h.ctx->currentExposure = 34.99f * time;
        AeStatsData d;
        d.setUniform(120);
        AeResult r{};
        // Goes through ISPAeProcess because the gain becomes an integer in the result. The context
        // keeps 34.99 while the caller gets 34, not 35.
        QCOMPARE(h.meter(&d.stats, &r), 0);
        QCOMPARE(float(r.exposureTime), time);
        QVERIFY(h.ctx->newGain > 34.98f);
        QCOMPARE(r.gain, 34);
    }

    void split_data()
    {
        QTest::addColumn<int>("maxTime"); // 0: default
        QTest::addColumn<float>("exposure");
        QTest::addColumn<float>("time");
        QTest::addColumn<float>("gain");
        // 0.012 ms is shorter than one line period of 0.012688 ms. The time is raised to one
        // period and the gain cannot go below 1, so the product exceeds the request.
        QTest::newRow("shortest-takes-one-period") << 0 << 0.012f << 0.012688f << 1.0f;
        QTest::newRow("second-takes-one-period") << 0 << 0.01236f << 0.012688f << 1.0f;
        // 50 ms is about 3940.7 periods, yet the row expects 50 itself rather than a whole number
        // of periods, and 50 * 35 gives back the 1750.
        QTest::newRow("max-time-50-keeps-product") << 50 << 1750.0f << 50.0f << 35.0f;
        // A refused exposure returns -6 and leaves the split at the pair set on creation, 0.012 ms
        // and gain 1.
        QTest::newRow("negative-exposure-refused") << 0 << -1.0f << 0.012f << 1.0f;
    }

    void split()
    {
        QFETCH(int, maxTime);
        QFETCH(float, exposure);
        QFETCH(float, time);
        QFETCH(float, gain);
        Handle h;
        if (maxTime)
            QCOMPARE(h.set(3, maxTime), 0);
        QCOMPARE(ComputeGainExp(h.ctx, exposure), exposure < 0 ? -6 : 0);
        QCOMPARE(h.ctx->newTime, time);
        QCOMPARE(h.ctx->newGain, gain);
    }

    void splitKeepsTheProductOverTheRoute()
    {
        Handle h;
        for (int i = 0; i < h.ctx->routeLength; ++i) {
            const float e = h.ctx->exposureTable[i];
            QCOMPARE(ComputeGainExp(h.ctx, e), 0);
            const float t = h.ctx->newTime;
            const float g = h.ctx->newGain;
            // The first two entries, 0.012 and 0.01236, are shorter than one period and get raised
            // to it, nearly 6 % too much for the first. The 1 % limit below cannot hold for them.
            if (i < 2) {
                QCOMPARE(t, 0.012688f);
                QCOMPARE(g, 1.0f);
                continue;
            }
            QVERIFY2(qAbs(t * g - e) / e < 0.01f, qPrintable(QString::number(i)));
            QVERIFY(t >= h.ctx->minTime && t <= h.ctx->maxTime);
            QVERIFY(g >= h.ctx->minGain && g <= h.ctx->maxGain);
        }
    }

    void badStatisticsChangeNothing_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("null-stats") << 0;
        QTest::newRow("null-buffers") << 1;
        QTest::newRow("null-histogram") << 2;
        QTest::newRow("null-cells") << 3;
        QTest::newRow("null-overexposure") << 4;
        QTest::newRow("0-cells") << 5;
        QTest::newRow("1025-cells") << 6;
        QTest::newRow("1-bin") << 7;
        QTest::newRow("17-bins") << 8;
        QTest::newRow("negative-cells") << 9;
    }

    void badStatisticsChangeNothing()
    {
        QFETCH(int, fault);
        Handle h;
        // Gives the context a time and gain of its own, so the values returned by the refused
        // calls can be recognised as the last ones.
        QCOMPARE(ComputeGainExp(h.ctx, 500.0f), 0);
        AeStatsData d;
        d.setUniform(40);
        AeStats stats = d.stats;
        AeStatBuffers b = d.buffers;
        // The copied AeStats still points at the buffers inside d. Without this line the faults
        // would be written to b while the core went on reading good buffers.
        stats.buffers = &b;
        switch (fault) {
        case 1: stats.buffers = nullptr; break;
        case 2: b.histogram = nullptr; break;
        case 3: b.cellValues = nullptr; break;
        case 4: b.cellOverExposure = nullptr; break;
        case 5: b.cellCount = 0; break;
        case 6: b.cellCount = 1025; break;
        case 7: b.binCount = 1; break;
        case 8: b.binCount = 17; break;
        case 9: b.cellCount = -1; break;
        default: break;
        }
        auto before = std::make_unique<AecCtx>();
        std::memcpy(before.get(), h.ctx, sizeof(AecCtx));
        const int counter = frameCounter;
        for (int call = 0; call < 4; ++call) {
            // Starts with impossible values: a refused call must still fill in the last time and
            // gain, so the caller has something to apply.
            AeResult r{-1.0, -1};
            QCOMPARE(ISPAeProcess(&h.handle, fault == 0 ? nullptr : &stats, &r), -1);
            QCOMPARE(float(r.exposureTime), h.ctx->lastTime);
            QCOMPARE(r.gain, int(h.ctx->lastGain));
        }
        // A refused call is not counted as a frame, so bad statistics do not use up the skipped
        // frames.
        QCOMPARE(frameCounter, counter);
        QVERIFY(std::memcmp(before.get(), h.ctx, sizeof(AecCtx)) == 0);
        // Good statistics but nowhere to put the result are refused as well.
        QCOMPARE(ISPAeProcess(&h.handle, &d.stats, nullptr), -1);
    }

    void windowFitting_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<qint64>("fx");
        QTest::addColumn<qint64>("fwidth");
        QTest::addColumn<uint32_t>("luma"); // of cell value 4000 in mode 0
        // In mode 0 a cell value is divided by the number of 2 x 2 quads in the fitted window. A
        // zero window becomes 4 x 4, which has 4 quads: 4000 / 4 = 1000.
        QTest::newRow("zero-window") << 0 << 0 << 0 << 0 << qint64(0) << qint64(4) << 1000u;
        // The odd origin moves up to the next even one, and 100 x 40 pixels hold 50 * 20 = 1000
        // quads, so 4000 becomes 4.
        QTest::newRow("odd-origin") << 3 << 5 << 100 << 40 << qint64(4) << qint64(100) << 4u;
        // The width is cut to 1918 - x, here 0. With no quads to divide by, the value is passed on
        // undivided; the negative size below behaves the same way.
        QTest::newRow("at-right-edge") << 1918 << 1078 << 10 << 10 << qint64(1918) << qint64(0) << 4000u;
        QTest::newRow("int-max") << INT_MAX << INT_MAX << INT_MAX << INT_MAX << qint64(1918) << qint64(0) << 4000u;
        QTest::newRow("int-min") << INT_MIN << INT_MIN << INT_MIN << INT_MIN << qint64(0) << qint64(4) << 1000u;
        QTest::newRow("negative-size") << 100 << 100 << -50 << 10 << qint64(100) << qint64(-50) << 4000u;
        // The fitted 1918 x 1078 window has 959 * 539 quads, far more than 4000, so the integer
        // division gives 0.
        QTest::newRow("full-frame") << 0 << 0 << 1920 << 1080 << qint64(0) << qint64(1918) << 0u;
    }

    void windowFitting()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(qint64, fx);
        QFETCH(qint64, fwidth);
        QFETCH(uint32_t, luma);
        const AecWindow w = aecFitWindow(x, y, width, height, 1920, 1080);
        QCOMPARE(qint64(w.x), fx);
        QCOMPARE(qint64(w.width), fwidth);
        QVERIFY(w.x % 2 == 0 && w.y % 2 == 0);
        Handle h;
        AeStatsData d;
        d.setUniform(4000);
        d.stats = AeStats{&d.buffers, x, y, width, height, 0};
        AecLoadStatistics(h.ctx, &d.stats);
        QCOMPARE(h.ctx->cellLumas[0], luma);
        QCOMPARE(h.ctx->cellLumas[1023], luma);
        QCOMPARE(h.ctx->GridWeights[0], 1.0f);
    }

    void complexIntakeWeightsTheCentre()
    {
        Handle h;
        AeStatsData d;
        d.setUniform(100);
        d.cells[16 * 32 + 16] = 243;
        AecLoadStatistics(h.ctx, &d.stats);
        // The stored grid weight is the centre weight divided by 16: 243 becomes 15.1875 at the
        // centre and 16 becomes 1 in the corner.
        QCOMPARE(h.ctx->GridWeights[16 * 32 + 16], 243 * 0.0625f);
        QCOMPARE(h.ctx->GridWeights[0], 1.0f);
        QCOMPARE(h.ctx->cellLumas[16 * 32 + 16], 243u);
        QCOMPARE(h.ctx->iOverExp, 0);
        QCOMPARE(AecSemExecute(h.ctx, h.ctx->cellLumas), 0);
        // Starts from a uniform 100 and exchanges the share of one cell, whose weight and value
        // are both 243. The result is about 100.3, where a plain mean would give about 100.14.
        const float expected = (116103.0f * 100 - 243 * 100 + 243 * 243) / 116103.0f;
        QVERIFY(qAbs(h.ctx->MeanLuma - expected) < 1e-3f);
        // AecSemExecute answers this mode with 2, which OrvikAERun turns into -1.
        h.ctx->meteringMode = 4;
        QCOMPARE(AecSemExecute(h.ctx, h.ctx->cellLumas), 2);
        QCOMPARE(h.run(d.stats), -1);
    }

    void overExposureTest_data()
    {
        QTest::addColumn<uint32_t>("low");  // pixels in bin 0
        QTest::addColumn<uint32_t>("high"); // pixels in bin 15
        QTest::addColumn<int>("overExposed");
        // 14400 of 16000 is exactly nine tenths and still counts as over-exposed; 14240 is 89 %
        // and does not.
        QTest::newRow("nine-tenths-high") << 1600u << 14400u << 1;
        QTest::newRow("less-than-nine-tenths") << 1760u << 14240u << 0;
        QTest::newRow("all-low") << 16000u << 0u << 0;
    }

    void overExposureTest()
    {
        QFETCH(uint32_t, low);
        QFETCH(uint32_t, high);
        QFETCH(int, overExposed);
        Handle h;
        AeStatsData d;
        d.setUniform(100);
        d.histogram.fill(0);
        d.histogram[0] = low;
        d.histogram[15] = high;
        AecLoadStatistics(h.ctx, &d.stats);
        QCOMPARE(h.ctx->iOverExp, overExposed);
    }

    void logRecordsEveryStep()
    {
        Handle h;
        QCOMPARE(h.set(6, 1), 0);
        QCOMPARE(h.set(2, 1), 0);
        // Taken after the setup and compared twice below, so a log file left open by a metered or
        // a skipped call shows up as an extra descriptor.
        const int descriptors = openDescriptors();
        AeStatsData d;
        d.setUniform(60);
        AeResult r{};
        QCOMPARE(h.meter(&d.stats, &r), 0);
        const QByteArray log = readLog();
        // Listed in the order of writing. Luma 60 puts 100000 pixels into bin 3; the sums show a
        // sixteenth of that, 6250, with one added to the total, hence 6250 / 6251 = 0.999840.
        const char *records[] = {
            "****************************************************************************************"
            "************************\n",
            "AEC \xb8\xb4\xd4\xd3\xc4\xa3\xca\xbd\n",
            "stROI:x:0,y:0,width:4,height:4\n",
            "sumHist=6251, sumPre=6250, fPercent=0.999840\n",
            "pAecCtx->iOverExp=0\n",
            "HIST:\n0, 0, 0, 100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \n",
            "meanLuma\n",
            "overExpNum:\n",
            "GridWeights:\n",
            "TLV619:OldmeanLuma=",
            "LumaDeviation =0.500000,MeanLuma=60.000000,pAecCtx->ClmTolerance:5.000000\n",
            "TLV619:\xb2\xbb\xd4\xda",
            "TLV619:MeanHist= ",
            "MeanRatio=",
            "TLV619:MeanLumaMinusBL = ",
            "TLV619:iOverExpContinuNum=0\n",
            "TLV619:OldExp=",
            "TLV619:ExpiIndex=",
            "TLV619:\xd0\xc2\xb5\xc4",
            "TLV619:ComputeGainExp:OldExp=",
            "TLV619:NewmeanLuma=",
        };
        int from = 0;
        for (const char *record : records) {
            const int at = log.indexOf(record, from);
            QVERIFY2(at >= 0, record);
            // The next search starts behind this match. That checks the order of the records while
            // leaving room for other text between them.
            from = at + 1;
        }
        // Long lists break after index 32, 64, ...: the first line holds 33.
        const int list = log.indexOf("meanLuma\n") + 9;
        const QByteArray firstLine = log.mid(list, log.indexOf('\n', list) - list);
        QCOMPARE(firstLine.count(','), 33);
        QCOMPARE(openDescriptors(), descriptors);

        // A skipped call writes the separator record alone.
        const qint64 size = QFile(QStringLiteral(EB_LOG_FILE_NAME)).size();
        // With a skip number of 1 a counter of 0 makes the next call a skipped one. The 113 bytes
        // it adds are the separator and its newline.
        frameCounter = 0;
        QCOMPARE(ISPAeProcess(&h.handle, &d.stats, &r), 0);
        QCOMPARE(QFile(QStringLiteral(EB_LOG_FILE_NAME)).size(), size + 113);
        QCOMPARE(openDescriptors(), descriptors);
    }

    void logThatCannotOpenIsSkipped()
    {
        // A directory under the log's name makes opening it for writing fail whatever rights the
        // test runs with. Metering has to succeed all the same.
        QVERIFY(QDir().mkdir(QStringLiteral(EB_LOG_FILE_NAME)));
        Handle h;
        QCOMPARE(h.set(6, 1), 0);
        AeStatsData d;
        d.setUniform(60);
        AeResult r{};
        QCOMPARE(h.meter(&d.stats, &r), 0);
        QVERIFY(r.gain >= 1);
        // Has to be done here, as cleanup() removes files and not directories.
        QVERIFY(QDir().rmdir(QStringLiteral(EB_LOG_FILE_NAME)));
    }

    void simplifiedModeIsLogged()
    {
        Handle h;
        QCOMPARE(h.set(6, 1), 0);
        AeStatsData d;
        d.setUniform(60);
        d.stats.mode = 0;
        AecLoadStatistics(h.ctx, &d.stats);
        // The record comes from AecLoadStatistics itself. ISPAeProcess was not called, so no
        // separator stands before it.
        QVERIFY(readLog().startsWith("AEC \xbc\xf2\xbb\xaf\xc4\xa3\xca\xbd\n"));
    }
};

TV_TEST_MAIN(TestAeMeter)
#include "tst_aemeter.moc"
