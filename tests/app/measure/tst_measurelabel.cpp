/*
 * Checks how a measurement label turns pixel values into calibrated text and what box it has after
 * painting. Each test installs its own settings object, builds a label on a test manager, adds
 * entries where it needs them, and reads back converted values, unit text, the box or the pixels
 * of a QImage. The settings are shared state that the label consults, so they are installed before
 * the label is used and cleared again by cleanup(). The two _data functions supply the rows for
 * the test of the same name.
 */
#include "testkit.h"

#include "measurelabel.h"
#include "testmeasuresettings.h"
#include "testoverlaymanager.h"

#include <QImage>
#include <QPainter>

using namespace ORVIK::MEASURE;
using SHAPE::MeasureLabel;

// A label whose painted lines can be read back.
class ReadableLabel : public MeasureLabel
{
public:
    using MeasureLabel::MeasureLabel;
    // Forwards Box(), so that a test can compare the rectangle left by the last Paint().
    QRect box() const { return Box(); }
};

class TstMeasureLabel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, so one row's unit, scale or
    // label switch cannot reach the next.
    void cleanup() { MeasureSettingsSource::install(nullptr); }

    void conversions_data();
    void conversions();
    void lineText_data();
    void lineText();
    void textEntriesAreShownAndNotConverted();
    void emptyLabelHasNoHeight();
    void labelsOffDrawNothingAndKeepTheBox();
};

void TstMeasureLabel::conversions_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<float>("scale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("expected");
    QTest::addColumn<QString>("unitText");
    const int length = MeasureLabel::Length, area = MeasureLabel::Area;
    // The scale is micrometres per pixel: 200 pixels * 0.5 gives 100 μm.
    QTest::newRow("micrometres width") << 3 << 0.5f << length << 200.0f << 100.0f << QString::fromUtf8("μm");
    QTest::newRow("inch length") << 4 << 1.0f << length << 25400.0f << 1.0f << QString("inch");
    // An area uses the unit factor squared: 25400 * 25400 = 645160000 square micrometres make one
    // square inch.
    QTest::newRow("inch area") << 4 << 1.0f << area << 645160000.0f << 1.0f << QString("inch^2");
    // Unit 0 ignores the scale: 200 stays 200 although the scale is 0.5, and areas get the same
    // plain unit text as lengths.
    QTest::newRow("pixels length") << 0 << 0.5f << length << 200.0f << 200.0f << QString("pixels");
    QTest::newRow("pixels area") << 0 << 0.5f << area << 5000.0f << 5000.0f << QString("pixels");
    // The scale is squared as well: 1000000 * 10 * 10 = 1e8 square micrometres, or 1 cm^2.
    // Applying it once would give 0.1.
    QTest::newRow("cm area") << 1 << 10.0f << area << 1000000.0f << 1.0f << QString("cm^2");
    QTest::newRow("mm length") << 2 << 2.0f << length << 500.0f << 1.0f << QString("mm");
    QTest::newRow("mm^2 area") << 2 << 1.0f << area << 1000000.0f << 1.0f << QString("mm^2");
    // A scale of 0 leaves the value alone, but the unit text still follows the chosen unit. The
    // unknown unit 9 below also keeps the value, and its text is empty.
    QTest::newRow("no calibration") << 3 << 0.0f << length << 7.0f << 7.0f << QString::fromUtf8("μm");
    QTest::newRow("other unit") << 9 << 2.0f << area << 7.0f << 7.0f << QString();
}

void TstMeasureLabel::conversions()
{
    QFETCH(int, unit);
    QFETCH(float, scale);
    QFETCH(int, kind);
    QFETCH(float, value);
    QFETCH(float, expected);
    QFETCH(QString, unitText);
    auto settings = TestMeasureSettings::install();
    settings->unit = unit;
    settings->scale = scale;
    TestOverlayManager manager;
    MeasureLabel label(QPoint(), &manager, true);
    label.AddValue("v", kind, value);
    QVERIFY(qAbs(label.GetConvertedValues().value("v") - expected) < 0.005f);
    // Both unit texts are static and are given no label, so they depend on the installed settings
    // alone.
    QCOMPARE(kind == MeasureLabel::Area ? MeasureLabel::AreaUnitText() : MeasureLabel::LengthUnitText(), unitText);
}

void TstMeasureLabel::lineText_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("radians");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("width in micrometres, U+03BC") << 3 << false << int(MeasureLabel::Length)
                                                  << QString::fromUtf8("Width: 100.00 \u03bcm");
    // Angles are given in degrees and take no part in the scaling: 200 stays 200 here, and in
    // radians becomes 200 * pi / 180 = 3.49.
    QTest::newRow("angle in degrees") << 0 << false << int(MeasureLabel::Angle)
                                      << QString::fromUtf8("Width: 200.00  \u00b0");
    QTest::newRow("angle in radians") << 0 << true << int(MeasureLabel::Angle) << QString("Width: 3.49 rad");
}

void TstMeasureLabel::lineText()
{
    QFETCH(int, unit);
    QFETCH(bool, radians);
    QFETCH(int, kind);
    QFETCH(QString, line);
    auto settings = TestMeasureSettings::install();
    settings->unit = unit;
    settings->scale = 0.5f;
    settings->radians = radians;
    TestOverlayManager manager;
    ReadableLabel label(QPoint(10, 20), &manager, true);
    ShapeProperty property = ShapeProperty::managerDefaults();
    property.textColor = 0xff000000;
    label.SetProperty(property);
    label.AddValue("Width", kind, 200.0f);

    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    label.Paint(&painter, true, true);
    painter.end();
    // The expected size must be measured with the font the label paints with, 10 points at weight
    // 87, and for the same image, since font metrics depend on the device.
    QFont font = property.font;
    font.setPointSize(10);
    font.setWeight(87);
    const QFontMetrics metrics(font, &image);
    // The box starts 5 pixels left of and above (10, 20) and is 10 wider than the text; its height
    // is one line with no margin.
    QCOMPARE(label.box(), QRect(5, 15, metrics.horizontalAdvance(line) + 10, metrics.height()));
    // This pixel lies on the box's left edge and stays white, so no frame or background is painted
    // there.
    QVERIFY(image.pixel(5, 25) == qRgb(255, 255, 255));
    bool inked = false;
    // Glyph shapes differ between fonts, so one non-white pixel anywhere in the text area is
    // enough.
    for (int x = 10; x < 10 + metrics.horizontalAdvance(line) && !inked; ++x)
        for (int y = 20; y < 20 + metrics.height(); ++y)
            inked = inked || image.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(inked);
}

void TstMeasureLabel::textEntriesAreShownAndNotConverted()
{
    TestMeasureSettings::install();
    TestOverlayManager manager;
    ReadableLabel label(QPoint(0, 0), &manager, true);
    label.SetProperty(ShapeProperty::managerDefaults());
    label.AddText("Note", "a note");
    label.AddValue("Length", MeasureLabel::Length, 3.0f);
    // Text entries are left out of the converted values, yet they take a line of their own in the
    // box height checked below.
    QCOMPARE(label.GetConvertedValues().keys(), QStringList{"Length"});
    QImage image(300, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    label.Paint(&painter, true, true);
    QFont font = ShapeProperty::managerDefaults().font;
    font.setPointSize(10);
    font.setWeight(87);
    QCOMPARE(label.box().height(), 2 * QFontMetrics(font, &image).height());
}

void TstMeasureLabel::emptyLabelHasNoHeight()
{
    TestMeasureSettings::install();
    TestOverlayManager manager;
    ReadableLabel label(QPoint(30, 40), &manager, true);
    label.SetProperty(ShapeProperty::managerDefaults());
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    label.Paint(&painter, true, true);
    painter.end();
    // Without entries the margins remain, 5 pixels each side, so the width is 10 while the height
    // is 0.
    QCOMPARE(label.box(), QRect(25, 35, 10, 0));
}

void TstMeasureLabel::labelsOffDrawNothingAndKeepTheBox()
{
    auto settings = TestMeasureSettings::install();
    TestOverlayManager manager;
    ReadableLabel label(QPoint(10, 10), &manager, true);
    label.SetProperty(ShapeProperty::managerDefaults());
    label.AddValue("Width", MeasureLabel::Length, 5.0f);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        label.Paint(&painter, true, true);
    }
    const QRect box = label.box();
    QVERIFY(box.height() > 0);
    settings->labels = false;
    image.fill(Qt::white);
    // A second entry would make the box two lines high if it were laid out again. The unchanged
    // box shows that painting with labels off skips the layout too.
    label.AddValue("Another", MeasureLabel::Length, 5.0f);
    {
        QPainter painter(&image);
        label.Paint(&painter, true, true);
    }
    QCOMPARE(label.box(), box);
    QImage white(image.size(), image.format());
    white.fill(Qt::white);
    QCOMPARE(image, white);
}

TV_TEST_MAIN(TstMeasureLabel)
#include "tst_measurelabel.moc"
