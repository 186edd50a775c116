/*
 * Checks that a left press on a horizontal KxSlider moves the value straight to the pressed spot,
 * and that other presses leave it alone. QtTest runs a test slot once per row of its _data slot,
 * and QFETCH reads the columns by name. Two tests hand the press directly to eventFilter to see
 * the jump alone, while pressOnTheWidgetJumps sends it to a shown slider through normal delivery.
 */
#include "testkit.h"

#include "component/kxslider.h"

class TestKxSlider : public QObject
{
    Q_OBJECT

private slots:
    void leftPressJumps_data();
    void leftPressJumps();
    void pressOnTheWidgetJumps_data();
    void pressOnTheWidgetJumps();
    void otherPressesDoNotJump_data();
    void otherPressesDoNotJump();
};

void TestKxSlider::leftPressJumps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");

    // 1000 pixels, range 0-100: x' = trunc((x / 1000 - 0.5) * 16 + x).
    QTest::newRow("left end") << 50 << 0 << 0;
    QTest::newRow("right end") << 50 << 1000 << 100;
    QTest::newRow("near left end widened") << 50 << 8 << 0;
    // 992 gives 999.872, cut to 999, which is 99.9 on the scale, so reaching 100 needs rounding to
    // the nearest value.
    QTest::newRow("near right end widened") << 50 << 992 << 100;
    QTest::newRow("middle unchanged") << 0 << 500 << 50;
    QTest::newRow("3 away moves") << 50 << 530 << 53;
    QTest::newRow("2 away stays") << 50 << 520 << 50;
    QTest::newRow("1 below stays") << 50 << 490 << 50;
    // 480 gives 479.68, cut to 479 and rounded from 47.9 to 48. Cutting that to 47 instead would
    // make it 3 away and move the slider.
    QTest::newRow("2 below stays") << 50 << 480 << 50;
    QTest::newRow("3 below moves") << 50 << 470 << 47;
}

void TestKxSlider::leftPressJumps()
{
    QFETCH(int, start);
    QFETCH(int, x);
    QFETCH(int, expected);

    KxSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setFixedSize(1000, 20);
    slider.setValue(start);

    // Straight to the filter: a plain slider's own press on the groove would
    // page-step afterwards, which is not what is tested here.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // False means the press is not consumed and would still reach the slider.
    QCOMPARE(slider.eventFilter(&slider, &press), false);
    QCOMPARE(slider.value(), expected);
}

void TestKxSlider::pressOnTheWidgetJumps_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected");

    QTest::newRow("left end") << 0 << 0;
    QTest::newRow("right end") << 1000 << 100;
}

void TestKxSlider::pressOnTheWidgetJumps()
{
    QFETCH(int, x);
    QFETCH(int, expected);

    KxSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setFixedSize(1000, 20);
    slider.setValue(50);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));

    // Created after setValue(50), so it counts just the changes made by the press; a page step
    // after the jump could add a second one.
    QSignalSpy moved(&slider, &QSlider::valueChanged);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    QCOMPARE(slider.value(), expected);
    QCOMPARE(moved.size(), 1);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
}

void TestKxSlider::otherPressesDoNotJump_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");

    QTest::newRow("right button") << true << int(Qt::RightButton) << 1000 << 990;
    QTest::newRow("disabled") << false << int(Qt::LeftButton) << 1000 << 990;
    // The position formula divides by the width, so a zero width must leave the value alone.
    QTest::newRow("zero width at 0") << true << int(Qt::LeftButton) << 0 << 0;
    QTest::newRow("zero width beyond") << true << int(Qt::LeftButton) << 0 << 990;
}

void TestKxSlider::otherPressesDoNotJump()
{
    QFETCH(bool, enabled);
    QFETCH(int, button);
    QFETCH(int, width);
    QFETCH(int, x);

    KxSlider slider;
    slider.setOrientation(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.setValue(50);
    slider.setFixedSize(width, 20);
    // Calling the filter directly bypasses Qt's own dropping of mouse events for disabled widgets,
    // so the filter has to check this state itself.
    slider.setEnabled(enabled);

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 10), Qt::MouseButton(button),
                      Qt::MouseButton(button), Qt::NoModifier);
    QCOMPARE(slider.eventFilter(&slider, &press), false);
    QCOMPARE(slider.value(), 50);
}

TV_TEST_MAIN(TestKxSlider)
#include "tst_kxslider.moc"
