/*
 * Checks how annotation measurements turn into the texts of the geometry and intensity tables. The
 * text and statistics functions are called directly, a panel is filled from a bare annotation or
 * group, and an AnnotationManger with a scene and a frame source runs the whole path from drawing
 * to table. Shapes for the manager are drawn by createQtAnnotation, appendPoint and endGenerating,
 * in that order, and the cells are then read back. Unit, scale and decimals live in shared
 * settings objects, so they are reset before every test and have to be set before a text is made.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationgroup.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "annotationvaluetable.h"
#include "annotationwidget.h"
#include "kxdata.h"
#include "measureproperty.h"
#include "qtannotation.h"
#include "settingsmanager.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>

#include <cstring>

using ORVIK::GENERAL::KxData;
using ORVIK::GLOBAL::SettingsManager;

namespace {

// A cell that never got an item and an item with empty text both read as an empty string, so
// comparisons cannot tell the two apart.
QString cell(QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// With rows at 0 the result is an empty list, which is what the "text" row of tablesByType
// compares against.
QStringList column(QTableWidget *table, int c, int rows)
{
    QStringList texts;
    for (int r = 0; r < rows; ++r)
        texts << cell(table, r, c);
    return texts;
}

// 200 x 100 RGB24: left half value lo, right half hi (grey).
KxData *halves(int lo, int hi)
{
    // The frame is created with new and handed out as a raw pointer, so a frame source built on it
    // gives a fresh frame per call. The offset takes rows as packed without padding: pixel (100,
    // 1) starts at byte (200 + 100) * 3 = 900. Filling the three channels alike makes the grey
    // value equal to lo or hi.
    auto *frame = new KxData(200, 100, ORVIK::GENERAL::IMAGE_RGB24);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            std::memset(frame->GetData() + (y * 200 + x) * 3, x < 100 ? lo : hi, 3);
    return frame;
}

QImage uniform(int w, int h, QRgb rgb)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(rgb);
    return image;
}

// Lines of 10 and 20 pixels from the origin, in this order.
void addTwoLines(AnnotationManger &manager)
{
    // The first pass ends at (10, 0) and the second at (20, 0). Tests rely on this: tree row 0 is
    // the 10 pixel line, and the 20 pixel line is the last one drawn.
    for (int i = 0; i < 2; ++i) {
        manager.createQtAnnotation(0, 0, ORVIK::MEASURE::SHAPE_LINE);
        manager.generatingAnnotation()->appendPoint(QPointF(10 + 10 * i, 0));
        manager.endGenerating(false);
    }
}

} // namespace

class TestAnnotationValueTable : public QObject
{
    Q_OBJECT

private slots:
    // Registration holds for the whole run and is undone in cleanupTestCase, so single tests need
    // not care about it.
    void initTestCase() { AnnotationTest::registerPlainItems(); }
    void cleanupTestCase() { AnnotationTest::unregisterPlainItems(); }

    // Qt Test runs this before each data row as well, so a unit or scale set by one row cannot
    // leak into the next.
    void init()
    {
        resetAnnotationSettings();
        SettingsManager::instance()->length_unit = 0;
        SettingsManager::instance()->scale = 1.0f;
        SettingsManager::instance()->decimal_digits = 2;
    }

    // The scale is micrometres per pixel and the unit is applied after it: 1000 pixels at scale 2
    // are 2000 um, shown as 2.0 mm. Lengths and areas have two spaces before the unit, angles one.
    // An unknown unit keeps the number and both spaces but has no name.
    void texts_data()
    {
        QTest::addColumn<int>("kind"); // 0 length, 1 area, 2 angle
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("radius 10 px") << 0 << 10.0 << 0 << 1.0f << 2 << "10.00  pixels";
        QTest::newRow("diameter 20 px") << 0 << 20.0 << 0 << 1.0f << 2 << "20.00  pixels";
        // The micro sign is written as its UTF-8 bytes. A hex escape takes in every hex digit that
        // follows, so a letter from a to f could not stand directly behind it as the m does here.
        QTest::newRow("um at 0.5") << 0 << 10.0 << 3 << 0.5f << 2
                                   << QString::fromUtf8("5.00  \xc2\xb5m");
        QTest::newRow("mm at 2") << 0 << 1000.0 << 2 << 2.0f << 1 << "2.0  mm";
        QTest::newRow("unknown unit") << 0 << 3.0 << 7 << 1.0f << 2 << "3.00  ";
        // An area takes the scale squared: 100 * 0.5 * 0.5 = 25.
        QTest::newRow("area um") << 1 << 100.0 << 3 << 0.5f << 2
                                 << QString::fromUtf8("25.00  \xc2\xb5m^2");
        // Angles must ignore both unit and scale; if the 0.5 were applied, 22.50 would appear
        // here.
        QTest::newRow("angle 45 in um") << 2 << 45.0 << 3 << 0.5f << 2
                                        << QString::fromUtf8("45.00 \xc2\xb0");
        QTest::newRow("angle 3 decimals") << 2 << 12.3456 << 0 << 1.0f << 3
                                          << QString::fromUtf8("12.346 \xc2\xb0");
    }

    void texts()
    {
        QFETCH(int, kind);
        QFETCH(double, value);
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        // The text functions take no unit or scale argument, so the settings must be in place
        // before the call. The decimals come from annotationSettings(), not from the
        // decimal_digits that init() sets.
        SettingsManager::instance()->length_unit = unit;
        SettingsManager::instance()->scale = scale;
        annotationSettings().decimals = decimals;
        const QString got = kind == 0   ? AnnotationValueTable::lengthText(value)
                            : kind == 1 ? AnnotationValueTable::areaText(value)
                                        : AnnotationValueTable::angleText(value);
        QCOMPARE(got, text);
    }

    // The four texts stand in the order mean, minimum, maximum, standard deviation. A region
    // without pixels gives a bare "0", while a real result of zero has decimals, as "0.00" does
    // for the deviation of a uniform image.
    void regionStatistics_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QStringList>("texts");
        const QImage grey = uniform(100, 80, qRgb(128, 128, 128));
        QImage split = uniform(100, 80, qRgb(0, 0, 0));
        // Columns 0-49 stay black and 50-99 turn white, so a region around x = 50 catches both.
        for (int y = 0; y < 80; ++y)
            for (int x = 50; x < 100; ++x)
                split.setPixel(x, y, qRgb(255, 255, 255));
        QImage grey8(100, 80, QImage::Format_Grayscale8);
        grey8.fill(100);
        QTest::newRow("uniform 128") << grey << QRectF(10, 10, 50, 30)
                                     << QStringList{"128.00", "128.00", "128.00", "0.00"};
        // These corners give a width of -50 and a height of -30. The region has to be normalised
        // to the one in the row above, or it would count as empty.
        QTest::newRow("corners reversed") << grey << QRectF(QPointF(60, 40), QPointF(10, 10))
                                          << QStringList{"128.00", "128.00", "128.00", "0.00"};
        // The region covers x 40-59, with 100 pixels of 0 and 100 of 255. Every pixel lies 127.5
        // from the mean, so the deviation is 127.50 when divided by n; dividing by n - 1 would
        // give 127.82.
        QTest::newRow("half 0, half 255") << split << QRectF(40, 0, 20, 10)
                                          << QStringList{"127.50", "0.00", "255.00", "127.50"};
        QTest::newRow("half outside: only the inside") << grey << QRectF(80, 60, 40, 40)
                                                       << QStringList{"128.00", "128.00",
                                                                      "128.00", "0.00"};
        QTest::newRow("zero width") << grey << QRectF(10, 10, 0, 30)
                                    << QStringList{"0", "0", "0", "0"};
        QTest::newRow("wholly outside") << grey << QRectF(200, 200, 10, 10)
                                        << QStringList{"0", "0", "0", "0"};
        QTest::newRow("negative side") << grey << QRectF(-50, -50, 20, 20)
                                       << QStringList{"0", "0", "0", "0"};
        QTest::newRow("grey 8 whole") << grey8 << QRectF(0, 0, 100, 80)
                                      << QStringList{"100.00", "100.00", "100.00", "0.00"};
        // Pure red becomes 87 through the weights of Qt's qGray: 255 * 11 / 32 = 87.66, cut to a
        // whole number. A plain average of the channels would give 85.
        QTest::newRow("colour weights") << uniform(4, 4, qRgb(255, 0, 0)) << QRectF(0, 0, 4, 4)
                                        << QStringList{"87.00", "87.00", "87.00", "0.00"};
        // An infinite width has no pixel range, and converting infinity to an integer is undefined
        // in C++, so this input has to end as an empty region.
        QTest::newRow("not finite") << grey
                                    << QRectF(0, 0, std::numeric_limits<double>::infinity(), 5)
                                    << QStringList{"0", "0", "0", "0"};
    }

    void regionStatistics()
    {
        QFETCH(QImage, image);
        QFETCH(QRectF, rect);
        QFETCH(QStringList, texts);
        QCOMPARE(AnnotationValueTable::regionTexts(AnnotationValueTable::regionStatistics(image, rect)),
                 texts);
    }

    void halfOutsideCountsOnlyTheInside()
    {
        // Padding with black would pull the mean and the minimum down.
        const auto s = AnnotationValueTable::regionStatistics(uniform(100, 80, qRgb(128, 128, 128)),
                                                              QRectF(90, 70, 20, 20));
        // Clipping 90-110 by 70-90 to the 100 x 80 image leaves 10 x 10 pixels. With black padding
        // the count would be 400 and the mean 32.
        QCOMPARE(s.count, qint64(100));
        QCOMPARE(s.minimum, 128);
    }

    void managerFillsTheTablesOfItsRows()
    {
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        AnnotationManger manager;
        manager.init(&view);
        int copies = 0;
        // The counter is captured by reference, so it shows when the manager asks for a frame and
        // not just what it makes of it.
        manager.setFrameSource([&copies]() {
            ++copies;
            return halves(0, 255);
        });
        QTableWidget *geometry = manager.panel()->geometryTable();
        QTableWidget *intensity = manager.panel()->intensityTable();

        // The rectangle runs from (50, 10) to (150, 30): 100 wide, 20 high, area 2000. Half of it
        // lies on the dark side of the frame and half on the bright side, hence the mean of
        // 127.50.
        manager.createQtAnnotation(50, 10, ORVIK::MEASURE::SHAPE_RECTANGLE);
        QtAnnotation *rect = manager.generatingAnnotation();
        rect->appendPoint(QPointF(150, 30));
        QCOMPARE(copies, 0); // not while drawing
        // The spy records signals from its construction on, so it has to exist before
        // endGenerating.
        QSignalSpy changed(&manager, &AnnotationManger::annotaionMangerChanged);
        manager.endGenerating(false);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(column(geometry, 0, 4), (QStringList{"Width", "Height", "Perimeter", "Area"}));
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("100.00  pixels"));
        QCOMPARE(cell(geometry, 1, 1), QStringLiteral("20.00  pixels"));
        QCOMPARE(cell(geometry, 3, 1), QStringLiteral("2000.00  pixels^2"));
        QCOMPARE(column(intensity, 1, 4), (QStringList{"127.50", "0.00", "255.00", "127.50"}));
        QVERIFY(copies >= 1);

        // Moving it refills the tables.
        rect->moveBy(QPointF(-50, 0));
        // The rectangle now covers x 0-99, all of it dark. "0.00" is a measured black region here;
        // one without pixels would read "0".
        QCOMPARE(column(intensity, 1, 4), (QStringList{"0.00", "0.00", "0.00", "0.00"}));

        // A source without a frame, or an RGB48 frame, leaves the rows.
        manager.setFrameSource([] { return nullptr; });
        // This puts the rectangle over x 100-199, where the earlier source would give 255.00. The
        // unchanged 0.00 therefore shows that the missing frame left the old texts standing.
        rect->moveBy(QPointF(100, 0));
        QCOMPARE(cell(intensity, 0, 1), QStringLiteral("0.00"));
        manager.setFrameSource([] { return new KxData(10, 10, ORVIK::GENERAL::IMAGE_RGB48); });
        // A small move is enough to make the manager ask the new source, whose frame has a format
        // that is not measured.
        rect->moveBy(QPointF(1, 0));
        QCOMPARE(cell(intensity, 0, 1), QStringLiteral("0.00"));

        // Circle and angle tables.
        manager.createQtAnnotation(0, 0, ORVIK::MEASURE::SHAPE_ANGLE);
        QtAnnotation *angle = manager.generatingAnnotation();
        angle->appendPoint(QPointF(10, 0));
        angle->appendPoint(QPointF(0, 0));
        angle->appendPoint(QPointF(10, 10));
        manager.endGenerating(false);
        QCOMPARE(cell(geometry, 0, 0), QStringLiteral("Angle"));
        // The degree sign is two bytes in UTF-8 but one QChar, so the last two characters are the
        // space and the sign. The number itself is not checked.
        QCOMPARE(cell(geometry, 0, 1).right(2), QString::fromUtf8(" \xc2\xb0"));
    }

    // The labels are the expected first column from the top. The ruler row expects the text placed
    // there beforehand, so this type must leave the table alone, while the text type hides it.
    void tablesByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("geometryShown");
        QTest::newRow("line") << 3 << QStringList{"Length"} << true;
        QTest::newRow("polygon 17") << 17 << QStringList{"Perimeter", "Area"} << true;
        QTest::newRow("circle") << 5
                                << QStringList{"Circle Center", "Radius", "diameter", "Perimeter",
                                               "Area"}
                                << true;
        QTest::newRow("ellipse") << 16
                                 << QStringList{"Circle Center", "Long Shaft", "Short Shaft",
                                                "Perimeter", "Area"}
                                 << true;
        QTest::newRow("text") << 13 << QStringList{} << false;
        QTest::newRow("ruler: unchanged") << 24 << QStringList{"previous"} << true;
    }

    void tablesByType()
    {
        QFETCH(int, type);
        QFETCH(QStringList, labels);
        QFETCH(bool, geometryShown);
        AnnotationWidget panel;
        // A child widget reports isVisible() as false until its window is shown, so without this
        // the visibility check would fail for the types that show the table.
        panel.show();
        // The table takes ownership of the item. Its text marks whether the fill touched the first
        // cell.
        panel.geometryTable()->setItem(0, 0, new QTableWidgetItem(QStringLiteral("previous")));
        Annotation a;
        a.setType(type);
        a.setCoordinates({QPointF(0, 0), QPointF(10, 0), QPointF(10, 5)});
        AnnotationValueTable::fillAnnotation(&panel, a);
        QCOMPARE(column(panel.geometryTable(), 0, labels.size()), labels);
        QCOMPARE(panel.geometryTable()->isVisible(), geometryShown);
    }

    void circleValues()
    {
        AnnotationWidget panel;
        Annotation circle;
        circle.setType(5);
        // The first point is the centre and the second lies on the rim: (20, 30) to (30, 30) gives
        // radius 10 and diameter 20. The cells are filled although the panel is never shown.
        circle.setCoordinates({QPointF(20, 30), QPointF(30, 30)});
        AnnotationValueTable::fillAnnotation(&panel, circle);
        QCOMPARE(cell(panel.geometryTable(), 1, 1), QStringLiteral("10.00  pixels"));
        QCOMPARE(cell(panel.geometryTable(), 2, 1), QStringLiteral("20.00  pixels"));
    }

    void groupRowShowsPerimeterAndArea()
    {
        AnnotationWidget panel;
        auto group = std::make_shared<AnnotationGroup>();
        auto a = std::make_shared<Annotation>();
        a->setType(9);
        a->setCoordinates({QPointF(0, 0), QPointF(10, 5)});
        QVERIFY(a->setParentGroup(group));
        // The expected texts are built from the group's own length() and area(), so this fixes
        // which figure goes into which row and how it is formatted, not the geometry behind it.
        AnnotationValueTable::fillGroup(&panel, *group);
        QCOMPARE(column(panel.geometryTable(), 0, 2), (QStringList{"Perimeter", "Area"}));
        QCOMPARE(cell(panel.geometryTable(), 0, 1),
                 AnnotationValueTable::lengthText(group->length()));
        QCOMPARE(cell(panel.geometryTable(), 1, 1), AnnotationValueTable::areaText(group->area()));
    }

    void twoSelectedRowsLeaveTheTables()
    {
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        AnnotationManger manager;
        manager.init(&view);
        addTwoLines(manager);
        QTableWidget *geometry = manager.panel()->geometryTable();
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("20.00  pixels"));
        // With two rows selected there is no single shape to show, so the values of the last drawn
        // line stay.
        manager.tree()->selectAll();
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("20.00  pixels"));
        // Row 0 is already selected after selectAll(), so selecting it again would change nothing;
        // the selection has to be emptied first.
        manager.tree()->clearSelection();
        manager.tree()->topLevelItem(0)->setSelected(true);
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("10.00  pixels"));
    }

    // A new calibration or unit shows at once in the table of the shape it
    // shows, also when its row is no longer selected (a tool was chosen),
    // not only after the row is selected again.
    void shownRowFollowsScaleAndUnit()
    {
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        AnnotationManger manager;
        manager.init(&view);
        addTwoLines(manager);
        QTableWidget *geometry = manager.panel()->geometryTable();
        // Selecting the first line makes the shown shape differ from the last drawn one, so the
        // later checks can tell which of the two was refilled.
        manager.tree()->clearSelection();
        manager.tree()->topLevelItem(0)->setSelected(true);
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("10.00  pixels"));
        manager.clearSelection();

        // The calibration changes: 50 um a pixel.
        SettingsManager::instance()->length_unit = 3;
        // The settings are plain fields, so the new values reach the table through the
        // updateAnnotationData call below. The shown line gives 10 * 50 = 500 um; the other would
        // give 1000.
        SettingsManager::instance()->scale = 50.0f;
        manager.updateAnnotationData();
        QCOMPARE(cell(geometry, 0, 1), QString::fromUtf8("500.00  \xc2\xb5m"));

        // The unit changes through the measure style: the shown row stays,
        // not the last one drawn.
        SettingsManager::instance()->length_unit = 2;
        // The scale is still 50, so the shown line is 500 um or 0.50 mm. Falling back to the last
        // drawn line would show 1.00 mm.
        manager.applyStyle(ORVIK::GENERAL::MeasureProperty());
        QCOMPARE(cell(geometry, 0, 1), QStringLiteral("0.50  mm"));
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file and its
// generated code needs the full definition.
TV_TEST_MAIN(TestAnnotationValueTable)
#include "tst_annotationvaluetable.moc"
