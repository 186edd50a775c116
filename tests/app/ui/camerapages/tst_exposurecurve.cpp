/*
 * Checks the conversion between an integer slider position and an exposure value in both
 * directions, along with the step size and the repair of a range. The expected numbers fit a
 * logistic curve whose midpoint lies at two thirds of the range, clamped so that both ends come
 * out exact. Each check is a pair: a _data slot lists the rows, and Qt Test runs the slot of the
 * same name once per row. roundTrip ties the two directions together, and sanitizeRange feeds its
 * repaired bounds back into a curve.
 */
#include "testkit.h"

#include "exposurecurve.h"

#include <cmath>
#include <limits>

class TestExposureCurve : public QObject
{
    Q_OBJECT

private slots:
    void positionToExposure_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("start is exact") << 0.0 << 1000.0 << 0 << 0.0 << 0.0;
        // 500 lies a sixth of the range below the midpoint, where 1000 / (1 + e^2.5) gives 75.858.
        QTest::newRow("500") << 0.0 << 1000.0 << 500 << 75.858 << 0.01;
        QTest::newRow("800") << 0.0 << 1000.0 << 800 << 880.80 << 0.01;
        // The bare logistic would reach only about 993.3 here, so the end has to be pinned to max.
        // A tolerance of 0.0 demands equality.
        QTest::newRow("end is exact") << 0.0 << 1000.0 << 1000 << 1000.0 << 0.0;
        QTest::newRow("past the end") << 0.0 << 1000.0 << 5000 << 1000.0 << 0.0;
        QTest::newRow("below the start") << 0.0 << 1000.0 << -3 << 0.0 << 0.0;
        QTest::newRow("midpoint at two thirds") << 0.0 << 1500.0 << 1000 << 750.0 << 1e-9;
        QTest::newRow("offset range start") << 5.0 << 105.0 << 5 << 5.0 << 0.0;
        // With min equal to max the single value is the only valid answer; dividing by the empty
        // range would give infinity or NaN.
        QTest::newRow("degenerate range") << 5.0 << 5.0 << 5 << 5.0 << 0.0;
        QTest::newRow("degenerate range, any position") << 5.0 << 5.0 << 700 << 5.0 << 0.0;
    }

    void positionToExposure()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, position);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        const double value = ExposureCurve(min, max).positionToExposure(position);
        QVERIFY(std::isfinite(value));
        QVERIFY2(std::abs(value - expected) <= tolerance, qPrintable(QString::number(value, 'f', 6)));
    }

    void exposureToPosition_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("expected");
        QTest::newRow("x = min") << 0.0 << 1000.0 << 0.0 << 0;
        QTest::newRow("x below min") << 10.0 << 1000.0 << -50.0 << 0;
        // A double this large does not fit an int, so it must be clamped before the conversion.
        QTest::newRow("x far below min") << 10.0 << 1000.0 << -1e300 << 0;
        // The foot of the curve is at 1000 / (1 + e^10), about 0.045, so 0.001 has no position of
        // its own and falls to 0.
        QTest::newRow("x just above min") << 0.0 << 1000.0 << 0.001 << 0;
        QTest::newRow("x = max") << 0.0 << 1000.0 << 1000.0 << 1000;
        QTest::newRow("x above max") << 0.0 << 1000.0 << 1e12 << 1000;
        QTest::newRow("75.86 near 500") << 0.0 << 1000.0 << 75.86 << 500;
        QTest::newRow("range 5-5") << 5.0 << 5.0 << 5.0 << 0;
        QTest::newRow("range 5-5, x above") << 5.0 << 5.0 << 6.0 << 0;
        // NaN compares false with both bounds, so a plain clamp would let it through to the int
        // conversion.
        QTest::newRow("NaN") << 0.0 << 1000.0 << std::numeric_limits<double>::quiet_NaN() << 0;
    }

    void exposureToPosition()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, x);
        QFETCH(int, expected);
        const int position = ExposureCurve(min, max).exposureToPosition(x);
        // Truncation: 75.86 lands on 499 or 500.
        QVERIFY2(std::abs(position - expected) <= (expected == 500 ? 1 : 0),
                 qPrintable(QString::number(position)));
    }

    // The inverse of the curve lands within one position of where it started.
    void roundTrip_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::newRow("0-1000") << 0.0 << 1000.0;
        QTest::newRow("0.1-1000") << 0.1 << 1000.0;
        QTest::newRow("20-90000") << 20.0 << 90000.0;
    }

    void roundTrip()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        const ExposureCurve curve(min, max);
        // Samples about a thousand positions however long the slider is. The lower limit of 1
        // matters for short sliders: 500 / 997 is 0 in integer division, and the loop would never
        // advance.
        const int step = std::max(1, curve.sliderMaximum() / 997);
        for (int p = curve.sliderMinimum(); p <= curve.sliderMaximum(); p += step) {
            const double x = curve.positionToExposure(p);
            // On 0-1000 the check below skips exposures under 0.1, which is positions 0 to 52. The
            // conversion still runs there, but its result is not compared.
            const int back = curve.exposureToPosition(x);
            // Where the curve is flat the exposure no longer tells positions
            // apart (below min + range / (1 + e^10) everything maps to 0).
            if (x - min < (max - min) * 1e-4)
                continue;
            QVERIFY2(std::abs(back - p) <= 1, qPrintable(QStringLiteral("%1 -> %2 -> %3").arg(p).arg(x).arg(back)));
        }
        // The loop may step over the last position and skips the flat start, so both ends are
        // checked here. Positions count from 0 even when min is 20.
        QCOMPARE(curve.exposureToPosition(curve.min()), 0);
        QCOMPARE(curve.exposureToPosition(curve.max()), curve.sliderMaximum());
    }

    // Rows for stepFor with min fixed at 0.0, which puts the border between fine and coarse steps
    // at 1.0. Below it a change in either direction gives 0.01.
    void step_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("step");
        // min = 0: the fine step below min + 1.
        QTest::newRow("below min+1 rising") << 0.5 << 0.2 << 0.01;
        QTest::newRow("below min+1 falling") << 0.5 << 0.9 << 0.01;
        // Exactly on the border the direction decides: falling continues into the fine region and
        // gets 0.01, rising leaves it and gets 1.0.
        QTest::newRow("at min+1 falling") << 1.0 << 2.0 << 0.01;
        QTest::newRow("at min+1 rising") << 1.0 << 0.5 << 1.0;
        // Equal values count as no movement, so the coarse step is returned even below the border.
        QTest::newRow("below min+1 unchanged") << 0.5 << 0.5 << 1.0;
        QTest::newRow("above min+1 rising") << 5.0 << 2.0 << 1.0;
        QTest::newRow("above min+1 falling") << 5.0 << 9.0 << 1.0;
    }

    void step()
    {
        QFETCH(double, x);
        QFETCH(double, previous);
        QFETCH(double, step);
        QCOMPARE(ExposureCurve::stepFor(x, previous, 0.0), step);
    }

    void sanitizeRange_data()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("safeMin");
        QTest::addColumn<double>("safeMax");
        QTest::newRow("plain") << 0.1 << 1000.0 << true << 0.1 << 1000.0;
        QTest::newRow("reversed") << 1000.0 << 2.0 << true << 2.0 << 1000.0;
        // Both bounds are raised to 0, which leaves an empty but accepted range.
        QTest::newRow("negative") << -5.0 << -1.0 << true << 0.0 << 0.0;
        QTest::newRow("negative min") << -5.0 << 10.0 << true << 0.0 << 10.0;
        // The upper bound is cut to the largest 32-bit int, because slider positions are ints.
        QTest::newRow("huge") << 0.0 << 1e30 << true << 0.0 << 2147483647.0;
        // Non-finite bounds are rejected, and the last two columns of these rows are never
        // compared.
        QTest::newRow("infinite") << 0.0 << inf << false << 0.0 << inf;
        QTest::newRow("NaN") << nan << 10.0 << false << nan << 10.0;
    }

    void sanitizeRange()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(bool, accepted);
        // The bounds are rewritten in place, so from here on min and max hold the repaired values.
        QCOMPARE(ExposureCurve::sanitizeRange(&min, &max), accepted);
        if (!accepted)
            return;
        QFETCH(double, safeMin);
        QFETCH(double, safeMax);
        QCOMPARE(min, safeMin);
        QCOMPARE(max, safeMax);
        // Whatever came in, the curve over the safe range stays finite.
        const ExposureCurve curve(min, max);
        for (int p : {0, curve.sliderMaximum() / 2, curve.sliderMaximum()})
            QVERIFY(std::isfinite(curve.positionToExposure(p)));
        // The midpoint of the huge row is near 1.07e9; a negative position would reveal an integer
        // overflow.
        QVERIFY(curve.exposureToPosition((min + max) / 2) >= 0);
    }
};

TV_TEST_MAIN(TestExposureCurve)
#include "tst_exposurecurve.moc"
