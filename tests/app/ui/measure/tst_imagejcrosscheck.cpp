/*
 * Measures five shapes and two pixel profiles with ImageJ and with the application's own classes
 * and requires the results to agree. initTestCase writes a grey image, builds one macro for all
 * measurements, runs it once and stores the printed values in a map under their names. The two
 * test functions afterwards only look values up in that map, so they rely on initTestCase having
 * finished. Both sides work at 0.1 µm per pixel: the macro sets 10 pixels per unit, and the panel
 * gets a calibration record of 0.1. Without ImageJ, java or xvfb-run the run is skipped rather
 * than failed.
 */
#include "testkit.h"

#include "annotation.h"
#include "annotationsettings.h"
#include "annotationvaluetable.h"
#include "annotationwidget.h"
#include "calibrationfile.h"
#include "cimageprofileplot.h"
#include "fixtures.h"
#include "imagelineprofile.h"
#include "kxdata.h"
#include "measurepanel.h"
#include "settingsmanager.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <memory>

using ORVIK::GENERAL::KxData;
using ORVIK::GENERAL::image_type;
using ORVIK::GLOBAL::SettingsManager;
using ORVIK::UI::ImageLineProfile;
using ORVIK::UI::MeasurePanel;

namespace {

const char kImageJ[] = "/usr/share/java/ij.jar";
const int kImageJBoundMs = 90000; // ImageJ under xvfb-run; a macro error would wait in a dialog

// The expected value is a third opinion: our result and ImageJ's are each held against it before
// they are compared with each other. The rectangle and angle points are repeated as literals in
// the macro, so a change here must be made there too.
struct Shape
{
    const char *name;
    int type;
    std::vector<QPointF> points;
    double expected; // micrometres or square micrometres or degrees
    int row;         // of the value in the geometry table
    // ImageJ's relative distance from expected: its polygon area counts the
    // pixels of the polygon's mask (4535 here), not the polygon's area.
    double imagejTolerance;
};

const QList<Shape> &shapes()
{
    static const QList<Shape> list{
        {"line", 3, {{10, 10}, {110, 85}}, 12.5, 0, 1e-6},
        {"brokenline", 18, {{10, 10}, {40, 50}, {40, 110}}, 11.0, 0, 1e-6},
        {"rectangle", 9, {{20, 20}, {120, 70}}, 50.0, 3, 1e-6},
        {"polygon", 17, {{20, 20}, {120, 30}, {90, 90}, {30, 70}}, 45.5, 1, 0.005},
        {"angle", 11, {{10, 10}, {10, 60}, {50, 10}}, 90.0, 0, 1e-6},
    };
    return list;
}

// The number at the start of a value text ("12.500000 µm").
double leadingNumber(const QString &text)
{
    // Only the first number is taken, so "50.0 30.0" yields the area and leaves the perimeter.
    // Text without a leading number becomes NaN, which fails the comparison in near() and so turns
    // a missing ImageJ value into a test failure.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\s*(-?[0-9.]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

bool near(double a, double b, double relative = 1e-6)
{
    // The tolerance is relative to b but never below that of 1.0, so values close to zero are
    // compared absolutely. For b = 50 the default allows a difference of 0.00005.
    return std::fabs(a - b) <= relative * std::max(std::fabs(b), 1.0);
}

} // namespace

class TestImageJCrossCheck : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_imagej; // name -> value text

    // Runs the macro; its "name value" lines.
    bool runImageJ(const QString &macro, QString *why)
    {
        const QString file = m_dir.filePath(QStringLiteral("m.ijm"));
        if (!TvTest::writeTextFile(file, macro.toUtf8())) {
            *why = QStringLiteral("cannot write the macro");
            return false;
        }
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        // Merging the channels lets the failure messages below show error output together with
        // normal output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The -a option lets xvfb-run look for a free display number, so parallel runs don't
        // collide. With -batch ImageJ runs the macro file and exits.
        process.start(QStringLiteral("xvfb-run"),
                      {QStringLiteral("-a"), QStringLiteral("java"), QStringLiteral("-jar"),
                       QString::fromLatin1(kImageJ), QStringLiteral("-batch"), file});
        if (!process.waitForFinished(kImageJBoundMs)) {
            // The wait after the kill lets the process end before its remaining output is read and
            // the QProcess is destroyed.
            process.kill();
            process.waitForFinished(5000);
            *why = QStringLiteral("ImageJ did not finish: ") + QString::fromUtf8(process.readAll());
            return false;
        }
        // Saving out.txt is the macro's last statement, so the presence of the file shows that the
        // macro reached its end.
        QFile out(m_dir.filePath(QStringLiteral("out.txt")));
        if (!out.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("ImageJ wrote nothing: ") + QString::fromUtf8(process.readAll());
            return false;
        }
        // The name ends at the first space and the rest is kept whole: "polygon 45.35 26.1" would
        // be stored under "polygon" as "45.35 26.1".
        for (const QString &line : QString::fromUtf8(out.readAll()).split('\n', Qt::SkipEmptyParts))
            m_imagej.insert(line.section(' ', 0, 0), line.section(' ', 1));
        return true;
    }

    // Flattens the points to the x,y,x,y list that makeLine and makePolygon take, for example
    // "10,10,110,85".
    static QString points(const std::vector<QPointF> &p)
    {
        QStringList v;
        for (const QPointF &q : p)
            v << QString::number(q.x()) << QString::number(q.y());
        return v.join(',');
    }

private slots:
    void initTestCase()
    {
        // A skip inside initTestCase skips the test functions as well, so none of them runs
        // against an empty map.
        if (!QFile::exists(QString::fromLatin1(kImageJ)))
            QSKIP("ImageJ (libij-java) is not installed");
        if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            QSKIP("java or xvfb-run is missing");
        QVERIFY(m_dir.isValid());

        // One 8-bit image for the profiles: a horizontal and a vertical ramp
        // of the same values.
        QImage grey(200, 200, QImage::Format_Grayscale8);
        // The formula gives the same value when x and y are swapped, so row 50 and column 50 hold
        // the same sequence. At (10, 50) it is 70 + 350 + 500 % 13 = 426, stored as 170, and (50,
        // 10) gives the same.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                grey.scanLine(y)[x] = uchar((x * 7 + y * 7 + (x * y) % 13) % 256);
        QVERIFY(grey.save(m_dir.filePath(QStringLiteral("ramp.png"))));

        // Arms of the angle: first the arm end, then the vertex, then the
        // second arm's end, as ImageJ takes them.
        QString macro = QStringLiteral(
            "newImage(\"m\", \"8-bit black\", 200, 200, 1);\n"
            "run(\"Set Scale...\", \"distance=10 known=1 unit=um\");\n"
            "run(\"Set Measurements...\", \"area perimeter redirect=None decimal=9\");\n"
            "s = \"\";\n");
        macro += QStringLiteral("makeLine(%1); List.setMeasurements; s = s + \"line \" + d2s(List.getValue(\"Length\"), 9) + \"\\n\";\n")
                     .arg(points(shapes()[0].points));
        macro += QStringLiteral("makeLine(%1); List.setMeasurements; s = s + \"brokenline \" + d2s(List.getValue(\"Length\"), 9) + \"\\n\";\n")
                     .arg(points(shapes()[1].points));
        // makeRectangle takes the corner and the size, so 100 by 50 here stands for the table's
        // corners (20, 20) and (120, 70).
        macro += QStringLiteral("makeRectangle(20, 20, 100, 50); List.setMeasurements; s = s + \"rectangle \" + d2s(List.getValue(\"Area\"), 9) + \" \" + d2s(List.getValue(\"Perim.\"), 9) + \"\\n\";\n");
        macro += QStringLiteral("makePolygon(%1); List.setMeasurements; s = s + \"polygon \" + d2s(List.getValue(\"Area\"), 9) + \" \" + d2s(List.getValue(\"Perim.\"), 9) + \"\\n\";\n")
                     .arg(points(shapes()[3].points));
        // The x and y values go in separate arrays, with the vertex (10, 10) in the middle. The
        // table lists the vertex first; feeding its order to ImageJ would measure the angle at
        // (10, 60), about 38.7 degrees instead of 90.
        macro += QStringLiteral("makeSelection(\"angle\", newArray(10, 10, 50), newArray(60, 10, 10)); List.setMeasurements; s = s + \"angle \" + d2s(List.getValue(\"Angle\"), 9) + \"\\n\";\n");
        // The scaled black image is closed first, so the profiles come from the ramp. Values are
        // joined with a comma after each one, including the last, and profilesMatchImageJ builds
        // its text the same way.
        macro += QStringLiteral(
                     "close();\nopen(\"%1\");\n"
                     "makeLine(10, 50, 110, 50); p = getProfile(); t = \"\"; for (i = 0; i < p.length; i++) t = t + d2s(p[i], 0) + \",\"; s = s + \"horizontal \" + t + \"\\n\";\n"
                     "makeLine(50, 10, 50, 110); p = getProfile(); t = \"\"; for (i = 0; i < p.length; i++) t = t + d2s(p[i], 0) + \",\"; s = s + \"vertical \" + t + \"\\n\";\n"
                     "File.saveString(s, \"%2\");\n")
                     .arg(m_dir.filePath(QStringLiteral("ramp.png")), m_dir.filePath(QStringLiteral("out.txt")));
        QString why;
        QVERIFY2(runImageJ(macro, &why), qPrintable(why));
        qInfo().noquote() << "ImageJ:" << m_imagej;
    }

    void shapesMatchImageJ_data()
    {
        // Rows carry an index into shapes(), and the row name is also the key of the ImageJ value.
        QTest::addColumn<int>("index");
        for (int i = 0; i < shapes().size(); ++i)
            QTest::newRow(shapes()[i].name) << i;
    }

    void shapesMatchImageJ()
    {
        QFETCH(int, index);
        const Shape &shape = shapes()[index];
        // The scale comes from the 10X record clicked in the real panel.
        ScopedCalibrationFile file(QJsonObject{
            {"Objective Info", QJsonObject{{"10X", ScopedCalibrationFile::objective(10, 1)}}},
            {"Calibration Table",
             QJsonArray{ScopedCalibrationFile::record(QStringLiteral("c"), QStringLiteral("10X"), 10, 0.1)}}});
        auto settings = SettingsManager::instance();
        // An empty objective name makes the panel click its first button on construction. That
        // click applies record "c", giving 0.1 * 10 / 10 = 0.1, so the settings must be in place
        // before the panel is made.
        settings->objective_name.clear();
        settings->calibration_id = QStringLiteral("c");
        settings->length_unit = 3;
        MeasurePanel panel;
        QCOMPARE(settings->objective_name, QStringLiteral("10X"));
        QCOMPARE(settings->scale, 0.1f);
        resetAnnotationSettings();
        // Our value is read back from the table's text, so too few decimals would round away the
        // differences that the comparison looks for.
        annotationSettings().decimals = 6;

        Annotation annotation;
        annotation.setType(shape.type);
        annotation.setCoordinates(shape.points);
        annotation.updateGeometry();
        AnnotationWidget table;
        AnnotationValueTable::fillAnnotation(&table, annotation);
        QTableWidgetItem *item = table.geometryTable()->item(shape.row, 1);
        QVERIFY(item);
        const double ours = leadingNumber(item->text());
        const double theirs = leadingNumber(m_imagej.value(QString::fromLatin1(shape.name)));
        // In both shapes the perimeter sits one row above the area: row 2 for the rectangle, row 0
        // for the polygon.
        if (shape.type == 9 || shape.type == 17) {
            // Perimeters are printed, not compared: ImageJ cuts corners.
            const QTableWidgetItem *perimeter = table.geometryTable()->item(shape.row - 1, 1);
            qInfo().noquote() << shape.name << "perimeter ours" << (perimeter ? perimeter->text() : QString())
                              << "ImageJ" << m_imagej.value(QString::fromLatin1(shape.name)).section(' ', 1);
        }
        QVERIFY2(near(ours, shape.expected), qPrintable(item->text()));
        QVERIFY2(near(theirs, shape.expected, shape.imagejTolerance),
                 qPrintable(m_imagej.value(QString::fromLatin1(shape.name))));
        QVERIFY2(near(ours, theirs, shape.imagejTolerance),
                 qPrintable(QStringLiteral("%1 vs %2").arg(ours).arg(theirs)));
        QFile::remove(ScopedCalibrationFile::path());
    }

    void profilesMatchImageJ()
    {
        const QImage grey(m_dir.filePath(QStringLiteral("ramp.png")));
        QVERIFY(!grey.isNull());
        const QImage g8 = grey.convertToFormat(QImage::Format_Grayscale8);
        std::unique_ptr<KxData> frame(new KxData(g8.width(), g8.height(), image_type::IMAGE_GRAY8));
        // Rows are copied one at a time because QImage pads its scan lines to four bytes, while
        // the copy places frame rows directly one after another.
        for (int y = 0; y < g8.height(); ++y)
            std::memcpy(frame->GetData() + size_t(y) * g8.width(), g8.constScanLine(y), size_t(g8.width()));
        ImageLineProfile panel;
        // The panel borrows the frame through these callbacks. The frame is declared before the
        // panel and is therefore destroyed after it.
        panel.setFrameSource({[] {}, [&frame] { return frame.get(); }, [] {}});
        // Hands the panel an overlay with one selected line, then reads the plotted red values
        // back as text in the macro's format.
        auto profile = [&panel](int x1, int y1, int x2, int y2) {
            panel.OnOverlayerChanged(QString::fromUtf8(
                QJsonDocument(QJsonObject{{"Shapes", QJsonArray{QJsonObject{
                                                         {"Type", 3},
                                                         {"Name", "L"},
                                                         {"Coordinates", QJsonArray{x1, y1, x2, y2}}}}},
                                          {"Selected", QJsonArray{"L"}}})
                    .toJson()));
            QStringList values;
            for (double v : panel.plot()->red)
                values << QString::number(int(v));
            return values.join(',') + QLatin1Char(',');
        };
        QCOMPARE(profile(10, 50, 110, 50), m_imagej.value(QStringLiteral("horizontal")));
        QCOMPARE(profile(50, 10, 50, 110), m_imagej.value(QStringLiteral("vertical")));
        // Compares ImageJ with itself: if the two directions differed here, the image would not
        // have the symmetry the test counts on.
        QCOMPARE(m_imagej.value(QStringLiteral("horizontal")), m_imagej.value(QStringLiteral("vertical")));
    }
};

TV_TEST_MAIN(TestImageJCrossCheck)
#include "tst_imagejcrosscheck.moc"
