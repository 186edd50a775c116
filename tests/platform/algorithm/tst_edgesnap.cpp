/*
 * Checks how ORVIK_ALG_EDGE_LINE moves the two ends of a measuring line onto nearby brightness
 * edges. Each test paints a synthetic RGB frame from a function of x and y, puts it and two points
 * into a record with fill(), calls the library and looks at the code and the returned points;
 * run() does this in one step for tests that need no special record. The edges are placed by
 * formula, so the expected ends are known to a fraction of a pixel. One library object, created in
 * initTestCase(), serves the whole class.
 */
#include "algorithmlibrary.h"
#include "orvikalgorithm.h"
#include "testkit.h"

#include <QByteArray>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using ORVIK::GENERAL::AlgorithmLibrary;

namespace {

// Tight RGB24 rows, gray everywhere.
struct Frame
{
    int width;
    int height;
    QByteArray bytes;
    Frame(int w, int h, const std::function<int(int x, int y)> &value) : width(w), height(h), bytes(w * h * 3, 0)
    {
        // The function is asked once for each channel, so one that draws random numbers gives the
        // three channels different values. The clamp keeps 260 from wrapping round to 4.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    bytes[(y * w + x) * 3 + c] = char(std::clamp(value(x, y), 0, 255));
    }
    // Valid as long as the frame lives and its bytes are not resized.
    unsigned char *data() { return reinterpret_cast<unsigned char *>(bytes.data()); }
};

OrvikPoint point(int x, int y)
{
    OrvikPoint p;
    p.x = x;
    p.y = y;
    return p;
}

// The library's return code with its end points, in the order the line was given in.
struct Snap
{
    int result;
    std::vector<OrvikPoint> ends;
};

// The record borrows the frame's pixels, so the frame must outlive it. Output points are left
// alone, so a record used again still holds those of the last call.
void fill(OrvikSignal &r, Frame &frame, QPoint a, QPoint b)
{
    r.inputs = {frame.data()};
    r.inCount = 1;
    r.inChannels = 3;
    r.height = frame.height;
    r.width = frame.width;
    r.flag = 1;
    r.inputPoints = {point(a.x(), a.y()), point(b.x(), b.y())};
}

double distance(const OrvikPoint &p, double x, double y)
{
    return std::hypot(p.x - x, p.y - y);
}

// The bar: 200 on 40 where |u| <= half length and |v| <= 15, u along the
// direction at angle, v across, centred at (cx, cy).
std::function<int(int, int)> bar(double cx, double cy, double angle, double halfLength, double noise = 0,
                                 unsigned seed = 7)
{
    // Shared pointers, because the lambda is copied into a std::function and its captures are
    // const: copies go on with one random sequence. The fixed seed makes it the same in each run.
    auto engine = std::make_shared<std::mt19937>(seed);
    // A normal distribution needs a sigma above 0, so 1 stands in when there is no noise; it is
    // never drawn from then.
    auto gauss = std::make_shared<std::normal_distribution<double>>(0.0, noise > 0 ? noise : 1.0);
    return [=](int x, int y) {
        // Turns the offset from the centre into the bar's own axes. At angle 0 and centre 99.5,
        // pixel 60 has u = -39.5 and lies inside a half length of 40, while pixel 59 has -40.5 and
        // lies outside.
        const double u = (x - cx) * std::cos(angle) + (y - cy) * std::sin(angle);
        const double v = -(x - cx) * std::sin(angle) + (y - cy) * std::cos(angle);
        const double base = (std::fabs(u) <= halfLength && std::fabs(v) <= 15) ? 200.0 : 40.0;
        return int(std::lround(base + (noise > 0 ? (*gauss)(*engine) : 0.0)));
    };
}

} // namespace

class TstEdgeSnap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AlgorithmLibrary::setFolder(TvTest::binDir());
        m_alg = AlgorithmLibrary::create();
        QVERIFY(m_alg);
    }

    // The edge lies between pixels 119 and 120, so either is accepted. The first end is 10 px from
    // it and has to move; the second is 70 px away and has to stay.
    void stepSnapsTheNearEnd()
    {
        Frame frame(256, 100, [](int x, int) { return x < 120 ? 40 : 200; });
        const Snap s = run(frame, {110, 50}, {190, 50});
        QCOMPARE(s.result, 1);
        QVERIFY2(s.ends[0].x == 119 || s.ends[0].x == 120, qPrintable(QString::number(s.ends[0].x)));
        QCOMPARE(s.ends[0].y, 50);
        QCOMPARE(s.ends[1].x, 190);
        QCOMPARE(s.ends[1].y, 50);
    }

    void barEnds_data()
    {
        QTest::addColumn<double>("noise");
        QTest::newRow("clean") << 0.0;
        QTest::newRow("noise sigma 8") << 8.0;
    }

    void barEnds()
    {
        QFETCH(double, noise);
        // Bar over x 60..139: edges at 59.5 and 139.5.
        Frame frame(200, 100, bar(99.5, 50, 0, 40, noise));
        // The ends start 7.5 and 8.5 px outside the bar. Points are whole pixels, so within 1 px
        // of 59.5 means x is 59 or 60 with y still 50.
        const Snap s = run(frame, {52, 50}, {148, 50});
        QCOMPARE(s.result, 1);
        QVERIFY2(distance(s.ends[0], 59.5, 50) <= 1.0, qPrintable(QString::number(s.ends[0].x)));
        QVERIFY2(distance(s.ends[1], 139.5, 50) <= 1.0, qPrintable(QString::number(s.ends[1].x)));
    }

    void tiltedBar()
    {
        const double angle = 30 * M_PI / 180;
        const double cx = 160, cy = 120, half = 60;
        Frame frame(320, 240, bar(cx, cy, angle, half));
        const double c = std::cos(angle), sn = std::sin(angle);
        // The ends start 70 px from the centre, 10 px beyond the bar's 60. The tolerance is 1.5
        // here because rounding both coordinates alone can cost 0.7 px.
        const QPoint a(int(std::lround(cx - 70 * c)), int(std::lround(cy - 70 * sn)));
        const QPoint b(int(std::lround(cx + 70 * c)), int(std::lround(cy + 70 * sn)));
        const Snap s = run(frame, a, b);
        QCOMPARE(s.result, 1);
        QVERIFY(distance(s.ends[0], cx - half * c, cy - half * sn) <= 1.5);
        QVERIFY(distance(s.ends[1], cx + half * c, cy + half * sn) <= 1.5);
    }

    // With no edge to find, the ends come back exactly as given, and that still counts as success.
    void flatKeepsBoth()
    {
        Frame frame(64, 64, [](int, int) { return 90; });
        const Snap s = run(frame, {10, 20}, {50, 30});
        QCOMPARE(s.result, 1);
        QCOMPARE(s.ends[0].x, 10);
        QCOMPARE(s.ends[0].y, 20);
        QCOMPARE(s.ends[1].x, 50);
        QCOMPARE(s.ends[1].y, 30);
    }

    void badInput_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("expected");
        QTest::newRow("null buffer") << 0 << -1;
        QTest::newRow("no buffer") << 1 << -1;
        QTest::newRow("one point") << 2 << -1;
        QTest::newRow("width 0") << 3 << -1;
        QTest::newRow("negative height") << 4 << -1;
        QTest::newRow("channels 1") << 5 << -3;
        QTest::newRow("zero-length line") << 6 << 0;
        QTest::newRow("ends outside are clamped") << 7 << 1;
    }

    void badInput()
    {
        QFETCH(int, fault);
        QFETCH(int, expected);
        Frame frame(32, 16, [](int x, int) { return x * 8; });
        OrvikSignal r;
        // A valid record first, then one change for each case. Refusals give -1, or -3 for the
        // channel count; a line without length gives 0.
        fill(r, frame, {2, 2}, {20, 2});
        switch (fault) {
        case 0: r.inputs = {nullptr}; break;
        case 1: r.inputs.clear(); r.inCount = 0; break;
        case 2: r.inputPoints.resize(1); break;
        case 3: r.width = 0; break;
        case 4: r.height = -4; break;
        case 5: r.inChannels = 1; break;
        case 6: r.inputPoints = {point(5, 5), point(5, 5)}; break;
        case 7: r.inputPoints = {point(-100, -7), point(1000, 99)}; break;
        }
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE), expected);
        // The last two cases still return two points, even where the code is 0, and these must lie
        // inside the 32 x 16 image.
        if (fault >= 6) {
            QCOMPARE(int(r.outputPoints.size()), 2);
            for (const OrvikPoint &p : r.outputPoints) {
                QVERIFY(p.x >= 0 && p.x < 32);
                QVERIFY(p.y >= 0 && p.y < 16);
            }
        }
    }

    void onePixelImage()
    {
        Frame frame(1, 1, [](int, int) { return 255; });
        OrvikSignal r;
        fill(r, frame, {0, 0}, {5, 5});
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE), 0); // both ends clamp to (0, 0)
        QCOMPARE(int(r.outputPoints.size()), 2);
        QCOMPARE(r.outputPoints[1].x, 0);
        // The shortest line that still has a length: one step from black to white. It reuses the
        // record, whose two old output points must be replaced.
        Frame wide(2, 1, [](int x, int) { return x * 255; });
        fill(r, wide, {0, 0}, {1, 0});
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE), 1);
        QCOMPARE(int(r.outputPoints.size()), 2);
    }

    void reusedRecordGivesTwoPoints()
    {
        Frame frame(256, 100, [](int x, int) { return x < 120 ? 40 : 200; });
        OrvikSignal r;
        fill(r, frame, {110, 50}, {190, 50});
        // Three old points must give way to the two new ones; appending would give five here, and
        // four after the second call.
        r.outputPoints = {point(1, 1), point(2, 2), point(3, 3)};
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE), 1);
        QCOMPARE(int(r.outputPoints.size()), 2);
        QCOMPARE(m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE), 1);
        QCOMPARE(int(r.outputPoints.size()), 2);
    }

private:
    // The points are returned by value, so they stay valid once the local record is gone.
    Snap run(Frame &frame, QPoint a, QPoint b)
    {
        OrvikSignal r;
        fill(r, frame, a, b);
        const int result = m_alg->OrvikAlogrithmLiteProcess(&r, ORVIK_ALG_EDGE_LINE);
        return {result, r.outputPoints};
    }

    std::unique_ptr<COrvikAlgorithmDllLite> m_alg;
};

TV_TEST_MAIN(TstEdgeSnap)
#include "tst_edgesnap.moc"
