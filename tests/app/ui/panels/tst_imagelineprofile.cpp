/*
 * Tests how an ImageLineProfile turns overlay JSON into colour curves. The panel picks a selected
 * line from the text, fetches a frame through three callbacks (lock, get, unlock), walks the
 * pixels between the end points and puts their values into its plot. The test frames encode each
 * pixel's position in its colours, so the curves reveal which pixels were read. The fixture owns
 * the frame and the mutex, and several tests check that the mutex is free again after the panel
 * has returned, also when nothing was sampled.
 */
#include "testkit.h"

#include "cimageprofileplot.h"
#include "imagelineprofile.h"
#include "kxdata.h"

#include <qcustomplot.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <cstring>
#include <memory>
#include <thread>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::UI::ImageLineProfile;

namespace {

// RGB24 pixel (x, y) = (x, y, (x + y) mod 256); grey: x mod 256 in all three.
KxData *makeFrame(int width, int height, bool grey = false)
{
    // The caller takes ownership; the tests hand the pointer to m_frame.
    auto *frame = new KxData(width, height, image_type::IMAGE_RGB24);
    uint8_t *p = frame->GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, three bytes per pixel: in a frame 200 wide,
            // pixel (2, 1) starts at (200 + 2) * 3 = 606.
            uint8_t *px = p + (size_t(y) * width + x) * 3;
            px[0] = uint8_t(x);
            px[1] = uint8_t(grey ? x : y);
            px[2] = uint8_t(grey ? x : x + y);
        }
    return frame;
}

// Selected refers to shapes by their Name, so the strings in both lists must match.
QString overlay(const QJsonArray &shapes, const QStringList &selected)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"Shapes", shapes}, {"Selected", QJsonArray::fromStringList(selected)}})
            .toJson());
}

QJsonObject shape(int type, const QString &name, const QJsonArray &coordinates)
{
    return QJsonObject{{"Type", type}, {"Name", name}, {"Coordinates", coordinates}};
}

// Type 3 is the kind the panel samples; type 5, used for the circles below, is passed over.
QString line(double x1, double y1, double x2, double y2)
{
    return overlay({shape(3, "Line 1", {x1, y1, x2, y2})}, {"Line 1"});
}

} // namespace

class TestImageLineProfile : public QObject
{
    Q_OBJECT

private:
    QMutex m_mutex;
    std::unique_ptr<KxData> m_frame;
    int m_locks = 0;

    void install(ImageLineProfile &panel)
    {
        // The callbacks capture the fixture, not a frame, so a later m_frame.reset() is seen
        // without installing them again. The fixture must outlive any use the panel makes of them.
        panel.setFrameSource({[this] {
                                  m_mutex.lock();
                                  // Counted while the mutex is held.
                                  ++m_locks;
                              },
                              [this] { return m_frame.get(); }, [this] { m_mutex.unlock(); }});
    }

    // Waits up to 1000 ms for the mutex, so a false result means that it was left locked.
    bool lockableFromAnotherThread()
    {
        bool locked = false;
        std::thread other([this, &locked] {
            locked = m_mutex.tryLock(1000);
            if (locked)
                m_mutex.unlock();
        });
        // The thread writes to a local variable by reference, so it must have finished before that
        // variable is read.
        other.join();
        return locked;
    }

private slots:
    // Qt Test calls this before each test and each data row, so a frame replaced by one test does
    // not reach the next.
    void init()
    {
        m_frame.reset(makeFrame(200, 120));
        m_locks = 0;
    }

    void form()
    {
        ImageLineProfile panel;
        QCOMPARE(panel.objectName(), QStringLiteral("ORVIK__UI__ImageLineProfile"));
        QCOMPARE(panel.plot()->objectName(), QStringLiteral("widget"));
        // The effect is visible in the tick labels, which turn white here and black again with
        // style 0.
        panel.setProfileType(1);
        QCOMPARE(panel.plot()->plot()->xAxis->tickLabelColor(), QColor(Qt::white));
        panel.SetWindowsStyle(0);
        QCOMPARE(panel.plot()->plot()->xAxis->tickLabelColor(), QColor(Qt::black));
    }

    void walk_data()
    {
        QTest::addColumn<QPoint>("a");
        QTest::addColumn<QPoint>("b");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<QPoint>>("head");
        QTest::addColumn<QPoint>("last");
        // The walk takes one point per step along the longer side, both ends included: 110 - 10 +
        // 1 = 101.
        QTest::newRow("horizontal") << QPoint(10, 50) << QPoint(110, 50) << 101
                                    << QList<QPoint>{{10, 50}, {11, 50}} << QPoint(110, 50);
        // With equal sides y leads, and the walk starts at the smaller y, so the given end points
        // trade places.
        QTest::newRow("diagonal tie walks y") << QPoint(0, 100) << QPoint(100, 0) << 101
                                              << QList<QPoint>{{100, 0}, {99, 1}} << QPoint(0, 100);
        // The offset on the shorter side is cut toward zero. At x = 1 it is -0.5, which leaves y
        // at 50; at x = 2 it is -1, which gives 49.
        QTest::newRow("shallow") << QPoint(0, 50) << QPoint(100, 0) << 101
                                 << QList<QPoint>{{0, 50}, {1, 50}, {2, 49}} << QPoint(100, 0);
        // y leads with 40 steps, hence 41 points. At y = 1 the x offset is 0.75 and is cut to 0.
        QTest::newRow("steep") << QPoint(0, 0) << QPoint(30, 40) << 41
                               << QList<QPoint>{{0, 0}, {0, 1}} << QPoint(30, 40);
        QTest::newRow("backwards") << QPoint(110, 50) << QPoint(10, 50) << 101
                                   << QList<QPoint>{{10, 50}} << QPoint(110, 50);
        // Equal end points give an empty list, not a single point. walk() then skips the last
        // point, since last() needs a non-empty list.
        QTest::newRow("one pixel") << QPoint(5, 5) << QPoint(5, 5) << 0 << QList<QPoint>{} << QPoint();
    }

    void walk()
    {
        QFETCH(QPoint, a);
        QFETCH(QPoint, b);
        QFETCH(int, count);
        QFETCH(QList<QPoint>, head);
        QFETCH(QPoint, last);
        const QVector<QPoint> points = ImageLineProfile::samplePoints(a, b);
        QCOMPARE(points.size(), count);
        for (int i = 0; i < head.size(); ++i)
            QCOMPARE(points.at(i), head.at(i));
        if (count)
            QCOMPARE(points.last(), last);
    }

    void horizontalLineSamplesItsRow()
    {
        ImageLineProfile panel;
        install(panel);
        panel.OnOverlayerChanged(line(10, 50, 110, 50));
        CimageProfilePlot *plot = panel.plot();
        QCOMPARE(plot->red.size(), 101);
        for (int k = 0; k <= 100; ++k) {
            QCOMPARE(plot->red.at(k), double(10 + k));
            QCOMPARE(plot->green.at(k), 50.0);
            // At k = 0 the pixel is (10, 50), and its blue value is 10 + 50 = 60.
            QCOMPARE(plot->blue.at(k), double((60 + k) % 256));
        }
        QCOMPARE(plot->max_red, 110.0);
        QCOMPARE(plot->max_green, 50.0);
        // The lock is taken once for the whole line, not once per pixel.
        QCOMPARE(m_locks, 1);
        QVERIFY(lockableFromAnotherThread());
    }

    void greyGivesThreeEqualCurves()
    {
        m_frame.reset(makeFrame(64, 64, true));
        ImageLineProfile panel;
        install(panel);
        panel.OnOverlayerChanged(line(0, 0, 63, 63));
        QCOMPARE(panel.plot()->red.size(), 64);
        QCOMPARE(panel.plot()->red, panel.plot()->green);
        QCOMPARE(panel.plot()->red, panel.plot()->blue);
    }

    void firstSelectedLineWins()
    {
        ImageLineProfile panel;
        install(panel);
        // The order of the shapes decides, not that of the selection: Line B comes before Line C
        // among the shapes. Line A is not selected. The lengths tell them apart: A would give 11
        // samples, B gives 6 and C would give 51.
        panel.OnOverlayerChanged(overlay({shape(5, "Circle", {1, 1, 9, 9}),
                                          shape(3, "Line A", {0, 10, 0, 20}),
                                          shape(3, "Line B", {0, 10, 5, 10}),
                                          shape(3, "Line C", {0, 0, 50, 0})},
                                         {"Circle", "Line C", "Line B"}));
        QCOMPARE(panel.plot()->red.size(), 6);
    }

    void inputThatKeepsThePlot_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << QStringLiteral("{Shapes");
        QTest::newRow("array") << QStringLiteral("[1,2]");
        QTest::newRow("no shapes") << QStringLiteral("{\"Selected\":[\"Line 1\"]}");
        QTest::newRow("empty shapes") << overlay({}, {"Line 1"});
        QTest::newRow("nothing selected") << overlay({shape(3, "Line 1", {0, 0, 9, 9})}, {});
        QTest::newRow("only a circle selected") << overlay({shape(5, "Circle", {0, 0, 9, 9})}, {"Circle"});
        // The type has to be a JSON number; the text "3" does not count as a line.
        QTest::newRow("type as text") << overlay({QJsonObject{{"Type", "3"}, {"Name", "L"},
                                                              {"Coordinates", QJsonArray{0, 0, 9, 9}}}},
                                                 {"L"});
        // Both ends round to pixel (4, 4), which leaves nothing to walk.
        QTest::newRow("one pixel") << line(4.2, 4.4, 3.6, 4.0);
        // Missing coordinates count as 0, so both ends fall on pixel (0, 0).
        QTest::newRow("no coordinates") << overlay({QJsonObject{{"Type", 3}, {"Name", "L"}}}, {"L"});
    }

    void inputThatKeepsThePlot()
    {
        QFETCH(QString, text);
        ImageLineProfile panel;
        install(panel);
        // Gives the plot 11 samples first. A cleared plot would have 0, and the 0 to 9 shapes
        // would give 10, so either change is noticed.
        panel.OnOverlayerChanged(line(10, 50, 20, 50));
        QCOMPARE(panel.plot()->red.size(), 11);
        panel.OnOverlayerChanged(text);
        QCOMPARE(panel.plot()->red.size(), 11);
        QVERIFY(lockableFromAnotherThread());
    }

    void coordinates_data()
    {
        QTest::addColumn<QJsonArray>("coordinates");
        QTest::addColumn<int>("count");
        QTest::addColumn<QPoint>("first");
        QTest::addColumn<QPoint>("last");
        // Missing numbers are read as 0, which makes this the line from (0, 0) to (10, 0).
        QTest::newRow("short") << QJsonArray{10} << 11 << QPoint(0, 0) << QPoint(10, 0);
        // Text in place of a number also counts as 0: the line runs from (0, 5) to (30, 0).
        QTest::newRow("non-numeric") << QJsonArray{"a", 5, 30, "b"} << 31 << QPoint(0, 5) << QPoint(30, 0);
        // Values this large do not fit an int, so they must be limited before the conversion. They
        // end at the frame's edges, 0 and 199.
        QTest::newRow("huge clamped") << QJsonArray{1e300, 10, -1e300, 10} << 200 << QPoint(0, 10)
                                      << QPoint(199, 10);
        // The frame is 200 by 120: x = -50 becomes 0 and y = 500 becomes 119.
        QTest::newRow("outside clamped") << QJsonArray{-50, 500, 150, 500} << 151 << QPoint(0, 119)
                                         << QPoint(150, 119);
        // 2.5 becomes 3 and 12.5 becomes 13, while 3.49 stays at 3 and 3.5 becomes 4.
        QTest::newRow("rounded half away") << QJsonArray{2.5, 3.49, 12.5, 3.5} << 11 << QPoint(3, 3)
                                           << QPoint(13, 4);
    }

    void coordinates()
    {
        QFETCH(QJsonArray, coordinates);
        QFETCH(int, count);
        QFETCH(QPoint, first);
        QFETCH(QPoint, last);
        ImageLineProfile panel;
        install(panel);
        panel.OnOverlayerChanged(overlay({shape(3, "L", coordinates)}, {"L"}));
        CimageProfilePlot *plot = panel.plot();
        QCOMPARE(plot->red.size(), count);
        // Red holds x, green y of the sampled pixel.
        QCOMPARE(QPoint(int(plot->red.first()), int(plot->green.first())), first);
        // Colours can be read back as coordinates because 199 and 119 are below 256, so no value
        // has wrapped.
        QCOMPARE(QPoint(int(plot->red.last()), int(plot->green.last())), last);
    }

    void framesThatGiveNoSamples()
    {
        ImageLineProfile panel;
        install(panel);
        panel.OnOverlayerChanged(line(10, 50, 20, 50));
        // The line would fit into this 50 by 50 frame, so it is the pixel format that prevents
        // sampling.
        m_frame.reset(new KxData(50, 50, image_type::IMAGE_RGB48));
        panel.OnOverlayerChanged(line(0, 0, 40, 0));
        QCOMPARE(panel.plot()->red.size(), 11);
        QVERIFY(lockableFromAnotherThread());
        // From here on the get callback returns null; the lock must still be released.
        m_frame.reset();
        panel.OnOverlayerChanged(line(0, 0, 40, 0));
        QCOMPARE(panel.plot()->red.size(), 11);
        QVERIFY(lockableFromAnotherThread());
        // Without a frame source nothing is sampled either.
        ImageLineProfile bare;
        // The plot must keep the samples it was constructed with.
        const QVector<double> before = bare.plot()->red;
        bare.OnOverlayerChanged(line(0, 0, 40, 0));
        QCOMPARE(bare.plot()->red, before);
    }
};

TV_TEST_MAIN(TestImageLineProfile)
#include "tst_imagelineprofile.moc"
