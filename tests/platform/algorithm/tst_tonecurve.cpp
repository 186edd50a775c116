/*
 * Checks the tone curve that the algorithm library builds from control points, going only through
 * the library's call interface. The tests feed points to curve(), which packs them into a record,
 * makes the call and unpacks the answer into 256 plain y values, or an empty vector on failure.
 * They share the one algorithm object that initTestCase() creates before the others run. Fixed
 * cases pin end points, sorting, repeated x and clamping; a random comparison then runs SciPy in a
 * child process and is skipped where that is not available.
 */
#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "fixtures.h"
#include "testkit.h"

#include <QProcess>

#include <memory>
#include <random>
#include <vector>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

using Points = std::vector<std::pair<int, int>>;

std::vector<OrvikPoint> toOrvik(const Points &points)
{
    std::vector<OrvikPoint> out;
    for (const auto &p : points) {
        OrvikPoint q;
        q.x = p.first;
        q.y = p.second;
        out.push_back(q);
    }
    return out;
}

// Points sorted by x with distinct x; y rising, falling or free.
Points randomSet(std::mt19937 &rng, int count, int direction)
{
    std::vector<int> xs;
    std::uniform_int_distribution<int> level(0, 255);
    // A repeated x is drawn again until count distinct values exist. There are only 256 levels, so
    // a larger count would loop forever.
    while (int(xs.size()) < count) {
        const int x = level(rng);
        if (std::find(xs.begin(), xs.end(), x) == xs.end())
            xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    std::vector<int> ys;
    for (int i = 0; i < count; ++i)
        ys.push_back(level(rng));
    // The y values may repeat, so a rising or falling set can hold flat stretches. Sorting through
    // reverse iterators leaves ys in descending order.
    if (direction > 0)
        std::sort(ys.begin(), ys.end());
    else if (direction < 0)
        std::sort(ys.rbegin(), ys.rend());
    Points points;
    for (int i = 0; i < count; ++i)
        points.push_back({xs[size_t(i)], ys[size_t(i)]});
    return points;
}

} // namespace

// Lets Points be used as a column type by addColumn and QFETCH. The macro specialises a Qt
// template, so it must stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Points)

class TestToneCurve : public QObject
{
    Q_OBJECT

    std::unique_ptr<COrvikAlgorithmDllLite> m_algorithm;

    // The 256 y values, or empty when the call does not answer 1.
    std::vector<int> curve(const Points &points, int *result = nullptr)
    {
        OrvikSignal record;
        record.intParams = {0};
        record.inputPoints = toOrvik(points);
        const int r = m_algorithm->OrvikAlogrithmLiteProcess(&record, ORVIK_ALG_TONE_CURVE);
        // Stored before the shape checks, so a caller can read the raw answer even when the
        // returned vector is empty.
        if (result)
            *result = r;
        if (r != 1 || record.pointLists.size() != 1 || record.pointLists[0].size() != 256)
            return {};
        std::vector<int> ys;
        // Entry i must carry x equal to i. A list of the right length with shifted or unordered x
        // counts as a failure, so callers can use ys[x] as the value at x.
        for (int x = 0; x < 256; ++x) {
            if (record.pointLists[0][size_t(x)].x != x)
                return {};
            ys.push_back(record.pointLists[0][size_t(x)].y);
        }
        return ys;
    }

private slots:
    void initTestCase()
    {
        // The folder is set first because create() is what needs the library.
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_algorithm = AlgorithmLibrary::create();
        QVERIFY(m_algorithm);
    }

    void passesThroughPoints_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<Points>("expected"); // (x, y) that the curve must give

        QTest::newRow("identity") << Points{{0, 0}, {255, 255}}
                                  << Points{{0, 0}, {1, 1}, {100, 100}, {254, 254}, {255, 255}};
        QTest::newRow("lift 100 to 150") << Points{{0, 0}, {100, 150}, {255, 255}}
                                         << Points{{0, 0}, {100, 150}, {255, 255}};
        QTest::newRow("one point is constant") << Points{{80, 42}}
                                               << Points{{0, 42}, {80, 42}, {255, 42}};
        QTest::newRow("constant beyond the ends") << Points{{50, 20}, {200, 230}}
                                                  << Points{{0, 20}, {50, 20}, {200, 230},
                                                            {255, 230}};
        QTest::newRow("crossed x are sorted") << Points{{0, 0}, {160, 40}, {120, 200}, {255, 255}}
                                              << Points{{120, 200}, {160, 40}};
        // Both points at x 100 reach the library; the y of the later one, 170, must replace 30.
        QTest::newRow("equal x: the last wins") << Points{{0, 0}, {100, 30}, {100, 170}, {255, 255}}
                                                << Points{{100, 170}};
        QTest::newRow("y -1 and 256 clamp") << Points{{0, -1}, {128, 128}, {255, 256}}
                                            << Points{{0, 0}, {128, 128}, {255, 255}};
        QTest::newRow("far outside clamps") << Points{{0, -100000}, {255, 100000}}
                                            << Points{{0, 0}, {255, 255}};
    }
    void passesThroughPoints()
    {
        QFETCH(Points, points);
        QFETCH(Points, expected);
        const std::vector<int> ys = curve(points);
        // A failed call arrives here as an empty vector, and QCOMPARE leaves the function before
        // the indexing below.
        QCOMPARE(ys.size(), size_t(256));
        for (const auto &p : expected)
            QCOMPARE(ys[size_t(p.first)], p.second);
        for (int y : ys)
            QVERIFY(y >= 0 && y <= 255);
        // Only the identity row is compared at all 256 positions; other rows pin a few points and
        // the 0 to 255 range.
        if (points == Points{{0, 0}, {255, 255}}) {
            for (int x = 0; x < 256; ++x)
                QCOMPARE(ys[size_t(x)], x);
        }
    }

    // Sorting makes a crossed set the same curve as the sorted one.
    void crossedSetEqualsSortedSet()
    {
        const std::vector<int> crossed = curve({{0, 0}, {160, 40}, {120, 200}, {255, 255}});
        const std::vector<int> sorted = curve({{0, 0}, {120, 200}, {160, 40}, {255, 255}});
        QVERIFY(!crossed.empty());
        QCOMPARE(crossed, sorted);
    }

    void refusesNoPoint()
    {
        // Starts at the success answer, so the 0 expected below must have been written by the
        // call.
        int result = 1;
        QVERIFY(curve({}, &result).empty());
        QCOMPARE(result, 0);
        QCOMPARE(m_algorithm->OrvikAlogrithmLiteProcess(nullptr, ORVIK_ALG_TONE_CURVE), -1);
    }

    // Monotone data gives a monotone curve that stays between its end values
    // and within 1 of SciPy's PchipInterpolator (which rounds the same way);
    // free data stays within 1 of SciPy too.
    void matchesPchip()
    {
        const QString python = TvTest::pythonWith(QStringLiteral("scipy, numpy"));
        if (python.isEmpty())
            QSKIP("no python3 with scipy (Debian python3-scipy)");

        // A fixed seed repeats the same sets on every run with the same standard library, so a
        // reported set number can be reproduced.
        std::mt19937 rng(20240611);
        std::vector<Points> sets;
        std::vector<int> directions;
        // Direction cycles through -1, 0 and 1 and the size through 2 to 8 points. As 3 and 7
        // share no factor, every pairing turns up within 21 sets: set 8, for example, has 3 rising
        // points.
        for (int i = 0; i < 90; ++i) {
            const int direction = i % 3 - 1;
            sets.push_back(randomSet(rng, 2 + i % 7, direction));
            directions.push_back(direction);
        }
        QByteArray input;
        for (const Points &set : sets) {
            for (const auto &p : set)
                input += QByteArray::number(p.first) + ' ' + QByteArray::number(p.second) + ' ';
            input += '\n';
        }
        // Clipping the query positions to the first and last x holds the curve constant beyond its
        // ends, where PchipInterpolator would extrapolate by default. It also needs strictly
        // increasing x, which randomSet() ensures.
        const char *script =
            "import sys, numpy as np\n"
            "from scipy.interpolate import PchipInterpolator\n"
            "for line in sys.stdin:\n"
            "    v = [int(t) for t in line.split()]\n"
            "    x = np.array(v[0::2], float); y = np.array(v[1::2], float)\n"
            "    q = np.clip(np.arange(256.0), x[0], x[-1])\n"
            "    c = np.clip(np.rint(PchipInterpolator(x, y)(q)), 0, 255).astype(int)\n"
            "    print(' '.join(map(str, c)))\n";
        QProcess process;
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script)});
        QVERIFY(process.waitForStarted());
        process.write(input);
        // The script reads until end of input, so without closing the channel it would never
        // finish.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(120000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        // Trimming removes the final newline, which would otherwise split into an extra empty line
        // and upset the count below.
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), int(sets.size()));

        for (size_t s = 0; s < sets.size(); ++s) {
            const std::vector<int> ours = curve(sets[s]);
            QCOMPARE(ours.size(), size_t(256));
            const QList<QByteArray> theirs = lines[int(s)].split(' ');
            QCOMPARE(theirs.size(), 256);
            for (int x = 0; x < 256; ++x) {
                const int diff = std::abs(ours[size_t(x)] - theirs[x].toInt());
                QVERIFY2(diff <= 1, qPrintable(QStringLiteral("set %1 x %2: %3 vs %4")
                                                   .arg(s).arg(x).arg(ours[size_t(x)])
                                                   .arg(theirs[x].toInt())));
            }
            const int direction = directions[s];
            // Free sets have direction 0 and skip this loop. Equal neighbours pass, since sorted y
            // values may repeat.
            for (int x = 1; direction != 0 && x < 256; ++x) {
                const int step = ours[size_t(x)] - ours[size_t(x - 1)];
                QVERIFY2(direction > 0 ? step >= 0 : step <= 0,
                         qPrintable(QStringLiteral("set %1 not monotone at %2").arg(s).arg(x)));
            }
            if (direction != 0) {
                // In a monotone set the first and last points hold the extreme y values, in either
                // order. A set falling from 200 to 30 gives lo 30 and hi 200, so any overshoot
                // between points fails.
                const int lo = std::min(sets[s].front().second, sets[s].back().second);
                const int hi = std::max(sets[s].front().second, sets[s].back().second);
                for (int y : ours)
                    QVERIFY(y >= lo && y <= hi);
            }
        }
    }
};

TV_TEST_MAIN(TestToneCurve)
#include "tst_tonecurve.moc"
