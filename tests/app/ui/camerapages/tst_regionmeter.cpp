/*
 * Checks the three static steps of RegionMeter: meanOver() averages the weighted brightness of a
 * rectangle in an RGB24 frame, directionFor() compares such a mean with a target, and nextTarget()
 * scales a camera target up or down. The mean tests feed synthetic buffers whose result can be
 * worked out by hand; a function ending in _data supplies the rows for the test of the same name.
 * The last test loads the fake camera plug-in and meters a frame from it, which ties the top-down
 * row order of the synthetic buffers to that of camera frames. The tests share no member state.
 */
#include "testkit.h"

#include "fixtures.h"
#include "icamera.h"
#include "kxdata.h"
#include "regionmeter.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <vector>

using ORVIK::GENERAL::KxData;
using ORVIK::INTERFACES::ICamera;

// addColumn() and QFETCH need the enum known to the meta-type system. The macro has to stand at
// global scope, ahead of the first use as a column type.
Q_DECLARE_METATYPE(RegionMeter::Direction)

namespace {

// width x height RGB24, rows top-down; the top `split` rows hold `top` in
// every byte, the rest `bottom`.
std::vector<unsigned char> splitFrame(int width, int height, int split, int top, int bottom)
{
    // Widening to size_t first keeps the byte count out of int arithmetic. Rows are packed without
    // padding, so row y starts at byte y * width * 3.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    // A split of 0 fills the whole frame with bottom, a split of height or more fills it with top.
    for (int y = 0; y < height; ++y)
        std::fill(rgb.begin() + size_t(y) * width * 3, rgb.begin() + size_t(y + 1) * width * 3,
                  static_cast<unsigned char>(y < split ? top : bottom));
    return rgb;
}

} // namespace

class TestRegionMeter : public QObject
{
    Q_OBJECT

private slots:
    void mean_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("metered");
        QTest::addColumn<int>("mean");
        // 10 x 10 frame: rows 0-4 are 200, rows 5-9 are 40.
        QTest::newRow("top half meters bright") << QRect(0, 0, 10, 5) << true << 200;
        QTest::newRow("bottom half meters dark") << QRect(0, 5, 10, 5) << true << 40;
        // 50 pixels of 200 and 50 of 40: (10000 + 2000) / 100 = 120.
        QTest::newRow("whole frame") << QRect(0, 0, 10, 10) << true << 120;
        QTest::newRow("single pixel") << QRect(3, 7, 1, 1) << true << 40;
        // Row 4 is the last bright row, so metering one row too low would give 40.
        QTest::newRow("one row") << QRect(0, 4, 10, 1) << true << 200;
        // Clipping leaves columns 0-2 and rows 0-4, 15 pixels of 200. The last row is -20 + 25 - 1
        // = 4, so dark row 5 stays out.
        QTest::newRow("partly above counts only inside") << QRect(-5, -20, 8, 25) << true << 200;
        QTest::newRow("partly below counts only inside") << QRect(2, 8, 30, 30) << true << 40;
        // Column 10 is the first one past the right edge. With no pixel inside the frame the call
        // reports false, and the 0 in the mean column is not compared.
        QTest::newRow("outside right") << QRect(10, 0, 5, 5) << false << 0;
        QTest::newRow("outside above") << QRect(0, -5, 10, 5) << false << 0;
        QTest::newRow("empty") << QRect(2, 2, 0, 3) << false << 0;
        // Normalized, this rectangle would lie inside the frame; it has to be refused, not flipped
        // round.
        QTest::newRow("negative size") << QRect(5, 5, -3, -3) << false << 0;
    }

    void mean()
    {
        QFETCH(QRect, rect);
        QFETCH(bool, metered);
        const std::vector<unsigned char> rgb = splitFrame(10, 10, 5, 200, 40);
        // -1 is not a possible mean, so a call that returns true without writing a result fails
        // the comparison below.
        int value = -1;
        QCOMPARE(RegionMeter::meanOver(rgb.data(), 10, 10, rect, &value), metered);
        if (metered) {
            QFETCH(int, mean);
            QCOMPARE(value, mean);
        }
    }

    // Byte weights 0.3, 0.6, 0.1 in buffer order, each pixel truncated and
    // the mean by integer division.
    void weightsAndTruncation()
    {
        // 0.3 + 0.6 * 12 + 0.1 * 5 is 7.999... in floating point; the weight
        // is exactly 8.
        const unsigned char exact[] = {1, 12, 5};
        int value = 0;
        QVERIFY(RegionMeter::meanOver(exact, 1, 1, QRect(0, 0, 1, 1), &value));
        QCOMPARE(value, 8);
        // Each of the first three pixels sets a single byte to 10 and so isolates one weight: 3, 6
        // and 1. The fourth shows that the weights add up to one, as full white stays 255.
        const unsigned char rgb[] = {10, 0, 0, 0, 10, 0, 0, 0, 10, 255, 255, 255};
        QVERIFY(RegionMeter::meanOver(rgb, 4, 1, QRect(0, 0, 1, 1), &value));
        QCOMPARE(value, 3);
        QVERIFY(RegionMeter::meanOver(rgb, 4, 1, QRect(1, 0, 1, 1), &value));
        QCOMPARE(value, 6);
        QVERIFY(RegionMeter::meanOver(rgb, 4, 1, QRect(2, 0, 1, 1), &value));
        QCOMPARE(value, 1);
        // 3 + 6 + 1 = 10 over three pixels.
        QVERIFY(RegionMeter::meanOver(rgb, 4, 1, QRect(0, 0, 3, 1), &value));
        QCOMPARE(value, 3);
        QVERIFY(RegionMeter::meanOver(rgb, 4, 1, QRect(3, 0, 1, 1), &value));
        QCOMPARE(value, 255);
    }

    void nullBuffer()
    {
        // The 7 plays the part of a caller's earlier result. Both refusals, for a null buffer and
        // for a frame of width 0, must return false and leave it untouched.
        int value = 7;
        QVERIFY(!RegionMeter::meanOver(nullptr, 10, 10, QRect(0, 0, 5, 5), &value));
        const unsigned char one[3] = {1, 2, 3};
        QVERIFY(!RegionMeter::meanOver(one, 0, 1, QRect(0, 0, 1, 1), &value));
        QCOMPARE(value, 7);
    }

    // A bright region much larger than 2^31 / 255 pixels would overflow a
    // 32-bit sum; the row stride must not overflow either.
    void largeRegionDoesNotOverflow()
    {
        // 12,000,000 pixels of 255 sum to 3,060,000,000, past the signed 32-bit limit of
        // 2,147,483,647.
        const int width = 12000;
        const int height = 1000;
        std::vector<unsigned char> rgb(size_t(width) * height * 3, 255);
        int value = 0;
        QVERIFY(RegionMeter::meanOver(rgb.data(), width, height, QRect(0, 0, width, height), &value));
        QCOMPARE(value, 255);
    }

    void direction_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("mean");
        QTest::addColumn<RegionMeter::Direction>("direction");
        // A difference of up to 15 either way counts as close enough; 16 is the first that acts. A
        // mean below the target raises, one above it lowers.
        QTest::newRow("20 darker") << 120 << 100 << RegionMeter::Direction::Raise;
        QTest::newRow("16 darker") << 120 << 104 << RegionMeter::Direction::Raise;
        QTest::newRow("15 darker is in band") << 120 << 105 << RegionMeter::Direction::None;
        QTest::newRow("15 brighter is in band") << 120 << 135 << RegionMeter::Direction::None;
        QTest::newRow("16 brighter") << 120 << 136 << RegionMeter::Direction::Lower;
    }

    void direction()
    {
        QFETCH(int, target);
        QFETCH(int, mean);
        QFETCH(RegionMeter::Direction, direction);
        QCOMPARE(RegionMeter::directionFor(target, mean), direction);
    }

    void nextTarget_data()
    {
        QTest::addColumn<RegionMeter::Direction>("direction");
        QTest::addColumn<int>("cameraTarget");
        QTest::addColumn<int>("next");
        // The rows follow a factor of 1.3 for raising and 0.7 for lowering, truncated. A usable
        // result lies within 1 to 254; -1 says there is no next target.
        QTest::newRow("raise 100") << RegionMeter::Direction::Raise << 100 << 130;
        QTest::newRow("raise 195 truncates") << RegionMeter::Direction::Raise << 195 << 253;
        QTest::newRow("raise 196 stays below 255") << RegionMeter::Direction::Raise << 196 << 254;
        // 197 * 1.3 = 256.1 is out of range, while 196 * 1.3 = 254.8 still fits as 254.
        QTest::newRow("raise 197 would reach 255") << RegionMeter::Direction::Raise << 197 << -1;
        QTest::newRow("raise 200") << RegionMeter::Direction::Raise << 200 << -1;
        QTest::newRow("raise 0") << RegionMeter::Direction::Raise << 0 << -1;
        QTest::newRow("raise negative") << RegionMeter::Direction::Raise << -10 << -1;
        QTest::newRow("lower 100") << RegionMeter::Direction::Lower << 100 << 70;
        // 2 * 0.7 = 1.4 truncates to 1, but 1 * 0.7 = 0.7 truncates to 0 and is refused.
        QTest::newRow("lower 2") << RegionMeter::Direction::Lower << 2 << 1;
        QTest::newRow("lower 1 would reach 0") << RegionMeter::Direction::Lower << 1 << -1;
        QTest::newRow("lower 0") << RegionMeter::Direction::Lower << 0 << -1;
        QTest::newRow("none") << RegionMeter::Direction::None << 100 << -1;
    }

    void nextTarget()
    {
        QFETCH(RegionMeter::Direction, direction);
        QFETCH(int, cameraTarget);
        QFETCH(int, next);
        QCOMPARE(RegionMeter::nextTarget(direction, cameraTarget), next);
    }

    // The fake camera's per-region frames are top-down like every camera
    // frame: the rectangle over the bright top half meters bright.
    void fakecamRegionsMeterWhereTheyAre()
    {
        const QString folder = QDir::current().filePath(QStringLiteral("regioncam"));
        const QString library = TvTest::copyTestPlugin(QStringLiteral("libfakecam.so"), folder);
        QVERIFY(!library.isEmpty());
        // Each region lists x, y, width, height and brightness. The two 64 x 24 halves fill the 64
        // x 48 frame, and 230 against 20 makes swapped rows obvious.
        const QJsonObject config{
            {"mode", 0},
            {"width", 64},
            {"height", 48},
            {"log", ""},
            {"regions", QJsonArray{QJsonArray{0, 0, 64, 24, 230}, QJsonArray{0, 24, 64, 24, 20}}}};
        QVERIFY(TvTest::writeJsonFile(folder + "/fakecam.json", config));
        QPluginLoader loader(library);
        auto *camera = qobject_cast<ICamera *>(loader.instance());
        QVERIFY(camera);
        QStringList problems;
        // Called by name through the meta-object, so the test needs no header of the plug-in
        // class. Asking before Open() lets a rejected configuration show its own text instead of a
        // puzzling mean later.
        QVERIFY(QMetaObject::invokeMethod(loader.instance(), "configProblems",
                                          Q_RETURN_ARG(QStringList, problems)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        const auto handle = camera->Open(QStringLiteral("Fake A"));
        QVERIFY(handle != 0);
        QVERIFY(camera->Play(handle));
        KxData *frame = camera->Trigger(handle);
        QVERIFY(frame);
        const unsigned char *rgb = frame->GetDisplayData();
        QVERIFY(rgb);
        int top = 0;
        int bottom = 0;
        // The frame's own width sets the row stride; with another width the rectangle would pick
        // up bytes of the wrong rows.
        QVERIFY(RegionMeter::meanOver(rgb, frame->m_width, frame->m_height, QRect(0, 0, 64, 24), &top));
        QVERIFY(RegionMeter::meanOver(rgb, frame->m_width, frame->m_height, QRect(0, 24, 64, 24), &bottom));
        QCOMPARE(top, 230);
        QCOMPARE(bottom, 20);
        // The handle is closed while the plug-in object still exists. QPluginLoader does not
        // delete the root object when it goes out of scope, so the test does.
        camera->Close(handle);
        delete loader.instance();
    }
};

TV_TEST_MAIN(TestRegionMeter)
#include "tst_regionmeter.moc"
