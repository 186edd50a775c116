/*
 * Drives a CHistogramWidget through its slots, its spin boxes and simulated mouse and keyboard
 * input, then compares the boxes, the plot and the emitted signals. Except for the show and hide
 * test, each test builds a Panel, which shows a new widget, finds its controls by object name and
 * records two signals in spies. Data flows two ways: a histogram pushed in with OnHistogramChanged
 * must update boxes and plot without emitting SetLevels, while values typed or dragged by the user
 * must update the plot and emit it. Tests push a histogram first where ranges matter, because each
 * full push sets the limits of the level boxes again.
 */
#include "testkit.h"

#include "chistogramplot.h"
#include "chistogramwidget.h"
#include "plotpointer.h"
#include "settingsmanager.h"

#include <qcustomplot.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <limits>
#include <memory>

using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::CHistogramWidget;

namespace {

// Fed in as a gamma only; the expected value of that row is the finite 1.0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Member order matters: the widget is initialised first because the later initialisers dereference
// it, and it is destroyed last, after the spies that watch it.
struct Panel
{
    std::unique_ptr<CHistogramWidget> widget = std::make_unique<CHistogramWidget>();
    // findChild gives null when no child has this type and name, so form() checks these pointers
    // before it reads through them.
    QSpinBox *left = widget->findChild<QSpinBox *>(QStringLiteral("spinBoxLeft"));
    QSpinBox *right = widget->findChild<QSpinBox *>(QStringLiteral("spinBoxRight"));
    QDoubleSpinBox *gamma =
        widget->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_gamma"));
    QLabel *gray = widget->findChild<QLabel *>(QStringLiteral("label_gray"));
    CHistogramPlot *plot = widget->histogramPlot();
    // The spies are connected before the constructor body shows the widget, so signals sent while
    // it is being shown are recorded as well.
    QSignalSpy levels{widget.get(), &CHistogramWidget::SetLevels};
    QSignalSpy channel{widget.get(), &CHistogramWidget::SetHistogramChannel};

    Panel()
    {
        // A known size, a visible window and an activated layout give the controls and the plot
        // real geometry before a test turns coordinates into pixels or clicks a button.
        widget->resize(800, 500);
        widget->show();
        widget->layout()->activate();
    }
    QRadioButton *radio(const char *name) const
    {
        return widget->findChild<QRadioButton *>(QString::fromLatin1(name));
    }
    // A histogram of the given size: gray count 1 in every bin.
    void histogram(int bins, int l, int r, double g)
    {
        // The bin count is passed on only as the length of the lists. The first argument below
        // stays 8 even for 65536 bins, so a plot depth of 16 can only come from the length.
        const QVector<double> counts(bins, 1.0);
        widget->OnHistogramChanged(8, counts, counts, counts, counts, l, r, g, nullptr);
    }
};

} // namespace

class TestCHistogramWidget : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void bitDepthFollowsBins_data();
    void bitDepthFollowsBins();
    void levelsFromOutsideAreClamped_data();
    void levelsFromOutsideAreClamped();
    void roiChangesOnlyAverageGray();
    void averageGray_data();
    void averageGray();
    void unequalListsAreSafe();
    void typedLevelsReachViewer();
    void typedValuesOutsideRangesAreRefused();
    void typingSendsTheWholeValueOnce();
    void dragSendsLevelsAndNarrowsBoxes();
    void lightSource_data();
    void lightSource();
    void radioSendsChannel();
    void fluoView();
    void windowsStyle();
    void showAndHideSetFlag();
};

void TestCHistogramWidget::form()
{
    Panel p;
    QVERIFY(p.left && p.right && p.gamma && p.gray && p.plot);
    QCOMPARE(p.plot->objectName(), QStringLiteral("widget"));
    QCOMPARE(p.left->maximum(), 255);
    QCOMPARE(p.right->value(), 255);
    QCOMPARE(p.gamma->value(), 1.0);
    // This minimum is also the value shown when a gamma of 0 is pushed in.
    QCOMPARE(p.gamma->minimum(), 0.01);
    QCOMPARE(p.gamma->maximum(), 999.0);
    QCOMPARE(p.gamma->singleStep(), 0.05);
    QVERIFY(p.radio("radioButton_rgb")->isChecked());
    // isHidden() reports the widget's own hide state and does not depend on whether its parents
    // are on screen.
    QVERIFY(p.widget->findChild<QWidget *>(QStringLiteral("widget_3"))->isHidden());
}

void TestCHistogramWidget::bitDepthFollowsBins_data()
{
    QTest::addColumn<int>("bins");
    QTest::addColumn<int>("bits");
    // The first two rows sit on either side of the switch: 256 bins still fit 8 bits, one more
    // moves the plot to 16. An empty list falls back to 8 bits.
    QTest::newRow("256 keep 8 bits") << 256 << 8;
    QTest::newRow("257 switch to 16") << 257 << 16;
    QTest::newRow("65536") << 65536 << 16;
    QTest::newRow("empty") << 0 << 8;
}

void TestCHistogramWidget::bitDepthFollowsBins()
{
    QFETCH(int, bins);
    QFETCH(int, bits);
    Panel p;
    // 1 << 8 is 256 and 1 << 16 is 65536; the highest level is one less.
    const int levels = 1 << bits;
    // The right box starts with a maximum of 255, so 65535 survives only if its range is widened
    // before its value is set.
    p.histogram(bins, 0, levels - 1, 1.0);
    QCOMPARE(p.plot->bitDepth(), bits);
    QCOMPARE(p.plot->levels(), levels);
    QCOMPARE(p.left->minimum(), 0);
    QCOMPARE(p.left->maximum(), levels - 1);
    QCOMPARE(p.right->maximum(), levels - 1);
    QCOMPARE(p.right->value(), levels - 1);
    // The axis leaves a margin of 2 at both ends, so 256 levels are drawn from -2 to 258.
    QCOMPARE(p.plot->plot()->xAxis->range(), QCPRange(-2, levels + 2));
    // The stored counts are filled up to the full number of levels: 257 bins become 65536 entries
    // and an empty list becomes 256.
    QCOMPARE(p.plot->counts(0).size(), levels);
    QCOMPARE(p.plot->linePosition(CHistogramPlot::RightLine), double(levels - 1));
    QVERIFY(p.plot->isEnabled());
    QCOMPARE(p.levels.count(), 0); // nothing goes back to the viewer
}

void TestCHistogramWidget::levelsFromOutsideAreClamped_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<int>("shownLeft");
    QTest::addColumn<int>("shownRight");
    QTest::addColumn<double>("shownGamma");

    QTest::newRow("in range") << 50 << 200 << 1.5 << 50 << 200 << 1.5;
    QTest::newRow("negative left, right beyond") << -10 << 70000 << 1.0 << 0 << 255 << 1.0;
    // NaN has no order, so clamping to a limit cannot settle it; it becomes the neutral 1.0,
    // unlike 0 and 1e9, which end at the nearest limit.
    QTest::newRow("gamma NaN") << 0 << 255 << kNaN << 0 << 255 << 1.0;
    QTest::newRow("gamma 0") << 0 << 255 << 0.0 << 0 << 255 << 0.01;
    QTest::newRow("gamma huge") << 0 << 255 << 1e9 << 0 << 255 << 999.0;
    // A crossed pair is shown as given, neither swapped nor pulled together: pushed levels are
    // bounded by the range 0 to 255 but not by each other.
    QTest::newRow("right below left") << 200 << 100 << 1.0 << 200 << 100 << 1.0;
}

void TestCHistogramWidget::levelsFromOutsideAreClamped()
{
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(double, gamma);
    QFETCH(int, shownLeft);
    QFETCH(int, shownRight);
    QFETCH(double, shownGamma);
    Panel p;
    p.histogram(256, left, right, gamma);
    QCOMPARE(p.left->value(), shownLeft);
    QCOMPARE(p.right->value(), shownRight);
    QCOMPARE(p.gamma->value(), shownGamma);
    QCOMPARE(p.plot->linePosition(CHistogramPlot::LeftLine), double(shownLeft));
    QCOMPARE(p.plot->linePosition(CHistogramPlot::RightLine), double(shownRight));
    QCOMPARE(p.plot->gamma(), shownGamma);
    // This has to hold for every row, including gamma 0 and the crossed pair, where right minus
    // left is -100.
    for (double v : p.plot->transferCurve())
        QVERIFY(std::isfinite(v));
    // Even when the shown values differ from the pushed ones, the correction is not sent back.
    QCOMPARE(p.levels.count(), 0);
}

void TestCHistogramWidget::roiChangesOnlyAverageGray()
{
    Panel p;
    // These levels differ from the 0, 255 and 1.0 sent below, so an overwrite would show up in the
    // checks.
    p.histogram(256, 10, 240, 2.0);
    const QVector<double> before = p.plot->counts(0);
    QVector<double> gray(256, 0.0);
    gray[200] = 4;
    // With the last argument true, only the gray list may have an effect. Its four counts all lie
    // at 200, which makes the average 200. The 300-entry lists of 9.0 and the new levels would
    // change the depth, the counts or the boxes if they were taken over.
    p.widget->OnHistogramChanged(8, QVector<double>(300, 9.0), QVector<double>(300, 9.0),
                                 QVector<double>(300, 9.0), gray, 0, 255, 1.0, nullptr, true);
    QCOMPARE(p.gray->text(), QStringLiteral("200"));
    QCOMPARE(p.plot->bitDepth(), 8);
    QCOMPARE(p.plot->counts(0), before);
    QCOMPARE(p.left->value(), 10);
    QCOMPARE(p.right->value(), 240);
    QCOMPARE(p.gamma->value(), 2.0);
    QCOMPARE(p.plot->linePosition(CHistogramPlot::LeftLine), 10.0);
}

void TestCHistogramWidget::averageGray_data()
{
    QTest::addColumn<QVector<double>>("gray");
    QTest::addColumn<QString>("shown");

    QVector<double> flat(256, 1.0);
    QTest::newRow("flat") << flat << "128"; // 32640 / 256 = 127.5, rounded up
    QVector<double> two(256, 0.0);
    // The weighted sum is 10 * 3 + 20 * 1 = 50 and the total is 3 + 1 = 4; the half is rounded up.
    two[10] = 3;
    two[20] = 1;
    QTest::newRow("weighted") << two << "13"; // 50 / 4 = 12.5
    // A total of zero must show 0 instead of dividing by it; the next two rows end the same way.
    QTest::newRow("all zero") << QVector<double>(256, 0.0) << "0";
    QTest::newRow("empty list") << QVector<double>() << "0";
    QVector<double> fractions(256, 0.0);
    fractions[100] = 0.5; // whole counts only in the total: 50 / 0
    QTest::newRow("fractions only") << fractions << "0";
}

void TestCHistogramWidget::averageGray()
{
    QFETCH(QVector<double>, gray);
    QFETCH(QString, shown);
    Panel p;
    const QVector<double> counts(256, 1.0);
    p.widget->OnHistogramChanged(8, counts, counts, counts, gray, 0, 255, 1.0, nullptr);
    QCOMPARE(p.gray->text(), shown);
}

void TestCHistogramWidget::unequalListsAreSafe()
{
    Panel p;
    // The colour lists come in the order red, green, blue and have 256, 3 and 0 entries. Missing
    // entries count as 0, and the shorter lists must not shrink the result.
    p.widget->OnHistogramChanged(8, QVector<double>(256, 2.0), QVector<double>(3, 5.0),
                                 QVector<double>(), QVector<double>(100, 1.0), 0, 255, 1.0,
                                 nullptr);
    QCOMPARE(p.plot->counts(0).size(), 256);
    QCOMPARE(p.plot->counts(0).at(0), 0.0); // the blue list is empty
    QCOMPARE(p.gray->text(), QStringLiteral("50")); // 4950 / 100 = 49.5
}

void TestCHistogramWidget::typedLevelsReachViewer()
{
    Panel p;
    p.histogram(256, 0, 255, 1.0);
    // setValue() takes the same path as a finished edit: it moves the line and emits once. The
    // signal carries all three values, not only the changed one.
    p.left->setValue(50);
    QCOMPARE(p.plot->linePosition(CHistogramPlot::LeftLine), 50.0);
    QCOMPARE(p.levels.count(), 1);
    QCOMPARE(p.levels.last(), (QList<QVariant>{50, 255, 1.0}));
    p.right->setValue(200);
    QCOMPARE(p.levels.last(), (QList<QVariant>{50, 200, 1.0}));
    p.gamma->setValue(2.5);
    QCOMPARE(p.levels.last(), (QList<QVariant>{50, 200, 2.5}));
    QCOMPARE(p.plot->linePosition(CHistogramPlot::GammaLine),
             CHistogramPlot::gammaLinePosition(50, 200, 2.5));
    // Each box now keeps clear of the other.
    QCOMPARE(p.left->maximum(), 199);
    QCOMPARE(p.right->minimum(), 51);
    // The next histogram opens both ranges again.
    p.histogram(256, 50, 200, 2.5);
    // Without this reset a later push would be cut by the old limits, for example a left level of
    // 220 down to 199.
    QCOMPARE(p.left->maximum(), 255);
    QCOMPARE(p.right->minimum(), 0);
}

void TestCHistogramWidget::typedValuesOutsideRangesAreRefused()
{
    Panel p;
    p.histogram(256, 0, 255, 1.0);
    p.right->setFocus();
    p.right->selectAll();
    // Only the limit is checked, not an exact value, because the box may accept the first digits
    // and refuse the one that goes too far.
    QTest::keyClicks(p.right, QStringLiteral("300"));
    QTest::keyClick(p.right, Qt::Key_Enter);
    QVERIFY(p.right->value() <= 255);
    // Looking at every recorded call also catches an illegal value sent halfway through typing.
    // Index 1 is the right level and index 2, used further down, is gamma.
    for (const QList<QVariant> &call : p.levels)
        QVERIFY(call.at(1).toInt() <= 255);

    p.gamma->setFocus();
    p.gamma->selectAll();
    QTest::keyClicks(p.gamma, QStringLiteral("0"));
    QTest::keyClick(p.gamma, Qt::Key_Enter);
    QVERIFY(p.gamma->value() >= 0.01);
    for (const QList<QVariant> &call : p.levels)
        QVERIFY(call.at(2).toDouble() >= 0.01);
}

void TestCHistogramWidget::typingSendsTheWholeValueOnce()
{
    Panel p;
    // After a push the right box accepts values from 0 again, so its range alone would let "2"
    // through. The silence while typing must come from waiting for the end of the edit.
    p.histogram(256, 50, 255, 1.0);
    p.right->selectAll();
    QTest::keyClicks(p.right, QStringLiteral("200"));
    QCOMPARE(p.levels.count(), 0); // "2" and "20" would cross the left line
    // Enter ends the edit, and the finished number goes out in a single signal.
    QTest::keyClick(p.right, Qt::Key_Enter);
    QCOMPARE(p.levels.count(), 1);
    QCOMPARE(p.levels.last(), (QList<QVariant>{50, 200, 1.0}));
}

void TestCHistogramWidget::dragSendsLevelsAndNarrowsBoxes()
{
    Panel p;
    p.histogram(256, 0, 255, 1.0);
    QCustomPlot *plot = p.plot->plot();
    // Brings the axis geometry up to date with the new range, since the pixel positions below are
    // computed from it.
    plot->replot();
    const int y = plot->axisRect()->center().y();
    // Turns a level into a widget position at half the height of the axis rectangle, which keeps
    // the pointer inside the plot.
    auto px = [&](double x) { return QPoint(qRound(plot->xAxis->coordToPixel(x)), y); };
    // The right line stands at 255, so pressing there takes hold of that line.
    TvTest::sendPointer(plot, QEvent::MouseButtonPress, px(255));
    TvTest::sendPointer(plot, QEvent::MouseMove, px(180));
    TvTest::sendPointer(plot, QEvent::MouseButtonRelease, px(180));
    QVERIFY(p.levels.count() >= 2);
    // Read back instead of assuming 180: the pointer lands on a whole pixel, so the line may come
    // to rest slightly beside that level.
    const double right = p.plot->linePosition(CHistogramPlot::RightLine);
    QCOMPARE(p.levels.last(), (QList<QVariant>{0, int(right), 1.0}));
    QCOMPARE(p.right->value(), int(right));
    // A drag narrows the boxes like a typed value does: the left one ends a level below the right
    // line, and the right one starts at 0 + 1.
    QCOMPARE(p.left->maximum(), int(right - 1));
    QCOMPARE(p.right->minimum(), 1);
}

void TestCHistogramWidget::lightSource_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel");
    // The channel numbers are the ids used in radioSendsChannel. BF and Merge both select rgb,
    // channel 0.
    QTest::newRow("FITC") << "FITC" << "radioButton_green" << 2;
    QTest::newRow("RHOD") << "RHOD" << "radioButton_red" << 1;
    QTest::newRow("DAPI") << "DAPI" << "radioButton_blue" << 3;
    QTest::newRow("BF") << "BF" << "radioButton_rgb" << 0;
    QTest::newRow("Merge") << "Merge" << "radioButton_rgb" << 0;
}

void TestCHistogramWidget::lightSource()
{
    QFETCH(QString, name);
    QFETCH(QString, button);
    QFETCH(int, channel);
    Panel p;
    p.histogram(256, 0, 255, 1.0);
    // Start from gray, so every name changes the selection.
    p.radio("radioButton_gray")->setChecked(true);
    // Drops anything the switch to gray has sent, so the count below belongs to the slot alone.
    p.channel.clear();
    p.widget->OnSetHistLightSourse(name);
    QVERIFY(p.widget->findChild<QRadioButton *>(button)->isChecked());
    // Selecting one radio button also unchecks another, yet the change must be reported once.
    QCOMPARE(p.channel.count(), 1);
    QCOMPARE(p.channel.at(0).at(0).toInt(), channel);
    QCOMPARE(p.plot->channelType(), channel);
    QCOMPARE(p.widget->findChild<QLabel *>(QStringLiteral("label_light_2"))->text(), name);
    // Naming the selected channel again sends nothing.
    p.widget->OnSetHistLightSourse(name);
    QCOMPARE(p.channel.count(), 1);
}

void TestCHistogramWidget::radioSendsChannel()
{
    Panel p;
    // The position in this array is the channel id expected in the signal.
    const char *names[5] = {"radioButton_rgb", "radioButton_red", "radioButton_green",
                            "radioButton_blue", "radioButton_gray"};
    // rgb is checked at the start, so 0 must not come first: each click has to change the
    // selection for the total of five to hold.
    for (int id : {3, 1, 4, 0, 2}) {
        QRadioButton *radio = p.radio(names[id]);
        // On the indicator: the button may be wider than its hit area.
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(6, radio->height() / 2));
        QVERIFY(radio->isChecked());
        QVERIFY(!p.channel.isEmpty());
        QCOMPARE(p.channel.last().at(0).toInt(), id);
        QCOMPARE(p.plot->channelType(), id);
    }
    QCOMPARE(p.channel.count(), 5);
}

void TestCHistogramWidget::fluoView()
{
    Panel p;
    QWidget *light = p.widget->findChild<QWidget *>(QStringLiteral("widget_3"));
    QWidget *channels = p.widget->findChild<QWidget *>(QStringLiteral("widget_4"));
    p.widget->OnFluoView(true);
    QVERIFY(!light->isHidden());
    QVERIFY(channels->isHidden());
    p.widget->OnFluoView(false);
    QVERIFY(light->isHidden());
    QVERIFY(!channels->isHidden());
}

void TestCHistogramWidget::windowsStyle()
{
    Panel p;
    // Style 0 is the light one and both 1 and 2 give the dark colours. This order also covers
    // going from dark to light and back.
    for (int style : {1, 0, 2}) {
        p.widget->SetWindowsStyle(style);
        const QColor axis = style ? QColor(240, 240, 240) : QColor(Qt::black);
        const QColor background = style ? QColor(50, 50, 50) : QColor(240, 240, 240);
        for (QCPAxis *a : p.plot->plot()->axisRect()->axes())
            QCOMPARE(a->basePen().color(), axis);
        const QImage image = p.plot->plot()->toPixmap(200, 150).toImage();
        // The background is judged by one pixel of the rendered image, which no curve may cover.
        QCOMPARE(image.pixelColor(100, 40), background);
    }
}

void TestCHistogramWidget::showAndHideSetFlag()
{
    // The flag belongs to the shared settings object, so it is cleared first; other tests in this
    // program show widgets too.
    auto settings = SettingsManager::instance();
    // A Panel would not do here, because its constructor already shows the widget.
    CHistogramWidget widget;
    settings->histogram_visible = false;
    widget.show();
    QVERIFY(settings->histogram_visible.load());
    widget.hide();
    QVERIFY(!settings->histogram_visible.load());
}

TV_TEST_MAIN(TestCHistogramWidget)
#include "tst_chistogramwidget.moc"
