/*
 * Adds shapes to an annotation manager and compares the CSV text it exports with expected rows.
 * The exported string is also checked against the manager's own table formatted by MeasureCsv, so
 * both routes to a row have to agree. Unit, scale and decimal count are shared settings, so a test
 * that changes them does so before it adds its shapes. One test gives the finished document to
 * Python's csv module, so quoting is judged by an independent reader as well.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationmanger.h"
#include "annotationsettings.h"
#include "annotationtestsupport.h"
#include "measurecsv.h"
#include "qtannotation.h"
#include "settingsmanager.h"

#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using ORVIK::GLOBAL::SettingsManager;

namespace {

using Points = QList<QPointF>;

// Names its annotations "Annotation 1", "Annotation 2", ... unless told.
struct Fixture : AnnotationTest::ManagerOnView
{
    // The count goes up before the name is built, so numbering starts at 1. It goes up for shapes
    // without a CSV row too: a text followed by a line makes the line "Annotation 2". Only a null
    // name asks for the numbered form; an empty but non-null string is passed on as given.
    QtAnnotation *add(int type, const Points &points, const QString &name = QString())
    {
        ++count;
        return AnnotationTest::addShape(manager, type,
                                        std::vector<QPointF>(points.cbegin(), points.cend()),
                                        name.isNull() ? QStringLiteral("Annotation %1").arg(count)
                                                      : name);
    }
    int count = 0;
};

} // namespace

class TestMeasurementExport : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and before each data row, which matters because
    // some tests write to shared settings.
    void init() { AnnotationTest::resetAnnotationState(); }

    // Expected cells by position, counted from 0: name, type, perimeter, area, radius, diameter,
    // height, width, length, distances, angle. A measure that a shape lacks stays an empty cell,
    // so the cells after it keep their places.
    void rowByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<Points>("points");
        QTest::addColumn<int>("unit");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("row");
        QTest::newRow("line 100") << 3 << Points{{0, 0}, {100, 0}} << 0 << 1.0f
                                  << "Annotation 1,Line,,,,,,,100.00,,";
        QTest::newRow("circle r 10") << 5 << Points{{50, 50}, {60, 50}} << 0 << 1.0f
                                     << "Annotation 1,Circle,62.83,314.16,10.00,20.00,,,,,";
        // Lengths scale by 0.5 but the area by its square: 62.83 becomes 31.42, while 314.16 *
        // 0.25 gives 78.54.
        QTest::newRow("circle r 10 at 0.5 um per pixel")
            << 5 << Points{{50, 50}, {60, 50}} << 3 << 0.5f
            << "Annotation 1,Circle,31.42,78.54,5.00,10.00,,,,,";
        QTest::newRow("angle 90") << 11 << Points{{100, 100}, {200, 100}, {100, 0}} << 0 << 1.0f
                                  << "Annotation 1,Angle,,,,,,,,,90.00";
        // Unit and scale are set here, yet an angle has no length to convert, so 90.00 must not
        // turn into 45.00.
        QTest::newRow("angle in um stays degrees")
            << 11 << Points{{100, 100}, {200, 100}, {100, 0}} << 3 << 0.5f
            << "Annotation 1,Angle,,,,,,,,,90.00";
        // The corners span 10 across and 20 down. Height comes before width, hence 20.00,10.00;
        // the perimeter is 2 * (10 + 20) = 60 and the area 10 * 20 = 200.
        QTest::newRow("rectangle") << 9 << Points{{100, 100}, {110, 120}} << 0 << 1.0f
                                   << "Annotation 1,Rectangle,60.00,200.00,,,20.00,10.00,,,";
        QTest::newRow("irregular polygon")
            << 17 << Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}} << 0 << 1.0f
            << "Annotation 1,NoRegularPolygon,40.00,100.00,,,,,,,";
        QTest::newRow("parallel") << 7 << Points{{0, 0}, {100, 0}, {50, 20}} << 0 << 1.0f
                                  << "Annotation 1,Parallel,,,,,,,,20.00,";
        // The first two points set the line y = 0 and each further point adds a distance to one
        // shared cell. The point 4.5 away is given first, yet 3.00 is written first, so the cell
        // does not follow click order.
        QTest::newRow("point-line distances")
            << 8 << Points{{0, 0}, {100, 0}, {20, 4.5}, {10, 3}} << 0 << 1.0f
            << "Annotation 1,Point-Line Distance,,,,,,,,3.00;4.50,";
        QTest::newRow("point-line without distances") << 8 << Points{{0, 0}, {100, 0}} << 0 << 1.0f
                                                      << "Annotation 1,Point-Line Distance,,,,,,,,,";
        // The first point is the centre. The other two lie 3 and 4 away from it, and these radii
        // go to the distances cell, not the radius cell.
        QTest::newRow("concentric circles") << 32 << Points{{0, 0}, {3, 0}, {0, 4}} << 0 << 1.0f
                                            << "Annotation 1,ConcentricCircles,,,,,,,,3.00;4.00,";
        // A flag measures nothing but still has a row with its name and type, unlike the scale bar
        // and types 34 to 38 below, whose row is empty.
        QTest::newRow("flag") << 14 << Points{{5, 5}} << 0 << 1.0f << "Annotation 1,Flag,,,,,,,,,,";
        QTest::newRow("scale bar") << 24 << Points{{5, 5}, {50, 5}} << 0 << 1.0f << "";
        for (int type = 34; type <= 38; ++type)
            QTest::addRow("type %d", type) << type << Points{{5, 5}, {50, 5}} << 0 << 1.0f << "";
    }
    void rowByType()
    {
        QFETCH(int, type);
        QFETCH(Points, points);
        QFETCH(int, unit);
        QFETCH(float, scale);
        QFETCH(QString, row);
        SettingsManager::instance()->length_unit = unit;
        SettingsManager::instance()->scale = scale;
        Fixture f;
        QVERIFY(f.add(type, points));
        QCOMPARE(f.manager.exportMeasurements(), row);
        QCOMPARE(MeasureCsv::row(f.manager.measurementTable().value(0)), row);
    }

    // Rows are joined by CR LF; a last item without a row leaves the line end.
    void rowsAreJoined_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QString>("text");
        const QString line = QStringLiteral(",Line,,,,,,,10.00,,");
        QTest::newRow("one line") << QList<int>{3} << "Annotation 1" + line;
        // The second line is not the last item, so its line end is written; the text after it then
        // adds nothing.
        QTest::newRow("text last") << QList<int>{3, 3, 13}
                                   << "Annotation 1" + line + "\r\nAnnotation 2" + line + "\r\n";
        QTest::newRow("text first") << QList<int>{13, 3} << "Annotation 2" + line;
        // Two items without a row still leave just one line end, because the line end belongs to
        // the row before them.
        QTest::newRow("picture and arrow last")
            << QList<int>{3, 15, 39} << "Annotation 1" + line + "\r\n";
        // The scale bar has an empty row rather than none, so it gets a line end of its own and
        // shows up as a blank line.
        QTest::newRow("scale bar between")
            << QList<int>{3, 24, 3} << "Annotation 1" + line + "\r\n\r\nAnnotation 3" + line;
        QTest::newRow("only text") << QList<int>{13} << "";
    }
    void rowsAreJoined()
    {
        QFETCH(QList<int>, types);
        QFETCH(QString, text);
        Fixture f;
        for (int type : types)
            f.add(type, Points{{0, 0}, {10, 0}});
        QCOMPARE(f.manager.exportMeasurements(), text);
        QCOMPARE(MeasureCsv::body(f.manager.measurementTable()), text);
    }

    void nameIsQuotedOnceAndKeptInert()
    {
        Fixture f;
        QtAnnotation *item = f.add(3, Points{{0, 0}, {10, 0}}, QStringLiteral("a,\"b\""));
        AnnotationGeometry values = item->getAnnotation()->geometry();
        // The comma and the quotes force quoting: the field is wrapped once and each inner quote
        // is doubled. The "0.00" argument leaves no trace in the row of a line.
        QCOMPARE(AnnotationManger::measurementRow(item, QStringLiteral("a,\"b\""),
                                                  ORVIK::MEASURE::SHAPE_LINE, "10.00", "0.00", values),
                 QStringLiteral("\"a,\"\"b\"\"\",Line,,,,,,,10.00,,"));
        // Spreadsheets take a cell that starts with = as a formula, so an apostrophe goes in
        // front. In the next case the = comes second and the name stays unchanged.
        QCOMPARE(AnnotationManger::measurementRow(item, QStringLiteral("=1+2"),
                                                  ORVIK::MEASURE::SHAPE_LINE, "10.00", "0.00", values),
                 QStringLiteral("'=1+2,Line,,,,,,,10.00,,"));
        QCOMPARE(AnnotationManger::measurementRow(item, QStringLiteral("x=1"),
                                                  ORVIK::MEASURE::SHAPE_LINE, "10.00", "0.00", values),
                 QStringLiteral("x=1,Line,,,,,,,10.00,,"));
    }

    // Names read back by an independent CSV reader; the columns stay put.
    void spreadsheetReaderGetsTheNames()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        const QStringList names{QStringLiteral("a,\"b\""), QStringLiteral("=SUM(A1)"),
                                QStringLiteral("two\nlines"), QStringLiteral("+1"),
                                QStringLiteral("-x"), QStringLiteral("@home"),
                                QStringLiteral("plain \u00e9"), QStringLiteral("cr\r")};
        Fixture f;
        for (const QString &name : names)
            f.add(3, Points{{0, 0}, {10, 0}}, name);
        // The folder is deleted when dir goes out of scope, so dir has to outlive the reader
        // process.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(MeasureCsv::document(0, f.manager.measurementTable()));
        file.close();

        QProcess reader;
        // With newline='' the csv module sees the raw line ends, so a line feed or carriage return
        // inside a quoted name survives. rows[1:] skips the header. json.dumps escapes non-ASCII
        // letters by default, so the accented name does not depend on the encoding of the pipe.
        reader.start(python,
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "rows = list(csv.reader(open(sys.argv[1], newline='', "
                                     "encoding='utf-8')))\n"
                                     "print(json.dumps([[r[0], len(r), r[8]] for r in rows[1:]]))\n"),
                      path});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
        const QStringList expected{QStringLiteral("a,\"b\""),       QStringLiteral("'=SUM(A1)"),
                                   QStringLiteral("two\nlines"),    QStringLiteral("'+1"),
                                   QStringLiteral("'-x"),           QStringLiteral("'@home"),
                                   QStringLiteral("plain \u00e9"), QStringLiteral("cr\r")};
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonArray row = rows.at(i).toArray();
            QCOMPARE(row.at(0).toString(), expected.at(i));
            // Another count would mean that a comma or line end in a name had split or merged
            // cells.
            QCOMPARE(row.at(1).toInt(), 11);
            QCOMPARE(row.at(2).toString(), QStringLiteral("10.00"));
        }
    }

    void decimalsFollowTheStyle()
    {
        annotationSettings().decimals = 3;
        Fixture f;
        f.add(5, Points{{50, 50}, {60, 50}});
        QCOMPARE(f.manager.exportMeasurements(),
                 QStringLiteral("Annotation 1,Circle,62.832,314.159,10.000,20.000,,,,,"));
    }
};

TV_TEST_MAIN(TestMeasurementExport)
#include "tst_measurementexport.moc"
